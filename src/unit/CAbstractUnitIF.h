// CAbstractUnitIF: the base of every unit: a registry of the units it may pass work to and the
// routing of an envelope along its path of unit codes.
#pragma once

#include "unit/CKeyIF.h"

class CObjectBuffer;
class CPropManager;

// Owns its registry (code -> unit). The units in it are not owned: registering a unit does not
// hand it over, and deleting this unit deletes none of the units it knows. Routing runs in the
// caller's thread and locks nothing.
class CAbstractUnitIF : public CKeyIF {
 public:
  CAbstractUnitIF();
  ~CAbstractUnitIF() override;

  // Takes the next path element of msg. An element that begins with this unit's code (as many
  // characters as the code has) is this unit's: returns fSetEvent(msg). Otherwise the first
  // unit registered under exactly that element gets the message: returns its fEventListen(msg).
  // -1 when the path is used up or the element names no registered unit (error logged; the
  // message stays the caller's).
  int fEventListen(CVorMsg* msg) override;
  // Initialises the unit from the configuration registry; the meaning of the result is the
  // unit's (the unit manager stops on 0).
  virtual int fInitUnit(CPropManager* pm) = 0;
  // Handles a message whose path element named this unit.
  virtual int fSetEvent(CVorMsg* msg) = 0;

  // Registers unit under code (copied; a code given twice keeps both entries and lookups find
  // the first). 1, or 0 with the error logged when the code or the unit is missing.
  int fAddUnit(const char* code, CAbstractUnitIF* unit);
  // The registry: entries numbered from 1 in registration order.
  CObjectBuffer* fGetUnitBuffer() { return m_pclObjectBuffer; }

 private:
  CObjectBuffer* m_pclObjectBuffer;
};
