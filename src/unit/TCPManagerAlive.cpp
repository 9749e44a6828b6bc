// CTCPManagerUnit, alive checks and teardown: the periodic check of every session, answering
// alive packets, the one-off probe, clearing connected-in managers, and the disconnect, drop
// and alive-query operations.
#include <cstdlib>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/NStringLib.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/TCPManagerUtil.h"
#include "unit/UnitLog.h"

namespace {

// A walk over a list that survives the removal of the session it just returned.
template <class F>
void Walk(CTcpSessionList* list, F visit) {
  if (list == nullptr || list->fMoveFirst() == 0) return;
  while (ST_TCPSESSION_LNKLST_* s = list->fMoveNext()) visit(s);
}

// Removes every session with the key (a copy: the session's own text is freed on the way).
int DeleteByKey(CTcpSessionList* list, const char* key) {
  std::string copy = key != nullptr ? key : "";
  return list->fDeleteNode(&copy[0]);
}

}  // namespace

void CTCPManagerUnit::fResetSession(ST_TCPSESSION_LNKLST_* session) {
  if (session == nullptr) return;
  session->m_nConnectFlag = 0;
  session->m_nConnectTime = 0;
  session->m_nAliveCheck = 0;
  delete session->m_pclClientSocket;
  session->m_pclClientSocket = nullptr;
}

int CTCPManagerUnit::fSessionAliveRequest() {
  std::unique_ptr<CQapData> packet(fNewAlivePacket());
  int sent = 0;
  int changed = 0;

  Walk(m_pclManagerSession, [&](ST_TCPSESSION_LNKLST_* s) {
    CSessionTag tag(s);
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager alive check (%s) : count %d, response %d, alive %d", tag.c_str(),
                       s->m_nAliveResponseCheckCount, s->m_nAliveResponseCheck, s->m_nAliveCheck);
    if (s->m_nAliveResponseCheck == 2) {
      ORV_TCP_LOGN("Manager alive count reset (%s)", tag.c_str());
      s->m_nAliveResponseCheckCount = 0;
      s->m_nAliveResponseCheck = 0;
      s->m_nAliveCheck = 1;
      s->m_nConnectFlag = 1;
    } else {
      ++s->m_nAliveResponseCheckCount;
      if (s->m_nAliveResponseCheckCount >= g_nAliveCheckMaxCount) {
        s->m_nAliveCheck = 0;
        s->m_nConnectFlag = 0;
        ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Manager alive no response, session closed (%s) : count %d/%d", tag.c_str(),
                           s->m_nAliveResponseCheckCount, g_nAliveCheckMaxCount);
        s->m_nAliveResponseCheck = 0;
        s->m_nAliveResponseCheckCount = 0;
        fResetSession(s);
        return;
      }
      ORV_TCP_LOGN("Manager alive no response, session kept (%s) : count %d/%d", tag.c_str(),
                   s->m_nAliveResponseCheckCount, g_nAliveCheckMaxCount);
    }
    if (s->m_nConnectFlag == 1 && s->m_pclClientSocket != nullptr) {
      if (fSessionSend(s, packet.get()) > 0) {
        s->m_nAliveResponseCheck = 1;
        ++sent;
        ORV_TCP_LOGN("Manager alive request send (%s)", tag.c_str());
      } else {
        ++s->m_nAliveResponseCheckCount;
        ORV_TCP_LOGE("Alive packet(PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u) -> (%s) sending failed : %s",
                     packet->getProcessID(), packet->getPduType(), packet->getRequestID(), tag.c_str(),
                     s->m_pclClientSocket->fGetErrorMsg());
      }
    } else if (s->m_nConnectFlag == 1) {
      ORV_TCP_LOGE("Alive packet send failed : client socket is null (%s)", tag.c_str());
      fResetSession(s);
      changed = 1;
    }
    // A manager that connects in and is down keeps its record (and so its slot in the
    // settings and its index): its next key exchange takes the record again.
  });

  Walk(m_pclAgentSession, [&](ST_TCPSESSION_LNKLST_* s) {
    if (s->m_nAliveCheck == 0) fResetSession(s);  // nothing seen on it since the last check
    s->m_nAliveCheck = 0;
    if (s->m_nConnectFlag != 1) return;
    CSessionTag tag(s);
    if (s->m_pclClientSocket == nullptr) {
      ORV_TCP_LOGE("Alive packet send failed : client socket is null (%s)", tag.c_str());
      fResetSession(s);
    } else if (fSessionSend(s, packet.get()) > 0) {
      ++sent;
    } else {
      ORV_TCP_LOGE("Alive packet(PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u) -> (%s) sending failed : %s",
                   packet->getProcessID(), packet->getPduType(), packet->getRequestID(), tag.c_str(),
                   s->m_pclClientSocket->fGetErrorMsg());
      fSendFailReset(s);
    }
  });

  if (changed == 1) fUpdateSessionList();
  return sent;
}

int CTCPManagerUnit::fSessionAliveReceive(CQapData* packet, ST_TCPSESSION_LNKLST_* session) {
  if (packet == nullptr || session == nullptr) return -1;
  CSessionTag tag(session);
  if (packet->getProcessID() == m_chCurrentPID) {
    // The echo of our own check.
    if (session->m_nAliveResponseCheck == 1) {
      ORV_TCP_LOGN("Alive response received (PROCESS-ID:%d, CURRENT PROCESS-ID:%d) from (%s)", packet->getProcessID(),
                   m_chCurrentPID, tag.c_str());
      session->m_nAliveResponseCheck = 2;
    }
    session->m_nAliveCheck = 1;
    return -1;
  }
  // The peer's check: send it back as it came.
  packet->setSysTime(static_cast<int>(fgClockNow()));
  if (session->m_pclClientSocket == nullptr) return -1;
  const int result = fSessionSend(session, packet);
  if (result <= 0) {
    ORV_TCP_LOGE("Alive response packet(PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u) -> (%s) sending failed : %s",
                 packet->getProcessID(), packet->getPduType(), packet->getRequestID(), tag.c_str(),
                 session->m_pclClientSocket->fGetErrorMsg());
    fSendFailReset(session);
    return result < 0 ? result : -1;
  }
  if (session->m_nAliveResponseCheck == 1) {
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "Response to request from Manager session2");
    session->m_nAliveResponseCheck = 2;
  }
  session->m_nAliveCheck = 1;
  return result;
}

int CTCPManagerUnit::fAliveCheck(int id, ST_TCPSESSION_LNKLST_* session) {
  ORV_TCP_LOG_ALWAYS(LOG_ERROR, "fAliveCheck start [%d]", id);
  if (session == nullptr || session->m_pclClientSocket == nullptr) {
    ORV_TCP_LOGE("Session not alive : not found socket");
    return 0;
  }
  std::unique_ptr<CQapData> packet(fNewAlivePacket());
  const int result = fSessionSend(session, packet.get());
  session->m_nAliveCheck = 0;
  CSessionTag tag(session);
  if (result > 0) {
    ORV_TCP_LOGN("Alive check packet(PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u) -> (%s) send success",
                 packet->getProcessID(), packet->getPduType(), packet->getRequestID(), tag.c_str());
    return 1;
  }
  ORV_TCP_LOGE("Alive check packet(PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u) -> (%s) send failed : %s",
               packet->getProcessID(), packet->getPduType(), packet->getRequestID(), tag.c_str(),
               session->m_pclClientSocket->fGetErrorMsg());
  ORV_TCP_LOGE("Session disconnected : not received alive reply packet");
  return 0;
}

int CTCPManagerUnit::fManagerSessionClear() {
  ORV_TCP_LOG_ALWAYS(LOG_NORMAL, "fManagerSessionClear start");
  if (m_pclManagerSession == nullptr || m_pclManagerSession->fGetNodeCnt() == 0) {
    ORV_TCP_LOG_ALWAYS(LOG_NORMAL, "fManagerSessionClear no-manager session found");
    return 0;
  }
  bool typeOne = false;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nConnectType == 1) {
      ORV_TCP_LOG_ALWAYS(LOG_NORMAL, "fManagerSessionClear connect type 1 manager found (IP:%s)", s->m_strManagerIP);
      typeOne = true;
      break;
    }
  }
  Walk(m_pclManagerSession, [&](ST_TCPSESSION_LNKLST_* s) {
    ORV_TCP_LOG_ALWAYS(LOG_NORMAL, "fManagerSessionClear session (IP:%s, PORT:%d, CONNECT TYPE:%d, CONNECT FLAG:%d)",
                       s->m_strManagerIP, s->m_nManagerPort, s->m_nConnectType, s->m_nConnectFlag);
    // The connection goes; the manager's record (its settings) stays.
    if (typeOne && s->m_nConnectType != 1 && s->m_nConnectFlag == 1) {
      ORV_TCP_LOG_ALWAYS(LOG_NORMAL, "fManagerSessionClear remove (IP:%s, PORT:%d)", s->m_strManagerIP,
                         s->m_nManagerPort);
      fResetSession(s);
    }
  });
  return 1;
}

namespace {

// Resets every connected session of a list, logging each; the number reset.
template <class Reset>
int DisconnectList(CTcpSessionList* list, Reset reset) {
  int count = 0;
  Walk(list, [&](ST_TCPSESSION_LNKLST_* s) {
    if (s->m_nConnectFlag == 1) {
      reset(s);
      ++count;
      ORV_TCP_LOGN("Session disconnect success (PROCESS-ID:%d, IP:%s, PORT:%d)", s->m_chRemoteProcessID,
                   s->m_strManagerIP, s->m_nManagerPort);
    } else {
      ORV_TCP_LOGN("Session already disconnected (PROCESS-ID:%d, IP:%s, PORT:%d)", s->m_chRemoteProcessID,
                   s->m_strManagerIP, s->m_nManagerPort);
    }
  });
  return count;
}

}  // namespace

int CTCPManagerUnit::fDisConnectManager() {
  const int count = DisconnectList(m_pclManagerSession, [this](ST_TCPSESSION_LNKLST_* s) { fResetSession(s); });
  if (count > 0) fUpdateSessionList();
  return count;
}

int CTCPManagerUnit::fDisConnectAll() {
  auto reset = [this](ST_TCPSESSION_LNKLST_* s) { fResetSession(s); };
  const int count = DisconnectList(m_pclManagerSession, reset) + DisconnectList(m_pclAgentSession, reset);
  if (count > 0) fUpdateSessionList();
  return count;
}

namespace {

// 1 when a connected session was reset, 0 when it was not connected.
template <class Reset>
int DisconnectOne(ST_TCPSESSION_LNKLST_* s, Reset reset) {
  if (s->m_nConnectFlag != 1) {
    ORV_TCP_LOGN("Session already disconnected (PROCESS-ID:%d, IP:%s, PORT:%d)", s->m_chRemoteProcessID,
                 s->m_strManagerIP, s->m_nManagerPort);
    return 0;
  }
  reset(s);
  ORV_TCP_LOGN("Session disconnect success (PROCESS-ID:%d, IP:%s, PORT:%d)", s->m_chRemoteProcessID,
               s->m_strManagerIP, s->m_nManagerPort);
  return 1;
}

}  // namespace

int CTCPManagerUnit::fDisConnectManager(const char* key) {
  ST_TCPSESSION_LNKLST_* s = nullptr;
  if (m_pclManagerSession != nullptr && key != nullptr) {
    std::string copy = key;
    s = m_pclManagerSession->fGetNode(&copy[0]);
  }
  if (s == nullptr) {
    ORV_TCP_LOGE("Not found manager session : disconnect failed");
    return -1;
  }
  const int result = DisconnectOne(s, [this](ST_TCPSESSION_LNKLST_* x) { fResetSession(x); });
  if (result == 1) fUpdateSessionList();
  return result;
}

int CTCPManagerUnit::fDisConnectSession(const char* index) {
  ST_TCPSESSION_LNKLST_* s = nullptr;
  if (m_pclManagerSession != nullptr && index != nullptr) {
    const long long wanted = NStrToLL(index);
    for (s = m_pclManagerSession->fGetHeadNode(); s != nullptr && (s->m_nDropMark != 0 || s->m_nIndex != wanted);
         s = s->m_pstNext) {
    }
  }
  if (s == nullptr) {
    ORV_TCP_LOGE("Not found manager(INDEX:%s) : disconnect failed", index != nullptr ? index : "");
    return -1;
  }
  const int result = DisconnectOne(s, [this](ST_TCPSESSION_LNKLST_* x) { fResetSession(x); });
  if (result == 1) fUpdateSessionList();
  return result;
}

ST_TCPSESSION_LNKLST_* CTCPManagerUnit::fFindManagerFor(const char* what, const char* key) {
  if (m_pclManagerSession == nullptr) {
    ORV_TCP_LOGE("Manager session %s failed : manager session buffer is NULL", what);
    return nullptr;
  }
  if (key == nullptr) {
    ORV_TCP_LOGE("Manager session %s failed : input arg is NULL", what);
    return nullptr;
  }
  std::string copy = key;
  ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetNode(&copy[0]);
  if (s == nullptr) ORV_TCP_LOGE("Manager session %s failed : not found manager session", what);
  return s;
}

ST_TCPSESSION_LNKLST_* CTCPManagerUnit::fFindAgentFor(const char* what, char id) {
  if (m_pclAgentSession == nullptr) {
    ORV_TCP_LOGE("Module agent session %s failed : Module agent session buffer is NULL", what);
    return nullptr;
  }
  if (id <= 2) {
    ORV_TCP_LOGE("Module agent session %s failed : input arg(%d) is error(agent id > 2).", what, id);
    return nullptr;
  }
  ST_TCPSESSION_LNKLST_* s = m_pclAgentSession->fGetNode(id);
  if (s == nullptr) ORV_TCP_LOGE("Module agent session(%d) %s failed : not found module agent session.", id, what);
  return s;
}

int CTCPManagerUnit::fManagerSessionDrop(const char* key) {
  ST_TCPSESSION_LNKLST_* s = fFindManagerFor("drop", key);
  if (s == nullptr) return 0;
  ORV_TCP_LOGN("Manager session drop success (INDEX:%d, PROCESS-ID:%d)", s->m_nIndex, s->m_chRemoteProcessID);
  // A drop by request is the one way a manager leaves the settings.
  m_vRemovedManagerKeys.emplace_back(key);
  DeleteByKey(m_pclManagerSession, key);
  fUpdateSessionList();
  return 1;
}

int CTCPManagerUnit::fMarkManagerSessionDrop(int index) {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nDropMark != 0 || s->m_nIndex != index) continue;
    s->m_nDropMark = 1;
    ORV_TCP_LOGN("Manager session drop handed over (INDEX:%d, PROCESS-ID:%d)", s->m_nIndex, s->m_chRemoteProcessID);
    return 1;
  }
  return 0;
}

int CTCPManagerUnit::fMarkManagerSessionsReplaced(ST_TCPSESSION_LNKLST_* replacement) {
  CCommandLockGuard guard(m_clCommandLock);
  if (replacement == nullptr || m_pclManagerSession == nullptr) return 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    s->m_nDropMark = 1;
  }
  fgFreeSessionRecord(&m_pstReplacement);
  m_pstReplacement = new ST_TCPSESSION_LNKLST_(*replacement);
  m_pstReplacement->m_nDropMark = 0;
  m_pstReplacement->m_pstNext = m_pstReplacement->m_pstPrev = nullptr;
  replacement->m_pstrManagerKey = nullptr;
  replacement->m_pclClientSocket = nullptr;
  ORV_TCP_LOGN("Manager sessions replacement handed over (INDEX:%d, IP:%s, PORT:%d)", m_pstReplacement->m_nIndex,
               m_pstReplacement->m_strManagerIP, m_pstReplacement->m_nManagerPort);
  return 1;
}

int CTCPManagerUnit::fDropMarkedSessions() {
  CCommandLockGuard guard(m_clCommandLock);
  if (m_pclManagerSession == nullptr) return 0;
  int dropped = 0;
  for (ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nDropMark == 0) continue;
    ++dropped;
    // A reply handed to the socket before the drop goes out if the peer takes it now.
    if (s->m_pclClientSocket != nullptr && s->m_pclClientSocket->fSendWaiting()) {
      s->m_pclClientSocket->fSendFlush(fgClockMonoUs());
    }
    ORV_TCP_LOGN("Manager session drop success (INDEX:%d, PROCESS-ID:%d)", s->m_nIndex, s->m_chRemoteProcessID);
    // A drop by request: the manager leaves the settings.
    if (s->m_pstrManagerKey != nullptr) m_vRemovedManagerKeys.emplace_back(s->m_pstrManagerKey);
  }
  if (dropped > 0) m_pclManagerSession->fDeleteMarked();
  bool replaced = false;
  if (m_pstReplacement != nullptr) {
    if (m_pclManagerSession->fAddNode(m_pstReplacement) == 1) {
      replaced = true;
      ORV_TCP_LOGN("Manager sessions replaced (INDEX:%d, IP:%s, PORT:%d)", m_pstReplacement->m_nIndex,
                   m_pstReplacement->m_strManagerIP, m_pstReplacement->m_nManagerPort);
    } else {
      ORV_TCP_LOGE("Manager sessions replacement add failed : %s", m_pclManagerSession->fGetErrorMsg());
    }
    fgFreeSessionRecord(&m_pstReplacement);
  }
  if (dropped > 0 || replaced) fUpdateSessionList();
  return dropped;
}

int CTCPManagerUnit::fAgentSessionDrop(char id) {
  if (fFindAgentFor("drop", id) == nullptr) return 0;
  m_pclAgentSession->fDeleteNode(id);
  ORV_TCP_LOGN("Module agent session(%d) drop success.", id);
  fUpdateSessionList();
  return 1;
}

int CTCPManagerUnit::fManagerIsAlive(const char* key) {
  ST_TCPSESSION_LNKLST_* s = fFindManagerFor("alive request", key);
  return s != nullptr && s->m_nConnectFlag == 1 ? 1 : 0;
}

int CTCPManagerUnit::fAgentIsAlive(char id) {
  ST_TCPSESSION_LNKLST_* s = fFindAgentFor("alive request", id);
  return s != nullptr && s->m_nConnectFlag == 1 ? 1 : 0;
}
