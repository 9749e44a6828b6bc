// CCpuLabor: the CPU labor "4.3": host and per-CPU shares, run queue, load averages,
// interrupt rate, the CPU inventory, and the real-time push text, in one of three settings.
#pragma once

#include <cstddef>
#include <string>

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/CSSUtil.h"

// Settings, fixed at construction from g_nCpuStrType and g_nRUL6CPURealTimeFlag:
//   string (CPU_STR_GATHER 1): a gather thread fills the per-CPU table string, the used share,
//     run queue and load averages, which the main thread copies; a push thread queues the
//     real-time text; the inventory is the inventory tool's CPU table.
//   direct (otherwise): the main thread reads everything itself on the minimum-time rule; the
//     inventory comes from /proc/cpuinfo.
//   version-6 real-time (CPU_STR_GATHER 0, RUL6_CPU_REALTIME_FLAG 1): a thread takes a host
//     sample every 5 s for the real-time table and a full sample every 60 s for the main table;
//     the inventory comes from /proc/cpuinfo.
//
// Owns its readers (one set per path, since a reader keeps its previous sample) and
// m_pclVBListRPM. Threads: the main thread calls every slot. In the string setting the gather
// thread alone uses m_pclCpu, m_pclCpuLoadAvg, m_pclCpuWaitProc and the m_pdVm / m_fLoadAvg /
// m_nCollectChk / m_fLogicalCpuCnt results between hand-overs (m_clGather), and the push thread
// alone the push readers. In the version-6 setting the thread uses m_pclRUL6Cpu and
// m_pclRUL6CpuWaitProc between real-time hand-overs (m_clRUL6) and m_pclCpu between poll
// hand-overs (m_clGather); the main thread reads them only while it holds the hand-over.
class CCpuLabor : public CHostLabor {
 public:
  enum : int { SETTING_DIRECT = 0, SETTING_STRING = 1, SETTING_RUL6 = 2 };

  CCpuLabor();
  ~CCpuLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Points the labor and all its readers at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  // The machine name the inventory tells ppc64 and ia64 hosts by (uname's by default).
  void fSetMachine(const char* machine);
  int fGetSetting() const { return m_nSetting; }

  // The push text of one due instant into out (size bytes, at most size - 1 characters):
  // the agent key, the CPU fragment, then the run queue and the 1-, 5- and 15-minute load
  // averages as items. Returns the length written.
  static int fMakePushText(const char* key, const char* fragment, int runQueue, const double load[3], char* out,
                           size_t size);

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CSSUtil* m_pclUtil;
  CMM_CPU_Info* m_pclCpu;
  CMM_CPU_Info* m_pclPushCpu;
  CMM_CPU_Info* m_pclRUL6Cpu;
  CMM_CPU_Info* m_pclInvCpu;  // inventory tool table (string setting), main thread only
  CMM_LA_Info* m_pclCpuLoadAvg;
  CMM_LA_Info* m_pclPushCpuLoadAvg;
  CMM_VM_Info* m_pclCpuWaitProc;
  CMM_VM_Info* m_pclPushCpuWaitProc;
  CMM_VM_Info* m_pclRUL6CpuWaitProc;
  double* m_pdVm;
  double* m_pdRUL6Vm;
  float m_fLoadAvg[3];
  int m_nCollectChk[4];
  float m_fLogicalCpuCnt;
  unsigned int m_uCpuNum;
  int m_nIsLnkList;
  int m_nFirstFlag;
  int m_nRUL6ThreadStart;
  int m_nINVExecuteCheck;
  int m_nINVShellExecute;
  int m_nGatherFirstFlag;
  CGatherHandOver m_clGather;  // gather thread or poll sample
  CGatherHandOver m_clRUL6;    // real-time sample

 private:
  int fOldINVGather();
  int fOldTAVGather();
  int fStrINVGather();
  int fStrTAVGather();
  int fRUL6OldTAVGather();
  static void fCpuGatherTh(CHostLabor* labor);
  static void fCpuPushGatherTh(CHostLabor* labor);
  static void fRUL6CpuGatherTh(CHostLabor* labor);

  void fPushInit() override;
  void fPushIntervalChanged(int oldInterval, int newInterval) override;
  int fPushTake(int primed, char* text, size_t size) override;

  // Host shares of a reader's row 0 into 4.3.3.0 to 4.3.7.0 (rpm 1: the real-time table);
  // used is stored in *used. 0 when the idle share is outside 0 to 100 (nothing written).
  int fPutHostShares(CMM_CPU_Info* cpu, int rpm, float* used);
  // Per-CPU rows of the last sample of m_pclCpu into 4.3.13.8.n to 4.3.13.12.n. 0 when a row
  // is missing or broken.
  int fPutCpuRows();
  // Run queue, interrupts and load averages of the main-thread readers (elapsed: seconds since
  // the previous gather). Failures are logged, and with stamp 1 also set the gather stamp.
  void fPutRunQueueIntrLoad(double elapsed, int stamp);
  void fBufWrite(const char* oid, const char* value);

  int m_nSetting;
  int m_nRUL6CpuOk;  // the last real-time sample read /proc/stat (thread writes, copy reads)
  int m_nPollCpuOk;  // the last poll sample read /proc/stat (thread writes, copy reads)
  std::string m_strMachine;
  std::string m_strCpuInfo;  // /proc/cpuinfo text, capacity kept
  double m_pdPushLoad[3];    // push thread only
};
