// The collaborators a labor may be given by the module agent's registry: the TCP manager unit
// through which it sends events and answers itself, and the configuration registry from which
// it reads its own keys. A labor derives from the links it takes; neither is owned.
#pragma once

class CDTCPManagerUnit;
class CPropManager;

class CLaborTcpLink {
 public:
  // Stores the TCP manager unit; 1.
  int fSetTCPManagerUnit(CDTCPManagerUnit* unit) {
    m_pclTCPManagerUnit = unit;
    return 1;
  }
  CDTCPManagerUnit* m_pclTCPManagerUnit = nullptr;
};

class CLaborPropLink {
 public:
  // Stores the configuration registry; 1.
  int fSetPropManager(CPropManager* pm) {
    m_pclPropManager = pm;
    return 1;
  }
  CPropManager* m_pclPropManager = nullptr;
};
