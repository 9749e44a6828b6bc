// CTCPManagerUnit, connecting out without waiting on the peer: the connect passes over the
// agent and manager lists and the first manager's fallback addresses start their connects
// and key exchanges, wait for them at most one poll, and leave what is not done to the read
// passes, which carry every connect and key exchange under way on as its socket becomes ready.
#include <poll.h>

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

namespace {

constexpr long long kSecondUs = 1000000LL;
// How long a connect may take before it counts as failed.
constexpr long long kConnectUs = D_SOCKET_CONNECT_TIME * kSecondUs;

const char* Who(int kind) { return kind == 0 ? "Agent" : "Manager"; }

}  // namespace

int CTCPManagerUnit::fConnectPending(int kind, const std::string& key, char id) const {
  for (const PendingConnect& p : m_vPendingConnect) {
    if (p.kind != kind) continue;
    if (kind == 0 ? p.id == id : p.key == key) return 1;
  }
  return 0;
}

int CTCPManagerUnit::fConnectBegin(PendingConnect& p) {
  const std::string& ip = p.addresses[p.at].first;
  const int port = p.addresses[p.at].second;
  p.socket = new CNClientSocket();
  p.state = 1;
  p.sinceUs = fgClockMonoUs();
  p.tries = 0;
  if (p.kind == 2) {
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager(%s, %d) connect try", ip.c_str(), port);
  } else {
    ORV_TCP_LOGN("%s(%s, %d) connect try", Who(p.kind), ip.c_str(), port);
  }
  const int started = p.socket->fConnectStart(const_cast<char*>(ip.c_str()), port);
  if (started < 0) return fConnectFailed(p, 0);
  return started == 1 ? fConnectAsk(p) : 0;
}

int CTCPManagerUnit::fConnectFailed(PendingConnect& p, int auth) {
  const std::string& ip = p.addresses[p.at].first;
  const int port = p.addresses[p.at].second;
  if (p.kind == 2) {
    if (auth == 1) {
      ORV_TCP_LOG_ALWAYS(LOG_ERROR, "fAuthRequest failed [%s:%d]", ip.c_str(), port);
    } else {
      ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager(%s, %d) connect result[%d]", ip.c_str(), port, -1);
    }
  } else if (auth == 1) {
    fSetError(-1, "Authentication failed");
    ORV_TCP_LOGE("%s (%s:%d)", m_strErrorMsg, ip.c_str(), port);
  } else {
    fSetError(p.socket->fGetErrorCode(), "%s(%s, %d) connect failed : %s", Who(p.kind), ip.c_str(), port,
              p.socket->fGetErrorMsg());
    ORV_TCP_LOGE("%s", m_strErrorMsg);
  }
  delete p.socket;
  p.socket = nullptr;
  // The first manager goes on with its next address.
  if (p.kind == 2 && p.at + 1 < p.addresses.size()) {
    ++p.at;
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Set Managerlistinfo [%s:%d]", p.addresses[p.at].first.c_str(),
                       p.addresses[p.at].second);
    return fConnectBegin(p);
  }
  return -1;
}

int CTCPManagerUnit::fConnectAsk(PendingConnect& p) {
  const std::string& ip = p.addresses[p.at].first;
  const int port = p.addresses[p.at].second;
  if (p.kind == 2) {
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager(%s, %d) connect result[%d]", ip.c_str(), port, 1);
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Distb Manager[%s, %d] connect success. localport: %d, try..cnt: %d", ip.c_str(),
                       port, p.socket->fGetLocalPort(), static_cast<int>(p.at) + 1);
  } else {
    ORV_TCP_LOGN("%s(%s, %d) connect success", Who(p.kind), ip.c_str(), port);
  }
  if (fAuthSendRequest(p.socket, p.id, ip.c_str(), port, &p.requestId) != 1) return fConnectFailed(p, 1);
  p.state = 2;
  p.sinceUs = fgClockMonoUs();
  p.nextLookUs = p.sinceUs + kSecondUs;
  return 0;
}

int CTCPManagerUnit::fConnectStep(PendingConnect& p, long long now) {
  if (p.state == 1) {
    const int done = p.socket->fConnectDone(0);
    if (done == 1) return fConnectAsk(p);
    if (done < 0) return fConnectFailed(p, 0);
    if (now - p.sinceUs <= kConnectUs) return 0;
    p.socket->fConnectGiveUp();
    return fConnectFailed(p, 0);
  }
  CQapData* got = nullptr;
  const int r = p.socket->fRcvStream(&got, D_RCV_NO_FILE_LOOK, now);
  std::unique_ptr<CQapData> answer(got);
  if (r < 0) {
    ORV_TCP_LOGE("Authentication approval packet(REQ-ID:%u) receive failed : %s", p.requestId,
                 p.socket->fGetErrorMsg());
    return fConnectFailed(p, 1);
  }
  if (r == 0 || answer == nullptr) {
    // One look a second counts, as long as a waiting receive was given.
    if (now < p.nextLookUs) return 0;
    ++p.tries;
    p.nextLookUs += kSecondUs;
    ORV_TCP_LOGN("Authentication waiting : reply authentication packet receive retry.... %d/%d count", p.tries,
                 D_AUTH_RECEIVE_TRIES);
    if (p.tries < D_AUTH_RECEIVE_TRIES) return 0;
    ORV_TCP_LOGE("Authentication failed : not received authentication reply packet");
    return fConnectFailed(p, 1);
  }
  char* received = nullptr;
  if (fAuthCheckAnswer(answer.get(), p.requestId, &received) != 1) {
    std::free(received);
    return fConnectFailed(p, 1);
  }
  return fConnectInstall(p, received);
}

int CTCPManagerUnit::fConnectInstall(PendingConnect& p, char* received) {
  const std::string& ip = p.addresses[p.at].first;
  const int port = p.addresses[p.at].second;
  // The session is found again: the lists may have changed since the connect began.
  ST_TCPSESSION_LNKLST_* session = nullptr;
  if (p.kind == 0) {
    session = m_pclAgentSession != nullptr ? m_pclAgentSession->fGetNode(p.id) : nullptr;
  } else if (p.kind == 1) {
    session = m_pclManagerSession != nullptr ? m_pclManagerSession->fGetNode(&p.key[0]) : nullptr;
  } else if (m_pclManagerSession != nullptr) {
    session = m_pclManagerSession->fGetHeadNode();
    if (session != nullptr && (session->m_nDropMark != 0 || fgKeyEqual(session->m_pstrManagerKey, p.key.c_str()) == 0)) {
      session = nullptr;
    }
  }
  if (session == nullptr) {
    std::free(received);
    delete p.socket;
    p.socket = nullptr;
    if (p.kind == 0) {
      fSetError(-1, "Agent session(%d) not found", p.id);
    } else {
      fSetError(-1, "Manager session not found (PROCESS-ID:%d, IP:%s, PORT:%d)", p.id, ip.c_str(), port);
    }
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    return -1;
  }
  if (p.kind == 2) {
    fgCopyField(session->m_strManagerIP, sizeof session->m_strManagerIP, ip.c_str());
    session->m_nManagerPort = port;
  }
  fAuthAdopt(session, received);
  fInstallSocket(session, p.socket, p.kind != 0 ? 1 : 0);
  p.socket = nullptr;
  if (p.kind == 1) {
    if (session == m_pclManagerSession->fGetHeadNode()) {
      m_nEventConnectTime = static_cast<int>(session->m_nConnectTime);
      m_nEventConnectMono = static_cast<long long>(session->m_nConnectMono);
    }
    if (m_nChangeIpUpdateFlag == 1) fChangeIpUpdate(session);
  }
  if (p.kind == 2) ORV_TCP_LOG_ALWAYS(LOG_ERROR, "fAuthRequest Success [%s:%d]", ip.c_str(), port);
  return 1;
}

int CTCPManagerUnit::fConnectSteps(int kind, long long waitUs) {
  int connected = 0;
  int all = 0;
  long long leftUs = waitUs;  // counted down by the waits themselves, whatever the clock does
  for (;;) {
    const long long now = fgClockMonoUs();
    bool left = false;
    for (size_t i = 0; i < m_vPendingConnect.size();) {
      PendingConnect& p = m_vPendingConnect[i];
      const int r = fConnectStep(p, now);
      if (r == 0) {
        left = left || p.kind == kind;
        ++i;
        continue;
      }
      if (r == 1) {
        ++all;
        if (p.kind == kind) ++connected;
      }
      m_vPendingConnect.erase(m_vPendingConnect.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!left || leftUs <= 0) break;
    // One wait on the sockets under way, with the command lock let go (labor threads send).
    std::vector<struct pollfd> fds;
    for (const PendingConnect& p : m_vPendingConnect) {
      fds.push_back({p.socket->fGetSocketFd(), static_cast<short>(p.state == 1 ? POLLOUT : POLLIN), 0});
    }
    const int waitMs = static_cast<int>(leftUs < 50000 ? (leftUs + 999) / 1000 : 50);
    leftUs -= static_cast<long long>(waitMs) * 1000;
    const int held = fCommandUnlock();
    ::poll(fds.data(), fds.size(), waitMs);
    fCommandLock(held);
  }
  if (all > 0) fUpdateSessionList();
  return connected;
}

int CTCPManagerUnit::fConnectPass(CTcpSessionList* list, int manager) {
  CCommandLockGuard guard(m_clCommandLock);
  if (list == nullptr) return -1;
  if (manager == 1) m_nEventConnectTime = m_nEventConnectMono = -1;
  if (list->fGetNodeCnt() == 0) return 0;
  for (ST_TCPSESSION_LNKLST_* session = list->fGetHeadNode(); session != nullptr; session = session->m_pstNext) {
    const bool head = session == list->fGetHeadNode();
    if ((manager == 1 && session->m_nConnectType != 1) || session->m_nConnectFlag == 1 || session->m_nDropMark != 0) {
      if (manager == 1 && head && session->m_nConnectFlag == 1 && session->m_nConnectType == 1) {
        m_nEventConnectTime = static_cast<int>(session->m_nConnectTime);
        m_nEventConnectMono = static_cast<long long>(session->m_nConnectMono);
      }
      continue;
    }
    if (session->m_strManagerIP[0] == '\0') {
      fSetError(-1, manager == 1 ? "Not found manager ip" : "Not found agent ip");
      ORV_TCP_LOGE("%s (INDEX:%d, PROCESS-ID:%d)", m_strErrorMsg, session->m_nIndex, session->m_chRemoteProcessID);
      continue;
    }
    // What finds the session again once the exchange is done.
    const std::string key = session->m_pstrManagerKey != nullptr ? session->m_pstrManagerKey : "";
    const char id = session->m_chRemoteProcessID;
    if (fConnectPending(manager, key, id) == 1) continue;  // under way from an earlier pass
    PendingConnect p{};
    p.kind = manager;
    p.key = key;
    p.id = id;
    p.addresses.emplace_back(session->m_strManagerIP, session->m_nManagerPort);
    if (fConnectBegin(p) == 0) m_vPendingConnect.push_back(std::move(p));
    // A connect that failed at once was logged; one done at once is finished below.
  }
  return fConnectSteps(manager, D_SOCKET_RCV_POLL_MS * 1000LL);
}

int CTCPManagerUnit::fConnectAgent() { return fConnectPass(m_pclAgentSession, 0); }

int CTCPManagerUnit::fConnectManager() { return fConnectPass(m_pclManagerSession, 1); }

int CTCPManagerUnit::fConnectDistbManager() {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return -1;
  ST_TCPSESSION_LNKLST_* head = m_pclManagerSession->fGetHeadNode();
  if (head == nullptr || head->m_nConnectFlag == 1 || head->m_nConnectType != 1 || head->m_strManagerIP[0] == '\0' ||
      head->m_nDropMark != 0) {
    return 0;
  }
  const std::string key = head->m_pstrManagerKey != nullptr ? head->m_pstrManagerKey : "";
  if (fConnectPending(2, key, 0) == 0) {
    PendingConnect p{};
    p.kind = 2;
    p.key = key;
    p.id = head->m_chRemoteProcessID;
    p.addresses.emplace_back(head->m_strManagerIP, head->m_nManagerPort);
    if (m_pclDistbManagerSession != nullptr) {
      for (ST_TCPSESSION_LNKLST_* d = m_pclDistbManagerSession->fGetHeadNode(); d != nullptr; d = d->m_pstNext) {
        p.addresses.emplace_back(d->m_strManagerIP, d->m_nManagerPort);
      }
    }
    if (fConnectBegin(p) == 0) m_vPendingConnect.push_back(std::move(p));
  }
  return fConnectSteps(2, D_SOCKET_RCV_POLL_MS * 1000LL) > 0 ? 1 : 0;
}
