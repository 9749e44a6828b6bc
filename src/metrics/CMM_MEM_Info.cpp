// Memory reader over /proc/meminfo, /proc/vmstat and /proc/stat (see CMM_MEM_Info.h).
#include "metrics/CMM_MEM_Info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "metrics/MetricGlobals.h"
#include "metrics/ProcParsers.h"

CMM_MEM_Info::CMM_MEM_Info()
    : m_pulMEM{},
      m_pulSWP{},
      m_pclUtil(new CSSUtil()),
      m_nMemCnt(0),
      m_nMemFreeFlag(7),
      m_nMemTAVSize(512),
      m_pStrRealTimeMemTAV{},
      m_nPushFresh(0) {}

CMM_MEM_Info::~CMM_MEM_Info() { delete m_pclUtil; }

unsigned long long* CMM_MEM_Info::fMGetMem() {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/meminfo"), &m_strBuf) < 1) return nullptr;
  ST_MEMINFO mi;
  fgParseMeminfo(m_strBuf.c_str(), &mi);
  if (!mi.fHas(MI_MEMTOTAL) || !mi.fHas(MI_MEMFREE) || !mi.fHas(MI_BUFFERS) || !mi.fHas(MI_CACHED)) return nullptr;
  const unsigned long long reclaimable = mi.m_ulValue[MI_SRECLAIMABLE];  // 0 without the line
  m_pulMEM[MEM_TOTAL] = mi.m_ulValue[MI_MEMTOTAL];
  m_pulMEM[MEM_BUFFERS] = mi.m_ulValue[MI_BUFFERS];
  m_pulMEM[MEM_CACHED] = mi.m_ulValue[MI_CACHED];
  m_pulMEM[MEM_RECLAIMABLE] = reclaimable;
  unsigned long long freeKb = 0;
  if (m_nMemFreeFlag & 1) freeKb += mi.m_ulValue[MI_MEMFREE];
  if (m_nMemFreeFlag & 2) freeKb += m_pulMEM[MEM_BUFFERS];
  if (m_nMemFreeFlag & 4) freeKb += m_pulMEM[MEM_CACHED];
  if (m_nMemFreeFlag & 8) {
    freeKb += reclaimable;
    m_pulMEM[MEM_CACHED] += reclaimable;
  }
  m_pulMEM[MEM_FREE] = freeKb;
  m_pulMEM[MEM_USED] = m_pulMEM[MEM_TOTAL] - freeKb;

  unsigned long long minFree = 0;
  if (mi.fHas(MI_MEMAVAILABLE)) {
    m_pulMEM[MEM_AVAILABLE] = mi.m_ulValue[MI_MEMAVAILABLE];
  } else if (mi.fHas(MI_INACTIVE_FILE) && mi.fHas(MI_ACTIVE_FILE) && fMGetMinFreePara(&minFree) == 0) {
    // The kernel's own estimate for kernels without MemAvailable, in signed arithmetic: a
    // host far below its low mark shows 0 available, not a wrapped huge number.
    long long low = static_cast<long long>(minFree * 5 / 4);
    long long pagecache = static_cast<long long>(mi.m_ulValue[MI_INACTIVE_FILE] + mi.m_ulValue[MI_ACTIVE_FILE]);
    long long slab = static_cast<long long>(reclaimable);
    long long m = (m_nMemFreeFlag & 1) ? static_cast<long long>(mi.m_ulValue[MI_MEMFREE]) : 0;
    long long avail = m - low + pagecache - (pagecache / 2 < low ? pagecache / 2 : low) + slab -
                      (slab / 2 < low ? slab / 2 : low);
    m_pulMEM[MEM_AVAILABLE] = avail < 0 ? 0 : static_cast<unsigned long long>(avail);
  } else {
    m_pulMEM[MEM_AVAILABLE] = MEM_AVAILABLE_UNKNOWN;
  }
  return m_pulMEM;
}

unsigned long long* CMM_MEM_Info::fMGetSwap() {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/meminfo"), &m_strBuf) < 1) return nullptr;
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/stat"), &m_strBuf2) < 1) return nullptr;
  ST_MEMINFO mi;
  fgParseMeminfo(m_strBuf.c_str(), &mi);
  if (!mi.m_nHasOldSwap) return fMGetSwap_k2_6();
  ST_PROC_STAT st;
  fgParseProcStat(m_strBuf2.c_str(), m_stOsVersion, 0, &st);
  if (!st.m_nHasSwap) return nullptr;
  m_pulSWP[SWP_TOTAL] = mi.m_ulOldSwap[0] >> 10;
  m_pulSWP[SWP_USED] = mi.m_ulOldSwap[1] >> 10;
  m_pulSWP[SWP_FREE] = mi.m_ulOldSwap[2] >> 10;
  m_pulSWP[SWP_IN] = st.m_ulSwap[0];
  m_pulSWP[SWP_OUT] = st.m_ulSwap[1];
  return m_pulSWP;
}

unsigned long long* CMM_MEM_Info::fMGetSwap_k2_6() {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/meminfo"), &m_strBuf) < 1) return nullptr;
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/vmstat"), &m_strBuf2) < 1) return nullptr;
  ST_MEMINFO mi;
  ST_VMSTAT vs;
  fgParseMeminfo(m_strBuf.c_str(), &mi);
  fgParseVmstat(m_strBuf2.c_str(), &vs);
  if (!mi.fHas(MI_SWAPTOTAL) || !mi.fHas(MI_SWAPFREE) || !vs.fHas(VS_PSWPIN) || !vs.fHas(VS_PSWPOUT)) return nullptr;
  m_pulSWP[SWP_TOTAL] = mi.m_ulValue[MI_SWAPTOTAL];
  m_pulSWP[SWP_FREE] = mi.m_ulValue[MI_SWAPFREE];
  m_pulSWP[SWP_USED] = m_pulSWP[SWP_TOTAL] - m_pulSWP[SWP_FREE];
  m_pulSWP[SWP_IN] = vs.m_ulValue[VS_PSWPIN];
  m_pulSWP[SWP_OUT] = vs.m_ulValue[VS_PSWPOUT];
  return m_pulSWP;
}

int CMM_MEM_Info::fPushGatherMem() {
  m_nPushFresh = 0;
  if (fMGetMem() == nullptr) return 1;
  float total = static_cast<float>(m_pulMEM[MEM_TOTAL]);
  float usedPct = static_cast<float>(m_pulMEM[MEM_USED]) / total * 100.0f;
  float cachedPct = static_cast<float>(m_pulMEM[MEM_CACHED]) / total * 100.0f;
  // A total of 0 gives no percentage: leave the text as it was.
  if (!(usedPct >= 0.0f && usedPct <= 100.0f)) return 1;
  std::memset(m_pStrRealTimeMemTAV, 0, sizeof(m_pStrRealTimeMemTAV));
  const char* key = g_ptrAgentKey != nullptr ? g_ptrAgentKey : "";
  const char* is = ORV_PUSH_ITEM;
  const char* fs = ORV_PUSH_FIELD;
  std::snprintf(m_pStrRealTimeMemTAV, static_cast<size_t>(m_nMemTAVSize),
                "%s%s%s%s%llu%s%s%s%s%llu%s%s%s%s%llu%s%s%s%s%llu%s%s%s%s%llu%s%s%s%s%.2f%s%s%s%s%.2f%s", key, is,
                "4.4.1.0", fs, m_pulMEM[MEM_TOTAL], fs, is, "4.4.3.0", fs, m_pulMEM[MEM_USED], fs, is, "4.4.4.0", fs,
                m_pulMEM[MEM_FREE], fs, is, "4.4.12.0", fs, m_pulMEM[MEM_BUFFERS], fs, is, "4.4.13.0", fs,
                m_pulMEM[MEM_CACHED], fs, is, "4.4.5.0", fs, static_cast<double>(usedPct), fs, is, "4.4.24.0", fs,
                static_cast<double>(cachedPct), fs);
  m_nPushFresh = 1;
  return 1;
}

int* CMM_MEM_Info::fMGetMemCnt() {
  // The script writes the output file; when it could not run, an earlier output is read.
  int rc = std::system("../../utils/ETC/Runto 5 ./shell/LINUX/MemCntInfoLIN.sh");
  (void)rc;
  FILE* f = std::fopen("../aproc/shell/MemCntInfo.dat", "re");
  if (f == nullptr) return nullptr;
  m_vMemCnt.assign(128, 0);
  m_nMemCnt = 0;
  char line[256];
  while (m_nMemCnt < 128 && std::fgets(line, sizeof(line), f) != nullptr) {
    long long size = NStrToLL(line);
    if (size > 0 && size <= 0x7fffffff) m_vMemCnt[static_cast<size_t>(m_nMemCnt++)] = static_cast<int>(size);
  }
  std::fclose(f);
  return m_vMemCnt.data();
}

void CMM_MEM_Info::fFreeMemCnt() {
  m_vMemCnt.clear();
  m_vMemCnt.shrink_to_fit();
  m_nMemCnt = 0;
}

int CMM_MEM_Info::fMGetMinFreePara(unsigned long long* out) {
  FILE* f = std::fopen(fHostPath("/proc/sys/vm/min_free_kbytes").c_str(), "re");
  if (f == nullptr) return -1;
  char line[128];
  char* got = std::fgets(line, sizeof(line), f);
  std::fclose(f);
  if (got == nullptr || line[0] == '\0' || line[0] == '\n') return -1;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') return -1;
  }
  long long v = NStrToLL(line);
  *out = v < 0 ? 0 : static_cast<unsigned long long>(v);
  return 0;
}

int CMemoryCntList::fAddLinkedList(int size) {
  ST_MEM_CNT_INFO rec{size};
  for (auto it = m_vList.begin(); it != m_vList.end(); ++it) {
    if (it->m_nMemSize == size) {
      m_vList.insert(it, rec);
      return 1;
    }
  }
  m_vList.push_back(rec);
  return 1;
}

long CMemoryCntList::fClearLinkedList() {
  long n = static_cast<long>(m_vList.size());
  m_vList.clear();
  m_nCursor = 0;
  return n;
}

ST_MEM_CNT_INFO* CMemoryCntList::fGetNode(int size) {
  for (ST_MEM_CNT_INFO& rec : m_vList) {
    if (rec.m_nMemSize == size) return &rec;
  }
  return nullptr;
}

int CMemoryCntList::fMoveFirst() {
  m_nCursor = 0;
  return m_vList.empty() ? 0 : 1;
}

ST_MEM_CNT_INFO* CMemoryCntList::fMoveNext() {
  if (m_nCursor >= m_vList.size()) return nullptr;
  return &m_vList[m_nCursor++];
}
