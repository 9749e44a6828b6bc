// CUnitManagerUnit: routing at the top unit and the agent's life cycle.
#include "unit/CUnitManagerUnit.h"

#include <cstdio>

#include "common/CObjectBuffer.h"
#include "common/ProcessFlags.h"
#include "messaging/CVorMsg.h"
#include "unit/UnitLog.h"

int CUnitManagerUnit::fInitUnit(CPropManager*) { return 1; }

int CUnitManagerUnit::fSetEvent(CVorMsg* msg) {
  const char* element = msg != nullptr ? msg->fGetCmdPath() : nullptr;
  auto* unit = element != nullptr ? static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject(element)) : nullptr;
  if (unit == nullptr) {
    ORV_UNI_LOGE("not found unit : %s", element != nullptr ? element : "");
    return 0;
  }
  return unit->fEventListen(msg);
}

int CUnitManagerUnit::fUnitRun() {
  fDCreateUnit();
  fDMakeConfManager();
  CPropManager* pm = fGetPropManager();
  if (pm == nullptr) {
    std::fprintf(stderr, "%s make conf manager failed\n", fGetCode());
    ORV_UNI_LOGE("%s make conf manager failed", fGetCode());
    return 0;
  }

  CObjectBuffer* units = fGetUnitBuffer();
  const int count = units->fGetSize();
  if (count == 0) return fDUnitRun();

  int result = 0;
  for (int index = 1; index <= count; ++index) {
    auto* unit = static_cast<CAbstractUnitIF*>(units->fGetObject(index));
    if (unit == nullptr) {
      ORV_UNI_LOGE("[%d] index unit is null(Init fail)", index);
      return 0;
    }
    if (g_nPrint == 1) std::fprintf(stderr, "%s UNIT init start.\n", unit->fGetCode());
    result = unit->fInitUnit(pm);
    if (g_nPrint == 1) std::fprintf(stderr, "%s UNIT init result : %d\n", unit->fGetCode(), result);
    if (result == 0) {
      ORV_UNI_LOGE("%s : Init fail", unit->fGetCode());
      return 0;
    }
    // A negative result is a failure too, but start-up goes on with the next unit.
    if (result < 0) {
      ORV_UNI_LOGE("%s : Init fail", unit->fGetCode());
    } else {
      ORV_UNI_LOGN("%s[%d] : Init success", unit->fGetCode(), index);
    }
  }
  // Only a last unit that reported 1 lets the agent run.
  return result == 1 ? fDUnitRun() : result;
}
