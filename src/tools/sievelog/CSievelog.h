// The column logger: follows up to 19 logs named in its configuration file, lets through the
// lines that match each log's line patterns, cuts them into columns, tests the columns against
// number, text and date patterns and writes one result line per hit into the result file of
// the pass, which is moved from its "ing_" to its "out_" name when the pass ends.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "tools/sievelog/CLogFileList.h"
#include "tools/sievelog/ColumnPatternLists.h"

// The values of one entry as the configuration gives them (the ten LOGnn_ keys).
struct ST_ENTRY_CONF {
  std::string m_strName;
  int m_nType = 0;
  int m_nCheckType = 0;
  std::string m_strLevelCnt;
  std::string m_strDelimitor;
  std::string m_strNumPattern;
  std::string m_strCharPattern;
  std::string m_strDatePattern;
  std::string m_strPattern;
};

// The tests of one entry, found once after loading: the first record of the entry in each
// pattern list (records of an entry stand together) and the highest column any of them names.
struct ST_ENTRY_TESTS {
  const _ST_NUM_PATTERN_LIST* m_pstNum = nullptr;
  const _ST_CHAR_PATTERN_LIST* m_pstChar = nullptr;
  const _ST_DATE_PATTERN_LIST* m_pstDate = nullptr;
  int m_nMaxColumn = 0;
};

// Owns the configuration object, the entry list, the three pattern lists, the line and column
// buffers and the state of the pass and of the count test. One instance per process, used by
// the program's only thread.
class CSievelog {
 public:
  static constexpr int kEntryMax = 19;              // entries LOG01 to LOG19
  static constexpr int kFaultSendLimit = 100;       // lines tested while this many results or fewer
  static constexpr int kOldEventStop = 199;         // more output entries than this stop a pass
  static constexpr size_t kChunk = 255;             // characters read at a time
  static constexpr long kChunksPerPause = 800;      // reading pauses after this many chunks
  static constexpr long kPauseUs = 200000;          // for this long
  static constexpr long kTurnSleepUs = 1000000;     // main loop sleep
  static constexpr time_t kAliveEverySec = 10;      // the alive file is remade after this long

  CSievelog();
  ~CSievelog();
  CSievelog(const CSievelog&) = delete;
  CSievelog& operator=(const CSievelog&) = delete;

  // Creates the configuration object and loads the file: 1, or 0 when it can't be read (the
  // object is dropped).
  int fSetConfManager(const char* path);
  CConfManager* fGetConfManager() { return m_pclConfManager.get(); }
  // Reads OUTPUT_PATH and LINE_WAIT_CNT, then the entries 1 to 19 whose ten keys are all
  // present. 1; 0 without a configuration or without OUTPUT_PATH ("OUTPUT_PATH is NULL" on
  // standard error): the program then ends.
  int fLoadConfInfo();
  // Adds one entry with all its values: 1, or -1 when it was refused (pattern text longer than
  // 2047 characters, number taken, a line expression too long).
  int fAddLogInfo(int index, const ST_ENTRY_CONF& conf);

  // One gather pass over every entry. 1; 0 when the output directory holds too many entries.
  int fLogGather();
  // Entries of the output directory, "." and ".." not counted; -1 when it can't be opened.
  int fCheckLimitFile();
  // The newest file of the directory part of *path whose name matches its last component as a
  // wildcard pattern, opened for reading: 1 with *path replaced and *fd open; -1 with the
  // reason logged.
  int fLogFileOpen(std::string* path, int* fd);
  // Positions the open file for the entry: 1 with the descriptor at the entry's offset and
  // *size the file's size; 0 when there is nothing to read.
  int fFilePointSeek(_ST_LOGFILE_INFO* entry, int fd, long* size);
  // Tests the first 2047 characters of the line against slot `slot` of the entry: 1 match,
  // 0 no match, -1 no compiled pattern.
  int fPattComp(const _ST_LOGFILE_INFO* entry, int slot, const char* line, size_t len) const;

  // Runs every column test of the entry on the line (NUL-terminated, len characters) and the
  // count test. Returns 1.
  int fColumnIndexFind(int entry, const char* line, size_t len);
  // Number test of one column: 1 hit, 0 no hit, -1 the text is not a number.
  int fColumnFaultSearchNum(const _ST_NUM_PATTERN_LIST* pattern, const char* column);
  // Text test of one column: 1 hit, 0 no hit.
  int fColumnFaultSearchChar(const _ST_CHAR_PATTERN_LIST* pattern, const char* column);
  // Adds a date column to the date text and its pattern to the date pattern. Returns 1.
  int fColumnFaultSearchDate(const _ST_DATE_PATTERN_LIST* pattern, const char* column);
  // The seconds value of the line from the date text and pattern, into m_nNewTime. Returns 1.
  int fConvertDateToInt();
  // Appends one result line to the pass's result file. 1 written, -1 not.
  int fMakeOutFile(const std::string& line);

  // One turn of the main loop: a gather pass when the second changed, the alive file when it
  // is due, then the one-second sleep.
  void fMainTurn();
  [[noreturn]] void fRun();

  // The count thresholds of levels 0 to 4 (-1 for none).
  const int* fGetThresholds() const { return m_nCntFaultArray; }

 private:
  // The delimiter of the entry into m_chDilimitor1/2 and m_nTokFlag.
  void fTakeDelimiter(const _ST_LOGFILE_INFO* entry);
  // Reads the open file from its position to its end, offering each complete line to the
  // entry and its sharers. The file position at the end less the unfinished line's bytes into
  // *offset. Returns the chunks read.
  long fReadLines(int fd, long start, const std::vector<_ST_LOGFILE_INFO*>& readers, long* offset);
  // Follows one entry (and the later entries that share its file) through one pass.
  void fGatherEntry(_ST_LOGFILE_INFO* entry);
  // Offers one complete line (NUL at line[len]) to the readers of the file.
  void fOfferLine(const std::vector<_ST_LOGFILE_INFO*>& readers, const char* line, size_t len);
  // Counts chunks for the pause rule.
  void fCountChunks(long chunks);
  // Indexes the pattern lists by entry (m_vstTests).
  void fIndexTests();
  // Writes a column hit line and returns 1.
  int fColumnHit(int kind, int level, int column, const std::string& description);
  // Removes and creates the alive file, mode 0444.
  void fAliveMake();

  std::unique_ptr<CConfManager> m_pclConfManager;
  std::unique_ptr<CLogFileList> m_pclLogFileList;
  std::unique_ptr<CNumPatternList> m_pclNumPatternList;
  std::unique_ptr<CCharPatternList> m_pclCharPatternList;
  std::unique_ptr<CDatePatternList> m_pclDatePatternList;
  ST_ENTRY_TESTS m_vstTests[kEntryMax + 1];

  // Count test, carried from line to line, across entries and passes.
  int m_nOldTime = 0;
  int m_nNewTime = 0;
  int m_nSameTimeCnt = 1;
  int m_nCntFaultArray[5] = {-1, -1, -1, -1, -1};
  std::string m_strOldLogDate;

  // The pass.
  int m_nFaultSendIncrease = 0;
  int m_nFaultSendLimit = kFaultSendLimit;
  int m_nFaultFoundFlag = 0;
  int m_nWriteFailed = 0;        // a result line was lost in this pass (logged once)
  int m_nLineWaitTime = 0;
  int m_nTokFlag = 1;
  char m_chDilimitor1 = ',';
  char m_chDilimitor2 = 0;
  std::string m_strOutPutPath;
  std::string m_strOutPutFileName;   // "ing_" name of the pass
  std::string m_strOutFinalName;     // its "out_" name
  std::string m_strCurPath;                 // the file being read
  std::vector<_ST_LOGFILE_INFO*> m_vpstReaders;  // the entries reading it
  long m_lChunksSincePause = 0;
  long m_lChunks = 0;

  // The line being tested.
  int m_nCurEntry = 0;
  const char* m_pstrCurLine = nullptr;
  size_t m_nCurLen = 0;
  int m_nNumFaFoundFlag = 0;
  std::string m_strLogDate;
  std::string m_strPatternLogDate;
  std::vector<char> m_vchOriginalBuf;  // the column buffer, as large as the longest line
  std::vector<char> m_vchReadBuf;      // blocks read from the file
  std::string m_strLineBuf;            // a line that crosses blocks
  std::string m_strOut;                // the result line being formatted
  std::string m_strDescription;

  // The main loop.
  bool m_bPassed = false;
  time_t m_tLastPass = 0;
  bool m_bAliveMade = false;
  time_t m_tAliveMade = 0;
  const std::string m_strAlivePath = "./LoggerAlive";
};

// Creates the logger from LOG_PATH, LOG_VALIDDAY, LOG_MODE and PRINT of the configuration:
// 1, or 0 when the program must end (no configuration or no LOG_PATH: silently; no
// LOG_VALIDDAY or LOG_MODE: "LOG_VALIDDAY is NULL" or "LOG_MODE is NULL" on standard error).
int fMakeVellLog(CConfManager* conf);
// 1 when the first 2047 characters of the line (len characters) match the compiled pattern,
// else 0.
int fgSieveMatch(const CStrPattern& pattern, const char* line, size_t len);
// Days of log files kept for a LOG_VALIDDAY text: below 1 gives 7, above 1000 gives 1000.
int fgSievelogValidDay(const char* text);
