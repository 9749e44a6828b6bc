// CInfoGatherUnit: set-up and the "GATHER" command.
#include "unit/CInfoGatherUnit.h"

#include <cstring>

#include "messaging/CVorMsg.h"
#include "unit/UnitLog.h"

#define ORV_UNI_LOGD(...) ORV_LOG_CODE(LOG_DEBUG, LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "UNI", __VA_ARGS__)

int CInfoGatherUnit::fInitUnit(CPropManager* pm) {
  if (pm == nullptr) return 0;
  m_pclPropManager = pm;
  return fDInitUnit(pm);
}

int CInfoGatherUnit::fSetEvent(CVorMsg* msg) {
  if (msg == nullptr) return -1;
  const char* command = msg->fGetCommand();
  ORV_UNI_LOGD("%s -> SetEvent CMD(%s)", fGetCode(), command != nullptr ? command : "");
  if (command == nullptr || std::strcmp(command, "GATHER") != 0) return -1;
  if (fDInfoGather(nullptr) == -1) {
    msg->fAddResult("FAIL", "GATHER");
    ORV_UNI_LOGE("[%s]Info gather failed", fGetCode());
    return -1;
  }
  msg->fAddResult("OK", "GATHER");
  return 1;
}
