// The file-system labor's counting threads and their hand-over: the monitoring thread, the
// count request with its one-second wait, the string setting's gather thread and its copy,
// and the stop that never joins a thread inside a count (see CFileSystemWorker.h).
#include "labors/host/CFileSystemWorker.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "labors/host/CFileSystemLabor.h"
#include "labors/host/HostLaborLists.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"

#define FS_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(7), __VA_ARGS__)
#define FS_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(7), __VA_ARGS__)

namespace {

void fgPrint(const char* text) {
  if (g_nPrint == 1) std::fprintf(stderr, "%s", text);
}

}  // namespace

void fgFsWorkRecord(const ST_FS& row, FILLSYSTEM_INFO* out) {
  fgCopyField(out->l_strFSname, row.l_strFSname);
  fgCopyField(out->l_strDEVName, row.l_strDEVname);
  fgCopyField(out->l_strFSType, row.l_strFSType);
  out->l_uiFlsTotalSize = row.l_ulTotDskSize;
  out->l_uiFlsUse = row.l_ulUsdDskSize;
  out->l_uiFlsFree = row.l_ulFreDskSize;
  out->l_uiFlsUsedRate = static_cast<float>(row.l_dDskUsage);
  out->l_uiFlsAvail = row.l_ulAvaDskSize;
  out->l_uiIndTotalSize = row.l_ulTotIndSize;
  out->l_uiIndUse = row.l_ulUsdIndSize;
  out->l_uiIndFree = row.l_ulFreIndSize;
  out->l_uiIndUsedRate = static_cast<float>(row.l_dIndUsage);
  out->l_uiIndAvail = row.l_ulAvaIndSize;
}

void fgFsTakeRows(CMM_FS_Info* fs, std::vector<FILLSYSTEM_INFO>* out) {
  out->clear();
  while (out->size() < D_FS_MAX_RECORDS) {
    const ST_FS* row = fs->fMGetFileSysNext();
    if (row == nullptr) break;
    out->emplace_back();
    fgFsWorkRecord(*row, &out->back());
  }
}

void fgFileSystemMonitoringTh(std::shared_ptr<CFsWorkerState> state) {
  CFsWorkerState& st = *state;
  fgPrint("4.7 thread-->start\n");
  st.m_tFileSystemThRunTime = 0;
  st.m_tFileSystemExeTime = 0;
  std::vector<FILLSYSTEM_INFO> rows;
  rows.reserve(D_FS_MAX_RECORDS);
  std::unique_lock<std::mutex> hold(st.m_clLock);
  while (!st.m_bStop) {
    st.m_tFileSystemThRunTime = static_cast<long>(fgClockNow());
    if (st.m_nFileSystemExe == 1) {
      st.m_tFileSystemExeTime = static_cast<long>(fgClockNow());
      st.m_bInPass = true;
      hold.unlock();
      // A dead mount can hold the thread here for as long as it likes; the labor notices from
      // the heartbeat, which stands still meanwhile.
      fgPrint("4.7 thread-->fs gather start\n");
      CMM_FS_Info* fs = st.m_pclFs.get();
      const int count = fs->fMGetFileSys() != nullptr ? fs->fMGetNFileSys() : -1;
      fgFsTakeRows(fs, &rows);
      if (g_nPrint == 1) std::fprintf(stderr, "4.7 thread-->fs gather end(%d)\n", count);
      hold.lock();
      st.m_bInPass = false;
      if (st.m_bStop) break;
      st.m_vRows.swap(rows);
      ++st.m_nRowsSerial;
      st.m_nFsCount = count;
      st.m_nFileSystemExe = 0;
      st.m_tFileSystemThRunTime = static_cast<long>(fgClockNow());
      st.m_clDone.notify_all();
      continue;
    }
    // Idle until a count request or the stop (both notify under the lock). The heartbeat reads
    // 0 meanwhile: a thread that waits for work is not a thread held in a count.
    st.m_tFileSystemThRunTime = 0;
    st.m_clWake.wait(hold, [&st] { return st.m_bStop || st.m_nFileSystemExe == 1; });
  }
  st.m_nFileSystemThStatus = 0;
  fgPrint("4.7 thread-->end\n");
}

// ---- the labor's side ----

int CFileSystemLabor::fgFileSystemMonitoringThStart() {
  CFsWorkerState& st = *m_pstWorker;
  const int status = st.m_nFileSystemThStatus;
  FS_LOGN("thread start call(cur status:%d)", status);
  if (status != 0) return 1;
  if (m_clThread.joinable()) m_clThread.join();  // one that ended
  st.m_nFileSystemThStatus = 1;
  try {
    m_clThread = std::thread(fgFileSystemMonitoringTh, m_pstWorker);
  } catch (const std::system_error& e) {
    st.m_nFileSystemThStatus = 0;
    FS_LOGE("pthread_create failed.[%d]", e.code().value());
    return e.code().value() != 0 ? e.code().value() : -1;
  }
  return 0;
}

int CFileSystemLabor::fGetFSCnt() {
  CMM_FS_Info* fs = m_pstWorker->m_pclFs.get();
  return fs->fMGetFileSys() != nullptr ? fs->fMGetNFileSys() : -1;
}

int CFileSystemLabor::fRequestCount(const char* side, int* busy) {
  *busy = 0;
  if (m_nThRunMode == 0) {
    const int count = fGetFSCnt();
    fgFsTakeRows(m_pstWorker->m_pclFs.get(), &m_vCount);
    m_bNewCount = true;
    return count > 0 ? count : 0;
  }
  CFsWorkerState& st = *m_pstWorker;
  if (st.m_nFileSystemThStatus == 0) fgFileSystemMonitoringThStart();
  std::unique_lock<std::mutex> hold(st.m_clLock);
  if (st.m_nFileSystemExe == 0) {
    st.m_nFileSystemExe = 1;
    st.m_clWake.notify_all();
    FS_LOGN("%s Exe-Flag setting.", side);
  }
  // At most one second for the count: a hung mount costs the main thread no more.
  int steps = 0;
  while (st.m_nFileSystemExe == 1 && steps < 10) {
    st.m_clDone.wait_for(hold, std::chrono::milliseconds(100));
    ++steps;
  }
  const int exe = st.m_nFileSystemExe;
  const int last = st.m_nFsCount;
  const int count = last > 0 ? last : 0;
  if (st.m_nRowsSerial != m_nRowsSeen) {
    m_vCount.swap(st.m_vRows);
    m_nRowsSeen = st.m_nRowsSerial;
    m_bNewCount = true;
  }
  hold.unlock();
  *busy = exe;
  FS_LOGN("%s Exe-Flag(%d), ThWaitTryCnt(%d), FsCount(%d)", side, exe, steps, count);
  return count;
}

void CFileSystemLabor::fStopWorker() {
  if (!m_clThread.joinable()) return;
  bool inPass = false;
  {
    std::lock_guard<std::mutex> hold(m_pstWorker->m_clLock);
    m_pstWorker->m_bStop = true;
    inPass = m_pstWorker->m_bInPass;
  }
  m_pstWorker->m_clWake.notify_all();
  if (inPass) {
    FS_LOGE("file system thread left in its count");
    m_clThread.detach();
  } else {
    m_clThread.join();
  }
}

// ---- string setting ----

void CFileSystemLabor::fFilesystemGatherTh(CFileSystemLabor* self, std::shared_ptr<CFsWorkerState> state) {
  CFsWorkerState& st = *state;
  std::unique_lock<std::mutex> hold(st.m_clLock);
  while (!st.m_bStop) {
    st.m_clWake.wait_for(hold, std::chrono::milliseconds(500));
    if (st.m_bStop) break;
    // Outside a count the labor is alive: its end joins this thread then.
    hold.unlock();
    const bool go = self->fCheckTimeTAV() == 1 && self->m_clGather.fBeginCycle();
    hold.lock();
    if (!go) continue;
    if (st.m_bStop) break;
    st.m_bInPass = true;
    hold.unlock();
    const int rows = st.m_pclFs->fGetFileSystem();
    hold.lock();
    st.m_bInPass = false;
    if (st.m_bStop) break;  // the labor may be gone
    hold.unlock();
    self->fStamp();
    if (rows != -1) {
      self->m_clGather.fEndCycle();
      FS_LOGN("TAV Thread end [%d]", rows);
    } else {
      self->m_clGather.fCancelCycle();
      FS_LOGE("TAV GATHER Failed(fGetFileSystem is failed)");
    }
    hold.lock();
  }
}

int CFileSystemLabor::fWriteDue(int* counter) {
  ++*counter;
  if (*counter != 1 && *counter <= 11) return 0;
  *counter = 2;
  return 1;
}

int CFileSystemLabor::fStrTAVGather() {
  if (m_nThreadStart == 0) {
    fTavGtrInit();
    try {
      m_clThread = std::thread(fFilesystemGatherTh, this, m_pstWorker);
    } catch (const std::system_error& e) {
      FS_LOGE("pthread_create failed.[%d]", e.code().value());
      return 0;
    }
    m_nThreadStart = 1;
  }
  if (m_nRctHangInitFlag == 1) {
    const char* const oids[] = {"4.7.2.0"};
    fInitTavVBList(oids, 1);
    m_nRctHangInitFlag = -1;
  }
  if (!m_clGather.fBeginCopy()) return 0;
  fMarkStart();
  CMM_FS_Info* fs = m_pstWorker->m_pclFs.get();
  const char* text = fs->fGetFSInfo();
  if (text == nullptr || text[0] == '\0') {
    FS_LOGE("fGetFSInfo() is null. end");
    m_clGather.fEndCopy();
    fMarkEnd();
    return -1;
  }
  size_t bodyLen = 0;
  if (!fgTableBody(text, std::strlen(text), &bodyLen)) {
    FS_LOGE("fs_bad");
    m_clGather.fEndCopy();
    return -1;
  }
  m_pclVBList->fClearLinkedList();
  fAddTo(m_pclVBList, const_cast<char*>("4.7.2.0"), D_VB_OCTETSTRING, static_cast<int>(bodyLen),
         const_cast<char*>(text), 3);
  const unsigned long long sums[8] = {fs->m_uFSTotalSizeTotal, fs->m_uFSUseTotal,       fs->m_uFSFreeTotal,
                                      fs->m_uFSAvailTotal,     fs->m_uINTotalSizeTotal, fs->m_uINUseTotal,
                                      fs->m_uINFreeTotal,      fs->m_uINAvailTotal};
  char oid[32];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(oid, sizeof(oid), "4.7.3.%d.0", i + 1);
    fAddU64(oid, sums[i], 3);
  }
  unsigned int rows = static_cast<unsigned int>(fs->fMGetNFileSys());
  fAddTo(m_pclVBList, const_cast<char*>("4.7.3.9.0"), D_VB_UNSIGNED32, sizeof(rows), &rows, 3);
  m_pclVBList->fQSort();
  std::string body(text, bodyLen);
  m_clGather.fEndCopy();
  fMarkEnd();
  const long now = static_cast<long>(fgClockNow());
  const long stamp = m_lRctGtrTimeTav;
  if (stamp != 0 && now - stamp > g_nFileSystemBlockEventSendTime) {
    FS_LOGE("Gather failed.(blocked)[%ld/%ld/%d]", now, stamp, g_nFileSystemBlockEventSendTime);
  }
  if (fWriteDue(&m_nWriteCnt) == 1) fStrOidWrite("4.7", body.c_str());
  FS_LOGN("TAV end len[%d]", static_cast<int>(bodyLen));
  return 1;
}
