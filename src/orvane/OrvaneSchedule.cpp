// The top unit's three time-of-day schedules: the alive check and connect try of the main
// loop, and the automatic update with a new time a manager may have set. The last firing
// (last) is a monotonic time; a time list is read on the wall clock.
#include <cstdio>

#include "common/Clock.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"

int CDUnitManagerUnit::fAliveCheckTimeCheck(long last) {
  return m_clAliveCheckTime.fDue(g_stOrvaneConf.m_strAliveCheckTime.c_str(), static_cast<time_t>(last),
                                 fgClockMonoSec(), fgClockNow());
}
int CDUnitManagerUnit::fSaveAliveCheckTime(long when) { return m_clAliveCheckTime.fSave(static_cast<time_t>(when)); }
int CDUnitManagerUnit::fRemoveAliveCheckTime(char* entry) { return m_clAliveCheckTime.fRemove(entry); }

int CDUnitManagerUnit::fConnectTryTimeCheck(long last) {
  return m_clConnectTryTime.fDue(g_stOrvaneConf.m_strConnectTryTime.c_str(), static_cast<time_t>(last),
                                 fgClockMonoSec(), fgClockNow());
}
int CDUnitManagerUnit::fSaveConnectTryTime(long when) { return m_clConnectTryTime.fSave(static_cast<time_t>(when)); }
int CDUnitManagerUnit::fRemoveConnectTryTime(char* entry) { return m_clConnectTryTime.fRemove(entry); }

int CDUnitManagerUnit::fRenewerTimeCheck(long last) {
  const int pending = g_nRenewerTime.load();
  if (pending > 0) {
    g_nRenewerTime = 0;
    std::snprintf(m_strRenewerTime, sizeof(m_strRenewerTime), "%d", pending);
    // A shell line of the scheduler: the timed runner runs no shell itself, so the setter and
    // its two arguments go to it as separate words (the setting single-quoted).
    char command[256];
    std::snprintf(command, sizeof(command),
                  "../../utils/ETC/Runto 60 ./shell/LINUX/Confset.sh 'AUTO_UPDATE_TIME=%d' ../conf/MasterAgent.conf",
                  pending);
    if (g_pfnCmdSave != nullptr) g_pfnCmdSave("ORVANE_Confset_AUT", command);
  }
  return m_clRenewerTime.fDue(m_strRenewerTime, static_cast<time_t>(last), fgClockMonoSec(), fgClockNow());
}
int CDUnitManagerUnit::fSaveRenewerTime(long when) { return m_clRenewerTime.fSave(static_cast<time_t>(when)); }
int CDUnitManagerUnit::fRemoveRenewerTime(char* entry) { return m_clRenewerTime.fRemove(entry); }
