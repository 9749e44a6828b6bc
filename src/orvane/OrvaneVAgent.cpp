// The virtual-agent thread: its start and stop, the once-a-second step that alternates
// automatic updates with configuration downloads, and the calls it hands to the main loop.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "common/Clock.h"
#include "common/CObjectList.h"
#include "common/DebugDetail.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/VAgentCommon.h"
#include "unit/CInfoGatherUnit.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitLog.h"

using namespace vagent;

namespace {

constexpr const char* kSource = "OrvaneVAgent.cpp";
// An update run waits this long for its end marker before the download goes ahead anyway.
constexpr time_t kEndMarkerWait = 301;
// A failed download is tried again after this many seconds, while it failed 1 to 19 times.
constexpr time_t kRetrySeconds = 31;
constexpr int kRetryMax = 19;
// Past this many update runs the count starts again, and the interval becomes an hour when
// the last run or download lies less than an hour back.
constexpr int kUpdateTriesMax = 30;
const char kHour[] = "3600";

// The thread's once-a-second wait: one second of real time, ended at once by the stop. (A
// test clock does not drive it: tests step the thread with fVAgentPass.)
std::mutex g_clTickLock;
std::condition_variable g_clTick;

// The thread body: one step a second until the unit asks it to stop.
void fVAgentModuleTh(CDUnitManagerUnit* unit) {
  ORV_UNI_LOGN("virtual agent thread start");
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(g_clTickLock);
      g_clTick.wait_for(hold, std::chrono::seconds(1), [unit] { return unit->fVAgentStopping(); });
    }
    if (unit->fVAgentStopping()) break;
    unit->fVAgentPass();
  }
  ORV_UNI_LOGN("virtual agent thread end");
}

}  // namespace

int CDUnitManagerUnit::fVAgentStart() {
  if (m_clVAgentThread.joinable()) return 1;
  m_bVAgentStop = false;
  try {
    m_clVAgentThread = std::thread(fVAgentModuleTh, this);
  } catch (const std::system_error& e) {
    ORV_UNI_LOGE("vagent pthread_create failed.[%s]", std::strerror(e.code().value()));
    return 0;
  }
  ORV_UNI_LOGE("vagent pthread_create success");
  return 1;
}

void CDUnitManagerUnit::fVAgentStop() {
  if (!m_clVAgentThread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(g_clTickLock);
    m_bVAgentStop.store(true, std::memory_order_release);
  }
  g_clTick.notify_all();
  m_clMainCalls.fWake();
  m_clVAgentThread.join();
  ORV_UNI_LOGE("virtual agent thread stopped");
}

bool CDUnitManagerUnit::fVAgentSleep(long us) {
  if (fVAgentStopping()) return false;
  fgUSleep(us);
  return !fVAgentStopping();
}

int CDUnitManagerUnit::fRunOnMain(const std::function<void()>& call) { return m_clMainCalls.fRun(call, m_bVAgentStop); }

CLaborAbstract* CDUnitManagerUnit::fMasterLabor(int id) {
  CLaborAbstract* found = nullptr;
  fRunOnMain([this, id, &found] {
    auto* igu = dynamic_cast<CInfoGatherUnit*>(fFindUnit("IGU"));
    CObjectList* labors = igu != nullptr ? igu->fGetLaborList() : nullptr;
    const ST_OBJECTLIST_LNKLST_* node = labors != nullptr ? labors->fGetNode(id) : nullptr;
    if (node != nullptr) found = static_cast<CLaborAbstract*>(node->m_pvdData);
  });
  return found;
}

int CDUnitManagerUnit::fVAgentPass() {
  static const char kFunc[] = "fVAgentPass";
  ST_VAGENT_STATE& s = m_stVAgent;
  time_t now = fgClockMonoSec();
  // The gate, its conditions in this order; the schedule is asked only between cycles.
  bool go = s.m_nUpdateFlag == 1;
  if (!go) {
    // Before the first run an interval other than 0 is due at once (the monotonic clock may
    // have counted less than the interval since boot); a time list waits for its minute.
    const int due = fRenewerTimeCheck(static_cast<long>(s.m_tLastTime));
    go = due == 1 || (s.m_tLastTime == 0 && CTimeSchedule::fgIsTimeList(m_strRenewerTime) == 0 &&
                      std::strtol(m_strRenewerTime, nullptr, 10) != 0);
  }
  if (!go) go = s.m_nLastResult == 3;
  if (!go) {
    go = s.m_nLastResult == 0 && now - s.m_tLastTime >= kRetrySeconds && s.m_nDownloadTries >= 1 &&
         s.m_nDownloadTries <= kRetryMax;
  }
  if (!go) return 0;

  if (s.m_nLastResult != 3 && s.m_nUpdateFlag == 0) {
    ORV_UNI_LOGE("Renewer try start(AutoFlag:%d, RenewerTryCnt:%d, time gap:%ld", s.m_nUpdateFlag,
                 s.m_nUpdateTries, static_cast<long>(now - s.m_tLastTime));
    if (s.m_nUpdateTries > kUpdateTriesMax) {
      s.m_nUpdateTries = 0;
      if (s.m_tLastTime == 0) s.m_tLastTime = now;
      if (now - s.m_tLastTime < 3600) {
        ORV_UNI_LOGE("Renewer try count > 30 (<3600 sec)");
        std::snprintf(m_strRenewerTime, sizeof(m_strRenewerTime), "%s", kHour);
        const std::string setting = std::string("AUTO_UPDATE_TIME=") + kHour;
        ConfsetRun(this, setting);
        ORV_UNI_LOGE("Config down failed - Auto Update Time setting change sucess(command:%s)",
                     ConfsetLine(setting).c_str());
      }
    }
    s.m_tLastTime = now;
    fSaveRenewerTime(static_cast<long>(fgClockNow()));
    s.m_nUpdateFlag = 1;
    ::unlink(kRenewerEnd);
    ORV_UNI_LOGE("Unit-Run auto update start");
    fExeRenewer();
    ORV_DEBUG_STEP(241, kSource, kFunc);
    ORV_UNI_LOGE("Unit-Run auto update end : success");
    ++s.m_nUpdateTries;
    ORV_UNI_LOGE("Renewer try end(AutoFlag:%d, RenewerTryCnt:%d, time gap:%ld", 1, s.m_nUpdateTries,
                 static_cast<long>(fgClockMonoSec() - s.m_tLastTime));
  }
  if (fVAgentStopping()) return 1;

  // The update's end: its marker, or the wait has lasted long enough.
  now = fgClockMonoSec();
  const time_t end = fRenewerEndCheck();
  if (end == 0 && now - s.m_tLastTime < kEndMarkerWait) return 1;

  ORV_DEBUG_STEP(242, kSource, kFunc);
  ORV_UNI_LOGE("Confpull try start(fRenewerEndCheck:%ld, time gap:%ld", static_cast<long>(end),
               static_cast<long>(now - s.m_tLastTime));
  ORV_UNI_LOGE("config info update start");
  char type[10] = {};
  const char* mode = fPMCheck(type) == 1 ? "PM" : "VM";
  const int result = fConfpull(mode, type, s.m_nLastResult);
  s.m_nLastResult = result;
  ORV_UNI_LOGE("config[%s] info update : %d", mode, result);
  if (result == 3) {
    ORV_UNI_LOGE("config[%s, %s] info down check", mode, type);
  } else if (result == 1) {
    s.m_nDownloadTries = 0;
    g_nRenewerFirstFlag = 1;
    if (std::strcmp(m_strRenewerTime, kHour) != 0) {
      std::snprintf(m_strRenewerTime, sizeof(m_strRenewerTime), "%s", kHour);
      ConfsetRun(this, std::string("AUTO_UPDATE_TIME=") + kHour);
    }
  } else {
    s.m_nLastResult = 0;
    ++s.m_nDownloadTries;
  }
  s.m_nUpdateFlag = 0;
  // The step's time is when it ended: a retry waits its seconds from the failure on.
  s.m_tLastTime = fgClockMonoSec();
  ORV_UNI_LOGE("Configdown try end.(try cnt:%d)", s.m_nDownloadTries);
  return 1;
}
