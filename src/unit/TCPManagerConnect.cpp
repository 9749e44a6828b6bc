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
  for (PendingAuth& p : m_vPendingAuth) delete p.socket;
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

int CTCPManagerUnit::fAuthExchange(CNClientSocket* socket, char sessionPid, const char* ip, int port,
                                   char** received) {
  *received = nullptr;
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
  const unsigned int requestId = request.getRequestID();
  const int sent = socket->fSendData(&request);
  if (sent <= 0) {
    ORV_TCP_LOGE("Authentication request packet send failed (PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u, SESSION "
                 "PROCESS-ID:%d, IP:%s, PORT:%d) : %s",
                 m_chCurrentPID, D_PDU_AUTH, requestId, sessionPid, ip, port, socket->fGetErrorMsg());
    return sent < 0 ? sent : -1;
  }
  ORV_TCP_LOGN("Authentication request packet send success (PROCESS-ID:%d, REQ-ID:%u, SESSION PROCESS-ID:%d, IP:%s, "
               "PORT:%d)",
               m_chCurrentPID, requestId, sessionPid, ip, port);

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
  return fgAuthPacketKey(answer.get(), received);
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

int CTCPManagerUnit::fConnectPass(CTcpSessionList* list, int manager) {
  CCommandLockGuard guard(m_clCommandLock);
  if (list == nullptr) return -1;
  if (manager == 1) m_nEventConnectTime = m_nEventConnectMono = -1;
  if (list->fGetNodeCnt() == 0) return 0;
  const char* who = manager == 1 ? "Manager" : "Agent";

  int connected = 0;
  ST_TCPSESSION_LNKLST_* session = list->fGetHeadNode();
  while (session != nullptr) {
    const bool head = session == list->fGetHeadNode();
    if ((manager == 1 && session->m_nConnectType != 1) || session->m_nConnectFlag == 1) {
      if (manager == 1 && head && session->m_nConnectFlag == 1 && session->m_nConnectType == 1) {
        m_nEventConnectTime = static_cast<int>(session->m_nConnectTime);
        m_nEventConnectMono = static_cast<long long>(session->m_nConnectMono);
      }
      session = session->m_pstNext;
      continue;
    }
    if (session->m_strManagerIP[0] == '\0') {
      fSetError(-1, manager == 1 ? "Not found manager ip" : "Not found agent ip");
      ORV_TCP_LOGE("%s (INDEX:%d, PROCESS-ID:%d)", m_strErrorMsg, session->m_nIndex, session->m_chRemoteProcessID);
      session = session->m_pstNext;
      continue;
    }
    // What finds the session again once the lock was let go.
    const std::string ip = session->m_strManagerIP;
    const int port = session->m_nManagerPort;
    const char id = session->m_chRemoteProcessID;
    std::string key = session->m_pstrManagerKey != nullptr ? session->m_pstrManagerKey : "";
    auto lookup = [&]() { return manager == 1 ? list->fGetNode(&key[0]) : list->fGetNode(id); };

    const int held = fCommandUnlock();
    auto* socket = new CNClientSocket();
    ORV_TCP_LOGN("%s(%s, %d) connect try", who, ip.c_str(), port);
    if (socket->fConnect(const_cast<char*>(ip.c_str()), port) != 1) {
      fSetError(socket->fGetErrorCode(), "%s(%s, %d) connect failed : %s", who, ip.c_str(), port,
                socket->fGetErrorMsg());
      ORV_TCP_LOGE("%s", m_strErrorMsg);
      delete socket;
      fCommandLock(held);
      session = lookup();
      if (session != nullptr) session = session->m_pstNext;
      continue;
    }
    ORV_TCP_LOGN("%s(%s, %d) connect success", who, ip.c_str(), port);
    char* received = nullptr;
    const int auth = fAuthExchange(socket, id, ip.c_str(), port, &received);
    fCommandLock(held);

    session = lookup();
    if (session == nullptr) {
      delete socket;
      std::free(received);
      if (manager == 1) {
        fSetError(-1, "Manager session not found (PROCESS-ID:%d, IP:%s, PORT:%d)", id, ip.c_str(), port);
      } else {
        fSetError(-1, "Agent session(%d) not found", id);
      }
      ORV_TCP_LOGE("%s", m_strErrorMsg);
      break;
    }
    if (auth == 1) {
      fAuthAdopt(session, received);
      fInstallSocket(session, socket, manager);
      ++connected;
      if (manager == 1) {
        if (session == list->fGetHeadNode()) {
          m_nEventConnectTime = static_cast<int>(session->m_nConnectTime);
          m_nEventConnectMono = static_cast<long long>(session->m_nConnectMono);
        }
        if (m_nChangeIpUpdateFlag == 1) fChangeIpUpdate(session);
      }
    } else {
      std::free(received);
      delete socket;
      fSetError(-1, "Authentication failed");
      ORV_TCP_LOGE("%s (%s)", m_strErrorMsg, CSessionTag(session).c_str());
    }
    session = session->m_pstNext;
  }
  if (connected > 0) fUpdateSessionList();
  return connected;
}

int CTCPManagerUnit::fConnectAgent() { return fConnectPass(m_pclAgentSession, 0); }

int CTCPManagerUnit::fConnectManager() { return fConnectPass(m_pclManagerSession, 1); }

int CTCPManagerUnit::fConnectDistbManager() {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return -1;
  ST_TCPSESSION_LNKLST_* head = m_pclManagerSession->fGetHeadNode();
  if (head == nullptr || head->m_nConnectFlag == 1 || head->m_nConnectType != 1 || head->m_strManagerIP[0] == '\0') {
    return 0;
  }
  std::vector<std::pair<std::string, int>> addresses{{head->m_strManagerIP, head->m_nManagerPort}};
  if (m_pclDistbManagerSession != nullptr) {
    for (ST_TCPSESSION_LNKLST_* d = m_pclDistbManagerSession->fGetHeadNode(); d != nullptr; d = d->m_pstNext) {
      addresses.emplace_back(d->m_strManagerIP, d->m_nManagerPort);
    }
  }
  std::string key = head->m_pstrManagerKey != nullptr ? head->m_pstrManagerKey : "";
  const char id = head->m_chRemoteProcessID;

  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string& ip = addresses[i].first;
    const int port = addresses[i].second;
    if (i > 0) ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Set Managerlistinfo [%s:%d]", ip.c_str(), port);
    const int held = fCommandUnlock();
    auto* socket = new CNClientSocket();
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager(%s, %d) connect try", ip.c_str(), port);
    const int result = socket->fConnect(const_cast<char*>(ip.c_str()), port);
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager(%s, %d) connect result[%d]", ip.c_str(), port, result);
    if (result != 1) {
      delete socket;
      fCommandLock(held);
      continue;
    }
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Distb Manager[%s, %d] connect success. localport: %d, try..cnt: %d", ip.c_str(),
                       port, socket->fGetLocalPort(), static_cast<int>(i) + 1);
    char* received = nullptr;
    const int auth = fAuthExchange(socket, id, ip.c_str(), port, &received);
    fCommandLock(held);
    head = m_pclManagerSession->fGetHeadNode();
    if (head == nullptr || fgKeyEqual(head->m_pstrManagerKey, key.c_str()) == 0) {
      // The first manager changed while the lock was let go: nothing to install into.
      std::free(received);
      delete socket;
      return 0;
    }
    fgCopyField(head->m_strManagerIP, sizeof head->m_strManagerIP, ip.c_str());
    head->m_nManagerPort = port;
    if (auth != 1) {
      ORV_TCP_LOG_ALWAYS(LOG_ERROR, "fAuthRequest failed [%s:%d]", ip.c_str(), port);
      std::free(received);
      delete socket;
      continue;
    }
    fAuthAdopt(head, received);
    fInstallSocket(head, socket, 1);
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "fAuthRequest Success [%s:%d]", ip.c_str(), port);
    fUpdateSessionList();
    return 1;
  }
  return 0;
}
