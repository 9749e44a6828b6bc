// Disk I/O reader: the passes over the counter files, the rates, the poll table and the push
// text (see CMM_IO_Info.h; the device scan, the 2.2 reader and the inventory file are in
// CMM_IO_InfoScan.cpp).
#include "metrics/CMM_IO_Info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "metrics/MetricGlobals.h"
#include "metrics/TableText.h"

namespace {
const char kPollHeader[] = "INDEX" ORV_TAB_FIELD "DISKNAME" ORV_TAB_FIELD "READCNT" ORV_TAB_FIELD
                           "WRITECNT" ORV_TAB_FIELD "READKB" ORV_TAB_FIELD "WRITEKB" ORV_TAB_FIELD
                           "BUSY" ORV_TAB_FIELD;
const size_t kPushKept = 50;  // disks a push text carries besides the totals row
const size_t kNameMax = 1024;  // "/dev/" and a name, as the result record holds it
}  // namespace

CMM_IO_Info::CMM_IO_Info()
    : m_pclList(new CSSList()),
      m_pclUtil(new CSSUtil()),
      m_pclINVList(new CSSList()),
      m_pstNextNode(nullptr),
      m_pstNextNodeINV(nullptr),
      m_pstIO(new ST_DISKIO_T()),
      m_nNDev(0),
      m_nNDevINV(0),
      m_nDiskTAVCnt(0),
      m_nDiskINVCnt(0),
      m_pstrDiskName("1"),
      m_strDataPath("../aproc/shell/DiskINVStrInfo.dat"),
      m_nTAVSkipChk(0),
      m_nInsertFirst(0),
      m_pstrPollDiskInfo(nullptr),
      m_pstrPushDiskInfo(nullptr),
      m_nDiskPushCnt(0),
      m_stOldIoTime{0, 0},
      m_dElapsedTime(0.0),
      m_nOldHint(0),
      m_stStat22{} {
  g_stringPollDisk.reserve(10240);
  g_stringPushDisk.reserve(10240);
  m_pStrDiskINV.reserve(10240);
  fSetElapsedTime();
}

CMM_IO_Info::~CMM_IO_Info() {
  delete m_pclList;
  delete m_pclUtil;
  delete m_pclINVList;
  delete m_pstIO;
}

int CMM_IO_Info::fSetElapsedTime() {
  m_dElapsedTime = CSSUtil::fElapsedSince(&m_stOldIoTime);
  return 1;
}

CSSList* CMM_IO_Info::fMGetIoStat(double, int l_nFlag, int l_nQuorixRealMode) {
  fSetElapsedTime();
  m_nOldHint = 0;
  const int strType = g_nDiskStrType;
  const int limit = g_nDiskMaxGatherCnt;
  if (strType != 1 && l_nFlag == 0) {
    const ST_OS_VERSION& v = m_stOsVersion;
    if ((v.l_nMajorNum == 2 && (v.l_nMinorNum == 2 || v.l_nMinorNum == 4)) || fgOsVersionAtLeast(v, 2, 6)) {
      return fInventoryPass();
    }
  }
  if (m_stOsVersion.l_nMajorNum == 2 && m_stOsVersion.l_nMinorNum == 2) {
    return fRead22(strType, limit, l_nQuorixRealMode);
  }
  if (m_stOsVersion.l_nMajorNum == 2 && m_stOsVersion.l_nMinorNum == 4) {
    return fRead2426(DISK_LAYOUT_24, strType, limit, l_nQuorixRealMode);
  }
  if (fgOsVersionAtLeast(m_stOsVersion, 2, 6)) {
    return fRead2426(DISK_LAYOUT_26, strType, limit, l_nQuorixRealMode);
  }
  fLogError("no disk reader for kernel %d.%d", m_stOsVersion.l_nMajorNum, m_stOsVersion.l_nMinorNum);
  return nullptr;
}

CSSList* CMM_IO_Info::fInventoryPass() {
  m_nNDevINV = 0;
  m_pclINVList->fSlDeleteAll();
  fMGetDevNames(0);
  m_pstNextNodeINV = m_pclINVList->fSlGetHeadNode();
  return m_pclINVList;
}

ST_DISKIO_T* CMM_IO_Info::fMGetIoStatNext() {
  if (m_pstNextNode == nullptr) return nullptr;
  ST_DISKIO_T* rec = static_cast<ST_DISKIO_T*>(fgSsNodeData(m_pstNextNode));
  m_pstNextNode = m_pstNextNode->m_pstNext;
  return rec;
}

ST_DISKIO_T* CMM_IO_Info::fMGetIoStatNextINV() {
  if (m_pstNextNodeINV == nullptr) return nullptr;
  ST_DISKIO_T* rec = static_cast<ST_DISKIO_T*>(fgSsNodeData(m_pstNextNodeINV));
  m_pstNextNodeINV = m_pstNextNodeINV->m_pstNext;
  return rec;
}

int CMM_IO_Info::fFirstStringPass() {
  if (m_nTAVSkipChk != 0) return 0;
  m_nTAVSkipChk = 1;
  m_nDiskTAVCnt = 0;
  m_nDiskPushCnt = 0;
  return 1;
}

ST_DISK_OLD_LIST* CMM_IO_Info::fOldCounters(const char* name, size_t len, int* isNew) {
  *isNew = 0;
  size_t slot = m_nOldHint;
  // Disks come in the order of the last pass, so the slot after the last one found is tried
  // first; the name index finds the others.
  if (slot >= m_vDiskOld.size() || m_vDiskOld[slot].l_strName.size() != len ||
      std::memcmp(m_vDiskOld[slot].l_strName.data(), name, len) != 0) {
    m_strKey.assign(name, len);
    auto it = m_DiskMap.find(m_strKey);
    if (it != m_DiskMap.end()) {
      slot = it->second;
    } else {
      slot = m_vDiskOld.size();
      m_vDiskOld.push_back(ST_DISK_SLOT{m_strKey, ST_DISK_OLD_LIST{0, 0, 0, 0, 0}});
      m_DiskMap.emplace(m_strKey, slot);
      *isNew = 1;
    }
  }
  m_nOldHint = slot + 1;
  return &m_vDiskOld[slot].l_stOld;
}

void CMM_IO_Info::fAppendRow(std::string* out, int index, const char* prefix, const char* name, size_t len,
                             const double rates[DISK_RATES]) {
  // The row is put together on the stack and appended once.
  const size_t sep = sizeof(ORV_TAB_FIELD) - 1;
  const size_t prefixLen = std::strlen(prefix);
  if (prefixLen + len > kNameMax) len = kNameMax - prefixLen;
  char row[3 * sep + 24 + kNameMax + DISK_RATES * (ORV_FIXED2_MAX + sep)];
  char* p = row;
  std::memcpy(p, ORV_TAB_ROW, sep);
  p += sep;
  p += fgInt(p, index);
  std::memcpy(p, ORV_TAB_FIELD, sep);
  p += sep;
  std::memcpy(p, prefix, prefixLen);
  p += prefixLen;
  std::memcpy(p, name, len);
  p += len;
  std::memcpy(p, ORV_TAB_FIELD, sep);
  p += sep;
  for (int i = 0; i < DISK_RATES; ++i) {
    p += fgFixed2(p, rates[i]);
    std::memcpy(p, ORV_TAB_FIELD, sep);
    p += sep;
  }
  out->append(row, static_cast<size_t>(p - row));
}

CSSList* CMM_IO_Info::fRead2426(int layout, int strType, int limit, int realMode) {
  const char* source = layout == DISK_LAYOUT_24 ? "/proc/partitions" : "/proc/diskstats";
  if (strType != 1) {
    m_pclList->fSlDeleteAll();
    m_pstNextNode = nullptr;
  }
  g_stringPollDisk.clear();
  g_stringPushDisk.clear();
  m_nDiskTAVCnt = 0;
  m_nDiskPushCnt = 0;
  if (CSSUtil::fFile2Str(fHostPath(source).c_str(), &m_strBuf) < 1) {
    fLogError("%s open failed", source);
    return nullptr;
  }
  const bool push = strType == 1 && realMode > 0;
  const bool poll = strType == 1 && !push;
  if (poll) fStartPoll();
  double totals[DISK_RATES] = {0, 0, 0, 0, 0};
  if (push) m_stAllDiskList.clear();
  // An interval that is not above 0 (two passes within a microsecond, a clock set back) gives
  // no rates: the pass only lays down counters, as a first pass does.
  const bool layDown = !(m_dElapsedTime > 0.0);
  // On 2.6 a disk is reported in string mode only from its second pass on.
  const bool mapRule = strType == 1 && layout == DISK_LAYOUT_26;
  const int waitEvery = g_nDiskWaitFlag;
  m_nNDev = 0;
  const char* p = m_strBuf.data();
  const char* end = p + m_strBuf.size();
  int lineNo = 0;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = eol != nullptr ? eol : end;
    const char* line = p;
    p = eol != nullptr ? eol + 1 : end;
    ++lineNo;
    ST_DISK_LINE d;
    const int values = fgParseDiskLine(line, static_cast<size_t>(lineEnd - line), layout, &d);
    if (values == 0) continue;  // a blank line or a heading
    if (values < 3) {
      fLogError("%s line %d malformed", source, lineNo);
      continue;
    }
    if (!fgDiskLineTaken(d, values, layout)) continue;
    if (values < DISK_LINE_VALUES) {
      fLogError("%s line %d lacks counters (%d of %d values)", source, lineNo, values, DISK_LINE_VALUES);
      continue;
    }
    if (d.m_nNameLen > sizeof(m_pstIO->l_strDEVname) - 6) {
      fLogError("%s line %d: name too long", source, lineNo);
      continue;
    }
    const ST_DISK_COUNTERS now = {d.m_ulReadSectors, d.m_ulWriteSectors, d.m_ulReads, d.m_ulWrites, d.m_ulIoTicks};
    int isNew = 0;
    ST_DISK_OLD_LIST* old = fOldCounters(d.m_pName, d.m_nNameLen, &isNew);
    const ST_DISK_COUNTERS before = {old->l_ulRead_B, old->l_ulWrite_B, old->l_ulRead_N, old->l_ulWrite_N,
                                     old->l_lTick};
    *old = ST_DISK_OLD_LIST{now.l_ulRead_B, now.l_ulWrite_B, now.l_ulRead_N, now.l_ulWrite_N, now.l_lTick};
    if ((mapRule && (m_nInsertFirst == 0 || isNew)) || (strType == 1 && layDown)) continue;
    double rates[DISK_RATES] = {0, 0, 0, 0, 0};
    if (!isNew && !layDown) fgDiskRates(now, before, m_dElapsedTime, 0.5, 1, rates);
    if (layout == DISK_LAYOUT_26) {
      if (rates[DISK_READCNT] >= 1000000000.0) rates[DISK_READCNT] = -1;
      if (rates[DISK_WRITECNT] >= 1000000000.0) rates[DISK_WRITECNT] = -1;
    }
    if (strType != 1) {
      ST_DISKIO_T* r = m_pstIO;
      std::memset(r, 0, sizeof(*r));
      std::memcpy(r->l_strDEVname, "/dev/", 5);
      std::memcpy(r->l_strDEVname + 5, d.m_pName, d.m_nNameLen);
      r->l_dRead_N = rates[DISK_READCNT];
      r->l_dWrite_N = rates[DISK_WRITECNT];
      r->l_dRead_B = rates[DISK_READKB];
      r->l_dWrite_B = rates[DISK_WRITEKB];
      r->l_dBusy = rates[DISK_BUSY];
      if (m_pclList->fSlInsert(r, sizeof(*r), nullptr) == nullptr) {
        fLogError("result list insert failed");
        return nullptr;
      }
    } else if (poll) {
      // The pause comes after every full group of disks, never before the first.
      if (waitEvery >= 100 && m_nDiskTAVCnt > 0 && m_nDiskTAVCnt % waitEvery == 0) fgUSleep(500000);
      ++m_nDiskTAVCnt;
      fAppendRow(&g_stringPollDisk, m_nDiskTAVCnt, "/dev/", d.m_pName, d.m_nNameLen, rates);
    } else {
      ST_DISKALL_LIST e;
      e.l_pName = d.m_pName;
      e.l_nNameLen = d.m_nNameLen;
      for (int i = 0; i < DISK_RATES; ++i) {
        e.l_dRate[i] = rates[i];
        totals[i] += rates[i];
      }
      m_stAllDiskList.push_back(e);
    }
    ++m_nNDev;
    if (strType == 0 && limit >= 1 && m_nNDev > limit) break;
  }
  if (strType != 1) m_pstNextNode = m_pclList->fSlGetHeadNode();
  if (layout == DISK_LAYOUT_26 && strType == 1) m_nInsertFirst = 1;
  if (strType == 1 && (fFirstStringPass() || layDown)) {
    m_nDiskTAVCnt = 0;
    m_nDiskPushCnt = 0;
    m_pstrPollDiskInfo = g_stringPollDisk.c_str();
    return nullptr;
  }
  m_pstrPollDiskInfo = g_stringPollDisk.c_str();
  if (push) fBuildPush(totals);
  return m_pclList;
}

void CMM_IO_Info::fStartPoll() {
  g_stringPollDisk.clear();
  g_stringPollDisk.append(kPollHeader);
}

void CMM_IO_Info::fBuildPush(double totals[DISK_RATES]) {
  m_nDiskPushCnt = 0;
  g_stringPushDisk.append(g_ptrAgentKey != nullptr ? g_ptrAgentKey : "");
  g_stringPushDisk.append(ORV_PUSH_ITEM "4.5.11.0" ORV_PUSH_FIELD);
  g_stringPushDisk.append(kPollHeader);
  if (!m_stAllDiskList.empty()) {
    // The busiest first; equal figures keep the order of the counter file.
    const size_t kept = std::min(kPushKept, m_stAllDiskList.size());
    std::partial_sort(m_stAllDiskList.begin(), m_stAllDiskList.begin() + static_cast<long>(kept),
                      m_stAllDiskList.end(), [](const ST_DISKALL_LIST& a, const ST_DISKALL_LIST& b) {
                        if (a.l_dRate[DISK_BUSY] != b.l_dRate[DISK_BUSY]) {
                          return a.l_dRate[DISK_BUSY] > b.l_dRate[DISK_BUSY];
                        }
                        return a.l_pName < b.l_pName;
                      });
    fAppendRow(&g_stringPushDisk, ++m_nDiskPushCnt, "", "NULL", 4, totals);
    for (size_t i = 0; i < kept; ++i) {
      const ST_DISKALL_LIST& e = m_stAllDiskList[i];
      fAppendRow(&g_stringPushDisk, ++m_nDiskPushCnt, "/dev/", e.l_pName, e.l_nNameLen, e.l_dRate);
    }
  }
  m_pstrPushDiskInfo = g_stringPushDisk.c_str();
  m_stAllDiskList.clear();
}
