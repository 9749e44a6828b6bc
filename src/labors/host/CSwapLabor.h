// CSwapLabor: the swap labor "4.8": swap space total, used and free in KB, the used share, and
// the KB swapped in and out per second.
#pragma once

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/CMM_MEM_Info.h"

// Settings, fixed at construction by g_nCpuStrType:
//   direct (CPU_STR_GATHER 0): the main thread reads on the minimum-time rule and rebuilds the
//     table at each gather; its first call only seeds the rates.
//   string (1): a gather thread reads, the main thread copies the finished reading. Swap values
//     are not pushed.
// The inventory gather lays the six items down empty, once.
//
// Owns its readers m_pclSwp (swap sizes) and m_pclVm (swap rates). Threads: the main thread
// calls every slot; in the string setting the gather thread alone calls fGetSwapInfo, which
// uses both readers and writes the reading fields (m_uTotal to m_fSwpOut, m_nHaveReading,
// m_nHaveRates) between hand-overs (m_clGather); the main thread reads those fields only while
// it holds the copy. In the direct setting the main thread does everything.
class CSwapLabor : public CHostLabor {
 public:
  CSwapLabor();
  ~CSwapLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // One swap reading into the reading fields (mode 0, the only mode). 1 read (the rates keep
  // their values when the rate reader has none yet); -1 when the swap figures could not be
  // read, every field then as it was.
  int fGetSwapInfo(CMM_MEM_Info* swap, CMM_VM_Info* vm, int mode);

  // Points the labor's readers at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  int fIsStringSetting() const { return m_nString; }

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_MEM_Info* m_pclSwp;
  CMM_VM_Info* m_pclVm;
  int m_nFirstFlag;
  unsigned long long m_uTotal, m_uUse, m_uFree;
  float m_fUsed;
  float m_fSwpIn, m_fSwpOut;
  int m_nHaveReading;  // 1 once a swap reading has succeeded
  int m_nHaveRates;    // 1 once the rate reader has given rates
  int m_nOldGatherType;
  int m_nVBFirstFlag;
  CGatherHandOver m_clGather;

 private:
  int fOldTAVGather();
  int fStrTAVGather();
  static void fSwapGatherTh(CHostLabor* labor);
  int fAddRate(const char* oid, float value, int have);

  int m_nString;
};
