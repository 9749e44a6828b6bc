// CGpuLabor: the GPU labor "4.63". Its GPU reader has no GPU access, so the labor knows its
// five items but never gives them a value: both gathers change nothing, and its gather thread,
// which would read the reader, is not started by any operation.
#pragma once

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_GPU_Info.h"

// Owns its reader m_pclGpu and an always empty binding table. Threads: the main thread calls
// every slot; a gather thread, when one runs fGpuGatherTh, alone uses m_pclGpu and
// m_nApiStatus between hand-overs (m_clGather).
class CGpuLabor : public CHostLabor {
 public:
  CGpuLabor();
  ~CGpuLabor() override;

  // Change nothing: 1. The performance gather ends a hand-over the gather thread finished
  // (there is nothing to copy), so that a running thread goes on with its next cycle.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // 0 for the five items and their leading parts, -1 for anything else.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // The gather interval and the hand-over as the two flags read.
  void fSetGtrTimeTav(int seconds) { m_nGtrTimeTav = seconds; }
  int fGetGtrTimeTav() const { return m_nGtrTimeTav; }
  int fGetGatherEnd() const { return m_clGather.fGatherEnd(); }
  int fGetVBUpdateEnd() const { return m_clGather.fVBUpdateEnd(); }

  // The gather thread's loop: every 400 ms, when the interval has passed and no cycle waits,
  // opens the reader's GPU access, runs its performance gather, closes the access and stamps
  // the cycle. Returns when the labor stops (fStopThreads).
  static void fGpuGatherTh(CHostLabor* labor);
  // Asks the labor's threads to end and joins those it started.
  using CHostLabor::fStopThreads;

  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_GPU_Info* m_pclGpu;
  std::atomic<int> m_nApiStatus;  // 1 while the reader's GPU access is open
  CGatherHandOver m_clGather;
};
