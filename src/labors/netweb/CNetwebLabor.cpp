// CNetwebLabor: the gather thread's start and the once-per-interval loop.
#include "labors/netweb/CNetwebLabor.h"

#include "labors/host/HostLaborLog.h"

CNetwebLabor::CNetwebLabor(const char* code, int logItem) : CHostLabor(code, logItem) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
}

int CNetwebLabor::fStartGatherThread(void (*fn)(CHostLabor*)) {
  if (m_nThreadStart != 0) return 1;
  int err = 0;
  if (fStartThread(0, fn, &err) != 1) {
    HOST_LOGE_AS(m_nLogItem, fGetCode(), "pthread_create failed.[%d]", err);
    return 0;
  }
  m_nThreadStart = 1;
  return 1;
}

void CNetwebLabor::fIntervalLoop(void (*read)(CHostLabor*), int naps) {
  for (;;) {
    // naps seconds between looks at least; past them, until the gather is due.
    if (!fNapToGather(1000000, 1000000L * (naps > 0 ? naps : 0))) return;
    if (fCheckTimeTAV() != 1 || !m_clHandOver.fBeginCycle()) continue;
    HOST_LOGN_AS(m_nLogItem, fGetCode(), "TAV Thread Start(IntervalTime:%d)", m_nGtrTimeTav.load());
    read(this);
    fStamp();
    m_clHandOver.fEndCycle();
    HOST_LOGN_AS(m_nLogItem, fGetCode(), "TAV Thread end");
  }
}
