// CDEventUnit: the event unit "EVU" of both agents: answers the requests addressed to the
// agent's own process id through the agent's TCP manager unit.
#pragma once

#include "unit/CEventUnit.h"

// Nothing of its own beyond the process id it answers as: fixed by its creator (the module
// agent answers as 4), or, when the creator gives 0, the TCP manager unit's own process id
// (the master agent's MASTER_AGENT_ID), read at initialisation after that unit was set up.
class CDEventUnit : public CEventUnit {
 public:
  // Code "EVU"; processId 0 takes the process id from the TCP manager unit.
  explicit CDEventUnit(int processId = 0);
  ~CDEventUnit() override = default;

  // Gives the event unit the unit registered here as "TMU" and its process id. 1 when the
  // TCP unit was found, 0 otherwise.
  int fDInitUnit(CPropManager* pm) override;

 private:
  int m_nFixedProcessID;
};
