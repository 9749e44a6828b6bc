// CCpuLabor: the string setting (inventory tool table, gather thread and its copy, push
// thread) and the version-6 real-time setting (sampling thread, real-time and poll copies).
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/CCpuLabor.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricGlobals.h"

#define CPU_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(3), __VA_ARGS__)
#define CPU_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(3), __VA_ARGS__)

namespace {

const char kCpuInvFile[] = "../aproc/shell/CpuINVStrInfo.dat";

// Performance items of the string setting, emptied by a hang re-initialisation.
const char* const kStrPerfOids[] = {"4.3.24.0", "4.3.9.0", "4.3.10.0", "4.3.11.0", "4.3.12.0", "4.3.7.0", "4.3.25.0"};

unsigned int fgRunQueue(double value) {
  if (!(value > 0.0)) return 0;
  return value >= 4294967295.0 ? 0xFFFFFFFFU : static_cast<unsigned int>(value);
}

}  // namespace

int CCpuLabor::fMakePushText(const char* key, const char* fragment, int runQueue, const double load[3], char* out,
                             size_t size) {
  if (out == nullptr || size == 0) return 0;
  const char* it = ORV_PUSH_ITEM;
  const char* fs = ORV_PUSH_FIELD;
  const int n = std::snprintf(out, size, "%s%s%s%s%s4.3.9.0%s%d%s%s4.3.10.0%s%.2f%s%s4.3.11.0%s%.2f%s%s4.3.12.0%s%.2f",
                              key != nullptr ? key : "", it, fragment != nullptr ? fragment : "", fs, it, fs, runQueue,
                              fs, it, fs, load[0], fs, it, fs, load[1], fs, it, fs, load[2]);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

// ---- string setting: inventory ----

int CCpuLabor::fStrINVGather() {
  bool haveTable = false;
  if (m_nINVShellExecute == 1) {
    fAddEmpty("4.3.23.0", 0);
    for (const char* oid : {"4.3.24.0", "4.3.9.0", "4.3.20.0", "4.3.10.0", "4.3.11.0", "4.3.12.0", "4.3.7.0",
                            "4.3.25.0"}) {
      fAddEmpty(oid, 2);
    }
    CPU_LOGN("CPU inv gather script execute(foreground)");
    m_pclInvCpu->fCommandINV(1);
    if (m_pclInvCpu->fGetCpuINV() == 1) {
      haveTable = true;
    } else {
      HOST_LOG_READER(m_pclInvCpu);
    }
    m_nINVShellExecute = 2;
  } else if (m_nINVExecuteCheck == 0) {
    CPU_LOGN("CPU inv gather script execute(background)");
    m_pclInvCpu->fCommandINV(2);
    return 1;
  } else if (m_pclInvCpu->fGetCpuINV() == 1) {
    haveTable = true;
  } else {
    HOST_LOG_READER(m_pclInvCpu);
  }
  m_nINVExecuteCheck = 0;
  m_pclInvCpu->fINVFileRemove();
  const char* table = haveTable ? m_pclInvCpu->fGetStrCpuINV() : nullptr;
  if (table == nullptr) {
    CPU_LOGE("List Data Null");
    return -1;
  }
  fPutText("4.3.23.0", table, std::strlen(table), 1);
  m_pclVBList->fQSort();
  CPU_LOGN("INV End");
  return 1;
}

// ---- string setting: gather thread, copy, push thread ----

int CCpuLabor::fStrTAVGather() {
  if (access(kCpuInvFile, F_OK) == 0) {
    m_nINVExecuteCheck = 1;
    fINVGatherStart(nullptr);
  }
  if (fStartGatherThreads(fCpuGatherTh, "", fCpuPushGatherTh, "") != 1) return 0;
  if (m_nRctHangInitFlag == 1) {
    fInitTavVBList(kStrPerfOids, sizeof(kStrPerfOids) / sizeof(kStrPerfOids[0]));
    m_nRctHangInitFlag = -1;
  }
  if (!m_clGather.fBeginCopy()) return 0;
  CPU_LOGN("TAV start(%d,%d)", m_clGather.fGatherEnd(), m_clGather.fVBUpdateEnd());
  const char* table = m_pclCpu->fGetCpuTAVCnt() != 0 ? m_pclCpu->fGetStrCpuTAV() : nullptr;
  const float used = m_pclCpu->fGetUtilization();
  if (table == nullptr) {
    CPU_LOGE("fGetStrCpuTAV is null.");
    m_clGather.fEndCopy();
    return -1;
  }
  char text[64];
  fPutText("4.3.24.0", table, std::strlen(table), 3);
  if (used >= 0.0f && used <= 100.0f) {
    fPutFloat("4.3.7.0", used, 3);
  } else {
    fPutEmpty("4.3.7.0");
  }
  fBufWrite("4.3.24.0", table);
  if (m_nCollectChk[1] == 1 && m_pdVm != nullptr) {
    const unsigned int queue = fgRunQueue(m_pdVm[VM_RUNQ]);
    fPutU32("4.3.9.0", queue, 3);
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(queue));
    fBufWrite("4.3.9.0", text);
  } else {
    fPutEmpty("4.3.9.0");
  }
  const char* const loadOids[3] = {"4.3.10.0", "4.3.11.0", "4.3.12.0"};
  for (int i = 0; i < 3; ++i) {
    if (m_nCollectChk[3] == 1) {
      fPutFloat(loadOids[i], m_fLoadAvg[i], 3);
      std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(m_fLoadAvg[i]));
      fBufWrite(loadOids[i], text);
    } else {
      fPutEmpty(loadOids[i]);
    }
  }
  if (m_fLogicalCpuCnt >= 1.0f) {
    fPutFloat("4.3.25.0", m_fLogicalCpuCnt, 3);
  } else {
    fPutEmpty("4.3.25.0");
  }
  const float logical = m_fLogicalCpuCnt;
  m_clGather.fEndCopy();
  CPU_LOGN("TAV end, lcpu = %.2f", static_cast<double>(logical));
  return 1;
}

void CCpuLabor::fCpuGatherTh(CHostLabor* base) {
  auto* self = static_cast<CCpuLabor*>(base);
  CPU_LOGN("TAV fCpuGatherTh init");
  self->m_pclCpu->fMGetCpu();  // the first table sample covers the time since boot: dropped
  if (!self->fNap(1000000)) return;
  while (self->fNapToGather(400000)) {
    if (self->fCheckTimeTAV() != 1 || !self->m_clGather.fBeginCycle()) continue;
    CPU_LOGN("TAV Thread Start(IntervalTime:%d)", self->m_nGtrTimeTav.load());
    for (int& chk : self->m_nCollectChk) chk = 1;
    CMM_CPU_Info* cpu = self->m_pclCpu;
    if (cpu->fMGetCpu() == nullptr || cpu->fGetCpuTAVCnt() == 0 || cpu->fGetStrCpuTAV() == nullptr) {
      HOST_LOG_READER(cpu);
      self->fStamp();
      CPU_LOGE("TAV GATHER Failed(fGetStrCpuTAV is NULL)");
      self->m_nCollectChk[0] = 0;
    }
    self->m_pdVm = self->m_pclCpuWaitProc->fMGetVmStat(self->m_pclUtil->fGetElapsedTime());
    if (self->m_pdVm == nullptr) {
      CPU_LOGE("WaitProcess collect failed");
      self->m_nCollectChk[1] = 0;
    } else if (self->m_pdVm[VM_RUNQ] < 0.0) {
      self->m_pdVm[VM_RUNQ] = 0.0;
    }
    const double* load = self->m_pclCpuLoadAvg->fMGetLoadAvg();
    if (load != nullptr) {
      for (int i = 0; i < 3; ++i) self->m_fLoadAvg[i] = static_cast<float>(load[i]);
    } else {
      CPU_LOGE("LoadAvg collect failed");
      self->m_nCollectChk[3] = 0;
    }
    self->m_fLogicalCpuCnt = cpu->fGetLogicalCpuCnt();
    const int rows = cpu->fGetCpuTAVCnt();
    self->fStamp();
    self->m_clGather.fEndCycle();
    CPU_LOGN("TAV Thread end(%d)", rows);
  }
}

void CCpuLabor::fCpuPushGatherTh(CHostLabor* base) { static_cast<CCpuLabor*>(base)->fPushLoop(1, 1); }

void CCpuLabor::fPushInit() {
  CPU_LOGN("TAV fCpuPushGatherTh init");
  m_pclPushCpu->fMGetPushCpu();
  fNap(1000000);
}

void CCpuLabor::fPushIntervalChanged(int oldInterval, int newInterval) {
  CPU_LOGN("fCpuGatherTh changed old[%d],new[%d]", oldInterval, newInterval);
  m_pclPushCpu->fMGetPushCpu();
  fNap(500000);
}

int CCpuLabor::fPushTake(int primed, char* text, size_t size) {
  const bool sampled = m_pclPushCpu->fMGetPushCpu() != nullptr;
  if (!sampled) HOST_LOG_READER(m_pclPushCpu);
  if (primed == 0) return 0;
  const double* load = m_pclPushCpuLoadAvg->fMGetLoadAvg();
  if (load != nullptr) {
    std::memcpy(m_pdPushLoad, load, sizeof(m_pdPushLoad));
  } else {
    CPU_LOGE("LoadAvg push collect failed");
  }
  const int queue = m_pclPushCpuWaitProc->fMGetQuorixRunque();
  if (!sampled) {
    CPU_LOGE("TAV GATHER PUSH Failed");
    return 0;
  }
  fMakePushText(g_ptrAgentKey, m_pclPushCpu->fGetPushCpuTAV(), queue, m_pdPushLoad, text, size);
  return 1;
}

// ---- version-6 real-time setting ----

int CCpuLabor::fRUL6OldTAVGather() {
  if (m_nRUL6ThreadStart == 0) {
    fTavGtrInit();
    int err = 0;
    if (fStartThread(0, fRUL6CpuGatherTh, &err) != 1) {
      CPU_LOGE("RUL6pthread_create failed.[%d]", err);
      return 0;
    }
    CPU_LOGN("RUL6pthread_create success");
    m_nRUL6ThreadStart = 1;
  }
  if (m_clRUL6.fBeginCopy()) {
    float used = 0.0f;
    // A sample that could not read /proc/stat is as broken as one with an impossible idle share.
    if (m_nRUL6CpuOk == 0 || fPutHostShares(m_pclRUL6Cpu, 1, &used) == 0) {
      m_clRUL6.fEndCopy();
      return 0;
    }
    CPU_LOGN("real[%.2f]", static_cast<double>(used));
    if (m_pdRUL6Vm != nullptr) {
      const unsigned int queue = fgRunQueue(m_pdRUL6Vm[VM_RUNQ]);
      CPU_LOGN("wait[%d]", static_cast<int>(queue));
      fPutU32("4.3.9.0", queue, 3, 1);
    }
    m_clRUL6.fEndCopy();
  }
  if (!m_clGather.fBeginCopy()) return 0;
  if (m_nGatherFirstFlag == 0) {
    // The first poll sample covers the time since boot. Lay down the main thread's rate
    // counters here, so that the next copy has a run queue and an interrupt rate.
    m_nGatherFirstFlag = 1;
    const double elapsed = m_pclUtil->fGetElapsedTime();
    m_pclCpuWaitProc->fMGetVmStat(elapsed);
    m_pclCpu->fMGetCpuInterrupt(elapsed);
    m_clGather.fEndCopy();
    return 1;
  }
  const double elapsed = m_pclUtil->fGetElapsedTime();
  float used = 0.0f;
  if (m_nPollCpuOk == 0 || fPutHostShares(m_pclCpu, 0, &used) == 0) {
    m_clGather.fEndCopy();
    return 0;
  }
  CPU_LOGN("poll[%.2f]", static_cast<double>(used));
  if (fPutCpuRows() == 0) {
    m_clGather.fEndCopy();
    return 0;
  }
  fPutRunQueueIntrLoad(elapsed, 0);
  m_clGather.fEndCopy();
  return 1;
}

void CCpuLabor::fRUL6CpuGatherTh(CHostLabor* base) {
  auto* self = static_cast<CCpuLabor*>(base);
  self->m_pclRUL6CpuWaitProc->fMGetVmStat(5.0);
  time_t realTime = fgClockNow();
  time_t pollTime = realTime;
  if (!self->fNap(1000000)) return;
  while (self->fNap(400000)) {
    const time_t now = fgClockNow();
    // A clock set back restarts both schedules from now instead of stalling them.
    if (now < realTime) realTime = now;
    if (now < pollTime) pollTime = now;
    if (now - realTime > 4 && self->m_clRUL6.fBeginCycle()) {
      realTime = now;
      CPU_LOGN("TAV RUL6 Thread Start");
      self->m_nRUL6CpuOk = self->m_pclRUL6Cpu->fMRUL6GatherCpu() != nullptr ? 1 : 0;
      if (self->m_nRUL6CpuOk == 0) HOST_LOG_READER(self->m_pclRUL6Cpu);
      self->m_pdRUL6Vm = self->m_pclRUL6CpuWaitProc->fMGetVmStat(5.0);
      if (self->m_pdRUL6Vm == nullptr) {
        CPU_LOGE("rul6WaitProcess collect failed");
      } else if (self->m_pdRUL6Vm[VM_RUNQ] < 0.0) {
        self->m_pdRUL6Vm[VM_RUNQ] = 0.0;
      }
      const int ok = self->m_nRUL6CpuOk;
      self->m_clRUL6.fEndCycle();
      CPU_LOGN("TAV RUL6 Thread end(%d)", ok);
    }
    if (now - pollTime >= 60 && self->m_clGather.fBeginCycle()) {
      pollTime = now;
      CPU_LOGN("TAV RUL6 POLL Thread Start");
      self->m_nPollCpuOk = self->m_pclCpu->fMGetCpu() != nullptr ? 1 : 0;
      if (self->m_nPollCpuOk == 0) HOST_LOG_READER(self->m_pclCpu);
      const int rows = static_cast<int>(self->m_pclCpu->fGetLogicalCpuCnt());
      self->m_clGather.fEndCycle();
      CPU_LOGN("TAV RUL6 POLL Thread end(%d)", rows);
    }
  }
}
