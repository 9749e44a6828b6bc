// Pattern expressions over log lines with fixed bounds: leaves of literal parts, ".*" gaps,
// "^"/"$" anchors and "|" alternatives, combined by brackets, "&", "|" and "NOT:".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/PatternCore.h"

// One element of an expression. Its buffers grow with what it holds: the leaf text and one
// entry per part, within the bounds of CStrPattern.
struct _ST_PATTERN_BUF_ {
  char m_chType = 0;                             // '(' ')' '&' '|' or 'P' (leaf)
  std::string m_strPattern;                      // the leaf text as written, "NOT:" included
  std::vector<ST_PATTERN_ENTRY_> m_vstLogEntry;  // parts with the operator after each
};

// A compiled expression: up to 1024 elements, each leaf below 2048 characters (also once
// rewritten), below 512 entries, each part below 512 characters. An expression beyond these
// bounds is refused by fPatternComp (0), never cut. Owns its elements; one thread at a time.
class CStrPattern {
 public:
  static constexpr int kPatternBufMax = 1024;
  static constexpr size_t kTextMax = 2048;  // texts stay below this
  static constexpr size_t kEntryMax = 511;
  static constexpr size_t kPartMax = 512;   // parts stay below this

  int m_nPatternBufTOP = 0;                                  // elements in use
  _ST_PATTERN_BUF_* m_vstPatternBuf[kPatternBufMax] = {};    // the elements in order

  CStrPattern() = default;
  ~CStrPattern();
  CStrPattern(const CStrPattern&) = delete;
  CStrPattern& operator=(const CStrPattern&) = delete;

  // Clears the set and compiles the expression. 1 when the brackets balance and every leaf
  // was stored; 0 for no (or an empty) expression, unbalanced brackets, a full set or a leaf
  // beyond the bounds. Elements compiled before a failure stay in the set.
  int fPatternComp(const char* expr);
  // 1 when the line matches the compiled expression; 0 otherwise, for no line or an empty set.
  int fPatternEx(const char* line);
  // Appends an element of the type; with text it is a leaf compiled by fSubPatternComp.
  // 0 when the set is full or the leaf is beyond the bounds (nothing is added), else 1.
  int fPatternPut(char type, const char* text = nullptr);
  // Compiles one leaf into the element: 1, or 0 when the leaf is beyond the bounds (the
  // element then holds no entries).
  int fSubPatternComp(_ST_PATTERN_BUF_* elem, const char* text);
  // 1 when the leaf matches the line, regardless of "NOT:"; 0 otherwise.
  int fSubPatternEx(const _ST_PATTERN_BUF_* elem, const char* line) const;
  // Copies src without its escape characters (a doubled escape gives one) into dest of
  // destSize bytes, always terminated. 0 for no source, -1 when cut to fit, 1 otherwise.
  static int fSelectStrCpy(char* dest, size_t destSize, const char* src, char escape);
  // Frees every element; the count becomes 0.
  void fPatternBufClear();

 private:
  static const patcore::Limits& Bounds();
};
