// CTCPManagerUnit, traffic: the read passes, the dispatch of one packet (alive check, this
// agent's event unit, or a relay by process id and manager id), sending for other units, and
// the error replies to undeliverable requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "common/ProcessFlags.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/CVorMsg.h"
#include "messaging/SocketDump.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/TCPManagerUtil.h"
#include "unit/UnitLog.h"

int g_nPacketDropFlag = 0;
int g_nPacketDropChkTime = 10;

namespace {

constexpr const char* kSource = "TCPMANAGERUNIT/TCPManagerUnit";

// The command word under which a packet for this agent goes to its event unit.
const char* PduWord(char pdu) {
  switch (pdu) {
    case D_PDU_GET: return "GET";
    case D_PDU_GETNEXT: return "GETNEXT";
    case D_PDU_WALK: return "WALK";
    case D_PDU_PUSHGET: return "PUSHGET";
    case D_PDU_RESPONSE: return "RESPONSE";
    case D_PDU_SET: return "SET";
    case D_PDU_EVENT: return "EVENT";
    case D_PDU_RGET: return "RGET";
    case D_PDU_RGETNEXT: return "RGETNEXT";
    case D_PDU_RWALK: return "RWALK";
    default: return "OTHER";
  }
}

// 1 for the PDU types a manager asks with (they get an answer or an error reply).
bool IsRequest(char pdu) {
  switch (pdu) {
    case D_PDU_GET:
    case D_PDU_GETNEXT:
    case D_PDU_WALK:
    case D_PDU_PUSHGET:
    case D_PDU_SET:
    case D_PDU_RGET:
    case D_PDU_RGETNEXT:
    case D_PDU_RWALK:
      return true;
    default:
      return false;
  }
}

// 1 when a session can carry a packet now.
bool Usable(const ST_TCPSESSION_LNKLST_* s) { return s != nullptr && s->m_nConnectFlag == 1 && s->m_pclClientSocket != nullptr; }

void PrintTrace(const char* format, int a, int b, int c) {
  if (g_nPrint == 1) std::fprintf(stderr, format, a, b, c);
}

}  // namespace

// 1 when a request received at time-byte `now` carrying send-time byte `sent` waited longer
// than `limit` seconds. A negative difference follows a wrap of the byte and never drops.
static bool fgPacketTooOld(unsigned int now, unsigned int sent, int limit) {
  const int diff = static_cast<int>(now & 0xFF) - static_cast<int>(sent & 0xFF);
  return diff > limit;
}

int CTCPManagerUnit::fReceive(int origin, ST_TCPSESSION_LNKLST_* session, int rcvFlags) {
  if (session == nullptr || session->m_pclClientSocket == nullptr) {
    ORV_TCP_LOGE("Session receive failed : session is not connected (%s)", CSessionTag(session).c_str());
    return -1;
  }
  ORV_DEBUG_STEP(3201, kSource, "fReceive");
  CQapData* raw = nullptr;
  const int got = session->m_pclClientSocket->fRcvStream(&raw, rcvFlags, fgClockMonoUs());
  std::unique_ptr<CQapData> packet(raw);
  if (got == 0 || (got > 0 && packet == nullptr)) return 0;
  if (got < 0) {
    ORV_TCP_LOGE("Session receive failed (PROCESS-ID:%d, IP:%s, PORT:%d) : %s", session->m_chRemoteProcessID,
                 session->m_strManagerIP, session->m_nManagerPort, session->m_pclClientSocket->fGetErrorMsg());
    return -1;
  }
  const int result = packet->getTotalLength();
  const char pdu = packet->getPduType();
  if (pdu == D_PDU_ALIVE) {
    ORV_TCP_LOGD("TMU : Session alive received");
    fSessionAliveReceive(packet.get(), session);
    return result;
  }
  if (pdu == D_PDU_AUTH) return result;
  if (packet->getProcessID() == m_chCurrentPID) {
    return fToEventUnit(packet.get(), session) == 1 ? 1 : result;
  }
  int changed = 0;
  if (session->m_pclClientSocket->fRcvAnswersSet()) {
    // The answer to a SET echoes the values set (a password among them): its dumps on the way
    // on show the header only, as they did when it came, and its bytes are cleared once sent.
    {
      CSocketDumpHidden hidden;
      changed = fRelay(origin, session, packet.get());
    }
    if (packet->getData() != nullptr) ::explicit_bzero(packet->getData(), static_cast<size_t>(packet->getDataSize()));
  } else {
    changed = fRelay(origin, session, packet.get());
  }
  // The event-buffering agent keeps what module agents raise, not what a manager sent.
  if (pdu == D_PDU_EVENT && origin != 0) fCopyEventToBufAgent(packet.get());
  if (changed == 1) {
    if (g_nPrint == 1) std::fprintf(stderr, "update session list.\n");
    fUpdateSessionList();
  }
  ORV_DEBUG_STEP(3202, kSource, "fReceive");
  return result;
}

int CTCPManagerUnit::fToEventUnit(CQapData* packet, ST_TCPSESSION_LNKLST_* session) {
  const char pdu = packet->getPduType();
  if (g_nPacketDropFlag == 1 && (pdu == D_PDU_GET || pdu == D_PDU_GETNEXT || pdu == D_PDU_WALK)) {
    char reserved[4] = {};
    packet->getReserved(reserved);
    const unsigned int now = static_cast<unsigned int>(fgClockNow()) & 0xFF;
    const unsigned int sent = static_cast<unsigned char>(reserved[1]);
    if (fgPacketTooOld(now, sent, g_nPacketDropChkTime)) {
      ORV_TCP_LOGE("DROP Packet Info:[C-%d, M-%d](PDU TYPE:%d, REQ-ID:%d, RTIME: %02X(%d), STIME: %02X(%d), CHKTIME: "
                   "[%d]))\n",
                   m_chCurrentPID, packet->getProcessID(), pdu, static_cast<int>(packet->getRequestID()), now, now,
                   sent, sent, g_nPacketDropChkTime);
      return 1;
    }
  }
  // The packet read is the event unit's to work on: it is lent, not copied (the read pass
  // neither uses nor frees it before the envelope is done).
  CVorMsg msg;
  if (msg.fLendQapData(packet) != 1) return 0;
  msg.fSetSession(session);
  msg.fSetCommand(PduWord(pdu), "EVU|EVU");
  ORV_TCP_LOGD("TMU : PDU TYPE[%d] event listen", pdu);
  const int result = fEventListen(&msg);
  ORV_TCP_LOGD("PROCESS-ID:[C-%d, M-%d](PDU TYPE:%d, REQ-ID:%d) -> EVENT TRANSFER RESULT : %d", m_chCurrentPID,
               packet->getProcessID(), pdu, static_cast<int>(packet->getRequestID()), result);
  return 0;
}

int CTCPManagerUnit::fRelay(int origin, ST_TCPSESSION_LNKLST_* session, CQapData* packet) {
  int changed = 0;
  // Only module agents answer managers: what a manager session sends goes to module agents (as
  // the requests it makes), never into another manager's session, where a forged answer or
  // event would pass for the agent's.
  if (origin == 0 && fManagerBound(packet->getProcessID())) {
    const char pdu = packet->getPduType();
    ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(sent by a manager session, %s) TRANSFER REFUSED : "
                 "packet drop",
                 packet->getProcessID(), pdu, static_cast<int>(packet->getRequestID()), CSessionTag(session).c_str());
    if (IsRequest(pdu) && fSendErrReply(packet, session, D_ERR_NO_SESSION) != 1 && fSendFailReset(session) == 1) {
      changed = 1;
    }
    return changed;
  }
  if (fRelayToManager(session, packet, &changed) == 1) return changed;
  fRelayToAgent(origin, session, packet, &changed);
  return changed;
}

bool CTCPManagerUnit::fManagerBound(char pid) const {
  if (pid == D_MANAGER_PID) return true;
  if (m_pclManagerSession == nullptr) return false;
  for (const ST_TCPSESSION_LNKLST_* m = m_pclManagerSession->fGetHeadNode(); m != nullptr; m = m->m_pstNext) {
    if (m->m_nDropMark == 0 && m->m_chRemoteProcessID == pid) return true;
  }
  return false;
}

int CTCPManagerUnit::fRelayToManager(ST_TCPSESSION_LNKLST_* session, CQapData* packet, int* changed) {
  const char pid = packet->getProcessID();
  const char pdu = packet->getPduType();
  const int req = static_cast<int>(packet->getRequestID());
  ST_TCPSESSION_LNKLST_* target = nullptr;
  bool pidKnown = false;
  if (m_pclManagerSession != nullptr) {
    for (ST_TCPSESSION_LNKLST_* m = m_pclManagerSession->fGetHeadNode(); m != nullptr; m = m->m_pstNext) {
      // A session handed over for removal takes nothing more.
      if (m->m_nDropMark != 0 || m->m_chRemoteProcessID != pid) continue;
      pidKnown = true;
      if (m->m_nIndex == packet->getManagerID()) {
        target = m;
        break;
      }
    }
  }
  if (target != nullptr) {
    packet->setManagerID(0);
    const bool ok = Usable(target) && fSessionSend(target, packet) > 0;
    if (ok) {
      session->m_nAliveCheck = 1;
      if (pdu == D_PDU_EVENT) {
        ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER SUCCESS",
                     session->m_chRemoteProcessID, pdu, req, target->m_chRemoteProcessID, target->m_strManagerIP,
                     target->m_nManagerPort);
      } else {
        ORV_TCP_LOGN("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER SUCCESS",
                     session->m_chRemoteProcessID, pdu, req, target->m_chRemoteProcessID, target->m_strManagerIP,
                     target->m_nManagerPort);
      }
      PrintTrace("relay to manager: pid %d pdu %d req %d\n", pid, pdu, req);
    } else {
      ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER FAILED : %s",
                   session->m_chRemoteProcessID, pdu, req, target->m_chRemoteProcessID, target->m_strManagerIP,
                   target->m_nManagerPort,
                   target->m_pclClientSocket != nullptr ? target->m_pclClientSocket->fGetErrorMsg() : "not connected");
      // A packet refused before its first byte leaves the session in step: it stays.
      if (!Usable(target) || fSendFailReset(target) == 1) {
        fResetSession(target);
        *changed = 1;
      }
      // The manager's record stays while it is down: what it cannot take now is kept as for
      // a manager without a session.
      ORV_TCP_LOGE("event msg buffring flag : %d", m_nEventBufFlag);
      if (m_nEventBufFlag == 1) fEventBufSave(packet);
    }
    return 1;
  }
  if (!pidKnown && pid != 1) return 0;  // module-agent bound
  if (pidKnown) {
    if (fSendErrReply(packet, session, D_ERR_NO_SESSION) == 1) {
      ORV_TCP_LOGN("Error replay[7] send success : PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d)", pid, pdu, req);
    } else {
      ORV_TCP_LOGE("Error replay[7] send failed(PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d))", pid, pdu, req);
      if (fSendFailReset(session) == 1) *changed = 1;
    }
    ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(not found manager session) TRANSFER FAILED : packet "
                 "drop",
                 pid, pdu, req);
  } else {
    ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(not found manager info) TRANSFER FAILED : packet "
                 "drop",
                 pid, pdu, req);
  }
  ORV_TCP_LOGE("event msg buffring flag : %d", m_nEventBufFlag);
  if (m_nEventBufFlag == 1) fEventBufSave(packet);
  return 1;
}

void CTCPManagerUnit::fRelayToAgent(int origin, ST_TCPSESSION_LNKLST_* session, CQapData* packet, int* changed) {
  const char pid = packet->getProcessID();
  const char pdu = packet->getPduType();
  const int req = static_cast<int>(packet->getRequestID());
  ST_TCPSESSION_LNKLST_* agent = m_pclAgentSession != nullptr ? m_pclAgentSession->fGetNode(pid) : nullptr;
  char status = 0;
  if (agent == nullptr) {
    ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> AGENT(not found agent session) TRANSFER FAILED", pid, pdu,
                 req);
    status = D_ERR_NO_SESSION;
  } else {
    if (origin == 0) {
      packet->setManagerID(static_cast<char>(session->m_nIndex & 0xFF));
    } else {
      packet->setManagerID(pdu == D_PDU_RESPONSE ? 0 : static_cast<char>(origin + 100));
    }
    if (!Usable(agent)) {
      ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> AGENT(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER FAILED : "
                   "module agent disconnected",
                   session->m_chRemoteProcessID, pdu, req, agent->m_chRemoteProcessID, agent->m_strManagerIP,
                   agent->m_nManagerPort);
      fResetSession(agent);
      status = D_ERR_NO_SESSION;
    } else if (fSessionSend(agent, packet) > 0) {
      agent->m_nAliveCheck = 1;
      ORV_TCP_LOGN("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> AGENT(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER SUCCESS",
                   session->m_chRemoteProcessID, pdu, req, agent->m_chRemoteProcessID, agent->m_strManagerIP,
                   agent->m_nManagerPort);
      PrintTrace("relay to agent: pid %d pdu %d req %d\n", pid, pdu, req);
      return;
    } else {
      ORV_TCP_LOGE("PROCESS-ID:%d(PDU TYPE:%d, REQ-ID:%d) -> AGENT(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER FAILED : %s",
                   session->m_chRemoteProcessID, pdu, req, agent->m_chRemoteProcessID, agent->m_strManagerIP,
                   agent->m_nManagerPort, agent->m_pclClientSocket->fGetErrorMsg());
      fSendFailReset(agent);
      status = D_ERR_AGENT_WRITE;
    }
    *changed = 1;
  }
  const char* form = status == D_ERR_AGENT_WRITE ? "[6]" : "";
  if (fSendErrReply(packet, session, status) == 1) {
    ORV_TCP_LOGN("Error replay%s send success (SESSION PROCESS-ID:%d, IP:%s, PORT:%d, PDU TYPE:%d, REQ-ID:%d)", form,
                 session->m_chRemoteProcessID, session->m_strManagerIP, session->m_nManagerPort, pdu, req);
  } else {
    ORV_TCP_LOGE("Error replay%s send failed (SESSION PROCESS-ID:%d, IP:%s, PORT:%d, PDU TYPE:%d, REQ-ID:%d)",
                 status == D_ERR_AGENT_WRITE ? "[6]" : " send[7]", session->m_chRemoteProcessID,
                 session->m_strManagerIP, session->m_nManagerPort, pdu, req);
    if (fSendFailReset(session) == 1) *changed = 1;
  }
}

void CTCPManagerUnit::fCopyEventToBufAgent(CQapData* packet) {
  if (m_pclAgentSession == nullptr) return;
  ST_TCPSESSION_LNKLST_* agent = nullptr;
  for (ST_TCPSESSION_LNKLST_* a = m_pclAgentSession->fGetHeadNode(); a != nullptr; a = a->m_pstNext) {
    if (a->m_chRemoteProcessID == D_EVENT_BUF_AGENT_PID && Usable(a)) {
      agent = a;
      break;
    }
  }
  if (agent == nullptr) return;
  const int req = static_cast<int>(packet->getRequestID());
  packet->setProcessID(D_EVENT_BUF_AGENT_PID);
  packet->setManagerID(0);
  packet->setPduType(D_PDU_RESPONSE);
  if (fSessionSend(agent, packet) > 0) {
    agent->m_nAliveCheck = 1;
    ORV_TCP_LOGN("ORVANE(REQ-ID:%d) -> HOBAGENT EVENT TRANSFER SUCCESS", req);
  } else {
    ORV_TCP_LOGE("ORVANE(REQ-ID:%d) -> HOBAGENT EVENT TRANSFER FAILED : %s", req,
                 agent->m_pclClientSocket->fGetErrorMsg());
    if (fSendFailReset(agent) == 1) fUpdateSessionList();
  }
}

int CTCPManagerUnit::fSendErrReply(CQapData* packet, ST_TCPSESSION_LNKLST_* session, char status) {
  if (packet == nullptr) return 0;
  const char pdu = packet->getPduType();
  if (pdu == D_PDU_EVENT) return 1;
  if (session == nullptr || session->m_pclClientSocket == nullptr) return 0;
  const char* bytes = packet->makePacket();
  CQapData reply(bytes, packet->getTotalLength());
  reply.setPduType(pdu == D_PDU_ALIVE || pdu == D_PDU_AUTH ? pdu : D_PDU_RESPONSE);
  reply.setSysTime(static_cast<int>(fgClockNow()));
  reply.setProcessID(session->m_chRemoteProcessID);
  reply.setRequestID(packet->getRequestID());
  reply.setVersion(packet->getVersion());
  reply.setErrorStatus(status);
  reply.setManagerID(packet->getManagerID());
  if (fSessionSend(session, &reply) > 0) {
    session->m_nAliveCheck = 1;
    PrintTrace("error reply: pid %d pdu %d status %d\n", reply.getProcessID(), pdu, status);
    return 1;
  }
  ORV_TCP_LOGE("Error response packet(PROCESS-ID:%d, PDU TYPE:%d, REQ-ID:%d, ERR-STATUS:%d, ERR-INDEX:%d) -> "
               "SESSION(PROCESS-ID:%d, IP:%s, PORT:%d) sending failed : %s",
               packet->getProcessID(), pdu, static_cast<int>(packet->getRequestID()), status, packet->getErrorIndex(),
               session->m_chRemoteProcessID, session->m_strManagerIP, session->m_nManagerPort,
               session->m_pclClientSocket->fGetErrorMsg());
  fSendFailReset(session);
  return 0;
}
