// CTCPManagerUnit, command words: fSetEvent and the operations each word selects.
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "common/DebugDetail.h"
#include "messaging/CVorMsg.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/UnitLog.h"

namespace {

constexpr const char* kSource = "TCPMANAGERUNIT/TCPManagerUnit";

int Same(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0 ? 1 : 0; }

// Clears the results and records one pair.
void Record(CVorMsg* msg, const char* result, const char* explain) {
  msg->fRemoveResult();
  msg->fAddResult(result, explain);
}

// A missing or unknown second token: logged, "FAIL" with the word recorded, -1.
int Unknown(CVorMsg* msg, const char* word, const char* token, const char* what) {
  if (token == nullptr) {
    ORV_TCP_LOGE("Unknown %s command : %s command is null", what, what);
  } else {
    ORV_TCP_LOGE("Unknown %s command : %s command is [%s]", what, what, token);
  }
  Record(msg, "FAIL", word);
  return -1;
}

}  // namespace

int CTCPManagerUnit::fSetEvent(CVorMsg* msg) {
  if (msg == nullptr) {
    ORV_TCP_LOGE("[%lu]thread setevent arg error : VorMsg is null", static_cast<unsigned long>(pthread_self()));
    return -1;
  }
  // A command of this thread's own (not one given from inside another) starts a pass.
  const bool pass = m_clCommandLock.fHeld() == 0;
  CCommandLockGuard guard(m_clCommandLock);
  const char* word = msg->fGetCommand();
  ORV_TCP_LOGD("%s -> SetEvent CMD(%s)", fGetCode(), word != nullptr ? word : "");
  ORV_DEBUG_STEP(3101, kSource, "fSetEvent");
  // Sessions handed over for removal go first, once nothing is under way on them: not for a
  // send, which labors (also from their own threads) give between the passes.
  if (pass && Same(word, "SEND") == 0) fDropMarkedSessions();

  if (Same(word, "CONNECT") == 1) return fCmdConnect(msg);
  if (Same(word, "REFRESH") == 1) {
    const char* token = msg->fGetCommand();
    if (Same(token, "AGENT") == 0) return Unknown(msg, "REFRESH", token, "refresh");
    const int count = fReFreshAgentSession();
    Record(msg, "OK", "REFRESH");
    return count;
  }
  if (Same(word, "SESSNDROP") == 1) return fCmdSessionDrop(msg);
  if (Same(word, "ISALIVE") == 1) return fCmdIsAlive(msg);
  if (Same(word, "DISCONNECT") == 1) return fCmdDisconnect(msg);
  if (Same(word, "RCV") == 1) return fCmdReceive(msg);
  if (Same(word, "SEND") == 1) return fCmdSend(msg);
  if (Same(word, "SCHECK") == 1) {
    const int sent = fSessionAliveRequest();
    msg->fAddResult("OK", "SCHECK");
    return sent;
  }
  if (Same(word, "BIND") == 1) {
    const int result = fBind();
    if (result == 1) {
      msg->fAddResult("OK", "BIND");
    } else {
      ORV_TCP_LOGE("bind fail[%s]", m_strErrorMsg);
      msg->fAddResult("FAIL", "BIND");
    }
    return result;
  }
  if (Same(word, "ACCEPT") == 1) return fAccept();
  if (Same(word, "SELECT") == 1) return fSelect();
  ORV_TCP_LOGE("Unknown tcp event command : tcp event command is null");
  Record(msg, "FAIL", "SET EVENT");
  return -1;
}

int CTCPManagerUnit::fCmdConnect(CVorMsg* msg) {
  const char* token = msg->fGetCommand();
  int result = 0;
  const char* who = "Manager";
  if (Same(token, "MANAGER") == 1) {
    result = fConnectManager();
  } else if (Same(token, "AGENT") == 1) {
    result = fConnectAgent();
    who = "Master agent";
  } else if (Same(token, "DISTB_MANAGER") == 1) {
    result = fConnectDistbManager();
    if (result < 1) ORV_TCP_LOGE("Type1Manager connect try failed");
  } else if (token == nullptr) {
    return Unknown(msg, "CONNECT", token, "connect");
  } else {
    ORV_TCP_LOGE("Unknown Typte1connect command : connect command is [%s]", token);
    Record(msg, "FAIL", "CONNECT");
    return -1;
  }
  if (result < 0) {
    ORV_TCP_LOGE("%s connect fail : %s", who, m_strErrorMsg);
    Record(msg, "FAIL", "CONNECT");
  } else {
    if (result > 0) {
      ORV_TCP_LOGN("%s connect try success : connect success count %d", who, result);
    } else {
      ORV_TCP_LOGD("%s connect try success : connect success count zero", who);
    }
    Record(msg, "OK", "CONNECT");
  }
  return result;
}

int CTCPManagerUnit::fCmdSessionDrop(CVorMsg* msg) {
  const char* token = msg->fGetCommand();
  int result = 0;
  if (Same(token, "MANAGER") == 1) {
    result = fManagerSessionDrop(msg->fGetCommand());
  } else if (Same(token, "AGENT") == 1) {
    const char* id = msg->fGetCommand();
    result = id != nullptr ? fAgentSessionDrop(static_cast<char>(std::atoi(id))) : 0;
  } else {
    return Unknown(msg, "SESSNDROP", token, "session drop");
  }
  Record(msg, result != 0 ? "OK" : "FAIL", "SESSNDROP");
  return result;
}

int CTCPManagerUnit::fCmdIsAlive(CVorMsg* msg) {
  const char* token = msg->fGetCommand();
  int result = 0;
  if (Same(token, "MANAGER") == 1) {
    result = fManagerIsAlive(msg->fGetCommand());
  } else if (Same(token, "AGENT") == 1) {
    const char* id = msg->fGetCommand();
    result = id != nullptr ? fAgentIsAlive(static_cast<char>(std::atoi(id))) : 0;
  } else {
    return Unknown(msg, "ISALIVE", token, "session alive request");
  }
  Record(msg, result == 1 ? "OK" : "FAIL", "ISALIVE");
  return result;
}

int CTCPManagerUnit::fCmdDisconnect(CVorMsg* msg) {
  const char* token = msg->fGetCommand();
  int result = 0;
  if (Same(token, "MANAGER") == 1) {
    result = fDisConnectManager();
    ORV_TCP_LOGN("Manager disconnect success : disconnect count %d", result);
  } else if (Same(token, "ALL") == 1) {
    result = fDisConnectAll();
    ORV_TCP_LOGN("All session disconnect success : disconnect count %d", result);
  } else if (Same(token, "MANAGER_KEY") == 1 || Same(token, "SESSION_ID") == 1) {
    const char* which = msg->fGetCommand();
    const bool byKey = Same(token, "MANAGER_KEY") == 1;
    result = byKey ? fDisConnectManager(which) : fDisConnectSession(which);
    // The key form names no key.
    const char* shown = byKey ? "MANAGER_KEY" : (which != nullptr ? which : "");
    if (result == -1) {
      ORV_TCP_LOGE("Disconnect fail(ID:%s) : not found session", shown);
    } else {
      ORV_TCP_LOGN("Disconnect success(ID:%s)", shown);
    }
    Record(msg, result == -1 ? "FAIL" : "OK", "DISCONNECT");
    return result;
  } else {
    return Unknown(msg, "DISCONNECT", token, "disconnect");
  }
  Record(msg, "OK", "DISCONNECT");
  return result;
}

int CTCPManagerUnit::fCmdReceive(CVorMsg* msg) {
  const char* token = msg->fGetCommand();
  int result = 0;
  if (Same(token, "MANAGER") == 1 || Same(token, "ALL") == 1) {
    const bool all = Same(token, "ALL") == 1;
    const char* who = all ? "All session" : "Manager";
    result = all ? fRecvAll() : fRecvManager();
    if (result < 0) {
      ORV_TCP_LOGE("%s receive failed : %s", who, m_strErrorMsg);
    } else if (result == 0) {
      ORV_TCP_LOGD("%s receive success : no data", who);
    } else {
      ORV_TCP_LOGD("%s receive success", who);
    }
  } else if (Same(token, "MANAGER_KEY") == 1 || Same(token, "SESSION_ID") == 1) {
    const char* which = msg->fGetCommand();
    const bool byKey = Same(token, "MANAGER_KEY") == 1;
    if (which == nullptr) {
      result = -1;
    } else {
      result = byKey ? fRecvManager(which) : fRecvSession(which);
    }
    const char* shown = byKey ? "MANAGER_KEY" : (which != nullptr ? which : "");
    if (result < 0) {
      ORV_TCP_LOGE("Session receive fail(ID:%s) : %s", shown, m_strErrorMsg);
    } else if (result == 0) {
      ORV_TCP_LOGD("Session receive success(ID:%s) : no data", shown);
    } else {
      ORV_TCP_LOGD("Session receive success(ID:%s)", shown);
    }
  } else {
    return Unknown(msg, "RCV", token, "receive");
  }
  Record(msg, result < 0 ? "FAIL" : "OK", "RCV");
  return result;
}

int CTCPManagerUnit::fCmdSend(CVorMsg* msg) {
  const char* token = msg->fGetCommand();
  ORV_TCP_LOGD("%s -> fSetEvent : sending", fGetCode());
  int result = 0;
  const char* what = "SEND";
  if (token == nullptr) {
    result = fSendData(msg) < 0 ? -1 : 1;
  } else if (Same(token, "MANAGER_KEY") == 1) {
    // Nothing sent (no session with the key, or every send failed) is a failure.
    result = fSendManager(msg, msg->fGetCommand()) > 0 ? 1 : -1;
    what = "EVENT";
  } else if (Same(token, "AGENT_ID") == 1) {
    // A packet that no session took is a failure, not a success.
    result = fSendAgent(msg, msg->fGetCommand()) > 0 ? 1 : -1;
    what = "AGENT";
  } else {
    ORV_TCP_LOGE("Unknown send command : send command is [%s]", token);
    Record(msg, "FAIL", "SEND");
    return -1;
  }
  if (result == 1) {
    ORV_TCP_LOGN("%s send success", what);
  } else {
    ORV_TCP_LOGE("%s send fail", what);
  }
  Record(msg, result == 1 ? "OK" : "FAIL", "SEND");
  return result;
}
