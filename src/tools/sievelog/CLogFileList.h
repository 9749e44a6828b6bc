// The column logger's log entries: one record per followed log (its name pattern, reading
// state, line patterns and delimiter text) in the list CLogFileList, and the splitting of a
// line-pattern value into graded expressions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/CLinkedList.h"
#include "common/CStrPattern.h"

// Separators of the configuration values: SEP~ and SEP|.
extern const char kSepField[4];   // 0x03 0x1F '~'
extern const char kSepRecord[4];  // 0x03 0x1F '|'

constexpr int kLinePatternSlots = 5;       // line patterns of one entry
constexpr size_t kPatternTextMax = 2047;   // longest expression text

// One log entry. The list owns the record and, through the shared pointers, its compiled
// patterns. Touched by the program's one thread only.
struct _ST_LOGFILE_INFO {
  int m_nIndx = 0;                          // entry number 1 to 19, the list key
  std::string m_strLogFile;                 // file name pattern (LOGnn_NAME)
  std::string m_strLogingFile;              // path of the file followed now
  std::shared_ptr<CStrPattern> m_vpclStrPattern[kLinePatternSlots];  // null: empty or not compiled
  std::string m_vstrLogPattern[kLinePatternSlots];                   // the expression texts
  int m_vnFaultGrade[kLinePatternSlots] = {-1, -1, -1, -1, -1};      // -1: no grade given
  long m_lOffSet = 0;                       // bytes read so far
  long m_lLogFileModifyTime = 0;            // last modification time seen
  char m_chCreateType = 0;                  // LOGnn_CHECK_TYPE: 0 newest matching file
  int m_nLogType = 0;                       // LOGnn_TYPE: 0 from the end, 2 from the start, else whole
  int m_nFirstFlag = 0;                     // 1 once the file was positioned
  int m_nGatherFlag = 0;                    // 1 once handled in the current pass
  std::string m_strDelimitor;               // LOGnn_DELIMITOR
  _ST_LOGFILE_INFO* m_pstNext = nullptr;
  _ST_LOGFILE_INFO* m_pstPrev = nullptr;
};

// One expression of a line-pattern value: its grade (-1 when none) and text.
struct ST_GRADED_EXPR {
  int m_nGrade;
  std::string m_strExpr;
};

// Splits a line-pattern value into records at SEP~: a record with SEP| is a grade (the integer
// before it) and an expression (the text after it), a record without one an expression alone.
// Empty expressions are passed over. 1 with the expressions in order; -1 when one is longer
// than 2047 characters (the list then holds those before it).
int fgSplitLinePatterns(const char* value, std::vector<ST_GRADED_EXPR>* out);

using CLogFileListKey = TFieldKey<_ST_LOGFILE_INFO, int, &_ST_LOGFILE_INFO::m_nIndx>;

// The entries in the order they were added, numbers unique. One thread.
class CLogFileList : public CLinkedList<_ST_LOGFILE_INFO, CLogFileListKey, long> {
 public:
  CLogFileList() : CLinkedList(D_LIST_APPEND, 1000000000L, 0, D_LIST_APPEND) {}

  // Adds entry `index` with its name pattern, check type and type; all else zero, grades -1.
  // 1 added; 0 when the number is taken; -1 on exhausted memory.
  int fAddLogFile(int index, const char* name, char createType, int logType);
  // Sets the delimiter text and the line patterns of an entry: the old slots are cleared, then
  // each expression of the value (fgSplitLinePatterns) fills the next slot, at most five, and is
  // compiled (a slot whose text does not compile keeps its text without a matcher). 1 when at
  // least one slot was filled, 0 when none was (or the entry is unknown), -1 when an expression
  // is longer than 2047 characters.
  int fAddLogPattern(int index, const char* delimiter, const char* value);
  // Removes an entry with its patterns: 1, or 0 when there is none.
  int fDelLogFile(int index) { return fDeleteNode(index); }
  // Clears the gather flag of every entry. Returns 1.
  int fInitGatherFlag();
  // Compiles text into a new pattern in slot `slot` of the entry; the slot stays without a
  // matcher when it does not compile. 1 compiled, 0 not, -1 no such entry or slot.
  int fPatternComp(_ST_LOGFILE_INFO* entry, int slot, const char* text);
  // Frees the pattern of one slot (text cleared, grade -1), or of every slot of the entry.
  void fPatternClear(_ST_LOGFILE_INFO* entry, int slot);
  void fClearPattern(_ST_LOGFILE_INFO* entry);
};
