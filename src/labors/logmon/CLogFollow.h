// CLogFollow: following a log by a name that may hold bracketed date tokens: the date strings,
// the name conversion, the choice of the newest matching file and its open with the old-file
// rule. Shared by the log labors; their differences are options.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "labors/logmon/CLogRULFileList.h"
#include "labors/logmon/LogLineReader.h"
#include "labors/logmon/LogOffsetHold.h"

struct stat;

// The current date as the name check compares it: year "%04d", the year's last two digits, the
// month "%02d" and the day "%02d". Published whole, so no reader sees half a set.
struct LogDateStrings {
  char m_strYear1[16];
  char m_strYear2[16];
  char m_strMon[16];
  char m_strDay[16];
};

// Writes the date strings from the clock's local time. 1.
int fSaveCurTime();
// The date strings last published (all empty before the first fSaveCurTime).
LogDateStrings fGetCurTime();
// The clock reading of the last name conversion (0 at start); process-wide.
extern std::atomic<long long> g_nLocalTime;

// Date tokens of a bracketed name group ("YYYY", "YY", "MM", "M", "DD", "hh", "mm", "ss"): the
// index of the token that begins at q (before close), longest first, or -1.
int fgNameTokenAt(const char* q, const char* close);
// The text of a token index ("" for none).
const char* fgNameTokenText(int token);
// The token's value at local time tmv: four-digit year, two-digit year, two-digit month, the
// month as one hexadecimal digit, then two-digit day, hour, minute and second.
void fgNameTokenValue(int token, const struct tm& tmv, char* value, size_t size);

// How a labor's following differs from the text-log monitor's.
struct LogFollowOptions {
  bool m_bSkipDotFiles = false;  // the newest-file choice passes over names beginning with "."
  // The converted date is compared with the published date strings and, when the setting asks,
  // with the date command's; false: the clock's values are taken as they are.
  bool m_bCheckDate = true;
  // Where the clock reading of the last conversion is kept (the set-back test); null: the
  // process-wide g_nLocalTime.
  std::atomic<long long>* m_pLocalTime = nullptr;
  // The conversion's own log lines in their short form: "fLogFileNameConvert invalid
  // pattern(<name>)" for an unclosed bracket, "... invalid pattern1(<name>)" for other text in
  // a bracket, "fLogFileNameConvert time invalid(<now>)", and no clock line at normal level.
  bool m_bShortNameLog = false;
};

// The follower of one labor: its options and the error of the last failure. Each operation is
// called by the thread that owns the row it is given; the error fields are that thread's.
class CLogFollow {
 public:
  explicit CLogFollow(const LogFollowOptions& options = LogFollowOptions()) : m_stOptions(options) {}
  ~CLogFollow();
  CLogFollow(const CLogFollow&) = delete;
  CLogFollow& operator=(const CLogFollow&) = delete;

  // Converts name into out (1024 bytes): text outside brackets unchanged, each token inside
  // brackets ("YYYY", "YY", "MM", "M", "DD", "hh", "mm", "ss") replaced by the clock's local
  // value (checkFlag not 0, the date tokens also compared with the published date strings) or
  // by as many '?' (checkFlag 0: the name becomes a wildcard pattern). 1 converted; -1 for a
  // bad bracket or token, a date mismatch, a clock set back more than 300 s, or a failed date
  // command check; out then holds what was converted. The reason is in the error text.
  int fLogFileNameConvert(const char* name, char checkFlag, char* out, int localTimeFlag = 1);
  // Checks the brackets and tokens of name as fLogFileNameConvert reads them, converting
  // nothing: 1 when every bracket is closed and holds only tokens; -1 otherwise, with the
  // error text "fLogFileNameCheck log file name is invalid pattern : <name>" (logged).
  int fLogFileNameCheck(const char* name);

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

  // Step of one pass after the open (fd of row's m_strLogingFile): where reading starts. 1 with
  // *start set (lines to read), -1 nothing to read or a failure. With another file kept open
  // for the row (a moved-on or replaced log), *drain is that file's descriptor, to be read from
  // row's offset to its end before fd is read from *start; else -1.
  // fdStat is fd's status as the pass took it, or null when that failed (statError its errno).
  int fFilePointSeek(_ST_LOGFILE_RUL_INFO* row, int fd, const struct stat* fdStat, int statError,
                     unsigned long long* start, int* drain);

  // One pass of a row: the name converted and the file opened, the start found, the new lines
  // handed to sink, the new offset taken (saved first, with the old offset, when it moved) and
  // the file kept open for the next pass. 1 when lines were read, -1 when the row read nothing
  // this pass (the error text says why when something failed). *pass holds the counts.
  int fFollowPass(_ST_LOGFILE_RUL_INFO* row, bool lineMode, const CLogLineReader::Sink& sink,
                  CLogLineReader::Pass* pass);
  // During a sink call of fFollowPass: the line's offset, and whether it comes from the
  // previous file of the row, read to its end (its offsets are not the followed file's).
  unsigned long long fLineOffset() const { return m_clReader.fLineOffset(); }
  bool fInDrain() const { return m_bDrain; }
  // During a sink call of fFollowPass: the inode of the file the line comes from.
  unsigned long fLineFile() const { return m_nLineFile; }
  // The holds saved offsets respect: a row's saved offset never passes the start of a line
  // whose event is held. Null (the default): offsets are saved as given. Not owned.
  void fSetOffsetHold(const CLogOffsetHold* hold) { m_pclHold = hold; }

  // Closes what is kept open for a row (deleted or no longer followed here).
  void fForget(int index);
  // Closes what is kept open for every row whose index is not in sorted (ascending).
  void fKeepOnly(const std::vector<int>& sorted);

  // Saved offsets ("logmon_tav_%d.out" in the temporary folder), only with the save flag 1:
  // "OFFSET=" the given offset, then "DEV=", "INODE=" and "HEAD=<length>:<hash>" of the row's
  // file, replaced whole. The offset stops at the row's oldest held line of that file; while
  // lines of a previous file (read to its end after a rotation) are held, that file is saved
  // instead, with the start of its oldest held line and no head ("HEAD=0:0"), so a restart reads
  // it again from there and then the log from 0. 1, or -1 when it cannot be written (logged).
  int fWriteLastOffset(const _ST_LOGFILE_RUL_INFO* row, unsigned long long offset);
  // Writes the row's saved-offset file again, at the row's m_lOffSet, when what it would now
  // hold differs from what this follower last wrote there: holds released since (a clamped
  // offset, or a previous file named while its lines were held) take effect at once, not only
  // when the offset next moves. 1 written; 0 nothing to do (saving off, nothing written for
  // the row yet, or no change); -1 when it cannot be written (logged).
  int fRefreshLastOffset(const _ST_LOGFILE_RUL_INFO* row);
  // Creates the row's saved-offset file when it is missing, with the row's m_lOffSet, written
  // as fWriteLastOffset writes it. 1 created; 0 nothing done (the file exists, or saving is
  // off); -1 when it cannot be checked or written (logged).
  int fTouchLastOffset(const _ST_LOGFILE_RUL_INFO* row);
  // The start of a restored row from its saved offset, fd and st the log's open file and
  // status: 1 resume at row's m_lOffSet; 0 from the start (m_lOffSet 0); -1 from the end (no
  // usable saved offset); 2 the saved file found again under another name: *oldPath is to be
  // read from m_lOffSet to its end, then the log from 0.
  int fReadLastOffset(_ST_LOGFILE_RUL_INFO* row, int fd, const struct stat& st, std::string* oldPath);
  void fSetTempDir(const std::string& dir) { m_strTempDir = dir; }

  // The wtmp follower, for a row whose converted name is LINUX_WTMP_PATH: the records written
  // since the row's offset (at the first look, since the offset file's; with neither, only
  // records written from now on), those whose user name (two characters or more) matches the
  // row's patterns handed to sink as "system <user>_<local time>" (with the highest matching
  // grade and 03 1F '|' in front when a slot has one). The offset becomes the end of the last
  // whole record and is written whole to the offset file, stopping at the row's oldest held
  // record. sink also gets the record's place: the inode of the log and the record's start and
  // end offsets. 1 when an event was made, else 0. The row's status items are the caller's.
  using WtmpSink = std::function<void(const char* text, unsigned long file, unsigned long long start,
                                      unsigned long long end)>;
  int fWtmplogGather(_ST_LOGFILE_RUL_INFO* row, const WtmpSink& sink);
  // The wtmp offset file ("./wtmplog_offset" from the agent's bin folder); tests point it elsewhere.
  void fSetWtmpOffsetFile(const std::string& path) { m_strWtmpOffsetFile = path; }

  // Hash of the first length bytes of fd (fewer when the file is shorter: *got says how many).
  // 1, or -1 when the read fails.
  static int fHeadHash(int fd, int length, unsigned int* hash, int* got);

  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

 private:
  void fSetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Sets and logs the error of a name with a bad bracket or token; -1.
  int fBadPattern(const char* who, const char* name);
  // What a saved-offset file holds.
  struct SavedState {
    unsigned long long m_lOffset;
    unsigned long m_nDev;
    unsigned long m_nInode;
    int m_nHeadLen;
    unsigned int m_nHeadHash;
    bool operator==(const SavedState& o) const {
      return m_lOffset == o.m_lOffset && m_nDev == o.m_nDev && m_nInode == o.m_nInode && m_nHeadLen == o.m_nHeadLen &&
             m_nHeadHash == o.m_nHeadHash;
    }
  };
  // The state row's file gets for offset, the holds applied.
  SavedState fSavedState(const _ST_LOGFILE_RUL_INFO* row, unsigned long long offset) const;
  // Writes the saved-offset file of row whole and remembers what it wrote; who names the caller
  // in the log. 1 or -1.
  int fPutOffsetFile(const _ST_LOGFILE_RUL_INFO* row, unsigned long long offset, const char* who);
  int fDateCommandCheck(const std::string& format, const std::string& expected, const char* converted);
  // The old-file rule: while a dated log moves on, the previous file is read once more.
  void fOldFileRule(char* name, _ST_LOGFILE_RUL_INFO* row);
  int fOpenInto(char* name, FILE** file);
  // Writes row's m_lOffSet, stopped at its oldest held record of file inode, to the wtmp offset
  // file; with onlyChanged, only when the file was written before and would now change. 1
  // written, 0 nothing to do, -1 failed (logged).
  int fPutWtmpOffset(const _ST_LOGFILE_RUL_INFO* row, unsigned long inode, bool onlyChanged);
  // The last number of the wtmp offset file, 0 when there is none.
  unsigned long long fReadWtmpOffset() const;

  // The file a row read last, kept open so a log moved away or replaced is read to its end.
  struct KeptFile {
    FILE* m_pFile = nullptr;
    std::string m_strName;
    unsigned long m_nDev = 0;
    unsigned long m_nInode = 0;
  };
  void fKeep(int index, FILE* file, const char* name, unsigned long dev, unsigned long inode);
  // The age and growth test of a saved offset taken without file identity.
  static bool fOffsetFresh(unsigned long long value, unsigned long long size, long logTime, long stateTime);

  LogFollowOptions m_stOptions;
  std::map<int, KeptFile> m_mapKept;
  // Per row index, what this follower last wrote to the row's saved-offset file.
  std::map<int, SavedState> m_mapSaved;
  const CLogOffsetHold* m_pclHold = nullptr;
  bool m_bDrain = false;  // true while fFollowPass reads a previous file to its end
  unsigned long m_nLineFile = 0;  // inode of the file fFollowPass reads
  CLogLineReader m_clReader;
  std::string m_strTempDir = "../aproc/temp";
  std::string m_strWtmpOffsetFile = "./wtmplog_offset";
  static constexpr unsigned long long kNotWritten = ~0ULL;
  unsigned long long m_lWtmpWritten = kNotWritten;  // what the wtmp offset file last got from here
  int m_nErrorCode = 0;
  char m_strErrorMsg[2048] = {};
};
