// The master agent's memory reader and CPU-share helper (see MasterMem.h).
#include "orvane/metrics/MasterMem.h"

#include <cstring>

#include "metrics/CMM_MEM_Info.h"
#include "metrics/ProcParsers.h"

namespace orvmaster {

int CSSUtil::fGetCpuPct(int n, int* out, unsigned long* now, unsigned long* old) {
  if (n < 1) return 1;
  unsigned long total = 0;
  for (int i = 0; i < n; ++i) total += now[i] - old[i];
  if (total == 0) total = 1;
  for (int i = 0; i < n; ++i) {
    const unsigned long delta = now[i] - old[i];
    old[i] = now[i];
    out[i] = static_cast<int>((delta * 1000UL + total / 2) / total);
  }
  return static_cast<int>(total);
}

CMM_MEM_Info::CMM_MEM_Info()
    : m_pulMEM{},
      m_pulSWP{},
      m_pclUtil(new CSSUtil()),
      m_nMemCnt(0),
      m_pnMemCnt(nullptr),
      m_strCurrentPath{},
      m_nMemFreeFlag(7),
      m_pclSwap(new ::CMM_MEM_Info()) {}

CMM_MEM_Info::~CMM_MEM_Info() {
  delete m_pclSwap;
  delete m_pclUtil;
}

unsigned long* CMM_MEM_Info::fMGetMem() {
  if (CSSUtil::fFile2Str(fHostPath("/proc/meminfo").c_str(), &m_strBuf) < 1) return nullptr;
  ST_MEMINFO mi;
  fgParseMeminfo(m_strBuf.c_str(), &mi);
  if (!mi.fHas(MI_MEMTOTAL) || !mi.fHas(MI_MEMFREE) || !mi.fHas(MI_BUFFERS) || !mi.fHas(MI_CACHED)) return nullptr;
  unsigned long long free = 0;
  if (m_nMemFreeFlag & 1) free += mi.m_ulValue[MI_MEMFREE];
  if (m_nMemFreeFlag & 2) free += mi.m_ulValue[MI_BUFFERS];
  if (m_nMemFreeFlag & 4) free += mi.m_ulValue[MI_CACHED];
  const unsigned long long total = mi.m_ulValue[MI_MEMTOTAL];
  m_pulMEM[MMEM_TOTAL] = static_cast<unsigned long>(total);
  m_pulMEM[MMEM_FREE] = static_cast<unsigned long>(free);
  // Buffers and cache can outgrow MemTotal on some kernels: used never wraps below 0.
  m_pulMEM[MMEM_USED] = static_cast<unsigned long>(total > free ? total - free : 0);
  return m_pulMEM;
}

unsigned long* CMM_MEM_Info::fMGetSwap() {
  m_pclSwap->fSetHostRoot(fGetHostRoot().c_str());
  const unsigned long long* swp = m_pclSwap->fMGetSwap();
  if (swp == nullptr) return nullptr;
  for (int i = 0; i < 5; ++i) m_pulSWP[i] = static_cast<unsigned long>(swp[i]);
  return m_pulSWP;
}

}  // namespace orvmaster
