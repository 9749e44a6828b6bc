// CLogFileList: the log-file monitor rows of the column-log service and customer event-log
// labors: one row per log with its name pattern, read position and up to six graded patterns.
#pragma once

#include <ctime>

#include "common/CLinkedList.h"
#include "common/CStrPattern.h"

constexpr int D_LOGFILE_PATTERN_SLOTS = 6;
constexpr int D_LOGFILE_PATTERN_LEN = 2048;

// One row. The list that holds it owns the compiled pattern objects.
struct _ST_LOGFILE_INFO {
  int m_nIndx;                  // the row's key, given by the owner
  char m_strLogFile[512];       // name pattern as configured (date tokens, wildcards)
  char m_strLogingFile[512];    // the real file followed; empty until the owner resolves it
  CStrPattern* m_vpclStrPattern[D_LOGFILE_PATTERN_SLOTS];  // compiled slot pattern or null
  char m_vstrLogPattern[D_LOGFILE_PATTERN_SLOTS][D_LOGFILE_PATTERN_LEN];
  int m_vnFaultGrade[D_LOGFILE_PATTERN_SLOTS];              // grade of each slot, -1 none
  CStrPattern* m_vpclRstStrPattern[D_LOGFILE_PATTERN_SLOTS];
  char m_vstrLogRstPattern[D_LOGFILE_PATTERN_SLOTS][D_LOGFILE_PATTERN_LEN];
  char m_vstrLogRstPatStr[D_LOGFILE_PATTERN_SLOTS][D_LOGFILE_PATTERN_LEN];
  unsigned long long m_lOffSet;  // read position in the followed file
  time_t m_lLastGatherTime;
  time_t m_lLogFileModifyTime;
  char m_chCreateType;           // 0 newest file matching the pattern, else today's dated name
  int m_nLogType;
  int m_nFirstFlag;
  int m_nGatherFlag;
  int m_nRequestID;              // -1 when no request made the row
  char m_strManagerKey[256];
  int m_nExistFlag;              // 1 once added
  char m_strEncodeType[32];
  _ST_LOGFILE_INFO* m_pstNext;
  _ST_LOGFILE_INFO* m_pstPrev;
};

// Rows keyed by index and kept in the order they were added (no position is ever found, so
// orders 3 and 4 append); an index already present is refused.
struct LogFileIndexKey {
  using Key = int;
  static constexpr bool kOrdered = false;
  static Key key(const _ST_LOGFILE_INFO& r) { return r.m_nIndx; }
  static int compare(Key a, Key b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

// Owns its rows and every compiled pattern in them. No lock: the owning labor uses it from
// the main thread only. The maximum count (100) is recorded, not enforced.
class CLogFileList : public CLinkedList<_ST_LOGFILE_INFO, LogFileIndexKey, long> {
 public:
  using Rec = _ST_LOGFILE_INFO;

  CLogFileList();
  ~CLogFileList();

  // Adds a row with fresh read state and empty slots. 1 added, 0 index present, -1 failure
  // (error code and text set).
  int fAddLogFile(int index, const char* file, char createType, int logType);
  int fAddLogFile(int index, const char* file, char createType, int logType, int requestID, const char* managerKey,
                  const char* encodeType);
  // Adds a copy of node's settings and read state, without its followed file name and with
  // empty pattern and restore slots. 1, 0 (index present), -1 (null node or no memory).
  int fAddNode(const _ST_LOGFILE_INFO* node);
  // Removes the row with its compiled objects. 1 removed, 0 none.
  int fDelLogFile(int index);

  using CLinkedList::fGetNode;
  // The first row whose name pattern equals file, or null.
  _ST_LOGFILE_INFO* fGetNode(const char* file) const;
  // Index of the row with that name pattern, or 0.
  int fGetLogFileIndx(const char* file) const;
  // Name pattern of the row with that index, or null.
  const char* fGetLogFileName(int index) const;
  // Name pattern of the n-th row (1-based), or null past the last.
  const char* fGetLogFile(int position) const;
  long fGetLogFileCount() const { return fGetNodeCnt(); }
  // Clears the gather flag of every row.
  void fInitGatherFlag();

  // Fills the six pattern slots from items separated by 03 1F '~', each a grade, 03 1F '|'
  // and a pattern, or a bare pattern. 1; 0 when an item of 2048 characters or more was
  // skipped; -1 when the row is missing. When no slot was filled the error text is recorded.
  int fAddLogPattern(int index, const char* text);
  // Empties the six pattern slots; grades -1. 1, -1 no row.
  int fClearPattern(int index);
  // Compiles text into a new object of the slot (the old one deleted). 1 compiled; 0 when it
  // does not compile, the slot then holds no object.
  int fPatternComp(_ST_LOGFILE_INFO* row, int slot, const char* text);
  // Deletes the slot's compiled object. 1.
  int fPatternClear(_ST_LOGFILE_INFO* row, int slot);
  // The same four for the restore slots: items of a restore pattern, 03 1F '|' and its paired
  // text, both non-empty and shorter than 2048 characters; any other item is skipped and makes
  // the result 0.
  int fAddLogRstPattern(int index, const char* text);
  int fClearRstPattern(int index);
  int fRstPatternComp(_ST_LOGFILE_INFO* row, int slot, const char* text);
  int fRstPatternClear(_ST_LOGFILE_INFO* row, int slot);

  // Frees every row with its compiled objects; returns how many.
  long fFreeAll();
  long fClearLogFile() { return fFreeAll(); }

 private:
  static void fReleaseRow(_ST_LOGFILE_INFO& row);
  static void fClearRowPatterns(_ST_LOGFILE_INFO& row);
  static void fClearRowRst(_ST_LOGFILE_INFO& row);
  // Records "<what> : <text>" as the error, the text cut after 226 characters with "...",
  // and logs it.
  void fNoteNoSlot(const char* what, const char* text);
};
