// CTCPManagerUnit, connecting side: construction and initialisation, the connect passes over
// the agent and manager lists and the first manager's fallback addresses, and the key exchange
// of a connection this side opened.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/TCPManagerUtil.h"
#include "unit/UnitLog.h"

int g_nAliveCheckMaxCount = 3;

CTCPManagerUnit::CTCPManagerUnit()
    : m_strErrorMsg(),
      m_nErrorCode(0),
      m_nAgentListenPort(0),
      m_chCurrentPID(0),
      m_pstrCurrentKEY(nullptr),
      m_pstrLoopBackIP(nullptr),
      m_pclPropManager(nullptr),
      m_pclServerSocket(nullptr),
      m_pclManagerSession(nullptr),
      m_pclAgentSession(nullptr),
      m_pclDistbManagerSession(nullptr),
      m_nEventBufFlag(0),
      m_nEventBufSize(10485760),
      m_nEventConnectTime(-1),
      m_nEventConnectMono(-1),
      m_nChangeIpUpdateFlag(0),
      m_nEventBufFullLogTime(0) {}

CTCPManagerUnit::~CTCPManagerUnit() {
  fgFreeSessionRecord(&m_pstReplacement);
  for (PendingAuth& p : m_vPendingAuth) delete p.socket;
  for (PendingConnect& p : m_vPendingConnect) delete p.socket;
  delete m_pclServerSocket;
  delete m_pclManagerSession;
  delete m_pclAgentSession;
  delete m_pclDistbManagerSession;
  std::free(m_pstrCurrentKEY);
  std::free(m_pstrLoopBackIP);
}

int CTCPManagerUnit::fInitUnit(CPropManager* pm) {
  m_pclPropManager = pm;
  if (pm == nullptr) return 0;
  delete m_pclManagerSession;
  delete m_pclAgentSession;
  delete m_pclDistbManagerSession;
  for (PendingConnect& p : m_vPendingConnect) delete p.socket;
  m_vPendingConnect.clear();
  fgFreeSessionRecord(&m_pstReplacement);
  m_pclManagerSession = new CTcpSessionList();
  m_pclAgentSession = new CTcpSessionList();
  m_pclDistbManagerSession = new CTcpSessionList();
  return fDInitUnit(pm);
}

void CTCPManagerUnit::fCommandLock(int depth) { m_clCommandLock.fLock(depth); }

int CTCPManagerUnit::fCommandUnlock() { return m_clCommandLock.fUnlockAll(); }

void CTCPManagerUnit::fSetError(int code, const char* format, ...) {
  m_nErrorCode = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_strErrorMsg, sizeof m_strErrorMsg, format, args);
  va_end(args);
}

void CTCPManagerUnit::fSetCurrentKey(const char* key) {
  std::free(m_pstrCurrentKEY);
  m_pstrCurrentKEY = fgDupText(key);
}

void CTCPManagerUnit::fSetLoopBackIP(const char* ip) {
  std::free(m_pstrLoopBackIP);
  m_pstrLoopBackIP = fgDupText(ip);
}

CQapData* CTCPManagerUnit::fNewAlivePacket() const {
  auto* packet = new CQapData();
  const time_t now = fgClockNow();
  packet->setVersion(1);
  packet->setSysTime(static_cast<int>(now));
  packet->setProcessID(m_chCurrentPID);
  packet->setPduType(D_PDU_ALIVE);
  packet->setRequestID(static_cast<unsigned int>(now));
  packet->makePacket();
  return packet;
}

int CTCPManagerUnit::fAuthSendRequest(CNClientSocket* socket, char sessionPid, const char* ip, int port,
                                      unsigned int* requestId) {
  if (m_pstrCurrentKEY == nullptr || socket == nullptr) return -1;
  CQapData request;
  const time_t now = fgClockNow();
  request.setVersion(1);
  request.setSysTime(static_cast<int>(now));
  request.setProcessID(m_chCurrentPID);
  request.setPduType(D_PDU_AUTH);
  request.setRequestID(static_cast<unsigned int>(now));
  if (request.set_vb(D_AUTH_KEY_OID, D_VB_OCTETSTRING, m_pstrCurrentKEY) < 0) {
    ORV_TCP_LOGE("Authentication request packet build failed (SESSION PROCESS-ID:%d, IP:%s, PORT:%d)", sessionPid,
                 ip, port);
    return -1;
  }
  *requestId = request.getRequestID();
  // A new connection: the small request goes at once.
  const int sent = socket->fSendData(&request);
  if (sent <= 0) {
    ORV_TCP_LOGE("Authentication request packet send failed (PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u, SESSION "
                 "PROCESS-ID:%d, IP:%s, PORT:%d) : %s",
                 m_chCurrentPID, D_PDU_AUTH, *requestId, sessionPid, ip, port, socket->fGetErrorMsg());
    return sent < 0 ? sent : -1;
  }
  ORV_TCP_LOGN("Authentication request packet send success (PROCESS-ID:%d, REQ-ID:%u, SESSION PROCESS-ID:%d, IP:%s, "
               "PORT:%d)",
               m_chCurrentPID, *requestId, sessionPid, ip, port);
  return 1;
}

int CTCPManagerUnit::fAuthCheckAnswer(CQapData* answer, unsigned int requestId, char** received) {
  *received = nullptr;
  if (answer->getVersion() < 1) {
    ORV_TCP_LOGE("Authentication failed : received packet qap version(%d) is not compatible with current version(%d)",
                 answer->getVersion(), 1);
    return -1;
  }
  if (answer->getRequestID() != requestId) {
    ORV_TCP_LOGE("Authentication failed : received request-id(%u) is not equal send request-id(%u)",
                 answer->getRequestID(), requestId);
    return -1;
  }
  return fgAuthPacketKey(answer, received);
}

int CTCPManagerUnit::fAuthExchange(CNClientSocket* socket, char sessionPid, const char* ip, int port,
                                   char** received) {
  *received = nullptr;
  unsigned int requestId = 0;
  const int sent = fAuthSendRequest(socket, sessionPid, ip, port, &requestId);
  if (sent != 1) return sent;
  std::unique_ptr<CQapData> answer;
  for (int attempt = 1; attempt <= D_AUTH_RECEIVE_TRIES && answer == nullptr; ++attempt) {
    CQapData* got = nullptr;
    const int r = socket->fRcvData(&got);
    answer.reset(got);
    if (r < 0) {
      answer.reset();
      ORV_TCP_LOGE("Authentication approval packet(REQ-ID:%u) receive failed : %s", requestId, socket->fGetErrorMsg());
      return -1;
    }
    if (answer == nullptr) {
      ORV_TCP_LOGN("Authentication waiting : reply authentication packet receive retry.... %d/%d count", attempt,
                   D_AUTH_RECEIVE_TRIES);
      fgUSleep(1000000);
    }
  }
  if (answer == nullptr) {
    ORV_TCP_LOGE("Authentication failed : not received authentication reply packet");
    return -1;
  }
  return fAuthCheckAnswer(answer.get(), requestId, received);
}

int CTCPManagerUnit::fAuthAdopt(ST_TCPSESSION_LNKLST_* session, char* received) {
  CSessionTag tag(session);
  if (fgKeyEqual(session->m_pstrManagerKey, received) == 1) {
    ORV_TCP_LOGN("Authentication success (%s)", tag.c_str());
    std::free(received);
    return 1;
  }
  ORV_TCP_LOGE("Authentication : received key differs from the session key, session key replaced (%s)", tag.c_str());
  std::free(session->m_pstrManagerKey);
  session->m_pstrManagerKey = received;
  fUpdateSessionList();
  return 1;
}

int CTCPManagerUnit::fAuthRequest(CNClientSocket* socket, ST_TCPSESSION_LNKLST_* session) {
  if (session == nullptr) return -1;
  char* received = nullptr;
  const int result =
      fAuthExchange(socket, session->m_chRemoteProcessID, session->m_strManagerIP, session->m_nManagerPort, &received);
  if (result != 1) return result;
  return fAuthAdopt(session, received);
}

void CTCPManagerUnit::fInstallSocket(ST_TCPSESSION_LNKLST_* session, CNClientSocket* socket, int managerSession) {
  delete session->m_pclClientSocket;
  session->m_pclClientSocket = socket;
  session->m_nConnectFlag = 1;
  session->m_nConnectTime = fgClockNow();
  session->m_nConnectMono = fgClockMonoSec();
  session->m_nAliveCheck = 1;
  if (managerSession == 1) {
    session->m_nAliveResponseCheck = 0;
    session->m_nAliveResponseCheckCount = 0;
  }
}

void CTCPManagerUnit::fChangeIpUpdate(ST_TCPSESSION_LNKLST_* session) {
  ORV_TCP_LOGE("CONNECT : changeip update flag is set(%d)", m_nChangeIpUpdateFlag);
  char local[40];
  if (session->m_pclClientSocket == nullptr || session->m_pclClientSocket->fHostaddr(local) == nullptr) {
    ORV_TCP_LOGE("CONNECT : get LocalIP is null");
    return;
  }
  ORV_TCP_LOGE("CONNECT : LocalIP %s, ori_srcIP %s", local, session->m_strAgentIP);
  if (std::string(local) == session->m_strAgentIP) {
    ORV_TCP_LOGE("CONNECT : get LocalIP %s, ori_srcIP %s skip!!", local, session->m_strAgentIP);
    return;
  }
  ORV_TCP_LOGE("CONNECT : changeIP LocalIP %s, ori_srcIP %s", local, session->m_strAgentIP);
  fgCopyField(session->m_strAgentIP, sizeof session->m_strAgentIP, local);
  fUpdateSessionList();
  ORV_TCP_LOGE("CONNECT UpdateSessionList !![%s]", local);
}
