// The web monitor's access-log side: the field count and token walk of one access-log line,
// the dated log names, the job's debug log, and the job thread that follows the log every 2
// seconds and writes a report once a minute.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "labors/netweb/WebJobInfo.h"
#include "labors/netweb/WebReport.h"
#include "labors/netweb/WebStatLists.h"

// Longest access-log line handled; a longer one is skipped as a bad line without being kept.
constexpr size_t D_WEB_LINE_MAX = 1024 * 1024;

// The status, except, error and check lists the labor read from its configuration, as one
// thread takes them at the start of a cycle: the except entries and the codes that are not
// empty, in their order.
struct WebCodeLists {
  bool m_bExcept = false;
  bool m_bError = false;
  bool m_bCheck = false;
  std::vector<std::string> m_vExceptUrls;
  std::vector<int> m_vErrorCodes;
  std::vector<int> m_vCheckCodes;
};

// The code lists as the labor publishes them to its job threads. Shared by the labor and every
// job (a job thread may outlive the labor at agent end); m_stLists only under m_mtx.
struct WebCodeShared {
  mutable std::mutex m_mtx;
  WebCodeLists m_stLists;
  WebCodeLists fGet() const {
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_stLists;
  }
};

// One job as the labor and its thread share it. Owned by the labor's slot table.
// Threads: m_stInfo and m_nGeneration are read and written only under m_mtxInfo (the hand-over
// flags included, so the bounded waits see them in order); m_nThreadEnded is set by the thread
// as its very last act and read by the release. The thread's settings are written before its
// start and only read afterwards, so the thread never needs the labor itself.
struct CWebJob {
  _ST_QOD_JOB_INFO m_stInfo{};
  std::shared_ptr<const WebCodeShared> m_pCodes;  // null: no code lists
  std::string m_strBinDir = ".";
  int m_nLogSleepCount = 2000;
  int m_nFormatSeq = 10;
  unsigned m_nGeneration = 0;  // + 1 by every change of the job's definition (SET update)
  std::mutex m_mtxInfo;
  std::atomic<int> m_nThreadEnded{0};
  std::atomic<int> m_nThreadStarted{0};  // 1 once a thread was started on the record

  // One of the record's int fields read or written under the lock.
  int fGet(int _ST_QOD_JOB_INFO::*field) {
    std::lock_guard<std::mutex> lock(m_mtxInfo);
    return m_stInfo.*field;
  }
  void fSet(int _ST_QOD_JOB_INFO::*field, int value) {
    std::lock_guard<std::mutex> lock(m_mtxInfo);
    m_stInfo.*field = value;
  }
  // Whether a thread was started on the record and has not ended: the record may not be released.
  bool fThreadRunning() const {
    return m_nThreadStarted.load(std::memory_order_acquire) == 1 && m_nThreadEnded.load(std::memory_order_acquire) == 0;
  }
  // Sleeps 5 ms (through the clock seam) while the field is 1, at most `tries` times; the
  // number of sleeps.
  int fWaitClear(int _ST_QOD_JOB_INFO::*field, int tries, long stepUs);
};

// The counts, sums, maxima and lists of one interval.
struct WebInterval {
  int m_nTotalRequestCnt = 0;
  int m_nTotalExceptCnt = 0;
  int m_nTotalErrorCnt = 0;
  int m_nTotalCheckCnt = 0;
  uint64_t m_ullTotalTransterSize = 0;
  uint64_t m_ullMaxTransterSize = 0;
  uint64_t m_ullTotalResponseTime = 0;
  uint64_t m_ullMaxResponseTime = 0;
  CWebIPList m_clIP;
  CWebUrlList m_clUrl;
  CWebDataTransferList m_clTransfer;
  CWebResponseList m_clResponse;
};

// Field count of an access-log line: blanks outside double quotes, brackets and parentheses
// separate fields; every such blank counts (two in a row make an empty field). separators + 1;
// an empty text gives 1. fLogRegula also replaces each separating blank by '|'.
int fLogFieldCount(const char* text, size_t length);
int fLogRegula(char* text);

// Counts one access-log line (length bytes at line, a zero byte after them; the line is cut
// into tokens in place) into the interval, by the layout's field count (7, 8, or any other for
// the extended layout whose time is at token 11). 1 handled (counted or dropped by its method,
// URL or status); 0 when its field count differs from layout (nothing counted).
int fWebCountLine(char* line, size_t length, int layout, const WebCodeLists& codes, WebInterval* interval);

// A local time as text: an epoch below 1 means now (clock seam); mode 1 "%04d%02d%02d", mode 2
// "%02d%02d%02d" (hour, minute, second), mode 3 "%04d%02d%02d-%02d%02d%02d"; any other mode
// leaves out unchanged. Returns the epoch used.
int fGetDayTime(int epoch, char* out, size_t size, int mode);

// The dated name of pattern at local time tmv, appended to *out: text outside brackets as it
// stands, inside brackets only the tokens "YYYY", "YY", "MM", "M", "DD", "hh", "mm", "ss" one
// after the other. 1; -1 for other text inside brackets; -2 for a '[' without a ']' (*out then
// holds what was converted).
int fWebDatedName(const char* pattern, const struct tm& tmv, std::string* out);

// One job's thread state: its working copy of the record, the file it reads, the interval and
// its top lists, the line buffer and the debug log. Owned by the job's thread alone; it meets
// the labor's side only through CWebJob's lock.
class CWebLogReader {
 public:
  // binDir: the agent's bin directory ("." in production); the debug log and result files are
  // under binDir/../log and binDir/../aproc/shell. sleepCount: pieces of 255 bytes read between
  // two 200 ms pauses, less one. formatSeq: field count of the extended layout.
  CWebLogReader(CWebJob* job, std::string binDir, int sleepCount, int formatSeq);
  ~CWebLogReader();
  CWebLogReader(const CWebLogReader&) = delete;
  CWebLogReader& operator=(const CWebLogReader&) = delete;

  // Takes the job's definition and run flag from the shared record when they changed, and the
  // code lists the labor published. Called at the start of each cycle.
  void fPull();
  // One look at the access log: the lines added since the last look counted. 1 read, or
  // nothing new; -1 when the log's name, open, status or position failed (m_chAcclogISFlag 0,
  // traced, 500 ms pause).
  int fpagelogGtr();
  // The report: top selection, layout, port and liveness, the result file, then a new interval.
  void fReport();
  // Whether the report is due: more than 60 seconds since the job's last report.
  bool fReportDue() const;
  // Zeroes the interval's counts, sums and maxima, and the record's success count.
  void fInit();
  // Appends "[hh:mm:ss]-" and text to "<binDir>/../log/YYYYMMDD_<slot>_pagelog.log". 1
  // written, 0 when the file did not open (the line is lost).
  int fWrite_Msg(const char* text);
  // Today's name of pattern appended to *out; 1, or -1 (traced) for a bad pattern or a local
  // time that cannot be broken down.
  int fLogFileNameConvert(const char* pattern, std::string* out);

  const _ST_QOD_JOB_INFO& fJob() const { return m_stJob; }
  const WebInterval& fInterval() const { return m_stInterval; }

  // fWrite_Msg of a formatted text (at most 2047 bytes).
  void fMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  // Handles the bytes of one read; lines are counted, a partial line kept in m_strLine.
  void fConsume(char* data, size_t length);
  void fLine(char* line, size_t length);
  // Copies the interval's counts, sums and maxima into record.
  void fTotalsInto(_ST_QOD_JOB_INFO* record) const;
  // Writes the fields the thread owns back to the shared record, unless the job's definition
  // changed since they were taken (then the next fPull restarts from the new definition).
  void fPush();
  // Pause of a failed or idle look: the use flag cleared, 500 ms.
  int fEndLook(int fd, int result);

  CWebJob* m_pJob;
  std::string m_strBinDir;
  long long m_llPauseBytes;
  int m_nFormatSeq;
  _ST_QOD_JOB_INFO m_stJob{};
  unsigned m_nGeneration = 0;
  bool m_bHaveJob = false;
  WebCodeLists m_stCodes;
  WebInterval m_stInterval;
  CWebIPList m_clTopIP;
  CWebUrlList m_clTopUrl;
  CWebDataTransferList m_clTopTransfer;
  CWebResponseList m_clTopResponse;
  // The file the read position belongs to.
  std::string m_strFileName;
  dev_t m_nDev = 0;
  ino_t m_nIno = 0;
  bool m_bSkipping = false;  // inside a line longer than D_WEB_LINE_MAX
  std::string m_strLine;     // the start of a line whose end is not read yet
  std::vector<char> m_vBlock;
  FILE* m_pDebug = nullptr;
  char m_strDebugDate[48] = {};
};

// The job thread: follows the access log every 2 seconds and reports once a minute until the
// record's run flag is cleared, then sets m_nThreadEnded as its last act.
void vgQODCmdTh(CWebJob* job);
