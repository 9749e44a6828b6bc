// CPageLabor: the inventory, the direct gather, and the string setting's gather thread and
// copy.
#include "labors/host/CPageLabor.h"

#include <cstdio>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

#define PAG_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(9), __VA_ARGS__)
#define PAG_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(9), __VA_ARGS__)

const char* const CPageLabor::kKnownOids[] = {"4.9.1.0", "4.9.2.0", "4.9.5.0", "4.9.6.0", "4.9.11.0", "4.9.12.0"};
const int CPageLabor::kRateSlots[] = {VM_PGIN_KB, VM_PGOUT_KB, VM_FAULT, VM_CTXT, VM_PGIN, VM_PGOUT};
const size_t CPageLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

CPageLabor::CPageLabor()
    : CHostLabor("4.9", LOG_ITEM_LAB(9)),
      m_pclUtil(new CSSUtil()),
      m_pclPage(new CMM_VM_Info()),
      m_pdPage(nullptr),
      m_nFirstFlag(0),
      m_nRUL7FirstFlag(0),
      m_fPageIn(0.0f),
      m_fPageOut(0.0f),
      m_fPageFault(0.0f),
      m_fContext(0.0f),
      m_dPageInCnt(0.0f),
      m_dPageOutCnt(0.0f),
      m_nString(g_nCpuStrType != 0 ? 1 : 0) {
  m_nGatherType = 1;
}

CPageLabor::~CPageLabor() {
  fStopThreads();
  delete m_pclUtil;
  delete m_pclPage;
}

void CPageLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  m_pclPage->fSetHostRoot(root);
}

int CPageLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CPageLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CPageLabor::fTAVGatherStart(CQapData*) { return m_nString != 0 ? fStrTAVGather() : fOldTAVGather(); }

int CPageLabor::fINVGatherStart(CQapData*) {
  if (m_nRUL7FirstFlag == 0) {
    m_lRctGtrTimeTav = 0;
    fWakeThreads();  // the gather thread looks at once
    m_pclVBList->fClearLinkedList();
    for (const char* oid : kKnownOids) fAddEmpty(oid, 2);
    m_pclVBList->fQSort();
    m_nRUL7FirstFlag = 1;
  }
  return 1;
}

void CPageLabor::fTakeRates(double* vm) {
  float* const fields[] = {&m_fPageIn, &m_fPageOut, &m_fPageFault, &m_fContext, &m_dPageInCnt, &m_dPageOutCnt};
  for (size_t i = 0; i < kKnownOidCount; ++i) {
    if (vm[kRateSlots[i]] < 0.0) vm[kRateSlots[i]] = 0.0;
    *fields[i] = static_cast<float>(vm[kRateSlots[i]]);
  }
}

int CPageLabor::fGetVmInfo(CMM_VM_Info* vm, double seconds) {
  double* rates = vm->fMGetVmStat(seconds);
  if (rates == nullptr) return -1;
  fTakeRates(rates);
  return 1;
}

int CPageLabor::fOldTAVGather() {
  if (m_nFirstFlag == 0) {
    // Seeds the counters, then lets a second pass so that the first rates cover it.
    fGetVmInfo(m_pclPage, m_pclUtil->fGetElapsedTime());
    m_nFirstFlag = 1;
    fgUSleep(1000000);
  }
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  PAG_LOGN("TAV start");
  // Rebuilt in identifier order, so the table needs no sort; a failed reading leaves it empty.
  m_pclVBList->fClearLinkedList();
  if (fGetVmInfo(m_pclPage, m_pclUtil->fGetElapsedTime()) == 1) {
    const float values[] = {m_fPageIn, m_fPageOut, m_fPageFault, m_fContext, m_dPageInCnt, m_dPageOutCnt};
    for (size_t i = 0; i < kKnownOidCount; ++i) fAddFloat(kKnownOids[i], values[i], 3);
  } else {
    PAG_LOGE("TAV paging counters unreadable (fMGetVmStat is null)");
  }
  fStamp();
  PAG_LOGN("TAV end");
  return 1;
}

// ---- string setting ----

int CPageLabor::fStrTAVGather() {
  int result = 0;
  if (fBeginThreadCopy(m_clGather, fPageGatherTh, nullptr, kKnownOids, kKnownOidCount, "fInitTavVBList init count",
                       &result) != 1) {
    return result;
  }
  if (m_pdPage != nullptr) {
    fTakeRates(m_pdPage);
    const float values[] = {m_fPageIn, m_fPageOut, m_fPageFault, m_fContext, m_dPageInCnt, m_dPageOutCnt};
    char text[32];
    for (size_t i = 0; i < kKnownOidCount; ++i) {
      fPutFloat(kKnownOids[i], values[i], 3);
      if (g_nDataBufferConfig == 1) {
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(values[i]));
        fgHostBufWrite("PAG", kKnownOids[i], text);
      }
    }
  } else {
    PAG_LOGE("TAV paging counters unreadable (fMQuorixGetPage is null), items kept");
  }
  m_clGather.fEndCopy();
  PAG_LOGN("TAV end");
  return 1;
}

void CPageLabor::fPageGatherTh(CHostLabor* base) {
  auto* self = static_cast<CPageLabor*>(base);
  self->m_pdPage = self->m_pclPage->fMQuorixGetPage(0);  // seeds the counters
  if (!self->fNap(1000000)) return;
  self->fGatherLoop(self->m_clGather, [](CHostLabor* labor) {
    auto* page = static_cast<CPageLabor*>(labor);
    page->m_pdPage = page->m_pclPage->fMQuorixGetPage(0);
  });
}
