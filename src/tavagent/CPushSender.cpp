// The push sender thread and the sending of one record.
#include "tavagent/CPushSender.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <cstring>
#include <memory>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "messaging/CRSocket.h"
#include "messaging/CRealData.h"
#include "tavagent/PushTarget.h"

#define PUSH_LOG(...) fgLogLine(LOG_ERROR, __LINE__, "PushSender", __VA_ARGS__)

namespace {
constexpr int kReadyAsks = 250;          // asks of up to 20 ms each: about 5 seconds
constexpr long kInfoWaitUs = 100000;     // one wait for a target being written
constexpr int kInfoWaitSteps = 10;       // waits of 100 ms for a target being written
constexpr char kPushProcessId = 4;

// 1 when a new target waits to be used: the sender stops waiting for the old connection.
bool TargetChanged() { return g_nPushManagerNewFlag.load(std::memory_order_acquire) == 1; }
}  // namespace

int CPushSender::fSendRealData(CRClientSocket* l_pclSocket, char* l_pstrText, int l_nTime) {
  if (l_pclSocket == nullptr || l_pstrText == nullptr || l_pstrText[0] == '\0') {
    PUSH_LOG("fSendRealData data odd");
    return -1;
  }
  char ip[32];
  int port = 0;
  fgGetPushTarget(ip, sizeof(ip), &port);
  // The target counts as set when it is a dotted IPv4 address, the push channel's own check.
  struct in_addr addr {};
  if (::inet_pton(AF_INET, ip, &addr) != 1) {
    if (++m_nLogIndex >= 10) m_nLogIndex = 0;
    if (m_nLogIndex == 1) PUSH_LOG("fSendRealData ManagerIP not ready");
    return -1;
  }
  if (g_nPushManagerNewFlag.exchange(0, std::memory_order_acq_rel) == 1) {
    for (int i = 0; i < kInfoWaitSteps && g_nPushManagerInfoFlag.load(std::memory_order_acquire) == 1; ++i) {
      fgUSleep(kInfoWaitUs);
    }
    g_nConnectState.store(0, std::memory_order_release);
    fgGetPushTarget(ip, sizeof(ip), &port);
  }
  if (g_nConnectState.load(std::memory_order_acquire) == 0) {
    l_pclSocket->fCloseSocketFd();
    PUSH_LOG("push fConnect try[%s:%d]", ip, port);
    if (l_pclSocket->fConnect(ip, port) < 0) {
      PUSH_LOG("push connect failed(%s:%d)", ip, port);
      PUSH_LOG("fSendRealData fConnect failed");
      return 0;
    }
    g_nConnectState.store(1, std::memory_order_release);
  }
  auto packet = std::make_unique<CRealData>();
  packet->setSysTime(l_nTime);
  packet->setProcessID(kPushProcessId);
  packet->setData(l_pstrText, static_cast<int>(std::strlen(l_pstrText)));
  packet->makePacket();
  const int sent = l_pclSocket->fSendData(packet.get());
  if (sent < 0) {
    g_nConnectState.store(0, std::memory_order_release);
    PUSH_LOG("fSendRealData fSendData failed");
  }
  return sent > 0 ? 1 : 0;
}

void CPushSender::fSendOne(CRClientSocket* l_pclSocket, MessageQData* l_pstItem) {
  if (l_pstItem == nullptr) {
    PUSH_LOG("l_pclMsgQData===NULL");
    return;
  }
  if (l_pstItem->m_pstrCollectData == nullptr) {
    PUSH_LOG("l_pstrCollectData == NULL");
  } else {
    int ask = 0;
    while (ask < kReadyAsks && !TargetChanged() && l_pclSocket->fIsReadyForSending() != 1) ++ask;
    if (ask == kReadyAsks) PUSH_LOG("socket ready wait");
    fSendRealData(l_pclSocket, l_pstItem->m_pstrCollectData, static_cast<int>(l_pstItem->m_nCollectTime));
  }
  delete[] l_pstItem->m_pstrCollectData;
  delete l_pstItem;
}

int CPushSender::fSendQueued(CRClientSocket* l_pclSocket) {
  int taken = 0;
  while (m_pcQueue != nullptr && m_pcQueue->getCount() > 0) {
    fSendOne(l_pclSocket, m_pcQueue->pop());
    ++taken;
  }
  return taken;
}

int CPushSender::fSendNext(CRClientSocket* l_pclSocket) {
  if (m_pcQueue == nullptr) return 0;
  fSendOne(l_pclSocket, m_pcQueue->pop());
  return 1 + fSendQueued(l_pclSocket);
}

void* fSendThread(void* l_pvUnit) {
  auto* sender = static_cast<CPushSender*>(l_pvUnit);
  PUSH_LOG("fSend PUSH Thread Start[%u]", static_cast<unsigned>(pthread_self()));
  auto socket = std::make_unique<CRClientSocket>();
  for (;;) sender->fSendNext(socket.get());
  return nullptr;
}
