// CDEventUnit: the monitoring agent's event unit "EVU": answers the requests for process id 4
// through the agent's TCP manager unit.
#pragma once

#include "unit/CEventUnit.h"

// Nothing of its own: it links the "TMU" unit of its registry and its process id.
class CDEventUnit : public CEventUnit {
 public:
  // Code "EVU".
  CDEventUnit();
  ~CDEventUnit() override = default;

  // Gives the event unit the unit registered here as "TMU" and process id 4. 1 when the TCP
  // unit was found, 0 otherwise.
  int fDInitUnit(CPropManager* pm) override;
};
