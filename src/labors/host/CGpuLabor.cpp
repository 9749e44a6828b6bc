// CGpuLabor: the known items, the empty gathers and the gather thread over the GPU reader.
#include "labors/host/CGpuLabor.h"

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"

#define GPU_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(63), __VA_ARGS__)

const char* const CGpuLabor::kKnownOids[] = {"4.63.1.0", "4.63.2.0", "4.63.3.0", "4.63.4.0", "4.63.5.0"};
const size_t CGpuLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

CGpuLabor::CGpuLabor() : CHostLabor("4.63", LOG_ITEM_LAB(63)), m_pclGpu(new CMM_GPU_Info()), m_nApiStatus(0) {
  m_nGatherType = 1;
}

CGpuLabor::~CGpuLabor() {
  fStopThreads();
  delete m_pclGpu;
}

int CGpuLabor::fTAVGatherStart(CQapData*) {
  if (m_clGather.fBeginCopy()) m_clGather.fEndCopy();
  return 1;
}

int CGpuLabor::fINVGatherStart(CQapData*) { return 1; }

int CGpuLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CGpuLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

void CGpuLabor::fGpuGatherTh(CHostLabor* base) {
  auto* self = static_cast<CGpuLabor*>(base);
  while (self->fNapToGather(400000)) {
    if (self->fCheckTimeTAV() != 1 || !self->m_clGather.fBeginCycle()) continue;
    GPU_LOGE("TAV Thread Start(IntervalTime:%d", self->m_nGtrTimeTav.load());
    self->m_nApiStatus = 1;
    if (self->m_pclGpu->fInitGpu() < 0) {
      self->m_nApiStatus = 0;
    } else {
      self->m_pclGpu->fGatherGPUTav();
      self->m_pclGpu->fShutdownGpu();
      self->m_nApiStatus = 0;
    }
    self->m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    self->m_clGather.fEndCycle();
    GPU_LOGE("TAV Thread end");
  }
}
