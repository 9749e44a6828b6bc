// The file-system labor's worker: the state its counting thread shares with it (the reader the
// thread counts with, the request and heartbeat of the monitoring thread, the rows a count
// hands over), the work record a row becomes, and the thread bodies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "metrics/CMM_FS_Info.h"

// One file system as the labor publishes it: texts cut to 128 characters.
typedef struct _FILLSYSTEM_INFO_ {
  char l_strFSname[129];   // mount point
  char l_strDEVName[129];  // device
  char l_strFSType[129];
  unsigned long long l_uiFlsTotalSize;
  unsigned long long l_uiFlsUse;
  unsigned long long l_uiFlsFree;
  float l_uiFlsUsedRate;  // percent
  unsigned long long l_uiFlsAvail;
  unsigned long long l_uiIndTotalSize;
  unsigned long long l_uiIndUse;
  unsigned long long l_uiIndFree;
  float l_uiIndUsedRate;  // percent
  unsigned long long l_uiIndAvail;
} FILLSYSTEM_INFO;

// The labor handles at most this many file systems; rows past it are left out.
constexpr size_t D_FS_MAX_RECORDS = 300;

// A reader row as a work record.
void fgFsWorkRecord(const ST_FS& row, FILLSYSTEM_INFO* out);
// The first D_FS_MAX_RECORDS rows of the reader's last record pass into *out (emptied first).
void fgFsTakeRows(CMM_FS_Info* fs, std::vector<FILLSYSTEM_INFO>* out);

// What a counting thread and its labor share. Both hold it, so a thread left blocked in a
// count when the labor goes keeps the state, and with it the reader, alive, and frees it when
// the count returns. Fields under m_clLock are marked; the atomics are read without it.
struct CFsWorkerState {
  CFsWorkerState() : m_pclFs(new CMM_FS_Info()) {}

  std::mutex m_clLock;
  std::condition_variable m_clWake;  // wakes the thread: a request or a stop
  std::condition_variable m_clDone;  // wakes the labor: a count ended
  bool m_bStop = false;              // m_clLock: the labor is going
  bool m_bInPass = false;            // m_clLock: the thread is inside a reader pass
  std::unique_ptr<CMM_FS_Info> m_pclFs;  // the counting reader; used by one thread at a time

  // The monitoring thread: 1 while it runs; 1 while a count is asked for and not yet done; the
  // last count; its heartbeat (the time of its last loop, 0 while it waits for a request) and
  // when its current count began.
  std::atomic<int> m_nFileSystemThStatus{0};
  std::atomic<int> m_nFileSystemExe{0};
  std::atomic<int> m_nFsCount{0};
  std::atomic<long> m_tFileSystemThRunTime{0};
  std::atomic<long> m_tFileSystemExeTime{0};
  std::vector<FILLSYSTEM_INFO> m_vRows;  // m_clLock: the rows of the last count that ended
  unsigned m_nRowsSerial = 0;            // m_clLock: counts the counts that ended
};

// The monitoring thread: sleeps until a count is asked for (or the stop), stamps its heartbeat,
// counts with the state's reader and hands the rows over. Touches nothing but the state.
void fgFileSystemMonitoringTh(std::shared_ptr<CFsWorkerState> state);
