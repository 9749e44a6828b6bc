// The gather units' file lines and event sending.
#include "tavagent/GatherOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/CVBList.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "unit/CAbstractUnitIF.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitLog.h"

namespace {

// The largest manager number that receives the gather units' events.
constexpr int kLastEventManager = 49;

// Calls fn(n, id) for every manager n (1 to 49) that receives events; returns how many did.
template <class Fn>
int ForEventManagers(CConfManager* managerInfo, Fn fn) {
  if (managerInfo == nullptr) return 0;
  managerInfo->fReFresh();
  int count = 0;
  char key[64];
  for (int n = 1; n <= kLastEventManager; ++n) {
    std::snprintf(key, sizeof(key), "MANAGER%d_ID", n);
    const char* id = managerInfo->fGetOpt(key);
    if (id == nullptr) continue;
    std::snprintf(key, sizeof(key), "MANAGER%d_EVENT_FLAG", n);
    const char* flag = managerInfo->fGetOpt(key);
    if (flag == nullptr || std::strtol(flag, nullptr, 10) == 0) continue;
    ++count;
    fn(n, static_cast<int>(std::strtol(id, nullptr, 10)));
  }
  return count;
}

}  // namespace

int fgGatherOidWrite(CLaborAbstract* labor, CConfManager* tavConf, const char* ext, bool withInventory,
                     bool withPerformance) {
  const char* home = tavConf != nullptr ? tavConf->fGetOpt("TAV_AGENT_HOME_PATH") : nullptr;
  return fgOidFileWrite(labor, home, ext, withInventory, withPerformance, D_AGENT_OID_FORM, "WRITE : ");
}

int fgEventManagerCount(CConfManager* managerInfo) {
  return ForEventManagers(managerInfo, [](int, int) {});
}

void CGatherEventSender::fSendOne(CAbstractUnitIF* unit, CQapData* msg) {
  msg->makePacket();
  CVorMsg vor;
  int result = -1;
  if (vor.fSetQapData(msg) == 1) {
    vor.fSetCommand("SEND|AGENT_ID|2", "TMU|TMU");
    result = unit->fEventListen(&vor);
  }
  if (result >= 1) {
    if (m_nFailed > 0) {
      ORV_UNI_LOGE("[%s] %d event send(s) failed while the session to the master agent was down", unit->fGetCode(),
                   m_nFailed);
    }
    m_nFailed = 0;
    return;
  }
  if (m_nFailed == 0) {
    ORV_UNI_LOGE("[%s] event send failed : events are lost until the session to the master agent is back",
                 unit->fGetCode());
  }
  ++m_nFailed;
}

int CGatherEventSender::fSendToManagers(CAbstractUnitIF* unit, CQapData* msg, CConfManager* managerInfo) {
  const long now = static_cast<long>(fgClockNow());
  msg->setRequestID(static_cast<unsigned int>(now));
  msg->setSysTime(static_cast<int>(now));
  msg->setPduType(D_PDU_EVENT);
  msg->setVersion(1);
  return ForEventManagers(managerInfo, [&](int n, int id) {
    msg->setProcessID(static_cast<char>(id));
    msg->setManagerID(static_cast<char>(n));
    ORV_UNI_LOGE("[%s] EVENT SENDED : manager[%d] process id[%d]", unit->fGetCode(), n, id);
    fSendOne(unit, msg);
  });
}

void CGatherEventSender::fSendDefault(CAbstractUnitIF* unit, CQapData* msg) {
  msg->setProcessID(1);
  msg->setManagerID(1);
  ORV_UNI_LOGE("EVENT SEDNDED : not found manager[default send]");
  fSendOne(unit, msg);
}
