// CMemoryLabor: the inventory, the direct gather, and the string setting's gather thread, copy
// and push thread.
#include "labors/host/CMemoryLabor.h"

#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

#define MEM_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(4), __VA_ARGS__)
#define MEM_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(4), __VA_ARGS__)

const char* const CMemoryLabor::kKnownOids[] = {"4.4.1.0", "4.4.3.0",  "4.4.4.0",  "4.4.5.0",
                                                "4.4.12.0", "4.4.13.0", "4.4.24.0", "4.4.31.0"};
const size_t CMemoryLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

// The performance items, in the order a hang re-initialisation empties them.
const char* const kPerfOids[] = {"4.4.5.0", "4.4.31.0", "4.4.4.0", "4.4.3.0", "4.4.12.0", "4.4.13.0", "4.4.24.0"};
constexpr size_t kPerfCount = sizeof(kPerfOids) / sizeof(kPerfOids[0]);

// A total above this many KB is not a reading but garbage.
constexpr unsigned long long kAbsurdTotal = 10000000000000ULL;

// A share of the total in percent, in single precision as the push text has it. A total of 0
// gives NaN or infinity, which the callers' "at most 100" test refuses.
float fgShare(unsigned long long part, unsigned long long total) {
  return static_cast<float>(part) / static_cast<float>(total) * 100.0f;
}

}  // namespace

CMemoryLabor::CMemoryLabor()
    : CHostLabor("4.4", LOG_ITEM_LAB(4)),
      m_pclMem(new CMM_MEM_Info()),
      m_pclPushMem(new CMM_MEM_Info()),
      m_pclInvMem(nullptr),
      m_pulMemorys(nullptr),
      m_pclMemoryCntList(new CMemoryCntList()),
      m_nIsLnkList(0),
      m_ulTotal(0),
      m_nString(g_nCpuStrType != 0 ? 1 : 0),
      m_nMemFreeFlag(7) {
  m_nGatherType = 1;
  if (m_nString != 0) m_pclInvMem = new CMM_MEM_Info();
}

CMemoryLabor::~CMemoryLabor() {
  fStopThreads();
  delete m_pclMem;
  delete m_pclPushMem;
  delete m_pclInvMem;
  delete m_pclMemoryCntList;
}

int CMemoryLabor::fSetMemFreeFlag(int flags) {
  // Set once after construction, before any thread of the labor runs.
  m_nMemFreeFlag = flags;
  for (CMM_MEM_Info* reader : {m_pclMem, m_pclPushMem, m_pclInvMem}) {
    if (reader != nullptr) reader->fSetMemFreeFlag(flags);
  }
  return 0;
}

void CMemoryLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  for (CMM_MEM_Info* reader : {m_pclMem, m_pclPushMem, m_pclInvMem}) {
    if (reader != nullptr) reader->fSetHostRoot(root);
  }
}

int CMemoryLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CMemoryLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CMemoryLabor::fTAVGatherStart(CQapData*) { return m_nString != 0 ? fStrTAVGather() : fOldTAVGather(); }

int CMemoryLabor::fINVGatherStart(CQapData*) {
  m_lRctGtrTimeTav = 0;  // the next performance gather runs at once
  fWakeThreads();  // the gather thread looks at once
  MEM_LOGN("INV start");
  CMM_MEM_Info* reader = m_pclInvMem != nullptr ? m_pclInvMem : m_pclMem;
  const unsigned long long* mem = reader->fMGetMem();
  if (mem == nullptr) {
    MEM_LOGE("INV MemPerfHandler is null");
    return 0;
  }
  unsigned long long total = mem[MEM_TOTAL];
  if (total > kAbsurdTotal) {
    MEM_LOGE("INV absurd total [%llu], keeping [%llu]", total, m_ulTotal);
    total = m_ulTotal;
  }
  m_pclVBList->fClearLinkedList();
  fAddU64("4.4.1.0", total, 1);
  m_ulTotal = total;
  for (const char* oid : {"4.4.3.0", "4.4.4.0", "4.4.5.0", "4.4.12.0", "4.4.13.0", "4.4.24.0", "4.4.31.0"}) {
    fAddEmpty(oid, 2);
  }
  m_pclVBList->fQSort();
  m_nIsLnkList = 1;
  MEM_LOGN("INV end");
  return 1;
}

void CMemoryLabor::fPutReading(const unsigned long long* mem, float share, int buffer) {
  const float cached = fgShare(mem[MEM_CACHED], mem[MEM_TOTAL]);
  fPutU64("4.4.3.0", mem[MEM_USED], 3);
  fPutU64("4.4.4.0", mem[MEM_FREE], 3);
  fPutFloat("4.4.5.0", share, 3);
  fPutU64("4.4.12.0", mem[MEM_BUFFERS], 3);
  fPutU64("4.4.13.0", mem[MEM_CACHED], 3);
  fPutFloat("4.4.24.0", cached, 3);
  if (mem[MEM_AVAILABLE] == MEM_AVAILABLE_UNKNOWN) {
    fPutEmpty("4.4.31.0");
  } else {
    fPutU64("4.4.31.0", mem[MEM_AVAILABLE], 3);
  }
  if (buffer == 0 || g_nDataBufferConfig != 1) return;
  // The available figure goes to the data buffer as read, the no-estimate marker included.
  char text[32];
  auto size = [&text](const char* oid, unsigned long long value) {
    std::snprintf(text, sizeof(text), "%llu", value);
    fgHostBufWrite("MEM", oid, text);
  };
  auto percent = [&text](const char* oid, float value) {
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    fgHostBufWrite("MEM", oid, text);
  };
  size("4.4.3.0", mem[MEM_USED]);
  size("4.4.4.0", mem[MEM_FREE]);
  percent("4.4.5.0", share);
  size("4.4.12.0", mem[MEM_BUFFERS]);
  size("4.4.13.0", mem[MEM_CACHED]);
  percent("4.4.24.0", cached);
  size("4.4.31.0", mem[MEM_AVAILABLE]);
}

int CMemoryLabor::fOldTAVGather() {
  if (m_nIsLnkList != 1 || (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1)) return 0;
  fTavGtrInit();
  MEM_LOGN("TAV start");
  fMarkStart();
  const unsigned long long* mem = m_pclMem->fMGetMem();
  if (mem == nullptr) {
    MEM_LOGE("TAV MemPerfHandler is null");
    fStamp();
    return 0;
  }
  const float share = fgShare(mem[MEM_USED], mem[MEM_TOTAL]);
  if (share <= 100.0f && mem[MEM_TOTAL] <= kAbsurdTotal) {
    fPutReading(mem, share, 0);
  } else {
    // Free memory counted above the total, no total or an absurd one: no figure rather than a
    // wrong one.
    MEM_LOGE("TAV reading out of range, total[%llu] free[%llu]", mem[MEM_TOTAL], mem[MEM_FREE]);
    for (const char* oid : {"4.4.3.0", "4.4.4.0", "4.4.5.0", "4.4.12.0", "4.4.13.0", "4.4.24.0"}) fPutEmpty(oid);
  }
  fStamp();
  fMarkEnd();
  MEM_LOGN("TAV end(%d)", m_nMemFreeFlag);
  return 1;
}

// ---- string setting ----

int CMemoryLabor::fStrTAVGather() {
  if (!fThreadStarted(0)) fTavGtrInit();  // the items read as empty until the first copy
  int result = 0;
  if (fBeginThreadCopy(m_clGather, fMemGatherTh, fMemPushGatherTh, kPerfOids, kPerfCount,
                       "fInitTavVBList init count", &result) != 1) {
    return result;
  }
  fMarkStart();
  const unsigned long long* mem = m_pulMemorys;
  if (mem == nullptr) {
    MEM_LOGE("fGetStrMemoryTAV is null end");
  } else {
    const float share = fgShare(mem[MEM_USED], mem[MEM_TOTAL]);
    if (mem[MEM_TOTAL] < 1001 || mem[MEM_TOTAL] > kAbsurdTotal || !(share <= 100.0f)) {
      MEM_LOGE("TAV reading out of range, total[%llu] free[%llu]", mem[MEM_TOTAL], mem[MEM_FREE]);
      for (const char* oid : kPerfOids) fPutEmpty(oid);
    } else {
      fPutReading(mem, share, 1);
      MEM_LOGN("TAV UPDATE SUCCESS [%.2f], avail[%llu]", static_cast<double>(share), mem[MEM_AVAILABLE]);
    }
  }
  m_clGather.fEndCopy();
  fMarkEnd();
  MEM_LOGN("TAV end");
  return 1;
}

void CMemoryLabor::fMemGatherTh(CHostLabor* base) {
  auto* self = static_cast<CMemoryLabor*>(base);
  self->fGatherLoop(self->m_clGather, [](CHostLabor* labor) {
    auto* mem = static_cast<CMemoryLabor*>(labor);
    mem->m_pulMemorys = mem->m_pclMem->fMGetMem();
  });
}

void CMemoryLabor::fMemPushGatherTh(CHostLabor* base) { static_cast<CMemoryLabor*>(base)->fPushLoop(0, 0); }

void CMemoryLabor::fPushIntervalChanged(int oldInterval, int newInterval) {
  MEM_LOGN("fMemPushGatherTh changed old[%d],new[%d]", oldInterval, newInterval);
}

int CMemoryLabor::fPushTake(int, char* text, size_t size) {
  m_pclPushMem->fPushGatherMem();
  // A failed or absurd sample leaves the reader's text as it was: pushing it again would
  // stamp old figures with this instant, so nothing is queued.
  if (m_pclPushMem->fGetPushFresh() != 1 || m_pclPushMem->fMGetTotMem() > kAbsurdTotal) {
    MEM_LOGE("fMemPushGatherTh push sample failed");
    return 0;
  }
  std::snprintf(text, size, "%s", m_pclPushMem->fGetPushMemTAV());
  return 1;
}
