// CUnitManagerUnit: the base of an agent's top unit: creates the other units, makes the
// configuration registry, initialises every unit in registry order and runs the agent.
#pragma once

#include "unit/CAbstractUnitIF.h"

// No fields of its own. A concrete top unit creates and deletes the units it registers.
class CUnitManagerUnit : public CAbstractUnitIF {
 public:
  CUnitManagerUnit() = default;
  ~CUnitManagerUnit() override = default;

  // Does nothing; 1.
  int fInitUnit(CPropManager* pm) override;
  // Takes the next path element and returns the fEventListen(msg) of the unit registered
  // under exactly that code; 0 with "not found unit : %s" logged when there is none (a used-up
  // path finds none).
  int fSetEvent(CVorMsg* msg) override;

  // Creates the concrete units, names them and registers them with each other and here.
  virtual int fDCreateUnit() = 0;
  // The agent's main loop; returns when the agent stops.
  virtual int fDUnitRun() = 0;
  // Creates the configuration registry and registers the agent's files in it.
  virtual int fDMakeConfManager() = 0;
  // The configuration registry, or null.
  virtual CPropManager* fGetPropManager() = 0;

  // The agent's life cycle: create the units, make the configuration, initialise every
  // registered unit in index order, then run the main loop. Returns what fDUnitRun returns;
  // 0 when the configuration registry is missing, the registry has a hole or a unit's
  // fInitUnit returned 0; a last unit's result other than 1 (the run is skipped).
  int fUnitRun();
};
