// CLogFollow: following a log by a name that may hold bracketed date tokens: the date strings,
// the name conversion, the choice of the newest matching file and its open with the old-file
// rule. Shared by the log labors; their differences are options.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "labors/logmon/CLogRULFileList.h"

// The current date as the name check compares it: year "%04d", the year's last two digits, the
// month "%02d" and the day "%02d". Published whole, so no reader sees half a set.
struct LogDateStrings {
  char m_strYear1[8];
  char m_strYear2[8];
  char m_strMon[8];
  char m_strDay[8];
};

// Writes the date strings from the clock's local time. 1.
int fSaveCurTime();
// The date strings last published (all empty before the first fSaveCurTime).
LogDateStrings fGetCurTime();
// The clock reading of the last name conversion (0 at start); process-wide.
extern std::atomic<long long> g_nLocalTime;

// How a labor's following differs from the text-log monitor's.
struct LogFollowOptions {
  bool m_bSkipDotFiles = false;  // the newest-file choice passes over names beginning with "."
};

// The follower of one labor: its options and the error of the last failure. Each operation is
// called by the thread that owns the row it is given; the error fields are that thread's.
class CLogFollow {
 public:
  explicit CLogFollow(const LogFollowOptions& options = LogFollowOptions()) : m_stOptions(options) {}

  // Converts name into out (1024 bytes): text outside brackets unchanged, each token inside
  // brackets ("YYYY", "YY", "MM", "M", "DD", "hh", "mm", "ss") replaced by the clock's local
  // value (checkFlag not 0, the date tokens also compared with the published date strings) or
  // by as many '?' (checkFlag 0: the name becomes a wildcard pattern). 1 converted; -1 for a
  // bad bracket or token, a date mismatch, a clock set back more than 300 s, or a failed date
  // command check; out then holds what was converted. The reason is in the error text.
  int fLogFileNameConvert(const char* name, char checkFlag, char* out, int localTimeFlag = 1);

  // Create type 0: name (1024 bytes) holds a converted pattern "<dir>/<file pattern>"; the
  // newest matching entry of dir is chosen, the old-file rule of the row applied, and the file
  // opened (regular files only, never blocking). 1 with *file open and name the opened path;
  // -1 with the error code and text set.
  int fLogFileOpen(char* name, FILE** file, _ST_LOGFILE_RUL_INFO* row);
  // Other create types: name is the file itself; the old-file rule applies, then the open. 1 or
  // -1 as fLogFileOpen.
  int fLogFileOpenByName(char* name, FILE** file, _ST_LOGFILE_RUL_INFO* row);

  // The newest entry of dir (ending in "/") whose name matches pattern under shell wildcard
  // rules; of equal modification times the first one read wins; an entry without status never
  // wins. 1 with *chosen the name, -1 (error set) when the directory fails or nothing matches.
  int fNewestFile(const std::string& dir, const char* pattern, std::string* chosen);

  // Opens path for reading: O_RDONLY|O_NONBLOCK|O_NOCTTY|O_CLOEXEC, then refused unless a
  // regular file (a FIFO or device would block or never end). The descriptor or -1 (errno set).
  static int fOpenRegular(const char* path);

  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

 private:
  void fSetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int fDateCommandCheck(const std::string& format, const std::string& expected, const char* converted);
  // The old-file rule: while a dated log moves on, the previous file is read once more.
  void fOldFileRule(char* name, _ST_LOGFILE_RUL_INFO* row);
  int fOpenInto(char* name, FILE** file);

  LogFollowOptions m_stOptions;
  int m_nErrorCode = 0;
  char m_strErrorMsg[2048] = {};
};
