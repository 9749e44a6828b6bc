// CSwapLabor: the inventory, the direct gather, and the string setting's gather thread and
// copy.
#include "labors/host/CSwapLabor.h"

#include <unistd.h>

#include <cstdio>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

#define SWP_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(8), __VA_ARGS__)
#define SWP_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(8), __VA_ARGS__)

const char* const CSwapLabor::kKnownOids[] = {"4.8.1.0", "4.8.2.0", "4.8.3.0", "4.8.4.0", "4.8.5.0", "4.8.6.0"};
const size_t CSwapLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

// What a hang re-initialisation empties: everything but the total.
const char* const kHangOids[] = {"4.8.2.0", "4.8.3.0", "4.8.4.0", "4.8.5.0", "4.8.6.0"};

}  // namespace

CSwapLabor::CSwapLabor()
    : CHostLabor("4.8", LOG_ITEM_LAB(8)),
      m_pclSwp(new CMM_MEM_Info()),
      m_pclVm(new CMM_VM_Info()),
      m_nFirstFlag(0),
      m_uTotal(0),
      m_uUse(0),
      m_uFree(0),
      m_fUsed(0.0f),
      m_fSwpIn(0.0f),
      m_fSwpOut(0.0f),
      m_nHaveReading(0),
      m_nHaveRates(0),
      m_nOldGatherType(-1),
      m_nVBFirstFlag(0),
      m_nString(g_nCpuStrType != 0 ? 1 : 0) {
  m_nGatherType = 1;
}

CSwapLabor::~CSwapLabor() {
  fStopThreads();
  delete m_pclSwp;
  delete m_pclVm;
}

void CSwapLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  m_pclSwp->fSetHostRoot(root);
  m_pclVm->fSetHostRoot(root);
}

int CSwapLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CSwapLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CSwapLabor::fTAVGatherStart(CQapData*) { return m_nString != 0 ? fStrTAVGather() : fOldTAVGather(); }

int CSwapLabor::fINVGatherStart(CQapData*) {
  m_lRctGtrTimeTav = 0;
  fWakeThreads();  // the gather thread looks at once
  if (m_nVBFirstFlag == 0) {
    m_pclVBList->fClearLinkedList();
    for (const char* oid : kKnownOids) fAddEmpty(oid, 2);
    m_pclVBList->fQSort();
    m_nVBFirstFlag = 1;
  }
  return 1;
}

int CSwapLabor::fGetSwapInfo(CMM_MEM_Info* swap, CMM_VM_Info* vm, int mode) {
  (void)mode;
  const unsigned long long* s = swap->fMGetSwap();
  if (s == nullptr) {
    SWP_LOGE("swap figures unreadable (fMGetSwap is null)");
    return -1;
  }
  if (s[SWP_FREE] > s[SWP_TOTAL]) {
    // More free than there is: the used figure would wrap.
    SWP_LOGE("swap figures out of range, total[%llu] free[%llu]", s[SWP_TOTAL], s[SWP_FREE]);
    return -1;
  }
  m_uTotal = s[SWP_TOTAL];
  m_uUse = s[SWP_USED];
  m_uFree = s[SWP_FREE];
  m_fUsed = m_uTotal == 0 ? 0.0f : static_cast<float>(m_uUse) / static_cast<float>(m_uTotal) * 100.0f;
  m_nHaveReading = 1;
  double* rates = vm->fMQuorixGetPage(0);
  if (rates != nullptr) {
    const int pageKb = getpagesize() / 1024;
    for (int slot : {VM_SWPIN, VM_SWPOUT}) {
      if (rates[slot] < 0.0) rates[slot] = 0.0;
    }
    m_fSwpIn = static_cast<float>(rates[VM_SWPIN] * pageKb);
    m_fSwpOut = static_cast<float>(rates[VM_SWPOUT] * pageKb);
    m_nHaveRates = 1;
  }
  return 1;
}

// Adds a float item, or an empty one for a negative value or one never read (have 0).
int CSwapLabor::fAddRate(const char* oid, float value, int have) {
  return (have != 0 && value >= 0.0f) ? fAddFloat(oid, value, 3) : fAddEmpty(oid, 2);
}

int CSwapLabor::fOldTAVGather() {
  if (m_nFirstFlag == 0) {
    // The first reading only seeds the rates.
    fGetSwapInfo(m_pclSwp, m_pclVm, 0);
    m_nFirstFlag = 1;
    fStamp();
    return 1;
  }
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  fTavGtrInit();
  SWP_LOGN("TAV2 start");
  const int r = fGetSwapInfo(m_pclSwp, m_pclVm, 0);
  SWP_LOGN("TAV2 [%d]", r);
  // Rebuilt in identifier order, so the table needs no sort. A failed reading shows the
  // previous figures without rates; with no reading ever, every item is empty.
  m_pclVBList->fClearLinkedList();
  if (m_nHaveReading != 0) {
    fAddU64("4.8.1.0", m_uTotal, 3);
    fAddU64("4.8.2.0", m_uUse, 3);
    fAddU64("4.8.3.0", m_uFree, 3);
    fAddRate("4.8.4.0", m_fUsed, 1);
  } else {
    for (const char* oid : {"4.8.1.0", "4.8.2.0", "4.8.3.0", "4.8.4.0"}) fAddEmpty(oid, 2);
  }
  if (r == 1) {
    fAddRate("4.8.5.0", m_fSwpIn, m_nHaveRates);
    fAddRate("4.8.6.0", m_fSwpOut, m_nHaveRates);
  }
  fStamp();
  SWP_LOGN("TAV2 end T[%llu],U[%llu],F[%llu],[%.2f]", m_uTotal, m_uUse, m_uFree, static_cast<double>(m_fUsed));
  return 1;
}

// ---- string setting ----

int CSwapLabor::fStrTAVGather() {
  int result = 0;
  if (fBeginThreadCopy(m_clGather, fSwapGatherTh, nullptr, kHangOids, sizeof(kHangOids) / sizeof(kHangOids[0]),
                       "fInitTavVBList init success ", &result) != 1) {
    return result;
  }
  if (m_nOldGatherType == -1 || m_nHaveReading == 0) {
    // The first cycle after the start only seeded the rates; without any reading there is
    // nothing to show either.
    if (m_nHaveReading == 0) SWP_LOGE("TAV no swap reading yet");
    for (const char* oid : kKnownOids) fPutEmpty(oid);
  } else if (m_uTotal > 0) {
    const float rates[3] = {m_fUsed, m_fSwpIn, m_fSwpOut};
    const int have[3] = {1, m_nHaveRates, m_nHaveRates};
    char text[32];
    const unsigned long long sizes[3] = {m_uTotal, m_uUse, m_uFree};
    for (int i = 0; i < 3; ++i) {
      fPutU64(kKnownOids[i], sizes[i], 3);
      if (g_nDataBufferConfig == 1) {
        std::snprintf(text, sizeof(text), "%llu", sizes[i]);
        fgHostBufWrite("SWP", kKnownOids[i], text);
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (have[i] == 0 || rates[i] < 0.0f) {
        fPutEmpty(kKnownOids[3 + i]);
        continue;
      }
      fPutFloat(kKnownOids[3 + i], rates[i], 3);
      if (g_nDataBufferConfig == 1) {
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(rates[i]));
        fgHostBufWrite("SWP", kKnownOids[3 + i], text);
      }
    }
  } else {
    // No swap configured: zeros, not empty items; nothing goes to the data buffer.
    for (int i = 0; i < 3; ++i) fPutU64(kKnownOids[i], 0, 3);
    for (int i = 3; i < 6; ++i) fPutFloat(kKnownOids[i], 0.0f, 3);
  }
  m_nOldGatherType = 0;
  m_clGather.fEndCopy();
  SWP_LOGN("TAV end");
  return 1;
}

void CSwapLabor::fSwapGatherTh(CHostLabor* base) {
  auto* self = static_cast<CSwapLabor*>(base);
  self->fGetSwapInfo(self->m_pclSwp, self->m_pclVm, 0);  // seeds the rates
  if (!self->fNap(1000000)) return;
  self->fGatherLoop(self->m_clGather, [](CHostLabor* labor) {
    auto* swap = static_cast<CSwapLabor*>(labor);
    swap->fGetSwapInfo(swap->m_pclSwp, swap->m_pclVm, 0);
  });
}
