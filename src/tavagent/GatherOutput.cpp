// The gather units' file lines and event sending.
#include "tavagent/GatherOutput.h"

#include <cstdio>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "unit/CAbstractUnitIF.h"
#include "unit/CLaborAbstract.h"
#include "unit/EventManagers.h"
#include "unit/UnitLog.h"

namespace {

// The largest manager number that receives the gather units' events.
constexpr int kLastEventManager = 49;

}  // namespace

int fgGatherOidWrite(CLaborAbstract* labor, CConfManager* tavConf, const char* ext, bool withInventory,
                     bool withPerformance) {
  const char* home = tavConf != nullptr ? tavConf->fGetOpt("TAV_AGENT_HOME_PATH") : nullptr;
  return fgOidFileWrite(labor, home, ext, withInventory, withPerformance, D_AGENT_OID_FORM, "WRITE : ");
}

int fgEventManagerCount(CConfManager* managerInfo) {
  return fgForEventManagers(managerInfo, kLastEventManager, [](int, int) {});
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
  return fgForEventManagers(managerInfo, kLastEventManager, [&](int n, int id) {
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
