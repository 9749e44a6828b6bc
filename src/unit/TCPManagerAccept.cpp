// CTCPManagerUnit, listening side: the listening socket, accepting, and the key exchange of
// accepted connections, which wait without blocking the main loop until their request is in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/NStringLib.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/TCPManagerUtil.h"
#include "unit/UnitLog.h"

namespace {

constexpr int kBindAttempts = 9;

// A process id that a module agent may not claim: none (0), a manager (1), the master agent
// itself, or one outside 2..127.
bool ForbiddenAgentId(char id, char own) {
  const unsigned char u = static_cast<unsigned char>(id);
  return u <= 1 || u > 127 || id == own;
}

}  // namespace

int CTCPManagerUnit::fBind() {
  delete m_pclServerSocket;
  m_pclServerSocket = new CNServerSocket();
  m_pclServerSocket->fSetServerPort(m_nAgentListenPort);
  ORV_TCP_LOGN("Listen ip[INADDR_ANY], port[%d]", m_nAgentListenPort);
  for (int attempt = 1; attempt <= kBindAttempts; ++attempt) {
    if (m_pclServerSocket->fBinding() == 1) {
      ORV_TCP_LOGN("binding success.");
      return 1;
    }
    fSetError(m_pclServerSocket->fGetErrorCode(), "%s", m_pclServerSocket->fGetErrorMsg());
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    if (attempt < kBindAttempts) fgUSleep(1000000);
  }
  ORV_TCP_LOGE("binding failed.");
  return -1;
}

int CTCPManagerUnit::fSelect() {
  fAuthPending();
  if (m_pclServerSocket == nullptr) {
    fSetError(-1, "[-1] listen socket is not bound");
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    return -1;
  }
  // One look at every socket when the loop did not wait since the last pass; a listening
  // socket that it found without a connection is not asked again, and what the look found
  // serves the read pass that follows, as a wait's findings do. A connection taken here
  // changes the sessions: the read pass then looks again.
  if (!m_bPolledForSelect) fPollSessions(0);
  m_bPolledForSelect = false;
  if (fPolledState(m_pclServerSocket->fGetSocketFd(), true) == 1) return 0;
  m_bPolledForRecv = false;
  // What waits in the backlog is taken in one pass (up to a bound), so a burst of connections
  // does not leave a manager's connect behind a full backlog.
  int taken = 0;
  for (int n = 0; n < D_ACCEPTS_PER_PASS; ++n) {
    auto* client = new CNClientSocket();
    // No wait of its own: the listening socket is part of the loop's one wait (fWaitSessions).
    const int result = m_pclServerSocket->fSelect(client, 0);
    if (result < 0) {
      fSetError(m_pclServerSocket->fGetErrorCode(), "%s", m_pclServerSocket->fGetErrorMsg());
      ORV_TCP_LOGE("%s", m_strErrorMsg);
    }
    if (result <= 0) {
      delete client;
      return taken > 0 ? taken : result;
    }
    ++taken;
    fAddSession(client);
  }
  return taken;
}

void CTCPManagerUnit::fAuthPendingMakeRoom() {
  // A full list gives way to the new connection: the one that has waited longest goes, so
  // connections that never finish their request cannot lock the managers out.
  while (fGetPendingAuthCount() >= D_AUTH_PENDING_MAX) {
    PendingAuth& oldest = m_vPendingAuth.front();
    char ip[40] = "0.0.0.0";
    if (oldest.socket->fGetClientIP(ip) == nullptr) std::snprintf(ip, sizeof ip, "0.0.0.0");
    ORV_TCP_LOGE("Authentication failed : waiting connections full(%d), the oldest closed (IP:%s, PORT:%d)",
                 D_AUTH_PENDING_MAX, ip, oldest.socket->fGetClientPort());
    delete oldest.socket;
    m_vPendingAuth.erase(m_vPendingAuth.begin());
  }
}

int CTCPManagerUnit::fAccept() {
  if (m_pclServerSocket == nullptr) {
    fSetError(-1, "[-1] listen socket is not bound");
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    return -1;
  }
  auto* client = new CNClientSocket();
  const int fd = m_pclServerSocket->fAccept(client);
  if (fd < 1) {
    fSetError(m_pclServerSocket->fGetErrorCode(), "%s", m_pclServerSocket->fGetErrorMsg());
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    delete client;
    return fd < 0 ? fd : -1;
  }
  fAddSession(client);
  return fd;
}

int CTCPManagerUnit::fAddSession(CNClientSocket* socket) {
  if (socket == nullptr) return -1;
  // Message files an earlier session on the same peer port left behind are not this one's.
  socket->fFileRcvClear();
  PendingAuth pending{socket, 0, fgClockMonoUs()};
  // Most peers send their request right after connecting: look at once.
  const int result = fAuthPendingLook(pending);
  if (result == 0) {
    fAuthPendingMakeRoom();
    m_vPendingAuth.push_back(pending);
  }
  return result;
}

int CTCPManagerUnit::fAuthPending() {
  int finished = 0;
  for (size_t i = 0; i < m_vPendingAuth.size();) {
    if (fAuthPendingLook(m_vPendingAuth[i]) != 0) {
      m_vPendingAuth.erase(m_vPendingAuth.begin() + static_cast<std::ptrdiff_t>(i));
      ++finished;
    } else {
      ++i;
    }
  }
  return finished;
}

int CTCPManagerUnit::fAuthPendingLook(PendingAuth& pending) {
  // Every pass looks (a request is served as soon as it is in); a look counts as one of the
  // tries only once a second, so the connection is given the same time as a waiting receive.
  const long long now = fgClockMonoUs();
  const bool countLook = now >= pending.nextLookUs;

  int result;
  ST_TCPSESSION_LNKLST_ record{};
  ST_TCPSESSION_LNKLST_* recordPtr = &record;
  if (countLook && pending.tries >= D_AUTH_RECEIVE_TRIES) {
    ORV_TCP_LOGE("Authentication failed : not received authentication request packet");
    result = -1;
  } else {
    CQapData answer;
    result = fAuthApproval(pending.socket, &recordPtr, &answer);
    if (result == 0) {
      if (countLook) {
        ++pending.tries;
        ORV_TCP_LOGN("Authentication waiting : request authentication packet receive retry.... %d/%d count",
                     pending.tries, D_AUTH_RECEIVE_TRIES);
        pending.nextLookUs = now + 1000000LL;
      }
      return 0;
    }
    if (result == 1) return fAuthFile(pending.socket, &record, &answer);
  }
  // The exchange failed: close the connection, file nothing.
  std::free(record.m_pstrManagerKey);
  delete pending.socket;
  fManagerSessionClear();
  return -1;
}

int CTCPManagerUnit::fAuthApproval(CNClientSocket* socket, ST_TCPSESSION_LNKLST_** record, CQapData* answer) {
  if (m_pstrCurrentKEY == nullptr || socket == nullptr) {
    ORV_TCP_LOGE("Authentication Approval failed Key or Socket is null!!");
    return -1;
  }
  if (record == nullptr || *record == nullptr || answer == nullptr) {
    ORV_TCP_LOGE("New session buffer is null");
    return -1;
  }
  // What came of the request stays in the socket's input until the rest comes.
  CQapData* received = nullptr;
  const int got = socket->fRcvStream(&received, D_RCV_NO_FILE_LOOK, fgClockMonoUs());
  std::unique_ptr<CQapData> request(received);
  if (got < 0) {
    ORV_TCP_LOGE("Authentication approval packet receive failed : %s", socket->fGetErrorMsg());
    return -1;
  }
  if (got == 0 || request == nullptr) return 0;

  if (request->getVersion() >= 2) {
    ORV_TCP_LOGE("Authentication failed : received packet qap version(%d) is not compatible with current version(%d)",
                 request->getVersion(), 1);
    return -1;
  }
  char* key = nullptr;
  if (fgAuthPacketKey(request.get(), &key) != 1) return -1;

  char peerIP[40] = "0.0.0.0";
  char ownIP[40] = "0.0.0.0";
  char text[40];
  if (socket->fGetClientIP(text) != nullptr) fgCopyField(peerIP, sizeof peerIP, text);
  if (socket->fHostaddr(text) != nullptr) fgCopyField(ownIP, sizeof ownIP, text);
  int peerPort = socket->fGetClientPort();
  if (peerPort < 0) peerPort = 0;
  ORV_TCP_LOGN("Authentication request received (PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%u, IP:%s, PORT:%d)",
               request->getProcessID(), request->getPduType(), request->getRequestID(), peerIP, peerPort);

  const time_t now = fgClockNow();
  answer->setVersion(1);
  answer->setSysTime(static_cast<int>(now));
  answer->setProcessID(m_chCurrentPID);
  answer->setPduType(D_PDU_AUTH);
  answer->setRequestID(request->getRequestID());
  answer->setErrorStatus(0);

  ST_TCPSESSION_LNKLST_* r = *record;
  r->m_nIndex = 0;
  r->m_pstrManagerKey = key;
  r->m_chRemoteProcessID = request->getProcessID();
  fgCopyField(r->m_strAgentIP, sizeof r->m_strAgentIP, ownIP);
  fgCopyField(r->m_strManagerIP, sizeof r->m_strManagerIP, peerIP);
  r->m_nManagerPort = peerPort;
  r->m_nConnectType = 2;
  r->m_nConnectFlag = 1;
  r->m_nConnectTime = now;
  r->m_nConnectMono = fgClockMonoSec();
  r->m_nEventFlag = 1;
  r->m_nAliveCheck = 1;
  r->m_nAliveResponseCheck = 0;
  r->m_nAliveResponseCheckCount = 0;
  r->m_pclClientSocket = socket;
  return 1;
}

int CTCPManagerUnit::fManagerKeySlot(const char* key) {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (conf == nullptr || key == nullptr) return 0;
  conf->fReFresh();
  int found = 0;
  char name[32];
  for (int n = 1; n <= 50; ++n) {
    std::snprintf(name, sizeof name, "MANAGER%d_KEY", n);
    // Every entry is compared, so the time taken does not tell which one matched.
    if (fgKeyEqual(conf->fGetOpt(name), key) == 1 && found == 0) found = n;
  }
  return found;
}

void CTCPManagerUnit::fManagerSlotRecord(int slot, ST_TCPSESSION_LNKLST_* record) {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (conf == nullptr) return;
  auto opt = [&](const char* suffix) {
    char name[48];
    std::snprintf(name, sizeof name, "MANAGER%d%s", slot, suffix);
    const char* value = conf->fGetOpt(name);
    return value != nullptr ? value : "";
  };
  fgCopyField(record->m_strManagerIP, sizeof record->m_strManagerIP, opt("_IP"));
  fgCopyField(record->m_strAgentIP, sizeof record->m_strAgentIP, opt("_AGENT_IP"));
  record->m_nManagerPort = static_cast<int>(NStrToLL(opt("_PORT")));
  record->m_nConnectType = static_cast<int>(NStrToLL(opt("_CONNECT_TYPE")));
  record->m_nEventFlag = static_cast<int>(NStrToLL(opt("_EVENT_FLAG")));
  // The slot's number is the session's index, unless another session holds it; then a
  // number that names no other manager of the file.
  record->m_nIndex = slot;
  for (const ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nDropMark != 0 || s->m_nIndex != slot) continue;
    record->m_nIndex = 0;
    for (int n = 1; n <= 50 && record->m_nIndex == 0; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "MANAGER%d_KEY", n);
      bool used = conf->fGetOpt(name) != nullptr;
      for (const ST_TCPSESSION_LNKLST_* o = m_pclManagerSession->fGetHeadNode(); o != nullptr && !used; o = o->m_pstNext) {
        used = o->m_nDropMark == 0 && o->m_nIndex == n;
      }
      if (!used) record->m_nIndex = n;
    }
    if (record->m_nIndex == 0) record->m_nIndex = m_pclManagerSession->fGetNextIndex();
    break;
  }
}

int CTCPManagerUnit::fAuthFileAgent(ST_TCPSESSION_LNKLST_* record, int* refuse) {
  const char id = record->m_chRemoteProcessID;
  CSessionTag tag(record);
  if (ForbiddenAgentId(id, m_chCurrentPID)) {
    ORV_TCP_LOGE("Authentication refused : module agent process id(%d) is not allowed (%s)", id, tag.c_str());
    *refuse = 1;
    return 0;
  }
  ST_TCPSESSION_LNKLST_* old = m_pclAgentSession->fGetNode(id);
  if (old == nullptr) {
    record->m_nIndex = m_pclAgentSession->fGetNextIndex();
    if (m_pclAgentSession->fAddNode(record) != 1) {
      ORV_TCP_LOGE("New agent session add failed : %s", m_pclAgentSession->fGetErrorMsg());
      return -1;
    }
    return 1;
  }
  if (fOldSessionGone(old) || fAliveCheck(id, old) == 0) {
    ORV_TCP_LOGN("Old agent session delete(INDEX:%d, PROCESS-ID:%d)", old->m_nIndex, old->m_chRemoteProcessID);
    fTakeOver(old, record);
    ORV_TCP_LOGN("Old session Update : INDEX - %d, PID - %d", old->m_nIndex, old->m_chRemoteProcessID);
    return 2;
  }
  ORV_TCP_LOGE("Agent session is already conected (INDEX:%d, PROCESS-ID:%d)", old->m_nIndex, old->m_chRemoteProcessID);
  *refuse = 1;
  return 0;
}

bool CTCPManagerUnit::fOldSessionGone(ST_TCPSESSION_LNKLST_* old) {
  // A peer that closed and at once connects again would else be refused while the close still
  // waits to be read; one whose output has already failed is as gone.
  CNClientSocket* socket = old->m_pclClientSocket;
  if (socket == nullptr) return true;  // not connected at all
  if (fgSocketGone(socket->fGetSocketFd()) == 1 || socket->fSendFlush(fgClockMonoUs()) < 0) {
    ORV_TCP_LOGN("Old session closed by its peer (%s)", CSessionTag(old).c_str());
    fResetSession(old);
    return true;
  }
  return false;
}

void CTCPManagerUnit::fTakeOver(ST_TCPSESSION_LNKLST_* old, ST_TCPSESSION_LNKLST_* record) {
  delete old->m_pclClientSocket;
  old->m_pclClientSocket = record->m_pclClientSocket;
  record->m_pclClientSocket = nullptr;
  old->m_chRemoteProcessID = record->m_chRemoteProcessID;
  old->m_nConnectFlag = 1;
  old->m_nConnectTime = record->m_nConnectTime;
  old->m_nConnectMono = record->m_nConnectMono;
  old->m_nAliveCheck = 1;
  old->m_nAliveResponseCheck = 0;
  old->m_nAliveResponseCheckCount = 0;
}

int CTCPManagerUnit::fAuthFileManager(ST_TCPSESSION_LNKLST_* record, int* refuse) {
  CSessionTag tag(record);
  const int slot = fManagerKeySlot(record->m_pstrManagerKey);
  if (slot == 0) {
    ORV_TCP_LOGE("Authentication refused : not a configured manager key (%s)", tag.c_str());
    *refuse = 1;
    return 0;
  }
  // A manager is process id 1 in every header: a manager key that claims another id (a module
  // agent's) would be filed under it and take the answers meant for that agent.
  if (record->m_chRemoteProcessID != D_MANAGER_PID) {
    ORV_TCP_LOGE("Authentication refused : manager process id(%d) is not allowed (%s)", record->m_chRemoteProcessID,
                 tag.c_str());
    *refuse = 1;
    return 0;
  }
  ST_TCPSESSION_LNKLST_* old = m_pclManagerSession->fGetNode(record->m_pstrManagerKey);
  if (old == nullptr) {
    // Not in the list (the file gained it, or it was dropped by request): its settings come
    // from its slot, as a reload would give them, and its slot number is its index.
    fManagerSlotRecord(slot, record);
    if (record->m_nConnectType == 1) {
      ORV_TCP_LOGE("Manager session is already connected (INDEX:%d, PROCESS-ID:%d)", record->m_nIndex,
                   record->m_chRemoteProcessID);
      *refuse = 1;
      return 0;
    }
    if (m_pclManagerSession->fAddNode(record) != 1) {
      ORV_TCP_LOGE("New manager session add failed : %s", m_pclManagerSession->fGetErrorMsg());
      return -1;
    }
    return 1;
  }
  if (old->m_nConnectType == 1 ||
      (old->m_pclClientSocket != nullptr && !fOldSessionGone(old) && fAliveCheck(old->m_nIndex, old) == 1)) {
    ORV_TCP_LOGE("Manager session is already connected (INDEX:%d, PROCESS-ID:%d)", old->m_nIndex,
                 old->m_chRemoteProcessID);
    *refuse = 1;
    return 0;
  }
  // The manager's record takes the new connection: its index (the slot in the settings) and
  // its settings stay as they are.
  ORV_TCP_LOGN("Old manager session delete (%s)", CSessionTag(old).c_str());
  fTakeOver(old, record);
  return 2;
}

int CTCPManagerUnit::fAuthFile(CNClientSocket* socket, ST_TCPSESSION_LNKLST_* record, CQapData* answer) {
  int refuse = 0;
  const int agent = fgKeyEqual(record->m_pstrManagerKey, m_pstrCurrentKEY);
  const char id = record->m_chRemoteProcessID;
  const std::string key = record->m_pstrManagerKey;  // the list may own the record's text below
  const std::string peer = CSessionTag(record).c_str();
  // -1 failed, 0 refused, 1 added, 2 an existing record took the connection.
  const int filed = agent == 1 ? fAuthFileAgent(record, &refuse) : fAuthFileManager(record, &refuse);

  int result = 1;
  if (filed < 0) {
    result = -1;
  } else {
    // A refused peer learns nothing: its answer carries an empty key.
    answer->setErrorStatus(refuse == 1 ? 1 : 0);
    const int built = answer->set_vb(D_AUTH_KEY_OID, D_VB_OCTETSTRING, refuse == 1 ? "" : m_pstrCurrentKEY);
    const int sent = built >= 0 ? socket->fSendStream(answer, fgClockMonoUs()) : -1;
    if (sent <= 0) {
      ORV_TCP_LOGE("Authentication approval packet send failed (PROCESS-ID:%d, PEER PROCESS-ID:%d, PDU TYPE:%d, "
                   "REQ-ID:%u, PEER:%s) : %s",
                   m_chCurrentPID, id, answer->getPduType(), answer->getRequestID(), peer.c_str(),
                   built >= 0 ? socket->fGetErrorMsg() : "answer not built");
      // Only a session this connection filed goes down; a refusal leaves the existing one
      // alone. A module agent added here leaves its list again; a record that was there before
      // (every manager has one: its slot in the settings) stays, disconnected.
      std::string k = key;
      if (filed == 1 && agent == 1) {
        m_pclAgentSession->fDeleteNode(id);
      } else if (filed >= 1) {
        fResetSession(agent == 1 ? m_pclAgentSession->fGetNode(id) : m_pclManagerSession->fGetNode(&k[0]));
      }
      result = -1;
    } else {
      ORV_TCP_LOGN("QAP approval packet send success");
      fgUSleep(1000);
    }
    if (refuse == 1) {
      ORV_TCP_LOGN("new manager session drop");
      result = 1;
    }
  }
  // What the list did not take over is closed and freed here.
  if (record->m_pclClientSocket != nullptr) delete record->m_pclClientSocket;
  std::free(record->m_pstrManagerKey);
  record->m_pclClientSocket = nullptr;
  record->m_pstrManagerKey = nullptr;

  fManagerSessionClear();
  if (filed >= 1 && agent == 0) fUpdateSessionList();
  return result;
}
