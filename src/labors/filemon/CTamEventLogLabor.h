// CTamEventLogLabor: the customer event-log labor, code "4.59". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CDTCPManagerUnit;
class CPropManager;

class CTamEventLogLabor : public CLaborPlaceholder {
 public:
  CTamEventLogLabor();

  // Stores the TCP manager unit through which the labor sends; 1.
  int fSetTCPManagerUnit(CDTCPManagerUnit* unit) {
    m_pclTCPManagerUnit = unit;
    return 1;
  }
  // Stores the configuration registry; 1.
  int fSetPropManager(CPropManager* pm) {
    m_pclPropManager = pm;
    return 1;
  }

  CDTCPManagerUnit* m_pclTCPManagerUnit = nullptr;  // not owned
  CPropManager* m_pclPropManager = nullptr;  // not owned
};
