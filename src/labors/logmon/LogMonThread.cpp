// LogMonThread: the pass timing of a monitor thread and its slot count.
#include "labors/logmon/LogMonThread.h"

#include "common/Clock.h"
#include "labors/logmon/LogMonSettings.h"

int fCheckThMinimumTime(_ST_LOG_THREAD_INFO* slot) {
  if (slot == nullptr) return 0;
  const time_t now = fgClockNow();
  if (slot->m_lThRctGtrTimeTav < now) return now - slot->m_lThRctGtrTimeTav >= D_LOG_TH_MIN_PASS_SEC ? 1 : 0;
  if (slot->m_lThRctGtrTimeTav > now) slot->m_lThRctGtrTimeTav = now;
  return 0;
}

int fLogThreadMaxCount() { return g_nLogThMaxCnt < 1 ? 1 : g_nLogThMaxCnt; }
