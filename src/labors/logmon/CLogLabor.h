// CLogLabor: the text-log monitor labor, code "4.16": the monitor rows managers SET, their item
// table 4.16.1.1.n to 4.16.1.20.n, and the state files that bring rows back after a restart.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "labors/logmon/CLogRULFileList.h"
#include "labors/logmon/CSelfFilterList.h"
#include "labors/logmon/LogEventSend.h"
#include "labors/logmon/LogMonThread.h"
#include "labors/logmon/LogOffsetHold.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

// Owns the main row list, the event mover, the holds on the rows' saved offsets, the
// repeated-line filter and the monitor threads with their slots. Every operation runs on the
// agent's main thread. The monitor threads read m_nAllThWaitInv and m_nApReadyFlag (atomics),
// share the offset holds and the filter (each with its own lock, m_nFilterTime under the
// filter's), and touch their own slot only (see _ST_LOG_THREAD_INFO); the destructor stops and
// joins them.
class CLogLabor : public CLaborAbstract, public CLaborTcpLink, public CLaborPropLink {
 public:
  // Code "4.16", gather type 1, always-gather on, an empty main list, construction time now;
  // the date strings of dated log names written.
  CLogLabor();
  ~CLogLabor() override;

  // Performance round. With LOGTHREAD other than 1 only the gather time is kept: 1 when the
  // minimum time passed (the time then takes the clock), else 0. With LOGTHREAD 1: the holds of
  // the previous round's events and the save-file lines it sent are released (its message is
  // out); 1 at once without rows and threads; then events go into msg (one queue, or one save
  // file in the first two rounds after the first SET and while save files hold unsent lines)
  // or, with the save flag 1 before the first SET, into the save files. 0 when the minimum time
  // has not passed; else new and changed rows go to threads, ended passes are processed, the
  // date strings are renewed, unconfirmed restored rows removed once (save flag 1) and the
  // result is 1.
  int fTAVGatherStart(CQapData* msg) override;
  // First call: the agent's character set from the locale, the block-mode buffer size, then
  // the rows restored from their state files and handed to threads (save flag 1) or the "*.out"
  // files of the temporary folder removed. Later calls do nothing. 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the item's record; 0 for a known item without value or a leading part of one;
  // -1 otherwise (a row item of a row that does not exist included).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // SET of one row (add, update, delete) or of a pattern check, from position pos on. 1 done,
  // 0 refused (the reason logged at error level), -1 for a RESPONSE or a missing argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Status items of row index from a monitor thread's pass summary. file null: the file is
  // missing (4.16.1.6 empty, 4.16.1.14 0) and the result is 0; else the items take the values
  // (times in seconds, published in microseconds) and the result is 1.
  int fUpdateLogVB(int index, const char* file, char exists, long lastReadTime, unsigned long long offset,
                   const char* text, float maxPass, float avgPass, int maxLines, float avgLines);
  // Writes the state file of a row whole (temporary file, then rename, mode 0600). 1, or -1
  // when it cannot be written (logged).
  int fWriteLogInvInfo(const _ST_LOGFILE_RUL_INFO* row);
  // Restores the rows of every "logmon_inv*" state file of the temporary folder; returns how
  // many rows came back.
  int fReadLogInvInfo();
  // Removes the state file and the saved offset file of row index. 1.
  int fDelSaveFileIdx(int index);
  // Once, at the first performance round at least LOGMONITOR_DEL_LIMITTIME seconds after
  // construction and only with the save flag 1: removes the rows restored from state files that
  // no SET confirmed and that were added at least that limit less 20 seconds ago. Returns how
  // many rows it removed (0 when it did not run).
  int fCheckSetReceive_Del();

  // Makes a monitor thread in the first empty slot for row, with a copy of it. 1 made; -1 when
  // no slot is empty or the thread does not start (logged): the slot then stays empty and the
  // row unhanded, for a later round to try again.
  int fMultiThreadCreate(_ST_LOGFILE_RUL_INFO* row);
  // Hands every row of the main list to a thread, nothing postponed (first inventory round,
  // after the restore). Returns the rows handed.
  int fFirstMainToThreadList();
  // Hands new and changed rows (not yet handed) to threads: to the thread that serves the
  // index (its copy replaced), else one that reads the same file, else a new thread while
  // fewer than LOG_TH_MAX_CNT exist, else the thread with the fewest rows. A change to a thread
  // inside a pass is postponed (the thread waits before its next pass); making a thread ends the
  // round's hand-over. 1 when a row was seen, else 0.
  int fMainToThreadList();
  // Processes the ended passes: each such thread's rows publish their status items (once a
  // minute), rows gone from the main list leave the thread's list (at most 20 a round) with
  // their state files. Returns the rows removed.
  int fThreadGatherDoneCheck();
  // The slot of thread n (0-based), or null.
  _ST_LOG_THREAD_INFO* fGetThreadSlot(int n);
  // SYSLOG_NAME_NOPATH_FLAG for the threads made from now on.
  void fSetSyslogNoPath(int flag) { m_nSyslogNoPath = flag; }

  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }
  CLogRULFileList* fGetLogRULFileList() { return m_pclLogRULFileList; }

  // The folder of the state and saved offset files ("../aproc/temp" from the agent's bin
  // folder); tests point it elsewhere.
  void fSetTempDir(const char* dir) { m_strTempDir = dir != nullptr ? dir : ""; }
  const std::string& fGetTempDir() const { return m_strTempDir; }
  // The folder of the event save files ("../aproc/shell"); tests point it elsewhere.
  void fSetSaveDir(const char* dir) { m_strSaveDir = dir != nullptr ? dir : ""; }
  CLogOffsetHold* fGetOffsetHold() { return &m_clOffsetHold; }
  CLogEventSend* fGetEventSend() { return &m_clEventSend; }

  int m_nErrorCode = 0;
  char m_strErrorMsg[2048] = {};
  CLogRULFileList* m_pclLogRULFileList;
  char m_strSplit[2][4];  // 03 1F '|' and 03 1F '~'
  int m_nSyncFlag = 0;    // 1 while a SET is applied
  int m_nFirstFlag = 0;   // 1 after the first inventory round
  time_t m_nInitTime;     // construction, monotonic seconds
  int m_nInitFirstFlag = 0;  // 1 after the one-time removal of unconfirmed rows
  int m_nDelMaxCnt = 20;
  int m_nInvGatherCnt = 0;  // rows restored from state files
  std::atomic<int> m_nAllThWaitInv{0};
  std::atomic<int> m_nApReadyFlag{-1};
  int m_nOutbufSize = 0;  // block-mode line buffer: LOGREAD_MAXBUF * 5 + page size - 2
  int m_nSaveFileSendCnt = 0;  // rounds counted after the first SET (save flag 1), 0 to 3
  int m_nThreadCnt = 0;        // monitor threads made

 private:
  // The SET's steps after the bindings were read (CLogLaborSet.cpp).
  struct SetRequest;
  int fSetRead(CQapData* request, int pos, int* count, CQapData* reply, SetRequest* set);
  void fSetConvert(CQapData* request, SetRequest* set);
  int fSetDelete(const SetRequest& set);
  int fSetAdd(CQapData* request, SetRequest* set);
  int fSetUpdate(_ST_LOGFILE_RUL_INFO* row, const SetRequest& set);
  // The manager key of a request's manager id from ManagerInfo.conf, "EMPTY" when none.
  std::string fManagerKey(CQapData* request);

  // Item helpers: "<item>.<index>" as the record's identifier, updated when held, else added.
  void fPutItem(const char* item, int index, char type, const void* value, int length, int flag);
  void fPutText(const char* item, int index, const char* text, int flag);
  void fPutNumber(const char* item, int index, char type, unsigned int value);
  void fPutBytes(const char* item, int index, char type, const void* value, int length);
  void fPutEmpty(const char* item, int index);
  // Enters the items of a row made by a SET (restored 0: all twenty, the pattern texts as
  // given) or restored from its state file (restored 1: the encoding published, no items 11, 12,
  // 13 and 20). The caller sorts the table once its rows are in.
  void fAddRowItems(const _ST_LOGFILE_RUL_INFO& row, const char* pattern5, const char* pattern11,
                    const char* restore12, int restored);
  void fDelRowItems(int index);
  // Removes the "*.out" files of the temporary folder (names not beginning with "."; no
  // directory, nothing below it; links removed as links).
  int fClearTempOut();

  std::string m_strTempDir = "../aproc/temp";
  std::string m_strSaveDir = "../aproc/shell";
  // Declared before the mover, which keeps a pointer to it.
  CLogOffsetHold m_clOffsetHold;
  CLogEventSend m_clEventSend;
  CSelfFilterList m_clFilter;
  time_t m_nFilterTime = 0;  // last purge of the filter; under the filter's lock

  // Monitor threads: the slots, the threads, and the main thread's record of which index and
  // file each slot serves (read without touching a thread's list).
  int fHandRow(_ST_LOGFILE_RUL_INFO* row, bool postpone);
  bool fTakeSlot(_ST_LOG_THREAD_INFO* slot, bool postpone);
  int fCopyRowTo(int slot, const _ST_LOGFILE_RUL_INFO& row);
  void fMonitorThread(_ST_LOG_THREAD_INFO* slot);
  // Waits us microseconds or until the labor stops; false once it stops.
  bool fThreadNap(long us);
  std::vector<std::unique_ptr<_ST_LOG_THREAD_INFO>> m_vThSlots;
  std::vector<std::thread> m_vThreads;
  std::vector<std::map<int, std::string>> m_vThRows;
  int m_nSyslogNoPath = 0;
  std::mutex m_mtxStop;
  std::condition_variable m_cvStop;
  bool m_bStop = false;  // under m_mtxStop
};
