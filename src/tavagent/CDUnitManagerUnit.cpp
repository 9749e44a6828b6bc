// CDUnitManagerUnit: creation and wiring of the module agent's units.
#include "tavagent/CDUnitManagerUnit.h"

#include "common/Clock.h"
#include "labors/filemon/UserEventGlobals.h"
#include "metrics/MetricGlobals.h"
#include "unit/CDEventUnit.h"
#include "tavagent/CDINVInfoGatherUnit.h"
#include "tavagent/CDTAVInfoGatherUnit.h"
#include "tavagent/CDTCPManagerUnit.h"

CDUnitManagerUnit::CDUnitManagerUnit() : m_nRunTime(fgClockNow()) {
  fSetCode("TAVAGENT");
  m_nCheckUDPBind = 1;
  g_nEvsendFirstFlag = 0;
  g_nCpuUsedInWIO = 1;
}

CDUnitManagerUnit::~CDUnitManagerUnit() {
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

// Placeholder: the main loop is not part of the units' wiring; returns 1 without running.
int CDUnitManagerUnit::fDUnitRun() { return 1; }
