// The column logger's column patterns: number, text and date patterns per entry and column,
// each kind in its own list, loaded once from the entry's configuration values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/CLinkedList.h"
#include "common/CStrPattern.h"

// A number pattern: hits when the column's value compares with the pattern's value.
struct _ST_NUM_PATTERN_LIST {
  int m_nIndex = 0;        // entry number
  int m_nComumnNum = 0;    // column, counted from 1
  int m_nFaultLevel = 0;   // level written into the result line
  int m_nFaultDecide = 1;  // 1 compare as integers, 2 as decimals
  int m_nFaultValue = 0;   // the value as integer
  float m_fFaultValue = 0; // the value as decimal
  int m_nCompareNum = 0;   // operator 1 >, 2 >=, 3 <, 4 <=, 5 ==, 6 !=
  std::string m_strExt1;   // start marker of the number in the column, empty for none
  std::string m_strExt2;   // end marker
  _ST_NUM_PATTERN_LIST* m_pstNext = nullptr;
  _ST_NUM_PATTERN_LIST* m_pstPrev = nullptr;
};

// A text pattern: operator 1 equal, 2 unequal, 3 matches the expression.
struct _ST_CHAR_PATTERN_LIST {
  int m_nIndex = 0;
  int m_nComumnNum = 0;
  int m_nFaultLevel = 0;
  std::string m_strFaultPattern;  // the text to compare with
  int m_nCompareNum = 0;
  std::shared_ptr<CStrPattern> m_vpclStrPattern[5];  // compiled expressions of operator 3; the first is used
  std::string m_vstrLogPattern[5];
  _ST_CHAR_PATTERN_LIST* m_pstNext = nullptr;
  _ST_CHAR_PATTERN_LIST* m_pstPrev = nullptr;
};

// A date pattern: the layout of the date in a column, "ss" where the seconds stand.
struct _ST_DATE_PATTERN_LIST {
  int m_nIndex = 0;
  int m_nComumnNum = 0;
  std::string m_strDatePattern;
  _ST_DATE_PATTERN_LIST* m_pstNext = nullptr;
  _ST_DATE_PATTERN_LIST* m_pstPrev = nullptr;
};

// A list of one kind of column pattern, keyed by the entry number. A record whose entry is not
// yet in the list is appended; one whose entry is there goes before that entry's first record,
// so an entry's records stand together in the reverse of their configured order. Filled once
// at start, then only read. One thread.
template <class Rec>
class TColumnPatternList : public CLinkedList<Rec, TFieldKey<Rec, int, &Rec::m_nIndex>, long> {
  using Base = CLinkedList<Rec, TFieldKey<Rec, int, &Rec::m_nIndex>, long>;

 public:
  TColumnPatternList() : Base(D_LIST_APPEND, 1000000000L, 1, D_LIST_APPEND) {}
  // Adds a copy of the record by the rule above. 1, or -1 on exhausted memory.
  int fAddLinkedList(const Rec* rec) { return this->fInsertAt(rec, this->fGetNode(rec->m_nIndex)); }
};

using CNumPatternList = TColumnPatternList<_ST_NUM_PATTERN_LIST>;
using CCharPatternList = TColumnPatternList<_ST_CHAR_PATTERN_LIST>;
using CDatePatternList = TColumnPatternList<_ST_DATE_PATTERN_LIST>;

// Loaders of one entry's configuration value: records separated by SEP|, fields by SEP~;
// "NULL" or an empty value has none, and reading stops at the first empty record. Every
// record and refusal is logged (tag "LOG"). A record with fewer fields than its kind needs is
// skipped. They return the number of records added.
//   number: column, level, value, operator, start marker, end marker. A value holding '.'
//           compares as decimals.
//   text:   column, level, text, operator. Operator 3 compiles the text.
//   date:   column, date pattern.
int fgLoadNumPatterns(int entry, const char* value, CNumPatternList* list);
int fgLoadCharPatterns(int entry, const char* value, CCharPatternList* list);
int fgLoadDatePatterns(int entry, const char* value, CDatePatternList* list);

// The count thresholds of levels 0 to 4 from a "level SEP~ count" record list: all five are
// set to -1 first, then each record sets its level. A record with too few fields or a level
// outside 0 to 4 is skipped with a log line. Returns the number of thresholds set.
int fgLoadLevelCounts(const char* value, int thresholds[5]);

// A configuration number: a decimal integer read the way atoi does, kept within int.
int fgConfInt(const char* text);

// Splits text at the separator into pieces the way the records and fields are cut: every
// occurrence cuts, a separator at the end leaves one more empty piece.
void fgSplitAt(const std::string& text, const char* sep, std::vector<std::string>* out);
