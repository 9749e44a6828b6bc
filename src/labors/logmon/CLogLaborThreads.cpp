// CLogLabor: the monitor threads: making them, handing rows to them, processing their ended
// passes, and each thread's pass loop.
#include <chrono>
#include <cstring>
#include <system_error>

#include "common/Clock.h"
#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonPass.h"
#include "labors/logmon/LogMonSettings.h"

namespace {

// Rows one check removes from a thread's list at most; more wait for the next round.
constexpr int kMaxRemovals = 20;
// Seconds between two publications of a thread's status items.
constexpr time_t kPublishSec = 59;
constexpr long kSecondUs = 1000000;
constexpr long kHalfSecondUs = 500000;

}  // namespace

_ST_LOG_THREAD_INFO* CLogLabor::fGetThreadSlot(int n) {
  return n >= 0 && n < static_cast<int>(m_vThSlots.size()) ? m_vThSlots[static_cast<size_t>(n)].get() : nullptr;
}

int CLogLabor::fCopyRowTo(int slot, const _ST_LOGFILE_RUL_INFO& row) {
  CLogRULFileList* list = m_vThSlots[static_cast<size_t>(slot)]->m_pclThRULList;
  const int added = list->fAddLogFile(row.m_nIndx, row.m_strLogFile, row.m_chCreateType, row.m_nLogType,
                                      row.m_nRequestID, row.m_strManagerKey, row.m_strEncodeType,
                                      row.m_nPatternEncodeFlag, row.m_nPatternEncodeType, row.m_nUpperLowerCase,
                                      row.m_nSetInvAddFlag);
  if (added != 1) return added;
  if (row.m_pstrOriLogPattern != nullptr && row.m_pstrOriLogPattern[0] != '\0') {
    list->fAddLogPattern(row.m_nIndx, row.m_pstrOriLogPattern);
  }
  m_vThRows[static_cast<size_t>(slot)][row.m_nIndx] = row.m_strLogFile;
  return 1;
}

int CLogLabor::fMultiThreadCreate(_ST_LOGFILE_RUL_INFO* row) {
  if (row == nullptr) return -1;
  const size_t max = static_cast<size_t>(fLogThreadMaxCount());
  if (m_vThSlots.size() < max) {
    m_vThSlots.resize(max);
    m_vThreads.resize(max);
    m_vThRows.resize(max);
  }
  size_t n = 0;
  while (n < m_vThSlots.size() && m_vThSlots[n] != nullptr) ++n;
  if (n == m_vThSlots.size()) return -1;
  const int slotNo = static_cast<int>(n);
  LOGMON_LOGN("log create new thread[%d][%s]", slotNo, row->m_strLogFile);
  std::unique_ptr<_ST_LOG_THREAD_INFO> slot(new _ST_LOG_THREAD_INFO());
  slot->m_pclThRULList = new CLogRULFileList();
  LOGMON_LOGN("log create new thread[%d] - step2", slotNo);
  slot->m_nLogThID = slotNo;
  slot->vpLogLabor = this;
  LOGMON_LOGN("log create new thread[%d] - step3", slotNo);
  m_vThSlots[n] = std::move(slot);
  _ST_LOG_THREAD_INFO* made = m_vThSlots[n].get();
  LOGMON_LOGN("log create new thread[%d] - step4", slotNo);
  fCopyRowTo(slotNo, *row);
  LOGMON_LOGN("log create new thread[%d] - step5", slotNo);
  made->m_nMonCnt.store(1);
  made->m_nVBUpdateEnd.store(1);
  made->m_nSetDoneFlag.store(1);
  made->m_nGatherEnd.store(0);
  made->m_lThRctGtrTimeTav = 0;
  made->m_nThLogginCnt = 0;
  made->m_nThSetSkipCnt = 0;
  made->m_lThUpdateOldTime = fgClockNow();
  LOGMON_LOGN("log create new thread[%d] - step6 -setend", slotNo);
  LOGMON_LOGN("log create new thread[%d] - step7_th", slotNo);
  const char* mode = g_nLogMonitorGatherMode == 1 ? "vgSpeedLogMonitorTh" : "vgLogMonitorTh";
  try {
    m_vThreads[n] = std::thread(&CLogLabor::fMonitorThread, this, made);
  } catch (const std::system_error& e) {
    // The slot stays empty and the row unhanded: a later round tries again.
    LOGMON_LOGE("%s Thread Creation1 Failed[%d]", mode, e.code().value());
    m_vThSlots[n].reset();
    m_vThRows[n].clear();
    return -1;
  }
  LOGMON_LOGN("%s Thread Creation1 success", mode);
  row->m_nUpdateFlag = 1;
  ++m_nThreadCnt;
  return 1;
}

bool CLogLabor::fTakeSlot(_ST_LOG_THREAD_INFO* slot, bool postpone) {
  if (!postpone) {
    slot->m_clLock.lock();
    return true;
  }
  // Inside a pass: the thread is told to wait before its next one, and the change waits.
  if (slot->m_nGatherEnd.load() != 1 && slot->m_nSetDoneFlag.load() == 1) {
    slot->m_nSetDoneFlag.store(0);
    return false;
  }
  if (!slot->m_clLock.try_lock()) {
    slot->m_nSetDoneFlag.store(0);
    return false;
  }
  return true;
}

// 1 handed, 0 postponed, 2 a thread was made (or failed to be): the hand-over ends.
int CLogLabor::fHandRow(_ST_LOGFILE_RUL_INFO* row, bool postpone) {
  const int index = row->m_nIndx;
  for (size_t n = 0; n < m_vThSlots.size(); ++n) {
    _ST_LOG_THREAD_INFO* slot = m_vThSlots[n].get();
    if (slot == nullptr || m_vThRows[n].count(index) == 0) continue;
    LOGMON_LOGN("log update th_index[%d], id=%d", index, slot->m_nLogThID);
    if (!fTakeSlot(slot, postpone)) {
      row->m_nThIndex = static_cast<int>(n);
      ++slot->m_nThSetSkipCnt;
      LOGMON_LOGN("log update th_index[%d],id=%d later", index, slot->m_nLogThID);
      return 0;
    }
    slot->m_pclThRULList->fDelLogFile(index);
    fCopyRowTo(static_cast<int>(n), *row);
    slot->m_clLock.unlock();
    row->m_nUpdateFlag = 1;
    LOGMON_LOGN("log update th_index[%d], id=%d, success", index, slot->m_nLogThID);
    return 1;
  }
  for (size_t n = 0; n < m_vThSlots.size(); ++n) {
    _ST_LOG_THREAD_INFO* slot = m_vThSlots[n].get();
    if (slot == nullptr) continue;
    bool same = false;
    for (const auto& served : m_vThRows[n]) same = same || served.second == row->m_strLogFile;
    if (!same) continue;
    LOGMON_LOGN("log same file name [%d]", index);
    if (!fTakeSlot(slot, postpone)) {
      row->m_nThIndex = static_cast<int>(n);
      ++slot->m_nThSetSkipCnt;
      LOGMON_LOGN("log update index[%d] later", index);
      return 0;
    }
    fCopyRowTo(static_cast<int>(n), *row);
    slot->m_nMonCnt.fetch_add(1);
    slot->m_clLock.unlock();
    row->m_nUpdateFlag = 1;
    return 1;
  }
  LOGMON_LOGN("DoneFlag=%d,NameFound=%d,threadcnt curr=%d", 0, 0, m_nThreadCnt);
  if (m_nThreadCnt < fLogThreadMaxCount()) {
    fMultiThreadCreate(row);
    return 2;
  }
  size_t low = m_vThSlots.size();
  for (size_t n = 0; n < m_vThSlots.size(); ++n) {
    if (m_vThSlots[n] == nullptr) continue;
    if (low == m_vThSlots.size() || m_vThSlots[n]->m_nMonCnt.load() < m_vThSlots[low]->m_nMonCnt.load()) low = n;
  }
  if (low == m_vThSlots.size()) return 2;
  _ST_LOG_THREAD_INFO* slot = m_vThSlots[low].get();
  LOGMON_LOGN("LowMonCnt=%d, LowThreadIdx=%d", slot->m_nMonCnt.load(), static_cast<int>(low));
  LOGMON_LOGN("add log to th_thread %d, id=%d", static_cast<int>(low), index);
  if (!fTakeSlot(slot, postpone)) {
    row->m_nThIndex = static_cast<int>(low);
    ++slot->m_nThSetSkipCnt;
    LOGMON_LOGN("log update th_index[%d] id=%d later", index, slot->m_nLogThID);
    return 0;
  }
  fCopyRowTo(static_cast<int>(low), *row);
  slot->m_nMonCnt.fetch_add(1);
  slot->m_clLock.unlock();
  row->m_nUpdateFlag = 1;
  LOGMON_LOGN("add log to th_thread %d,id=%d success[%s]", static_cast<int>(low), index, row->m_strLogFile);
  return 1;
}

int CLogLabor::fFirstMainToThreadList() {
  int handed = 0;
  for (_ST_LOGFILE_RUL_INFO* row = m_pclLogRULFileList->fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
    fHandRow(row, false);
    if (row->m_nUpdateFlag == 1) ++handed;
  }
  return handed;
}

int CLogLabor::fMainToThreadList() {
  for (auto& slot : m_vThSlots) {
    if (slot != nullptr) slot->m_nThSetSkipCnt = 0;
  }
  int seen = 0;
  for (_ST_LOGFILE_RUL_INFO* row = m_pclLogRULFileList->fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
    if (row->m_nUpdateFlag != 0) continue;
    seen = 1;
    if (fHandRow(row, true) == 2) break;
  }
  for (auto& slot : m_vThSlots) {
    if (slot != nullptr && slot->m_nThSetSkipCnt == 0) slot->m_nSetDoneFlag.store(1);
  }
  return seen;
}

int CLogLabor::fThreadGatherDoneCheck() {
  int removed = 0;
  for (size_t n = 0; n < m_vThSlots.size(); ++n) {
    _ST_LOG_THREAD_INFO* slot = m_vThSlots[n].get();
    if (slot == nullptr || slot->m_nGatherEnd.load() != 1) continue;
    slot->m_nVBUpdateEnd.store(0);
    if (!slot->m_clLock.try_lock()) {
      // A new pass began meanwhile: its end is processed at a later round.
      slot->m_nVBUpdateEnd.store(1);
      continue;
    }
    const time_t now = fgClockNow();
    const bool publish = now - slot->m_lThUpdateOldTime > kPublishSec;
    if (publish) slot->m_lThUpdateOldTime = now;
    int gone[kMaxRemovals];
    int goneCnt = 0;
    for (_ST_LOGFILE_RUL_INFO* row = slot->m_pclThRULList->fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
      if (m_pclLogRULFileList->fGetNode(row->m_nIndx) == nullptr) {
        if (goneCnt < kMaxRemovals) gone[goneCnt++] = row->m_nIndx;
        continue;
      }
      if (!publish) continue;
      LOGMON_LOGN("filetav timeidx=%d, %f %f,line %d %.2f %s,%d", row->m_nIndx,
                  static_cast<double>(row->m_fThMaxGatherTime), static_cast<double>(row->m_fThAvgGatherTime),
                  row->m_nThMaxReadCnt, static_cast<double>(row->m_fThAvgReadCnt), row->m_strLogingFile,
                  row->m_nExistFlag);
      if (row->m_nExistFlag == -1) {
        fUpdateLogVB(row->m_nIndx, nullptr, 0, 0, 0, "", -1, -1, -1, -1);
      } else {
        fUpdateLogVB(row->m_nIndx, row->m_strLogingFile, 1, row->m_lLastGatherTime, row->m_lOffSet, "",
                     row->m_fThMaxGatherTime, row->m_fThAvgGatherTime, row->m_nThMaxReadCnt, row->m_fThAvgReadCnt);
      }
    }
    for (int i = 0; i < goneCnt; ++i) {
      LOGMON_LOGN("DEL work[%d]", gone[i]);
      slot->m_pclThRULList->fDelLogFile(gone[i]);
      m_vThRows[n].erase(gone[i]);
      slot->m_nMonCnt.fetch_sub(1);
      m_clOffsetHold.fForget(gone[i]);
      if (g_nLogMonitorRestartEventSaveFlag == 1) fDelSaveFileIdx(gone[i]);
      ++removed;
    }
    slot->m_clLock.unlock();
    slot->m_nVBUpdateEnd.store(1);
    slot->m_nGatherEnd.store(0);
  }
  return removed;
}

bool CLogLabor::fThreadNap(long us) {
  std::unique_lock<std::mutex> lock(m_mtxStop);
  m_cvStop.wait_for(lock, std::chrono::microseconds(us), [this] { return m_bStop; });
  return !m_bStop;
}

void CLogLabor::fMonitorThread(_ST_LOG_THREAD_INFO* slot) {
  LogMonPassOptions options;
  options.m_bBlockMode = g_nLogMonitorGatherMode == 1;
  options.m_nLowerMax = static_cast<size_t>(m_nOutbufSize > 0 ? m_nOutbufSize : 0);
  options.m_nSyslogNoPath = m_nSyslogNoPath;
  options.m_nThreadId = slot->m_nLogThID;
  const char* mode = options.m_bBlockMode ? "Thread_" : "Thread";
  CLogMonPass pass(&m_clOffsetHold, &m_clFilter, this, m_strTempDir);
  pass.fSetBackPressure(&m_clEventSend, [this](long us) { return fThreadNap(us); });
  const int id = slot->m_nLogThID;
  LOGMON_LOGN("%s begin START %d", mode, id);
  for (;;) {
    while (fCheckThMinimumTime(slot) != 1) {
      if (!fThreadNap(kHalfSecondUs)) return;
    }
    while (m_nAllThWaitInv.load() == 1) {
      LOGMON_LOGN("Thread Module GATHER id=%d First Inv WAIT", id);
      if (!fThreadNap(kSecondUs)) return;
    }
    if (!fThreadNap(kHalfSecondUs)) return;
    while (slot->m_nSetDoneFlag.load() == 0) {
      LOGMON_LOGN("Thread Module GATHER id=%d SET-WAIT", id);
      if (!fThreadNap(kSecondUs)) return;
    }
    if (slot->m_nVBUpdateEnd.load() == 0) continue;
    int queued = 0;
    long lines = 0;
    {
      std::lock_guard<std::mutex> lock(slot->m_clLock);
      slot->m_nGatherEnd.store(0);
      if (g_nFilteringFlag == 1) m_clFilter.fDelFilterDue(fgClockNow(), &m_nFilterTime);
      LOGMON_LOGN("%s Module GATHER id=%d START", mode, id);
      slot->m_lThRctGtrTimeTav = fgClockNow();
      slot->m_nThLogginCnt = slot->m_nThLogginCnt >= 100 ? 1 : slot->m_nThLogginCnt + 1;
      lines = pass.fPass(slot->m_pclThRULList, options, slot->m_nThLogginCnt, &queued);
    }
    if (queued > 0) {
      slot->m_nGatherEnd.store(1);
      while (g_nSendWaitFlag.load() == 1) {
        LOGMON_LOGN("Thread Module GATHER id=%d WAIT", id);
        if (!fThreadNap(kHalfSecondUs)) return;
      }
    }
    slot->m_nGatherEnd.store(1);
    LOGMON_LOGN("%s Module GATHER id=%d END(read count = %ld)", mode, id, lines);
  }
}
