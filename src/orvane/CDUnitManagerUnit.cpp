// CDUnitManagerUnit: construction, unit wiring and the hooks of the module-agent supervision.
#include "orvane/CDUnitManagerUnit.h"

#include <cstring>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/gather/CDINVInfoGatherUnit.h"
#include "orvane/gather/CDTAVInfoGatherUnit.h"
#include "unit/CDEventUnit.h"

CDUnitManagerUnit::CDUnitManagerUnit()
    : m_nCheckInterval(5),
      m_nRenewerInterval(7200),
      m_pclAgentList(new CModuleAgentList()),
      m_pclManagerList(new CTcpSessionList()),
      m_pclDTCPManagerUnit(nullptr),
      m_pclDINVInfoGatherUnit(nullptr),
      m_pclDTAVInfoGatherUnit(nullptr),
      m_pclDEventUnit(nullptr),
      m_pclPropManager(nullptr),
      m_nRunStarted(0) {
  fSetCode("ORVANE");
  std::memset(m_strRenewerTime, 0, sizeof(m_strRenewerTime));
  std::memset(m_strSystemA, 0, sizeof(m_strSystemA));
  std::memset(m_strOrvaneKey, 0, sizeof(m_strOrvaneKey));
  std::memset(m_strRenewerIP, 0, sizeof(m_strRenewerIP));
}

CDUnitManagerUnit::~CDUnitManagerUnit() {
  // The virtual-agent thread uses this unit and its units: it ends first.
  fVAgentStop();
  // The event unit and the performance unit use the inventory unit's labor list: they go
  // first, the labors with the inventory unit, the sessions with the TCP unit last.
  delete m_pclDEventUnit;
  delete m_pclDTAVInfoGatherUnit;
  delete m_pclDINVInfoGatherUnit;
  delete m_pclDTCPManagerUnit;
  delete m_pclPropManager;
  delete m_pclAgentList;
  delete m_pclManagerList;
  std::memset(m_strOrvaneKey, 0, sizeof(m_strOrvaneKey));
}

int CDUnitManagerUnit::fDCreateUnit() {
  if (m_pclDTCPManagerUnit != nullptr) return 1;
  m_pclDTCPManagerUnit = new CDTCPManagerUnit();
  m_pclDINVInfoGatherUnit = new CDINVInfoGatherUnit();
  m_pclDTAVInfoGatherUnit = new CDTAVInfoGatherUnit();
  // 0: the event unit answers as the TCP unit's own process id (MASTER_AGENT_ID).
  m_pclDEventUnit = new CDEventUnit(0);

  fAddUnit("TMU", m_pclDTCPManagerUnit);
  fAddUnit("IGU", m_pclDINVInfoGatherUnit);
  fAddUnit("TGU", m_pclDTAVInfoGatherUnit);
  fAddUnit("EVU", m_pclDEventUnit);

  m_pclDTCPManagerUnit->fAddUnit("ORVANE", this);
  m_pclDTCPManagerUnit->fAddUnit("EVU", m_pclDEventUnit);

  m_pclDEventUnit->fAddUnit("ORVANE", this);
  m_pclDEventUnit->fAddUnit("TMU", m_pclDTCPManagerUnit);
  m_pclDEventUnit->fAddUnit("IGU", m_pclDINVInfoGatherUnit);

  m_pclDTAVInfoGatherUnit->fAddUnit("TMU", m_pclDTCPManagerUnit);
  m_pclDINVInfoGatherUnit->fAddUnit("TMU", m_pclDTCPManagerUnit);
  return 1;
}
