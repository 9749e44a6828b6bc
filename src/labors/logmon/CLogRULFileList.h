// CLogRULFileList: the monitor rows of the text-log monitor: one row per monitored log with its
// name pattern, read position, graded line patterns, restore patterns and read statistics.
#pragma once

#include <ctime>

#include "common/CLinkedList.h"
#include "common/CStrRULPattern.h"
#include "labors/logmon/LogIconv.h"

constexpr int D_LOG_PATTERN_SLOTS = 6;
constexpr int D_LOG_RST_PATTERN_LEN = 2048;
constexpr int D_LOG_TH_STAT_SLOTS = 60;

// One monitor row. The list that holds it owns the pattern texts, the compiled objects and the
// conversion descriptor.
struct _ST_LOGFILE_RUL_INFO {
  int m_nIndx;                     // the row's key: the index arc of its item identifiers
  char m_strLogFile[512];          // log file name as set, possibly with bracketed date tokens
  char m_strLogingFile[512];       // the real file read at the last pass; empty until the first open
  CStrRULPattern* m_vpclStrRULPattern[D_LOG_PATTERN_SLOTS];  // compiled slot pattern or null
  char** m_ppstrLogPattern;        // six separately allocated slot texts, null entries empty
  int m_vnFaultGrade[D_LOG_PATTERN_SLOTS];                    // grade of each slot, -1 none
  CStrRULPattern* m_vpclRstStrPattern[D_LOG_PATTERN_SLOTS];  // compiled restore patterns
  char m_vstrLogRstPattern[D_LOG_PATTERN_SLOTS][D_LOG_RST_PATTERN_LEN];  // empty text ends them
  char m_vstrLogRstPatStr[D_LOG_PATTERN_SLOTS][D_LOG_RST_PATTERN_LEN];   // paired event texts
  unsigned long long m_lOffSet;    // bytes read so far
  long m_lLastGatherTime;          // time of the last read
  long m_lLogFileModifyTime;       // modification time at the last look
  char m_chCreateType;             // 0 newest match of the name with date wildcards, else today's name
  int m_nLogType;                  // 0 follow, 1 whole file on change, 2 whole once then follow
  int m_nFirstFlag;                // 0 until the first look
  int m_nGatherFlag;               // 1 when handled in the current pass
  int m_nRequestID;                // request id of the SET that made the row
  char m_strManagerKey[256];       // key of the manager that made the row, "EMPTY" when unknown
  int m_nExistFlag;                // 1 found at the last look, -1 not
  char m_strEncodeType[32];        // character set of the log as set
  CLogIconv* m_pclIconv;           // conversion of the row's lines, made at the first one; null before
  int m_nOldReadFlag;              // 1 while the previous file gets its last read
  int m_nPatternEncodeFlag;        // 1 when lines are converted to the agent's character set
  int m_nPatternEncodeType;        // 4 EUC-KR, 79 UTF-8, 0 other
  int m_nUpdateFlag;               // main list: 1 once handed to a monitor thread
  char* m_pstrOriLogPattern;       // the whole pattern text as last given
  int m_nThIndex;                  // thread whose list change waits for this row, -1 none
  int m_nThArrReadCnt[D_LOG_TH_STAT_SLOTS];       // lines per recorded pass, -1 empty
  float m_fThArrGatherTime[D_LOG_TH_STAT_SLOTS];  // seconds per recorded pass, -1.0 empty
  int m_nThMaxReadCnt;
  float m_fThAvgReadCnt;
  float m_fThMaxGatherTime;
  float m_fThAvgGatherTime;
  int m_nThArrayIdx;
  time_t m_nThOldTime;
  time_t m_nThReadSTime;
  int m_nThGatherUpdateFlag;       // 1 after a summary, -1 when the last pass read nothing
  int m_nUpperLowerCase;           // 0 lines are lowered before matching
  int m_nOffSetInitWait;
  unsigned long m_nInodeNum;
  unsigned long m_nDevNum;         // device of the file read at the last pass
  unsigned int m_nHeadHash;        // hash of the first m_nHeadLen bytes of that file
  int m_nHeadLen;                  // bytes hashed, at most 512; 0 none yet
  int m_nErrptLogFlag;             // always 0
  int m_nInvWriteFlag;             // -1 while the state file is still to be written, 1 after
  time_t m_nInvAddTime;            // when the row was added, monotonic seconds
  int m_nSetInvAddFlag;            // 1 made or confirmed by a SET, 0 restored and unconfirmed
  _ST_LOGFILE_RUL_INFO* m_pstNext;
  _ST_LOGFILE_RUL_INFO* m_pstPrev;
};

// Rows keyed by index, kept in the order they were added (an ordered list type that finds no
// position appends), duplicates refused.
struct LogRulIndexKey {
  using Key = int;
  static constexpr bool kOrdered = false;
  static Key key(const _ST_LOGFILE_RUL_INFO& r) { return r.m_nIndx; }
  static int compare(Key a, Key b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

// The main list of the labor, or the private list of one monitor thread. Owns its rows, their
// texts and compiled patterns. No lock: one thread uses a list at a time. The maximum count (100)
// is recorded, not enforced; m_nUpdateCnt counts successful adds.
class CLogRULFileList : public CLinkedList<_ST_LOGFILE_RUL_INFO, LogRulIndexKey, long> {
 public:
  using Rec = _ST_LOGFILE_RUL_INFO;

  CLogRULFileList();
  ~CLogRULFileList();

  // Adds a row with the given settings and fresh read state (no patterns). 1 added, 0 when the
  // index is present, -1 on failure (error code and text set).
  int fAddLogFile(int index, const char* file, char createType, int logType, int requestID, const char* managerKey,
                  const char* encodeType, int encodeFlag, int encodeIntType, int upperLowerCase, int setAddFlag);
  // The short form: request id -1, case flag 1, set-add flag 1, empty key and encoding.
  int fAddLogFile(int index, const char* file, char createType, int logType);
  // Adds a copy of node without its read file name, patterns, restore patterns, whole pattern
  // text and statistics. 1, 0 (index present), -1 (null node or no memory).
  int fAddNode(const _ST_LOGFILE_RUL_INFO* node);
  // Removes the row with its texts and compiled objects. 1 removed, 0 none.
  int fDelLogFile(int index);

  using CLinkedList::fGetNode;
  // The first row whose file name equals file, or null.
  _ST_LOGFILE_RUL_INFO* fGetNode(const char* file) const;
  // Index of the row with that file name, or 0.
  int fGetLogFileIndx(const char* file) const;
  // File name of the row with that index, or null.
  const char* fGetLogFileName(int index) const;
  // File name of the n-th row (1-based), or null past the last.
  const char* fGetLogFile(int position) const;
  long fGetLogFileCount() const { return fGetNodeCnt(); }
  int fGetUpdateCnt() const { return m_nUpdateCnt; }
  void fNodeUpdateDec() { --m_nUpdateCnt; }
  // Clears the gather flag of every row.
  void fInitGatherFlag();

  // Fills the six pattern slots from a text of items separated by 03 1F '~', each a grade,
  // 03 1F '|' and a pattern, or a bare pattern. 1 (also for a null or empty text, which keeps
  // the old patterns and records the error), -1 when the row is missing.
  int fAddLogPattern(int index, const char* text);
  // Frees the whole text, every slot text and compiled object; grades -1. 1, -1 no row.
  int fClearPattern(int index);
  // Compiles text into a new object of the slot (the old one deleted); a text that does not
  // compile leaves the slot without object. 1.
  int fPatternComp(_ST_LOGFILE_RUL_INFO* row, int slot, const char* text);
  int fPatternClear(_ST_LOGFILE_RUL_INFO* row, int slot);
  // Fills the six restore slots from items of a restore pattern, 03 1F '|' and an event text.
  // 1 all taken, 0 when an item was skipped, -1 when the row is missing.
  int fAddLogRstPattern(int index, const char* text);
  int fClearRstPattern(int index);
  int fRstPatternComp(_ST_LOGFILE_RUL_INFO* row, int slot, const char* text);
  int fRstPatternClear(_ST_LOGFILE_RUL_INFO* row, int slot);
  // The row's whole pattern text; "" (error recorded and logged) when the row is missing.
  const char* fGetOriginalLogPattern(int index);

  // The last error: code (-1 own checks, errno) and text.
  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorText; }

  // Frees every row; returns how many.
  long fFreeAll();
  long fClearLogFile() { return fFreeAll(); }

 private:
  static void fReleaseRow(_ST_LOGFILE_RUL_INFO& row);
  static void fClearRowPatterns(_ST_LOGFILE_RUL_INFO& row);
  static void fClearRowRst(_ST_LOGFILE_RUL_INFO& row);
  void fSetErrorText(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int m_nUpdateCnt = 0;
  char m_strErrorText[640] = {};  // room for the quoted restore text and its "..."
};
