// CPageLabor: the paging labor "4.9": KB paged in and out, page faults, context switches and
// pages paged in and out, each per second.
#pragma once

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/CSSUtil.h"

// Settings, fixed at construction by g_nCpuStrType:
//   direct (CPU_STR_GATHER 0): the main thread reads on the minimum-time rule and rebuilds the
//     table at each gather; its first call seeds the rates and waits one second (clock seam).
//   string (1): a gather thread reads, the main thread copies the finished reading. Paging
//     values are not pushed.
// The inventory gather lays the six items down empty, once.
//
// Owns m_pclUtil (the direct gather's interval) and m_pclPage. Threads: the main thread calls
// every slot; in the string setting the gather thread alone samples m_pclPage and sets m_pdPage
// between hand-overs (m_clGather), and the main thread reads (and clamps) the array behind
// m_pdPage only while it holds the copy. In the direct setting the main thread does everything.
class CPageLabor : public CHostLabor {
 public:
  CPageLabor();
  ~CPageLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // One rate sample of vm over the given seconds into the six value fields, negative rates
  // as 0. 1 read; -1 when the reader gave nothing (its first sample, or a failure).
  int fGetVmInfo(CMM_VM_Info* vm, double seconds);

  // Points the labor's reader at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  int fIsStringSetting() const { return m_nString; }

  // The six items in table order, with the reader's rate slot of each.
  static const char* const kKnownOids[];
  static const int kRateSlots[];
  static const size_t kKnownOidCount;

  CSSUtil* m_pclUtil;
  CMM_VM_Info* m_pclPage;
  double* m_pdPage;
  int m_nFirstFlag;
  int m_nRUL7FirstFlag;
  // KB in, KB out, faults, context switches, pages in, pages out: per second, last reading.
  float m_fPageIn, m_fPageOut, m_fPageFault, m_fContext, m_dPageInCnt, m_dPageOutCnt;
  CGatherHandOver m_clGather;

 private:
  int fOldTAVGather();
  int fStrTAVGather();
  static void fPageGatherTh(CHostLabor* labor);
  // The six value fields from a reader's result, negative rates set to 0 in the result.
  void fTakeRates(double* vm);

  int m_nString;
};
