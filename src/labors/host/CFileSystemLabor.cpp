// CFileSystemLabor: construction, slot dispatch, identifier check, the inventory gather and
// its table, and the performance gather with the block check, the table text and the sums
// (the counting threads are in CFileSystemWorker.cpp).
#include "labors/host/CFileSystemLabor.h"

#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "metrics/TableText.h"
#include "unit/UnitFlags.h"

#define FS_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(7), __VA_ARGS__)
#define FS_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(7), __VA_ARGS__)

const char* const CFileSystemLabor::kKnownOids[] = {
    "4.7.1.1",   "4.7.1.2",   "4.7.1.3",   "4.7.1.4",   "4.7.1.5",   "4.7.1.6",   "4.7.1.7",   "4.7.1.8",
    "4.7.1.9",   "4.7.1.10",  "4.7.1.11",  "4.7.1.12",  "4.7.1.13",  "4.7.2.0",   "4.7.3.1.0", "4.7.3.2.0",
    "4.7.3.3.0", "4.7.3.4.0", "4.7.3.5.0", "4.7.3.6.0", "4.7.3.7.0", "4.7.3.8.0", "4.7.3.9.0",
};
const size_t CFileSystemLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

// The performance columns of a row in slot order: the eight counts, then the two usages.
const int kColumns[10] = {4, 5, 6, 8, 9, 10, 11, 13, 7, 12};

const char kHeader[] =
    "INDEX" ORV_TAB_FIELD "FSNAME" ORV_TAB_FIELD "DISKNAME" ORV_TAB_FIELD "TOTSIZE" ORV_TAB_FIELD
    "USEDSIZE" ORV_TAB_FIELD "FREESIZE" ORV_TAB_FIELD "USAGE" ORV_TAB_FIELD "AVAILSIZE" ORV_TAB_FIELD "ITOTSIZE" ORV_TAB_FIELD
    "IUSEDSIZE" ORV_TAB_FIELD "IFREESIZE" ORV_TAB_FIELD "IUSAGE" ORV_TAB_FIELD "IAVAILSIZE" ORV_TAB_FIELD
    "FSTYPE" ORV_TAB_FIELD;
const char kField[] = ORV_TAB_FIELD;
const char kRow[] = ORV_TAB_ROW;

bool fgUnknown(const char* text) { return std::strcmp(text, "UNKNOWN") == 0; }
bool fgNoRow(const char* device) { return std::strcmp(device, "none") == 0 || std::strcmp(device, "usbfs") == 0; }
bool fgLeftOutNfs(const char* type) { return g_nNFS_GatherFlag != 1 && std::strstr(type, "nfs") != nullptr; }

// "4.7.1.<column>.<n>" into out (32 bytes).
void fgRowOid(char* out, int column, int n) {
  std::memcpy(out, "4.7.1.", 6);
  size_t len = 6 + fgInt(out + 6, column);
  out[len++] = '.';
  len += fgInt(out + len, n);
  out[len] = '\0';
}

}  // namespace

CFileSystemLabor::CFileSystemLabor()
    : CHostLabor("4.7", LOG_ITEM_LAB(7)),
      m_nIsLnkList(0),
      m_nInvCallTAVGatherFlag(0),
      m_nNFSBlockCnt(0),
      m_pclFileSystemList(new CFileSystemList()),
      m_nFsCount(0),
      m_nWriteCnt(0),
      m_nStrSetting(g_nFilesystemStrType != 0 ? 1 : 0),
      m_nThRunMode(g_nFileSystemThRunMode == 0 ? 0 : 1),
      m_pstWorker(std::make_shared<CFsWorkerState>()),
      m_nRowsSeen(0) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
  m_pstWorker->m_pclFs->fSetNFSFlag(g_nNFS_GatherFlag == 1 ? 1 : 0);
  m_vpstFs.reserve(D_FS_MAX_RECORDS);
}

CFileSystemLabor::~CFileSystemLabor() {
  fStopWorker();
  delete m_pclFileSystemList;
}

void CFileSystemLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  m_pstWorker->m_pclFs->fSetHostRoot(root);
}

void CFileSystemLabor::fSetStatfs(CMM_FS_Info::FSTATFS fn) { m_pstWorker->m_pclFs->fSetStatfs(std::move(fn)); }

int CFileSystemLabor::fTAVGatherStart(CQapData* msg) {
  return m_nStrSetting != 0 ? fStrTAVGather() : fOldTAVGather(msg);
}

int CFileSystemLabor::fINVGatherStart(CQapData* msg) { return m_nStrSetting != 0 ? 1 : fOldINVGather(msg); }

int CFileSystemLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CFileSystemLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

void CFileSystemLabor::fFillRecords() {
  // The records change only when a count has ended since they were last filled.
  if (m_bNewCount) {
    m_vpstFs.swap(m_vCount);
    m_bNewCount = false;
  }
  m_nFsCount = static_cast<int>(m_vpstFs.size());
}

// ---- inventory ----

int CFileSystemLabor::fOldINVGather(CQapData*) {
  const long now = static_cast<long>(fgClockNow());
  const long beat = m_pstWorker->m_tFileSystemThRunTime;
  FS_LOGN("INV start(ThRunMode:%d, ThStatus:%d, ExeTime:%ld)", m_nThRunMode,
          m_pstWorker->m_nFileSystemThStatus.load(), beat != 0 ? now - beat : 0L);
  m_lRctGtrTimeTav = 0;
  int busy = 0;
  const int count = fRequestCount("INV", &busy);
  int result = 1;
  bool relist = true;
  if (count >= 1 && busy == 0) {
    fFillRecords();
    if (m_vpstFs.empty()) {
      result = 0;
      relist = false;
    }
  } else {
    fStamp();
    FS_LOGE("INV end-Gather failed(thread status:%d, blocking...)", m_pstWorker->m_nFileSystemThStatus.load());
  }
  if (relist) {
    m_pclFileSystemList->fClearLinkedList();
    for (const FILLSYSTEM_INFO& r : m_vpstFs) {
      if (fgLeftOutNfs(r.l_strFSType)) continue;
      m_pclFileSystemList->fAddLinkedList(r.l_strFSname, r.l_strDEVName, r.l_strFSType, r.l_uiFlsTotalSize,
                                          r.l_uiIndTotalSize);
    }
  }
  fBuildTable();
  FS_LOGN("INV end");
  return result;
}

void CFileSystemLabor::fBuildTable() {
  m_pclVBList->fClearLinkedList();
  m_mRowIndex.clear();
  m_vRows.clear();
  char oid[32];
  int n = 1;
  for (const ST_FILESYSTEM_INFO* p = m_pclFileSystemList->fGetHeadNode(); p != nullptr; p = p->m_pstNext) {
    if (fgNoRow(p->m_strDEVName)) continue;
    fgRowOid(oid, 1, n);
    fAddU32(oid, static_cast<unsigned int>(n), 1);
    const struct {
      int column;
      const char* text;
    } texts[3] = {{2, p->m_strFSname}, {3, p->m_strDEVName}, {14, p->m_strFSType}};
    for (const auto& t : texts) {
      fgRowOid(oid, t.column, n);
      fgUnknown(t.text) ? fAddEmpty(oid, 0) : fAddText(oid, t.text, 1);
    }
    fgRowOid(oid, 4, n);
    fAddU64(oid, p->m_nFSTotalSize, 1);
    fgRowOid(oid, 9, n);
    fAddU64(oid, p->m_nINTotalSize, 1);
    for (int column : {5, 6, 7, 8, 10, 11, 12, 13}) {
      fgRowOid(oid, column, n);
      fAddEmpty(oid, 2);
    }
    m_mRowIndex.emplace(p->m_strFSname, n);
    ++n;
  }
  fAddEmpty("4.7.2.0", 2);
  for (int i = 1; i <= 9; ++i) {
    std::snprintf(oid, sizeof(oid), "4.7.3.%d.0", i);
    fAddEmpty(oid, 2);
  }
  m_pclVBList->fQSort();
  m_vRows.resize(static_cast<size_t>(n - 1));
  for (size_t k = 0; k < m_vRows.size(); ++k) {
    for (int c = 0; c < 10; ++c) {
      fgRowOid(oid, kColumns[c], static_cast<int>(k + 1));
      fSlotOf(oid, &m_vRows[k].m_stSlot[c]);
    }
  }
  m_nIsLnkList = 1;
}

// ---- performance gather ----

int CFileSystemLabor::fOldTAVGather(CQapData* msg) {
  if (m_nIsLnkList != 1) return 0;
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  fTavGtrInit();
  CFsWorkerState& st = *m_pstWorker;
  const long now = static_cast<long>(fgClockNow());
  const long beat = st.m_tFileSystemThRunTime;
  const int timeout = g_nFileSystemBlockEventSendTime;
  FS_LOGN("TAV start(ThRunMode:%d, ThStatus:%d, ExeTime:%ld, block:%d, IntervalTime:%d)", m_nThRunMode,
          st.m_nFileSystemThStatus.load(), beat != 0 ? now - beat : 0L, m_nInvCallTAVGatherFlag, timeout);
  fMarkStart();
  // Blocked: a count has been running with the heartbeat standing for longer than the time-out.
  const bool blocked = m_nThRunMode == 1 && st.m_nFileSystemExe == 1 && beat != 0 && now - beat > timeout;
  if (blocked) {
    if (m_nInvCallTAVGatherFlag == 0) {
      if (msg != nullptr) {
        msg->set_vb("4.27.1.0", D_VB_OCTETSTRING, "TAV-FS");
        msg->set_vb("4.27.2.0", D_VB_UNSIGNED32, "1");
        msg->set_vb("4.27.3.0", D_VB_OCTETSTRING, "[INFO] FileSystem Monitoring failed.(NFS blocked)");
      }
      FS_LOGE("[INFO] FileSystem Monitoring failed.(NFS blocked)[%ld/%ld/%d]", now, beat, timeout);
      m_nInvCallTAVGatherFlag = 1;
    }
  } else {
    if (m_nInvCallTAVGatherFlag == 1) {
      FS_LOGE("[INFO] FileSystem NFS block release");
      fINVGatherStart(msg);
    }
    m_nInvCallTAVGatherFlag = 0;
  }
  int busy = 0;
  const int count = fRequestCount("TAV", &busy);
  if (m_nInvCallTAVGatherFlag == 1 && (count < 1 || busy == 1)) {
    // A known block: the last values stay and are published again.
    ++m_nNFSBlockCnt;
    fStamp();
    FS_LOGE("TAV end-Gather failed(thread status:%d, blocking(%d)...)", st.m_nFileSystemThStatus.load(),
            m_nNFSBlockCnt);
  } else {
    m_nNFSBlockCnt = 0;
    fFillRecords();
  }
  if (m_vpstFs.empty()) {
    FS_LOGE("TAV get filesystem info failed");
  } else {
    const int rows = fPublishRecords();
    FS_LOGN("TAV update vblist success(%d)", rows);
    fMarkEnd();
  }
  fStamp();
  FS_LOGN("TAV end");
  return 1;
}

void CFileSystemLabor::fAppendRow(int line, const FILLSYSTEM_INFO& r) {
  std::string& t = m_strFSList;
  t += kRow;
  fgAppendInt(&t, line);
  for (const char* text : {r.l_strFSname, r.l_strDEVName}) {
    t += kField;
    t += text;
  }
  const unsigned long long head[3] = {r.l_uiFlsTotalSize, r.l_uiFlsUse, r.l_uiFlsFree};
  for (unsigned long long v : head) {
    t += kField;
    fgAppendInt(&t, static_cast<long long>(v));
  }
  t += kField;
  fgAppendFixed2(&t, static_cast<double>(r.l_uiFlsUsedRate));
  const unsigned long long mid[4] = {r.l_uiFlsAvail, r.l_uiIndTotalSize, r.l_uiIndUse, r.l_uiIndFree};
  for (unsigned long long v : mid) {
    t += kField;
    fgAppendInt(&t, static_cast<long long>(v));
  }
  t += kField;
  fgAppendFixed2(&t, static_cast<double>(r.l_uiIndUsedRate));
  t += kField;
  fgAppendInt(&t, static_cast<long long>(r.l_uiIndAvail));
  t += kField;
  t += r.l_strFSType;
  t += kField;
}

int CFileSystemLabor::fPublishRecords() {
  m_strFSList.assign(kHeader);
  unsigned long long sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int line = 0;
  char oid[32];
  CVBList::Guard hold(*m_pclVBList);
  for (const FILLSYSTEM_INFO& r : m_vpstFs) {
    if (fgNoRow(r.l_strDEVName) || fgLeftOutNfs(r.l_strFSType)) continue;
    auto row = m_mRowIndex.find(r.l_strFSname);
    if (row == m_mRowIndex.end()) continue;
    ST_ITEM_SLOT* slot = m_vRows[static_cast<size_t>(row->second - 1)].m_stSlot;
    const unsigned long long sizes[8] = {r.l_uiFlsTotalSize, r.l_uiFlsUse,      r.l_uiFlsFree, r.l_uiFlsAvail,
                                         r.l_uiIndTotalSize, r.l_uiIndUse,      r.l_uiIndFree, r.l_uiIndAvail};
    for (int i = 0; i < 8; ++i) {
      fPutSlot(hold, &slot[i], D_VB_NLONG64, sizeof(sizes[i]), &sizes[i], 3);
      sums[i] += sizes[i];
    }
    const float usages[2] = {r.l_uiFlsUsedRate, r.l_uiIndUsedRate};
    for (int i = 0; i < 2; ++i) {
      if (usages[i] < 0.0f) {
        fPutSlot(hold, &slot[8 + i], D_VB_OCTETSTRING, 0, nullptr, 2);
      } else {
        fPutSlot(hold, &slot[8 + i], D_VB_REAL, sizeof(usages[i]), &usages[i], 3);
      }
    }
    fAppendRow(++line, r);
  }
  fPutText("4.7.2.0", m_strFSList.data(), m_strFSList.size(), 3);
  for (int i = 0; i < 8; ++i) {
    std::snprintf(oid, sizeof(oid), "4.7.3.%d.0", i + 1);
    fPutU64(oid, sums[i], 3);
  }
  fPutU32("4.7.3.9.0", static_cast<unsigned int>(line), 3);
  return line;
}
