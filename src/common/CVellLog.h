// CVellLog: the daily log files of a program (named by date and program, rotated by size and
// date, finished files compressed in the background, old files purged), written by the caller
// or by a writer thread fed through a queue.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "common/MessageQueue.h"

// One pending line of the writer thread: the text, the source line and the source name.
class MessageQWriteLog {
 public:
  // Copies the text (cut to 2047 characters) and the file name (cut to 63; "src" when null).
  void fSetCollectWriteData(const char* text, int line, const char* file);
  const char* fGetCollectWriteData() const { return m_strCollectData; }
  int fGetCollectWriteLine() const { return m_nLine; }
  const char* fGetCollectWriteFile() const { return m_strFileName; }

 private:
  char m_strCollectData[2048];
  int m_nLine;
  char m_strFileName[64];
};

// Levels of fLogWrite: 1 debug (written only in debug mode), 2 normal, 3 error.
//
// Files under the log path ("./" by default): "%s_%s.log" (YYYYMMDD, program name) for the
// first file of a day, "%s_%s_%d.log" after each size rotation. Lines:
// "[HHMMSS][INFO][code]text\n" or "[HHMMSS][INFO][file][line]text\n" ("[DEBUG]" for level 1).
//
// A line costs one write(2): the logger counts the size of its file itself and looks at the
// file on disk (lstat of its name) only when the count reaches the rotation size, when no file
// is open, or at the first line of a new wall-clock second, so a file that an operator removed
// or renamed is replaced within a second, and bytes others appended are counted from then on.
//
// Threads: the file state (name, descriptor, date, counts) is touched only under the logger's
// own lock, so callers of any thread and the writer thread may log at once; with the thread
// check on, whole fLogWrite calls are also serialised on one process-wide lock, which lives as
// long as the process. In thread mode callers only queue; the writer thread (owned, joined by
// the destructor after it wrote what was queued) does every check, rotation and write. The
// crash path (CrashLog.h) writes to the open file through a descriptor of its own, without
// any of these locks.
class CVellLog {
 public:
  CVellLog(int logMode, const char* name, int validDay);
  // threadMode 1: lines are queued and written by the writer thread.
  CVellLog(int logMode, const char* name, int validDay, int threadMode);
  ~CVellLog();
  CVellLog(const CVellLog&) = delete;
  CVellLog& operator=(const CVellLog&) = delete;

  // 1, 2 or 3 is stored (1); anything else stores 2 (0).
  int fSetLogMode(int mode);
  int fGetLogMode() const { return m_nLogMode; }
  // Days of past files the purge keeps; a negative value stores 2 (0).
  int fSetValidDay(int days);
  // The log directory. Its file names are joined to it with exactly one "/", whether the path
  // ends with one or not; an empty path is the working directory. 1.
  int fSetLogPath(const char* path);
  // Rotation size: unit 1 megabytes, unit 2 kilobytes (1); a negative size stores 10240 bytes
  // (0). Any other unit stores 0, which turns size rotation off (1).
  int fSetLogSize(int size, int unit);
  // Above 0: whole fLogWrite calls are serialised process-wide (1); else off (0).
  int fSetThreadChk(int on);
  // Above 0: the last file of a day is compressed at the date change (1); else off (0).
  int fSetLogCompress(int on);
  // Applies a LOG_MODE expression to the level, module and item masks (see LogMode.h): -1 for
  // a null expression (all masks zero), else 1; faults are told on standard error.
  static int fSetLogModeBit(const char* expression);

  // Logs one line, directly or through the writer's queue; always 0. In thread mode a line is
  // dropped while more than 500 wait; the drops are counted and the next queued line is
  // preceded by one line telling how many were dropped.
  int fLogWrite(int level, const char* code, const char* text);
  int fLogWrite(int level, int line, const char* file, const char* text);
  // Formats and writes one line now: 1 when a file was open and the text (possibly empty,
  // for a level that writes nothing) was written, else 0.
  int fWrite(int level, const char* code, const char* text);
  int fWrite(int level, int line, const char* file, const char* text);

  // Formats a time (the clock's now when below 1) in local time into out (16 bytes or more):
  // form 1 "YYYYMMDD", 2 "HHMMSS", 3 "YYYYMMDD-HHMMSS". Returns the time used; the thread form
  // returns 0 when the conversion fails.
  time_t fGetDayTime(time_t when, char* out, int form);
  time_t fGetThreadDayTime(time_t when, char* out, int form);

  Queue<MessageQWriteLog*>* fGetMessageQueue() { return m_pcQueue; }

 private:
  void fInit(int logMode, const char* name, int validDay);
  int fWriteLine(int level, const char* tag, bool withLine, int line, const char* text);
  void fRefreshTime(time_t now);
  int fDateChangeChk(time_t now);
  int fLogSizeChk(time_t now);
  int fLogNameChange(int flag, time_t now);
  int fLogCompress();
  int fOldLogFileCheck(time_t now);
  int fGetRecentLogFile(const char* date);
  int fOpenLogFile();
  int fCloseLogFile();
  void fQueueLine(const char* text, int line, const char* file);
  static void fLogThreadQ(CVellLog* logger);

  Queue<MessageQWriteLog*>* m_pcQueue = nullptr;
  int m_nThreadMode = 0;
  std::string m_pstrLogFile;  // empty: no file yet
  std::string m_pstrLogPath;
  char m_strMCName[16];
  char m_strCurrentDate[10];
  char m_strCompressPath[64];
  int m_nCompressChk = 0;
  int m_nValidDay = 2;
  int m_nLogMode = 2;
  int m_nFileFd = 0;
  std::atomic<int> m_nThreadChk{0};
  int m_nLogCnt = 0;
  int m_nLogCompress = 0;
  unsigned long long m_ulLogSize = 10240;
  // Bytes in the open file as this logger counts them: its size at the open or at the last
  // look at the disk, plus every line written since.
  unsigned long long m_ulFileSize = 0;
  time_t m_tFileLook = -1;             // wall second of the last look at the file on disk
  int m_nLivInvLogFlag = 1;

  std::mutex m_clStateLock;            // guards everything above but the queue pointer
  time_t m_tTimeCached = -1;           // second that the two texts below show
  char m_strTimeHms[48];               // HHMMSS of m_tTimeCached
  char m_strTimeDate[48];              // YYYYMMDD of m_tTimeCached
  std::thread m_clWriter;              // thread mode only
  std::atomic<bool> m_bStopping{false};
  std::atomic<long> m_lDropped{0};     // lines dropped since the last queued one
};

// The process's logger; null until the program created it.
extern CVellLog* g_pclVellLog;
