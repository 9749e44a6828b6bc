// CTCPManagerUnit, read passes over the session lists, the loop's one wait on all sessions,
// and sending on behalf of other units.
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/Clock.h"
#include "common/LoopWake.h"
#include "common/ProcessFlags.h"
#include "common/CVellLog.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/CVorMsg.h"
#include "messaging/SocketMemory.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/TCPManagerUtil.h"
#include "unit/UnitLog.h"

void CTCPManagerUnit::fLogListInfo(const char* who, CTcpSessionList* list, const char* verb, int count) {
  int total = 0;
  int alive = 0;
  for (ST_TCPSESSION_LNKLST_* s = list != nullptr ? list->fGetHeadNode() : nullptr; s != nullptr; s = s->m_pstNext) {
    ++total;
    if (s->m_nConnectFlag == 1) ++alive;
  }
  ORV_TCP_LOGD("%s session info (Total=%d, alive=%d, %s=%d)", who, total, alive, verb, count);
}

int CTCPManagerUnit::fRecvPassSession(int origin, ST_TCPSESSION_LNKLST_* session, int* count, bool polled) {
  CNClientSocket* socket = session->m_pclClientSocket;
  if (socket == nullptr) {
    fResetSession(session);
    return 1;
  }
  // What the peer did not take yet goes on first; a peer that took nothing for as long as
  // one send may block has failed the session.
  if (socket->fSendWaiting() && socket->fSendFlush(fgClockMonoUs()) < 0) {
    ORV_TCP_LOGE("SEND FAILED (PROCESS-ID:%d, IP:%s, PORT:%d) : %s", session->m_chRemoteProcessID,
                 session->m_strManagerIP, session->m_nManagerPort, socket->fGetErrorMsg());
    fResetSession(session);
    return 1;
  }
  // Nothing here waits: the loop waited on all sessions at once (fWaitSessions). A socket is
  // read while it has input (a whole message in its input counts), at most the list's count
  // per pass; one that the poll found idle, or whose input was all taken, is not read again in
  // this pass (the next pass's poll looks). Part of a message in the input has its time limit
  // looked at. A module-agent session's message files are looked at once its socket has
  // nothing; managers never write message files, so theirs are never looked for.
  int flags = origin == 0 ? D_RCV_NO_FILE_LOOK : 0;
  if (!socket->fRcvWhole() && socket->fRcvPending() == 0 && fPolledState(socket->fGetSocketFd(), polled) == 1) {
    if (origin == 0 && !socket->fRcvPartial()) return 0;
    flags |= D_RCV_SOCKET_IDLE;
  }
  do {
    const int r = fReceive(origin, session, flags);
    if (r < 0) {
      fResetSession(session);
      return 1;
    }
    if (r == 0) break;
    ++*count;
    socket = session->m_pclClientSocket;
    if (socket == nullptr) return 1;  // the dispatch took it down
    if (socket->fRcvWhole() || !socket->fRcvDrained()) {
      flags &= ~D_RCV_SOCKET_IDLE;
    } else if (origin == 0) {
      break;
    } else {
      flags |= D_RCV_SOCKET_IDLE;
    }
  } while (*count < D_RECV_PASS_MAX);
  return 0;
}

int CTCPManagerUnit::fRecvAll() {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) {
    fSetError(-1, "Manager session buffer is NULL");
    ORV_TCP_LOGE("Manager session buffer is NULL");
    return -1;
  }
  if (m_pclManagerSession->fGetNodeCnt() == 0) ORV_TCP_LOGD("Manager session not found");
  // Connects and key exchanges of this side go on as their sockets are ready.
  if (!m_vPendingConnect.empty()) fConnectSteps(-1, 0);
  // One look at every socket when the loop did not wait since the last pass.
  if (!m_bPolledForRecv) fPollSessions(0);
  int changed = 0;
  int managers = 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    // A session handed over for removal (while this pass runs) is read no more.
    if (s->m_nConnectFlag == 1 && s->m_nDropMark == 0 && fRecvPassSession(0, s, &managers, m_bPolledForRecv) == 1) {
      changed = 1;
    }
  }
  int agents = 0;
  if (m_pclAgentSession != nullptr) {
    for (ST_TCPSESSION_LNKLST_* s = m_pclAgentSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
      if (s->m_nConnectFlag == 1 && fRecvPassSession(s->m_chRemoteProcessID, s, &agents, m_bPolledForRecv) == 1) {
        changed = 1;
      }
    }
  }
  m_bPolledForRecv = false;
  m_bPolledForSelect = false;
  if (changed == 1) fUpdateSessionList();
  // A resend of kept events goes on once the first manager session took what it was given.
  if (m_bEventResendMore) {
    const ST_TCPSESSION_LNKLST_* head = m_pclManagerSession->fGetHeadNode();
    if (head == nullptr || head->m_nConnectFlag != 1 || head->m_pclClientSocket == nullptr) {
      m_bEventResendMore = false;
    } else if (!head->m_pclClientSocket->fSendWaiting()) {
      fSendEventMsg();
    }
  }
  // A large message read or sent in this pass is freed by now: its memory goes back to the
  // system rather than staying with the process.
  fgSocketGiveBackMemory();
  fLogListInfo("Manager", m_pclManagerSession, "received", managers);
  fLogListInfo("Agent", m_pclAgentSession, "received", agents);
  if (g_nPrint == 1 && g_pclVellLog != nullptr && g_pclVellLog->fGetLogMode() < 1) {
    std::fprintf(stderr, "Manager session info (received=%d)\nAgent session info (received=%d)\n", managers, agents);
  }
  return agents;
}

int CTCPManagerUnit::fRecvManager() {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return -1;
  int changed = 0;
  int count = 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nConnectFlag == 1 && s->m_nDropMark == 0 && fRecvPassSession(0, s, &count) == 1) changed = 1;
  }
  if (changed == 1) fUpdateSessionList();
  fLogListInfo("Manager", m_pclManagerSession, "received", count);
  return count;
}

int CTCPManagerUnit::fRecvManager(const char* key) {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return -1;
  int count = 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nConnectFlag != 1 || s->m_nDropMark != 0 || fgKeyEqual(s->m_pstrManagerKey, key) == 0) continue;
    if (fRecvPassSession(0, s, &count) == 1) fUpdateSessionList();
    break;
  }
  fLogListInfo("Manager", m_pclManagerSession, "received", count);
  return count;
}

int CTCPManagerUnit::fRecvSession(const char* index) {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return -1;
  const int wanted = index != nullptr ? std::atoi(index) : -1;
  int count = 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nConnectFlag != 1 || s->m_nDropMark != 0 || s->m_nIndex != wanted) continue;
    if (fRecvPassSession(0, s, &count) == 1) fUpdateSessionList();
    break;
  }
  fLogListInfo("Manager", m_pclManagerSession, "received", count);
  return count;
}

int CTCPManagerUnit::fWaitSessions(long timeoutMs) { return fPollSessions(timeoutMs < 0 ? 0 : timeoutMs); }

int CTCPManagerUnit::fPolledState(int fd, bool fresh) const {
  if (!fresh || fd < 0 || static_cast<size_t>(fd) >= m_vPolled.size()) return 0;
  return m_vPolled[static_cast<size_t>(fd)];
}

int CTCPManagerUnit::fPollSessions(long timeoutMs) {
  bool readAhead = false;  // bytes read ahead wait in a session: it is ready now
  int watchFd = -1;        // the message-directory watch, and where it is in the list
  size_t watchAt = 0;
  int wakeFd = -1;         // the loop's wake-up, and where it is in the list
  size_t wakeAt = 0;
  {
    CCommandLockGuard guard(m_clCommandLock);
    for (const pollfd& p : m_vWaitFds) {
      if (static_cast<size_t>(p.fd) < m_vPolled.size()) m_vPolled[static_cast<size_t>(p.fd)] = 0;
    }
    m_vWaitFds.clear();
    auto add = [this](int fd) {
      if (fd > 0) m_vWaitFds.push_back(pollfd{fd, POLLIN, 0});
    };
    if (m_pclServerSocket != nullptr) add(m_pclServerSocket->fGetSocketFd());
    // What a waiting connection sent of its request is in its socket's input, so the poll
    // wakes only on new bytes.
    for (const PendingAuth& pending : m_vPendingAuth) add(pending.socket->fGetSocketFd());
    // Connects of this side under way: done when writable, then their answer is input.
    for (const PendingConnect& p : m_vPendingConnect) {
      add(p.socket->fGetSocketFd());
      if (p.state == 1 && !m_vWaitFds.empty()) m_vWaitFds.back().events = POLLOUT;
    }
    bool agents = false;
    for (CTcpSessionList* list : {m_pclManagerSession, m_pclAgentSession, m_pclDistbManagerSession}) {
      for (ST_TCPSESSION_LNKLST_* s = list != nullptr ? list->fGetHeadNode() : nullptr; s != nullptr; s = s->m_pstNext) {
        if (s->m_nConnectFlag == 1 && s->m_pclClientSocket != nullptr) {
          CNClientSocket* socket = s->m_pclClientSocket;
          add(socket->fGetSocketFd());
          // Output that waits for the peer: room in its socket ends the wait too.
          if (socket->fSendWaiting() && !m_vWaitFds.empty()) m_vWaitFds.back().events |= POLLOUT;
          if (list == m_pclAgentSession) agents = true;
          if (socket->fRcvPending() > 0 || socket->fRcvWhole()) readAhead = true;
        }
      }
    }
    // Module agents' message files: a file put in their directory ends the wait too.
    watchFd = agents ? fgSocketMsgWatchFd() : -1;
    watchAt = m_vWaitFds.size();
    if (watchFd > 0) add(watchFd);
    // A real wait on sockets also ends when another thread hands the loop work
    // (fgLoopWake); a look without waiting leaves the wake-up to the wait that follows it,
    // and with nothing to wait on the time is slept on the clock as before.
    wakeFd = timeoutMs > 0 && !m_vWaitFds.empty() ? fgLoopWakeFd() : -1;
    wakeAt = m_vWaitFds.size();
    if (wakeFd > 0) add(wakeFd);
  }
  if (m_vWaitFds.empty()) {
    if (timeoutMs > 0) fgUSleep(timeoutMs * 1000);
    return 0;
  }
  // A descriptor that a labor thread closes meanwhile only ends the wait early (POLLNVAL).
  const int ready = ::poll(m_vWaitFds.data(), m_vWaitFds.size(), readAhead ? 0 : static_cast<int>(timeoutMs));
  if (ready < 0) {
    const int err = errno;
    m_bPolledForSelect = m_bPolledForRecv = false;
    return err == EINTR ? 0 : -1;
  }
  if (watchFd > 0 && watchAt < m_vWaitFds.size() && m_vWaitFds[watchAt].fd == watchFd) {
    fgSocketMsgWatchPolled(m_vWaitFds[watchAt].revents);
  }
  if (wakeFd > 0 && wakeAt < m_vWaitFds.size() && m_vWaitFds[wakeAt].fd == wakeFd &&
      m_vWaitFds[wakeAt].revents != 0) {
    fgLoopWakeDrain();
  }
  // What was found is kept for the passes that follow: a socket without input is not read by
  // them, a socket with input (or an end, an error) is.
  for (const pollfd& p : m_vWaitFds) {
    const size_t fd = static_cast<size_t>(p.fd);
    if (fd >= m_vPolled.size()) m_vPolled.resize(fd + 1, 0);
    m_vPolled[fd] = p.revents != 0 ? 2 : 1;
  }
  m_bPolledForSelect = m_bPolledForRecv = true;
  return ready > 0 || readAhead ? 1 : 0;
}

int CTCPManagerUnit::fSessionSend(ST_TCPSESSION_LNKLST_* session, CQapData* packet) {
  return session->m_pclClientSocket->fSendStream(packet, fgClockMonoUs());
}

int CTCPManagerUnit::fSendFailReset(ST_TCPSESSION_LNKLST_* session) {
  if (session == nullptr) return 0;
  if (session->m_pclClientSocket != nullptr && session->m_pclClientSocket->fSendInStep()) return 0;
  fResetSession(session);
  return 1;
}

int CTCPManagerUnit::fSendData(CVorMsg* msg) {
  CCommandLockGuard guard(m_clCommandLock);
  if (msg == nullptr) {
    ORV_TCP_LOGN("Data send failed : sending data is null");
    return -1;
  }
  CQapData* packet = msg->fGetQapData();
  ST_TCPSESSION_LNKLST_* session = msg->fGetSession();
  if (packet == nullptr) {
    ORV_TCP_LOGN("Data send failed : sending qapdata is null");
    return -1;
  }
  if (session == nullptr) {
    ORV_TCP_LOGN("Data send failed : sending session is null");
    return -1;
  }
  if (session->m_pclClientSocket == nullptr) return -1;
  const int result = fSessionSend(session, packet);
  if (result < 0) {
    ORV_TCP_LOGE("SEND FAILED (PROCESS-ID:%d, IP:%s, PORT:%d, PDU TYPE:%d, REQ-ID:%d) : %s",
                 session->m_chRemoteProcessID, session->m_strManagerIP, session->m_nManagerPort, packet->getPduType(),
                 static_cast<int>(packet->getRequestID()), session->m_pclClientSocket->fGetErrorMsg());
    if (fSendFailReset(session) == 1) fUpdateSessionList();
    return result;
  }
  session->m_nAliveCheck = 1;
  ORV_TCP_LOGN("SEND SUCCESS (PROCESS-ID:%d, IP:%s, PORT:%d, PDU TYPE:%d, REQ-ID:%d)", session->m_chRemoteProcessID,
               session->m_strManagerIP, session->m_nManagerPort, packet->getPduType(),
               static_cast<int>(packet->getRequestID()));
  if (g_nPrint == 1) {
    std::fprintf(stderr, "send: pid %d pdu %d req %u\n", session->m_chRemoteProcessID, packet->getPduType(),
                 packet->getRequestID());
  }
  return result;
}

int CTCPManagerUnit::fSendSessions(CVorMsg* msg, CTcpSessionList* list, const char* who,
                                   const std::function<bool(const ST_TCPSESSION_LNKLST_*)>& wanted) {
  int changed = 0;
  int sent = 0;
  for (ST_TCPSESSION_LNKLST_* s = list->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nConnectFlag != 1 || !wanted(s)) continue;
    if (s->m_pclClientSocket == nullptr) {
      fResetSession(s);
      changed = 1;
      continue;
    }
    msg->fSetSession(s);
    if (fSendData(msg) < 0) {
      if (s->m_nConnectFlag != 1) changed = 1;
    } else {
      ++sent;
    }
  }
  if (changed == 1) fUpdateSessionList();
  fLogListInfo(who, list, "sended", sent);
  return sent;
}

int CTCPManagerUnit::fSendManager(CVorMsg* msg, const char* key) {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return -1;
  return fSendSessions(msg, m_pclManagerSession, "Manager",
                       [key](const ST_TCPSESSION_LNKLST_* s) {
                         return s->m_nDropMark == 0 && fgKeyEqual(s->m_pstrManagerKey, key) == 1;
                       });
}

int CTCPManagerUnit::fSendAgent(CVorMsg* msg, const char* id) {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclAgentSession == nullptr || id == nullptr) return 0;
  const int wanted = std::atoi(id);
  return fSendSessions(msg, m_pclAgentSession, "Agent", [wanted](const ST_TCPSESSION_LNKLST_* s) {
    if (g_nPrint == 1) std::fprintf(stderr, "sending agent id check ... [%d] <--> [%d]\n", s->m_chRemoteProcessID, wanted);
    return s->m_chRemoteProcessID == wanted;
  });
}
