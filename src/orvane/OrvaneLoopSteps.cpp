// Steps of the master agent's main loop: the alive-file touch, the module-agent watches and
// the automatic update's timing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/UnitLog.h"

int CDUnitManagerUnit::fTouchAliveFile() {
  if (m_strOrvaneTouchPath.empty()) return -1;
  const std::string temp = m_strOrvaneTouchPath + ".tmp";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd < 0) return -1;
  ::close(fd);
  if (::rename(temp.c_str(), m_strOrvaneTouchPath.c_str()) != 0) {
    ::unlink(temp.c_str());
    return -1;
  }
  return 1;
}

int CDUnitManagerUnit::fWatchPass(time_t now, time_t* last, time_t* lastPs) {
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  auto reload = [this]() {
    if (g_nModuleAgentSet.load() == 0) return;
    fRefreshAgentList();
    fSaveProcCheckInfo();
    if (auto* tmu = dynamic_cast<CTCPManagerUnit*>(fFindUnit("TMU"))) tmu->fReFreshAgentSession();
    g_nModuleAgentSet = 0;
  };
  if (settings.m_nCheckInterval > 0 &&
      (*last == 0 || now - *last > kWatchSeconds || g_nModuleAgentSet.load() != 0)) {
    ORV_UNI_LOGN("process checking");
    *last = now;
    reload();
    fProcessCheck();
    ORV_UNI_LOGN("process checked");
  }
  if (settings.m_nCheckAgentPsCmd == 1 && settings.m_nCheckPSInterval > 0 &&
      (*lastPs == 0 || now - *lastPs > kWatchSeconds || g_nModuleAgentSet.load() != 0)) {
    ORV_UNI_LOGE("ps process checking");
    *lastPs = now;
    reload();
    fPSProcessCheck();
    ORV_UNI_LOGE("ps process checked");
  }
  return 1;
}

int CDUnitManagerUnit::fRenewerDue(time_t last, time_t now) {
  // The check runs on every pass: it applies a manager's new time and lets a listed minute's
  // record leave in time.
  const int pending = g_nRenewerTime.load();
  int due = fRenewerTimeCheck(static_cast<long>(last));
  if (pending > 0) m_nRenewerInterval = pending;
  if (CTimeSchedule::fgIsTimeList(m_strRenewerTime) == 0) due = now - last > m_nRenewerInterval ? 1 : 0;
  return last == 0 || due == 1 ? 1 : 0;
}
