// CDEventUnit: construction and the link to the TCP manager unit.
#include "tavagent/CDEventUnit.h"

#include "common/CObjectBuffer.h"

CDEventUnit::CDEventUnit() { fSetCode("EVU"); }

int CDEventUnit::fDInitUnit(CPropManager*) {
  const int linked = fSetTCPManagerUnit(static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject("TMU")));
  fSetProcessID(4);
  return linked;
}
