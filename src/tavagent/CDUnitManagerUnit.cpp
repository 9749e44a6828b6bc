// CDUnitManagerUnit: creation and wiring of the module agent's units.
#include "tavagent/CDUnitManagerUnit.h"

#include <unistd.h>

#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "labors/filemon/UserEventGlobals.h"
#include "metrics/MetricGlobals.h"
#include "unit/CDEventUnit.h"
#include "tavagent/CDINVInfoGatherUnit.h"
#include "tavagent/CDMainLoop.h"
#include "tavagent/CDTAVInfoGatherUnit.h"
#include "tavagent/CDTCPManagerUnit.h"
#include "tavagent/SessionIdleWait.h"

CDUnitManagerUnit::CDUnitManagerUnit() : m_nRunTime(fgClockNow()) {
  fSetCode("TAVAGENT");
  m_nCheckUDPBind = 1;
  g_nEvsendFirstFlag = 0;
  g_nCpuUsedInWIO = 1;
}

CDUnitManagerUnit::~CDUnitManagerUnit() {
  delete m_pclMainLoop;
  delete m_pclDEventUnit;
  delete m_pclDTAVInfoGatherUnit;
  delete m_pclDINVInfoGatherUnit;
  delete m_pclDTCPManagerUnit;
}

int CDUnitManagerUnit::fDCreateUnit() {
  m_pclDTCPManagerUnit = new CDTCPManagerUnit();
  m_pclDINVInfoGatherUnit = new CDINVInfoGatherUnit();
  m_pclDTAVInfoGatherUnit = new CDTAVInfoGatherUnit();
  m_pclDEventUnit = new CDEventUnit(4);

  fAddUnit("TMU", m_pclDTCPManagerUnit);
  fAddUnit("IGU", m_pclDINVInfoGatherUnit);
  fAddUnit("TGU", m_pclDTAVInfoGatherUnit);
  fAddUnit("EVU", m_pclDEventUnit);

  m_pclDTCPManagerUnit->fAddUnit("TAVAGENT", this);
  m_pclDTCPManagerUnit->fAddUnit("EVU", m_pclDEventUnit);

  m_pclDEventUnit->fAddUnit("TAVAGENT", this);
  m_pclDEventUnit->fAddUnit("TMU", m_pclDTCPManagerUnit);
  m_pclDEventUnit->fAddUnit("IGU", m_pclDINVInfoGatherUnit);

  m_pclDTAVInfoGatherUnit->fAddUnit("TMU", m_pclDTCPManagerUnit);
  m_pclDINVInfoGatherUnit->fAddUnit("TMU", m_pclDTCPManagerUnit);
  return 1;
}

int CDUnitManagerUnit::fDMakeConfManager() { return CDAgentSettings::fDMakeConfManager() != nullptr ? 1 : 0; }

int CDUnitManagerUnit::fPrepareRun() {
  ORV_DEBUG_STEP(101, "CDUnitManagerUnit", "fPrepareRun");
  CObjectList* labors = m_pclDINVInfoGatherUnit != nullptr ? m_pclDINVInfoGatherUnit->fGetLaborList() : nullptr;
  if (labors == nullptr) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, "LABOR LIST IS NULL");
    return -1;
  }
  m_pclDEventUnit->fSetLaborList(labors);
  m_pclDTAVInfoGatherUnit->fSetLaborList(labors);
  fReadListKeys();
  ORV_DEBUG_STEP(102, "CDUnitManagerUnit", "fStartPushSender");
  CDMainLoop::fStartPushSender(&m_clPushSender);
  m_pcQueue = m_clPushSender.m_pcQueue;
  m_pclDINVInfoGatherUnit->fSetMessageQ(m_pcQueue);
  return 1;
}

int CDUnitManagerUnit::fDUnitRun() {
  ORV_DEBUG_STEP(103, "CDUnitManagerUnit", "fDUnitRun");
  m_nRunStarted = 1;
  const int pid = static_cast<int>(::getpid());
  m_clStatus.fSetStatusPath(m_pstrStatus, pid);
  m_clWatchdog.fSetWatchdogHome(m_pstrMasterStart.c_str(), m_strOrvaneName, m_nCheckInterval);
  CDLoopSettings settings;
  settings.m_strHome = m_pstrMasterStart;
  settings.m_nCheckInterval = m_nCheckInterval;
  settings.m_strInvGatherTime = m_pstrInvGatherTime;
  settings.m_nCheckUDPBind = m_nCheckUDPBind;
  delete m_pclMainLoop;
  m_pclMainLoop = new CDMainLoop(this, &m_clWatchdog, &m_clStatus);
  m_pclMainLoop->fSetSettings(settings);
  CDTCPManagerUnit* tcp = m_pclDTCPManagerUnit;
  m_pclMainLoop->m_fnIdleWait = [tcp](long us) { fgSessionIdleWait(tcp, us); };

  if (m_pclMainLoop->fStartRun([this] { return fPrepareRun(); }) != 1) return -1;
  while (m_pclMainLoop->fRunPass() == 1) {
  }
  m_pclMainLoop->fStopRun();
  return 0;
}
