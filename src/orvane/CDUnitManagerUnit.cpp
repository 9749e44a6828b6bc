// CDUnitManagerUnit: construction, unit wiring and the hooks of the module-agent supervision.
#include "orvane/CDUnitManagerUnit.h"

#include <cstring>

#include "common/CPropManager.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"

CDUnitManagerUnit::CDUnitManagerUnit()
    : m_nCheckInterval(5),
      m_nRenewerInterval(7200),
      m_pclAgentList(new CModuleAgentList()),
      m_pclManagerList(new CTcpSessionList()),
      m_pclDTCPManagerUnit(nullptr),
      m_pclPropManager(nullptr),
      m_nRunStarted(0) {
  fSetCode("ORVANE");
  std::memset(m_strRenewerTime, 0, sizeof(m_strRenewerTime));
  std::memset(m_strSystemA, 0, sizeof(m_strSystemA));
  std::memset(m_strOrvaneKey, 0, sizeof(m_strOrvaneKey));
}

CDUnitManagerUnit::~CDUnitManagerUnit() {
  delete m_pclDTCPManagerUnit;
  delete m_pclPropManager;
  delete m_pclAgentList;
  delete m_pclManagerList;
  std::memset(m_strOrvaneKey, 0, sizeof(m_strOrvaneKey));
}

int CDUnitManagerUnit::fDCreateUnit() {
  if (m_pclDTCPManagerUnit == nullptr) {
    m_pclDTCPManagerUnit = new CDTCPManagerUnit();
    fAddUnit("TMU", m_pclDTCPManagerUnit);
    m_pclDTCPManagerUnit->fAddUnit("ORVANE", this);
  }
  return 1;
}

