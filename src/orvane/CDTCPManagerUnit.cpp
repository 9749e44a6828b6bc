// CDTCPManagerUnit: the master's agent information, its session tables and their write-back.
#include "orvane/CDTCPManagerUnit.h"

#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CObjectBuffer.h"
#include "common/CPropManager.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneConf.h"
#include "unit/UnitLog.h"

namespace {

// A session record that copies r without its socket; the key is a fresh copy.
ST_TCPSESSION_LNKLST_ fCopySession(const ST_TCPSESSION_LNKLST_& r) {
  ST_TCPSESSION_LNKLST_ c{};
  c.m_nIndex = r.m_nIndex;
  c.m_chRemoteProcessID = r.m_chRemoteProcessID;
  c.m_pstrManagerKey = r.m_pstrManagerKey != nullptr ? ::strdup(r.m_pstrManagerKey) : nullptr;
  std::memcpy(c.m_strAgentIP, r.m_strAgentIP, sizeof(c.m_strAgentIP));
  std::memcpy(c.m_strManagerIP, r.m_strManagerIP, sizeof(c.m_strManagerIP));
  c.m_nManagerPort = r.m_nManagerPort;
  c.m_nConnectType = r.m_nConnectType;
  c.m_nConnectFlag = r.m_nConnectFlag;
  c.m_nConnectTime = r.m_nConnectTime;
  c.m_nConnectMono = r.m_nConnectMono;
  c.m_nEventFlag = r.m_nEventFlag;
  c.m_nAliveResponseCheckCount = r.m_nAliveResponseCheckCount;
  return c;
}

// Adds a copy of r (no socket) to list; 1 when added.
int fAddCopy(CTcpSessionList* list, const ST_TCPSESSION_LNKLST_& r) {
  ST_TCPSESSION_LNKLST_ c = fCopySession(r);
  if (list->fAddNode(&c) == 1) return 1;
  std::free(c.m_pstrManagerKey);
  return 0;
}

}  // namespace

CDTCPManagerUnit::CDTCPManagerUnit() { fSetCode("TMU"); }

CDUnitManagerUnit* CDTCPManagerUnit::fTopUnit() {
  auto* unit = static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject("ORVANE"));
  return dynamic_cast<CDUnitManagerUnit*>(unit);
}

CModuleAgentList* CDTCPManagerUnit::fGetAgentInfoList() {
  CDUnitManagerUnit* top = fTopUnit();
  return top != nullptr ? top->fGetAgentList() : nullptr;
}

int CDTCPManagerUnit::fDInitAgentInfo(CPropManager* pm) {
  CConfManager* conf = pm != nullptr ? pm->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf == nullptr) return 0;
  const char* key = conf->fGetOpt("MASTER_AGENT_KEY");
  const char* port = conf->fGetOpt("MASTER_AGENT_LISTEN_PORT");
  const char* id = conf->fGetOpt("MASTER_AGENT_ID");
  if (key == nullptr || port == nullptr || id == nullptr) {
    ORV_TCP_LOGE("MASTER_AGENT_KEY, MASTER_AGENT_LISTEN_PORT or MASTER_AGENT_ID not found");
    return 0;
  }
  const int pid = fgConfNumber(id);
  // The id travels in one header byte: what does not fit would name another endpoint.
  if (pid < 1 || pid > 127) {
    ORV_TCP_LOGE("MASTER_AGENT_ID %d out of range (1-127)", pid);
    return 0;
  }
  fSetCurrentKey(key);
  m_nAgentListenPort = fgConfNumber(port);
  m_chCurrentPID = static_cast<char>(pid);
  const char* loopback = conf->fGetOpt("LOOPBACK_IP");
  fSetLoopBackIP(loopback != nullptr ? loopback : "127.0.0.1");
  ORV_TCP_LOGN("LoopBack IP = %s", m_pstrLoopBackIP);
  return 1;
}

int CDTCPManagerUnit::fDInitUnit(CPropManager* pm) {
  if (fDInitAgentInfo(pm) != 1) return 0;
  // The loads run whatever the log mode: a masked-off log line evaluates nothing.
  const int managers = fReFreshManagerSession();
  ORV_TCP_LOGN("Load completed manager session info : %d count", managers);
  const int agents = fReFreshAgentSession();
  ORV_TCP_LOGN("Load completed agent session info : %d count", agents);
  return 1;
}

int CDTCPManagerUnit::fReFreshManagerSession() {
  if (m_pclManagerSession == nullptr) m_pclManagerSession = new CTcpSessionList();
  m_pclManagerSession->fFreeAll();
  CDUnitManagerUnit* top = fTopUnit();
  if (top == nullptr) return 0;
  top->fRefreshManagerList();
  int added = 0;
  for (const ST_TCPSESSION_LNKLST_* r = top->fGetManagerList()->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    added += fAddCopy(m_pclManagerSession, *r);
  }
  return added;
}

int CDTCPManagerUnit::fUpdateManagerSession() {
  if (m_pclManagerSession == nullptr) return 0;
  CDUnitManagerUnit* top = fTopUnit();
  if (top == nullptr || top->fGetManagerList() == nullptr) return 0;
  // Managers removed by request leave the file; every other one keeps its slot.
  for (const std::string& key : fTakeRemovedManagerKeys()) top->fForgetManagerKey(key.c_str());
  CTcpSessionList* table = top->fGetManagerList();
  table->fFreeAll();
  int copied = 0;
  for (const ST_TCPSESSION_LNKLST_* s = m_pclManagerSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    copied += fAddCopy(table, *s);
  }
  top->fCommitManagerList();
  return copied;
}

int CDTCPManagerUnit::fUpdateSessionList() {
  const int count = fUpdateManagerSession();
  ORV_TCP_LOGN("Update completed manager session : %d count", count);
  return count;
}

int CDTCPManagerUnit::fReFreshAgentSession() {
  if (m_pclAgentSession == nullptr) m_pclAgentSession = new CTcpSessionList();
  m_pclAgentSession->fFreeAll();
  CDUnitManagerUnit* top = fTopUnit();
  if (top == nullptr) return 0;
  top->fRefreshAgentList();
  int added = 0;
  for (const ST_MODULEAGENT_LNKLST_* a = top->fGetAgentList()->fGetHeadNode(); a != nullptr; a = a->m_pstNext) {
    ST_TCPSESSION_LNKLST_ r{};
    r.m_nIndex = a->m_nIndex;
    r.m_chRemoteProcessID = a->m_chAgentID;
    r.m_pstrManagerKey = ::strdup(m_pstrCurrentKEY != nullptr ? m_pstrCurrentKEY : "");
    std::snprintf(r.m_strAgentIP, sizeof(r.m_strAgentIP), "%s", m_pstrLoopBackIP != nullptr ? m_pstrLoopBackIP : "");
    std::snprintf(r.m_strManagerIP, sizeof(r.m_strManagerIP), "%s", m_pstrLoopBackIP != nullptr ? m_pstrLoopBackIP : "");
    r.m_nManagerPort = m_nAgentListenPort;
    r.m_nConnectType = 1;
    r.m_nEventFlag = 1;
    if (r.m_pstrManagerKey != nullptr && m_pclAgentSession->fAddNode(&r) == 1) {
      ++added;
    } else {
      std::free(r.m_pstrManagerKey);
    }
  }
  return added;
}

int CDTCPManagerUnit::fUpdateAgentSession() {
  CModuleAgentList* agents = fGetAgentInfoList();
  if (m_pclAgentSession == nullptr || agents == nullptr) return 0;
  int count = 0;
  for (const ST_TCPSESSION_LNKLST_* s = m_pclAgentSession->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    ST_MODULEAGENT_LNKLST_* a = agents->fGetNode(s->m_chRemoteProcessID);
    if (a == nullptr) {
      ST_MODULEAGENT_LNKLST_ fresh{};
      fresh.m_nIndex = s->m_nIndex;
      fresh.m_chAgentID = s->m_chRemoteProcessID;
      fresh.m_nAlive = s->m_nConnectFlag;
      fresh.m_nStartTime = s->m_nConnectTime;
      if (agents->fAddNode(&fresh) == 1) ++count;
      continue;
    }
    a->m_nIndex = s->m_nIndex;
    a->m_chAgentID = s->m_chRemoteProcessID;
    a->m_nAlive = s->m_nConnectFlag;
    a->m_nStartTime = s->m_nConnectTime;
  }
  // Records of agents without a session leave the table.
  for (const ST_MODULEAGENT_LNKLST_* a = agents->fGetHeadNode(); a != nullptr;) {
    if (m_pclAgentSession->fGetNode(a->m_chAgentID) != nullptr) {
      a = a->m_pstNext;
      continue;
    }
    agents->fDeleteNode(a->m_chAgentID);
    ++count;
    a = agents->fGetHeadNode();
  }
  CDUnitManagerUnit* top = fTopUnit();
  if (top != nullptr) top->fCommitAgentList();
  return count;
}
