// CProcessLabor: the gather thread, the push thread with its pruning schedule, and the
// short-lived real-time thread.
#include <cstring>

#include "common/Clock.h"
#include "labors/host/CProcessLabor.h"
#include "labors/host/HostLaborLog.h"

#define PROC_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(14), __VA_ARGS__)
#define PROC_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(14), __VA_ARGS__)

namespace {

// Seconds between two markings of the push reader's previous samples.
constexpr time_t kPushPruneSeconds = 600;

}  // namespace

void CProcessLabor::fProcessGatherTh(CHostLabor* base) {
  auto* self = static_cast<CProcessLabor*>(base);
  PROC_LOGN("TAV fProcessGatherTh init");
  while (self->fNapToGather(500000)) {
    // A cycle starts only when the interval has passed since the previous one ended and the
    // main thread has copied that one.
    if (self->fCheckTimeTAV() != 1 || !self->m_clGather.fBeginCycle()) continue;
    PROC_LOGN("TAV Thread Start(IntervalTime:%d, %d)", self->m_nGtrTimeTav.load(), self->m_nRealGtrFlag.load());
    const char* table = self->m_pclPollProc->fMGetProc(-1);
    self->m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    if (table != nullptr) {
      self->m_clGather.fEndCycle();
      PROC_LOGN("TAV Thread end");
    } else {
      self->m_clGather.fCancelCycle();
      PROC_LOGE("TAV GATHER Failed(fMGetProc is NULL)");
    }
  }
}

void CProcessLabor::fProcessRealTh(CHostLabor* base) {
  auto* self = static_cast<CProcessLabor*>(base);
  PROC_LOGN("fProcessRealTh start");
  self->m_pclRealProc->fMGetRealProc();
  PROC_LOGN("fProcessRealTh end");
  self->m_nRealDoneFlag.store(1, std::memory_order_release);
}

void CProcessLabor::fProcessPushGatherTh(CHostLabor* base) { static_cast<CProcessLabor*>(base)->fPushLoop(1, 1); }

void CProcessLabor::fPushInit() { PROC_LOGN("TAV fProcessPushGatherTh init"); }

void CProcessLabor::fPushIntervalChanged(int oldInterval, int newInterval) {
  PROC_LOGN("fProcessPushGatherTh changed old[%d],new[%d]", oldInterval, newInterval);
  m_pclPushProc->fMGetProc(1);
  fNap(1000000);
}

int CProcessLabor::fPushTakeText(int primed, std::string* text, time_t* when) {
  *when = fgClockNow();
  m_pclPushProc->fMGetProc(1);
  if (primed == 0) return 0;
  const char* table = m_pclPushProc->fGetProcInfo();
  if (table != nullptr) {
    text->assign(table);
  } else {
    PROC_LOGE("TAV GATHER PUSH Failed(fGetRealTimeProcTAV NULL)");
  }
  fPushPrune(*when);
  return table != nullptr ? 1 : 0;
}

void CProcessLabor::fPushPrune(time_t now) {
  // A clock set back restarts the 600 seconds from now instead of stalling them.
  if (now < m_tPushMarkTime) m_tPushMarkTime = now;
  switch (m_nPushPruneStage) {
    case 0:  // the first due instant after priming sets the marking time
      m_tPushMarkTime = now;
      m_nPushPruneStage = 1;
      break;
    case 1:  // the next one marks
      m_pclPushProc->fProcMapUpdate();
      m_nPushPruneStage = 2;
      break;
    case 2:  // and the one after removes what its walk did not see
      m_pclPushProc->fProcMapErase();
      m_nPushPruneStage = 3;
      break;
    default:
      if (now - m_tPushMarkTime >= kPushPruneSeconds) {
        m_tPushMarkTime = now;
        m_pclPushProc->fProcMapUpdate();
        m_nPushPruneStage = 2;
      }
      break;
  }
}
