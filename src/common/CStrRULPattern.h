// Pattern expressions without fixed bounds: the language of CStrPattern with elements kept in
// an ordered map and buffers sized by the expression.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/PatternCore.h"

// One element of an expression, owned by the set.
struct _ST_RUL_PATTERN_BUF_ {
  int m_nMaxPTopCnt = 0;                         // number of entries of a leaf
  char m_chType = 0;                             // '(' ')' '&' '|' or 'P' (leaf)
  std::string m_pstrPattern;                     // the leaf text as written, "NOT:" included
  std::vector<ST_PATTERN_ENTRY_> m_vstLogEntry;  // parts with the operator after each
};

// A compiled expression of any size. Matches as CStrPattern does, except that a leaf whose
// last alternative rewrites to nothing (as in a|^$) matches every non-empty line: one more
// ".*" stands after the last entry and opens a new, empty alternative. Owns its elements;
// one thread at a time.
class CStrRULPattern {
 public:
  int m_nPatternBufTOP = 0;                                 // elements; key of the next one
  std::map<int, _ST_RUL_PATTERN_BUF_*> m_MapPatternBuf;     // the elements by number, from 0

  CStrRULPattern() = default;
  ~CStrRULPattern();
  CStrRULPattern(const CStrRULPattern&) = delete;
  CStrRULPattern& operator=(const CStrRULPattern&) = delete;

  // Clears the set and compiles the expression. 1 when the brackets balance; 0 for no (or an
  // empty) expression or unbalanced brackets (the elements compiled stay in the set).
  int fPatternComp(const char* expr);
  // 1 when the line matches the compiled expression; 0 otherwise, for no line or an empty set.
  int fPatternEx(const char* line);
  // Appends an element of the type; with text it is a leaf compiled by fSubPatternComp.
  // Always stores it and returns 1.
  int fPatternPut(char type, const char* text = nullptr);
  // Compiles one leaf into the element; returns 1.
  int fSubPatternComp(_ST_RUL_PATTERN_BUF_* elem, const char* text);
  // 1 when the leaf matches the line, regardless of "NOT:"; 0 otherwise.
  int fSubPatternEx(const _ST_RUL_PATTERN_BUF_* elem, const char* line) const;
  // As CStrPattern::fSelectStrCpy.
  static int fSelectStrCpy(char* dest, size_t destSize, const char* src, char escape);
  // Frees every element and its texts; the count becomes 0.
  void fPatternBufClear();

 private:
  // Evaluation stack, one byte per element plus one; grown when elements are added and
  // kept between lines so that matching a line allocates nothing.
  std::vector<char> m_vchStack;
};
