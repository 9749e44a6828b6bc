// CDTAVInfoGatherUnit: set-up, the performance gather pass and the gather-thread hang check.
#include "tavagent/CDTAVInfoGatherUnit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "tavagent/TAVGlobals.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitLog.h"

namespace {

// The labors whose gather threads are watched, with the names their hang events carry.
struct WatchedLabor {
  const char* code;
  const char* name;
};
const WatchedLabor kWatched[] = {
    {"4.3", "CPU"},   {"4.4", "MEMORY"}, {"4.5", "DISK"},    {"4.6", "NETWORK INTERFACE"}, {"4.7", "FILESYSTEM"},
    {"4.8", "SWAP"},  {"4.9", "PAGE"},   {"4.12", "NETSTAT"}, {"4.14", "PROCESS"},
};

const char* WatchedName(const char* code) {
  for (const WatchedLabor& w : kWatched) {
    if (std::strcmp(w.code, code) == 0) return w.name;
  }
  return nullptr;
}

constexpr size_t kLaborNameSize = 60;

}  // namespace

CDTAVInfoGatherUnit::CDTAVInfoGatherUnit() { fSetCode("TGU"); }

int CDTAVInfoGatherUnit::fDInitUnit(CPropManager* pm) {
  m_pclConfManager = pm->fGetConfManager("TAVAgent.conf");
  if (m_pclConfManager == nullptr) return 0;
  m_pclMInfoConfManager = pm->fGetConfManager("ManagerInfo.conf");
  const char* runType = m_pclConfManager->fGetOpt("GATHERRUNTYPE");
  m_nGtrRunType = runType != nullptr ? std::atoi(runType) : 1;
  return m_pclMInfoConfManager != nullptr ? 1 : 0;
}

int CDTAVInfoGatherUnit::fOidWrite(CLaborAbstract* labor) {
  return fgGatherOidWrite(labor, m_pclConfManager, ".tav", false, true);
}

char* CDTAVInfoGatherUnit::fGetLaborName(const char* code) {
  auto* name = static_cast<char*>(std::calloc(kLaborNameSize, 1));
  if (name == nullptr) return nullptr;
  const char* watched = code != nullptr ? WatchedName(code) : nullptr;
  if (watched != nullptr) std::snprintf(name, kLaborNameSize, "%s", watched);
  return name;
}

int CDTAVInfoGatherUnit::fGetMSessionCnt() { return fgEventManagerCount(m_pclMInfoConfManager); }

void CDTAVInfoGatherUnit::fUserEventSend(const _ST_STATUS_EVSEND_INFO& info, CQapData* msg) {
  char level[16];
  std::snprintf(level, sizeof(level), "%d", info.m_nFaultLevel);
  msg->set_vb("4.27.1.0", D_VB_OCTETSTRING, info.m_strEventID);
  msg->set_vb("4.27.2.0", D_VB_UNSIGNED32, level);
  msg->set_vb("4.27.3.0", D_VB_OCTETSTRING, info.m_strEventMsg);
}

int CDTAVInfoGatherUnit::fChkTavThreadHang(CLaborAbstract* labor, CQapData* msg) {
  const long now = static_cast<long>(fgClockNow());
  const long stamp = labor->m_lRctGtrTimeTav;
  const long elapsed = now - stamp;
  if (stamp <= 0 || elapsed <= g_nTavThreadHangChkTime) return 0;

  int result = 0;
  char* name = fGetLaborName(labor->fGetCode());
  if (name == nullptr || name[0] == '\0') ORV_TCP_LOG_ALWAYS(LOG_ERROR, "l_pstrLaborName is NULL");
  const char* shown = name != nullptr ? name : "";
  if (!labor->m_bTavThreadHang && fGetMSessionCnt() > 0) {
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "tav thread hang has occurred. LaborName[%s][%ld]", shown, elapsed);
    _ST_STATUS_EVSEND_INFO info{};
    std::snprintf(info.m_strEventID, sizeof(info.m_strEventID), "[%s]", shown);
    info.m_nFaultLevel = 3;
    std::snprintf(info.m_strEventMsg, sizeof(info.m_strEventMsg), "%s tav thread has stopped.", shown);
    fUserEventSend(info, msg);
    labor->m_bTavThreadHang = true;
    labor->m_nRctHangInitFlag = 1;
    result = 1;
  }
  std::free(name);
  return result;
}

void CDTAVInfoGatherUnit::fGatherOne(CLaborAbstract* labor, CQapData* msg, int* last) {
  if (m_nGtrRunType == 1 && labor->fGetGtrRunType() != 1) return;
  // Labors outside the periodic pass are gathered only in print mode.
  if (labor->fGetGtrType() != 1 && g_nPrint != 1) return;
  if (g_nTavThreadHangChkTime > 0 && WatchedName(labor->fGetCode()) != nullptr) fChkTavThreadHang(labor, msg);
  int result = labor->fSyncTAVGather(msg);
  if (result < 1) {
    if (g_nPrint == 1) std::fprintf(stderr, "%s labor tav gather failed", labor->fGetCode());
  } else if (g_nPrint == 1) {
    std::fprintf(stderr, "%s labor gather success\n", labor->fGetCode());
    fOidWrite(labor);
    result = 1;
  }
  *last = result;
}

int CDTAVInfoGatherUnit::fDInfoGather(CLaborAbstract* labor) {
  CQapData msg;
  int result = 0;
  if (!fgGatherPassWalk(m_pclLaborList, labor, [&](CLaborAbstract* l) { fGatherOne(l, &msg, &result); })) return 0;
  if (msg.getVBLength() > 0 && m_clEventSender.fSendToManagers(this, &msg, m_pclMInfoConfManager) == 0) {
    m_clEventSender.fSendDefault(this, &msg);
  }
  return result;
}
