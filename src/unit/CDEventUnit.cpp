// CDEventUnit: construction and the link to the TCP manager unit.
#include "unit/CDEventUnit.h"

#include "common/CObjectBuffer.h"
#include "unit/CTCPManagerUnit.h"

CDEventUnit::CDEventUnit(int processId) : m_nFixedProcessID(processId) { fSetCode("EVU"); }

int CDEventUnit::fDInitUnit(CPropManager*) {
  auto* unit = static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject("TMU"));
  const int linked = fSetTCPManagerUnit(unit);
  int pid = m_nFixedProcessID;
  if (pid == 0) {
    // The TCP unit is initialised before this one and has read its process id by now.
    auto* tcp = dynamic_cast<CTCPManagerUnit*>(unit);
    if (tcp != nullptr) pid = tcp->fGetCurrentPID();
  }
  fSetProcessID(pid);
  return linked;
}
