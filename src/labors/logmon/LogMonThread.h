// LogMonThread: the slot of one text-log monitor thread: its private rows, the handshake flags
// it shares with the labor's round, and the three-second rule between its passes.
#pragma once

#include <atomic>
#include <ctime>
#include <mutex>

#include "labors/logmon/CLogRULFileList.h"

// One thread slot, made by the labor when a row first needs the thread. The labor's main thread
// changes m_pclThRULList and the row copies only while holding m_clLock; the thread holds it for
// a whole pass. The handshake flags are atomics read and written by both; the other fields
// belong to the thread, except m_lThUpdateOldTime and m_nThSetSkipCnt (main thread only).
struct _ST_LOG_THREAD_INFO {
  CLogRULFileList* m_pclThRULList = nullptr;  // the thread's private rows, owned
  int m_nLogThID = 0;                         // the slot number, the thread's id in its log lines
  std::atomic<int> m_nMonCnt{0};              // rows the thread serves
  std::atomic<int> m_nGatherEnd{0};           // 1 from the end of a pass until the labor processed it
  std::atomic<int> m_nVBUpdateEnd{0};         // 0 while the labor publishes; a pass starts only at 1
  int m_nDataSendFlag = 0;                    // not used
  std::atomic<int> m_nSetDoneFlag{0};         // 1 the thread may start a pass; 0 its list is to change
  time_t m_lThRctGtrTimeTav = 0;              // start of the last pass
  int m_nThLogginCnt = 0;                     // pass counter, 1 to 100
  time_t m_lThUpdateOldTime = 0;              // last publication of the thread's status items
  int m_nThSetSkipCnt = 0;                    // list changes postponed in the current synchronisation
  void* vpLogLabor = nullptr;                 // the labor
  std::mutex m_clLock;                        // held for a pass and for a change of the list

  _ST_LOG_THREAD_INFO() = default;
  ~_ST_LOG_THREAD_INFO() { delete m_pclThRULList; }
  _ST_LOG_THREAD_INFO(const _ST_LOG_THREAD_INFO&) = delete;
  _ST_LOG_THREAD_INFO& operator=(const _ST_LOG_THREAD_INFO&) = delete;
};

// Seconds between the starts of two passes of a thread.
constexpr int D_LOG_TH_MIN_PASS_SEC = 3;

// 1 when the thread may start a pass: its last pass started D_LOG_TH_MIN_PASS_SEC seconds or
// more before the clock. 0 otherwise; when the clock is behind the last start (set back), the
// start takes the clock, so the wait begins anew. 0 for a null slot.
int fCheckThMinimumTime(_ST_LOG_THREAD_INFO* slot);

// LOG_TH_MAX_CNT as the labor uses it: at least 1, so that every row has a thread to go to.
int fLogThreadMaxCount();
