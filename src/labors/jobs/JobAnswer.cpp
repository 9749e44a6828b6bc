// The requester, the answer header and the hand-over of the job labors' unasked answers.
#include "labors/jobs/JobAnswer.h"

#include <cstdio>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "labors/jobs/CmdLog.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "tavagent/CDTCPManagerUnit.h"

namespace jobs {

namespace {

constexpr int kLastManager = 50;

CConfManager* Managers(CPropManager* pm) { return pm != nullptr ? pm->fGetConfManager("ManagerInfo.conf") : nullptr; }

}  // namespace

std::string fgRequesterKey(CPropManager* pm, const char* code, int managerID) {
  CConfManager* managers = Managers(pm);
  if (managers == nullptr) {
    ORV_CMD_LOGE("%s ManagerInfo.conf is not found", code);
    return "EMPTY";
  }
  managers->fReFresh();
  char name[32];
  std::snprintf(name, sizeof(name), "MANAGER%d_KEY", managerID);
  const char* key = managers->fGetOpt(name);
  return key != nullptr ? key : "EMPTY";
}

int fgAnswerManagerID(CPropManager* pm, const char* code, const char* key) {
  CConfManager* managers = Managers(pm);
  if (managers == nullptr) {
    ORV_CMD_LOGE("%s labor send qapdata failed : ManagerInfo.conf is not found", code);
    return 1;
  }
  managers->fReFresh();
  const bool empty = std::strstr(key, "EMPTY") != nullptr;
  for (int n = 1; n <= kLastManager; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "MANAGER%d_KEY", n);
    const char* value = managers->fGetOpt(name);
    if (value == nullptr) continue;
    if (empty) return 1;
    if (std::strcmp(value, key) == 0) return n;
  }
  return 1;
}

void fgAnswerHeader(CQapData* msg, unsigned int requestID, int managerID) {
  msg->setPduType(D_PDU_RESPONSE);
  msg->setProcessID(1);
  msg->setVersion(1);
  msg->setErrorStatus(0);
  msg->setErrorIndex(0);
  msg->setSysTime(static_cast<int>(fgClockNow()));
  msg->setRequestID(requestID);
  msg->setManagerID(static_cast<char>(managerID));
}

int fgSendToMaster(CDTCPManagerUnit* unit, const char* code, CQapData* msg) {
  msg->makePacket();
  CVorMsg vor;
  int result = -1;
  if (unit != nullptr && vor.fSetQapData(msg) == 1) {
    vor.fSetCommand("SEND|AGENT_ID|2", "TMU|TMU");
    result = unit->fEventListen(&vor);
  }
  if (result == 1) {
    ORV_CMD_LOGN("[%s]labor send qapdata success", code);
    return 1;
  }
  ORV_CMD_LOGE("%s labor send qapdata failed : tcp session error", code);
  return -1;
}

}  // namespace jobs
