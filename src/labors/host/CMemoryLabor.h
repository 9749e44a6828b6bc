// CMemoryLabor: the memory labor "4.4": total, used, free, buffer, cache and available memory
// in KB, the used and cached shares, and the memory push text.
#pragma once

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_MEM_Info.h"

// Settings, fixed at construction by g_nCpuStrType:
//   direct (CPU_STR_GATHER 0): the main thread reads memory itself on the minimum-time rule.
//   string (1): a gather thread reads, the main thread copies the finished reading; a push
//     thread queues the reader's push text at each due instant.
// The inventory gather writes the total (4.4.1.0) and lays the performance items down empty.
//
// Owns its readers: m_pclMem (direct gather, or the gather thread), m_pclPushMem (push thread
// only) and, in the string setting, m_pclInvMem (inventory, main thread), so that an inventory
// never samples a reader while a gather-thread cycle uses it; and m_pclMemoryCntList, which no
// gather fills. Threads: the main thread calls every slot; the gather thread alone uses m_pclMem
// and sets m_pulMemorys between hand-overs (m_clGather), and the main thread reads the array
// behind m_pulMemorys only while it holds the copy.
class CMemoryLabor : public CHostLabor {
 public:
  CMemoryLabor();
  ~CMemoryLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // What counts as free memory (1 MemFree, 2 Buffers, 4 Cached, 8 SReclaimable), for every
  // reader of the labor, so that pushed and polled figures agree. Returns 0.
  int fSetMemFreeFlag(int flags);
  int fGetMemFreeFlag() const { return m_nMemFreeFlag; }
  // Points the labor's readers at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  int fIsStringSetting() const { return m_nString; }

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_MEM_Info* m_pclMem;
  CMM_MEM_Info* m_pclPushMem;
  CMM_MEM_Info* m_pclInvMem;  // string setting only; null in the direct setting
  unsigned long long* m_pulMemorys;
  CMemoryCntList* m_pclMemoryCntList;
  int m_nIsLnkList;
  unsigned long long m_ulTotal;
  CGatherHandOver m_clGather;

 private:
  int fOldTAVGather();
  int fStrTAVGather();
  static void fMemGatherTh(CHostLabor* labor);
  static void fMemPushGatherTh(CHostLabor* labor);
  void fPushIntervalChanged(int oldInterval, int newInterval) override;
  int fPushTake(int primed, char* text, size_t size) override;

  // Writes the seven performance items of a reading (mem: the reader's MEM_ slots; share: its
  // used share); buffer 1 also writes each to the data buffer.
  void fPutReading(const unsigned long long* mem, float share, int buffer);

  int m_nString;
  int m_nMemFreeFlag;
};
