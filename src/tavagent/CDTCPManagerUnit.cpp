// CDTCPManagerUnit: the module agent's agent information and its one session.
#include "tavagent/CDTCPManagerUnit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/CVorMsg.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitLog.h"

namespace {

// The process-wide copy of the agent key that g_ptrAgentKey points at; kept for the life of
// the process, since the labors' push threads read it.
std::string& AgentKeyCopy() {
  static std::string copy;
  return copy;
}

}  // namespace

CDTCPManagerUnit::CDTCPManagerUnit() { fSetCode("TMU"); }

int CDTCPManagerUnit::fDInitUnit(CPropManager* pm) {
  if (fDInitAgentInfo(pm) != 1) return 0;
  // Built before the log call: a masked-off line evaluates none of its arguments.
  const int sessions = fReFreshAgentSession();
  ORV_TCP_LOGN("Load completed agent session info : %d count", sessions);
  return 1;
}

int CDTCPManagerUnit::fDInitAgentInfo(CPropManager* pm) {
  CConfManager* conf = pm != nullptr ? pm->fGetConfManager("MasterAgent.conf") : nullptr;
  const char* key = conf != nullptr ? conf->fGetOpt("MASTER_AGENT_KEY") : nullptr;
  if (key == nullptr) return 0;
  fSetCurrentKey(key);
  AgentKeyCopy() = key;
  g_ptrAgentKey = &AgentKeyCopy()[0];

  const char* port = conf->fGetOpt("MASTER_AGENT_LISTEN_PORT");
  if (port == nullptr) return 0;
  m_nAgentListenPort = std::atoi(port);
  m_chCurrentPID = 4;

  const char* loopback = conf->fGetOpt("LOOPBACK_IP");
  if (loopback != nullptr) {
    fSetLoopBackIP(loopback);
    ORV_TCP_LOGN("LoopBack IP = %s", loopback);
  } else {
    fSetLoopBackIP("127.0.0.1");
  }
  return 1;
}

int CDTCPManagerUnit::fReFreshAgentSession() {
  if (m_pclAgentSession == nullptr) m_pclAgentSession = new CTcpSessionList();
  m_pclAgentSession->fFreeAll();
  ST_TCPSESSION_LNKLST_ record{};
  record.m_nIndex = 1;
  record.m_chRemoteProcessID = D_MASTER_AGENT_PID;
  record.m_pstrManagerKey = m_pstrCurrentKEY != nullptr ? strdup(m_pstrCurrentKEY) : nullptr;
  std::snprintf(record.m_strAgentIP, sizeof(record.m_strAgentIP), "%s", m_pstrLoopBackIP);
  std::snprintf(record.m_strManagerIP, sizeof(record.m_strManagerIP), "%s", m_pstrLoopBackIP);
  record.m_nManagerPort = m_nAgentListenPort;
  record.m_nConnectType = 1;
  record.m_nEventFlag = 1;
  if (m_pclAgentSession->fAddNode(&record) != 1) std::free(record.m_pstrManagerKey);
  return 1;
}

