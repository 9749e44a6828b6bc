// What the log-row lists of the text-log monitor and of the file monitor share: the item
// grammar of their pattern texts, compiling one slot, and the walks that find a row by its
// name pattern or position.
#pragma once

#include <cstring>
#include <new>
#include <string>

// Item separator and grade (or pair) separator of pattern texts.
constexpr char D_LOGROW_ITEM_SEP[] = "\x03\x1f~";
constexpr char D_LOGROW_PAIR_SEP[] = "\x03\x1f|";
constexpr size_t D_LOGROW_SEP_LEN = 3;

// Calls take(item) for each item of text split at the item separator, in order (a text that
// ends with the separator ends with an empty item). Stops when take returns false.
template <class Take>
void fgLogRowEachItem(const std::string& text, Take take) {
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(D_LOGROW_ITEM_SEP, start);
    const size_t end = at == std::string::npos ? text.size() : at;
    if (!take(text.substr(start, end - start)) || at == std::string::npos) break;
    start = at + D_LOGROW_SEP_LEN;
  }
}

// Replaces the compiled object of a slot by text compiled afresh. 1 compiled; 0 when the text
// does not compile or memory ran out, the slot then holding no object.
template <class Pattern>
int fgLogRowCompile(Pattern** slot, const char* text) {
  delete *slot;
  *slot = nullptr;
  auto* pattern = new (std::nothrow) Pattern();
  if (pattern == nullptr) return 0;
  if (pattern->fPatternComp(text) != 1) {
    delete pattern;
    return 0;
  }
  *slot = pattern;
  return 1;
}

// The first row from head whose m_strLogFile equals file, or null.
template <class Rec>
Rec* fgLogRowByFile(Rec* head, const char* file) {
  if (file == nullptr) return nullptr;
  for (Rec* r = head; r != nullptr; r = r->m_pstNext) {
    if (std::strcmp(r->m_strLogFile, file) == 0) return r;
  }
  return nullptr;
}

// m_strLogFile of the n-th row from head (1-based), or null past the last.
template <class Rec>
const char* fgLogRowFileAt(const Rec* head, int position) {
  int n = 1;
  for (const Rec* r = head; r != nullptr; r = r->m_pstNext, ++n) {
    if (n == position) return r->m_strLogFile;
  }
  return nullptr;
}

// Clears m_nGatherFlag of every row from head.
template <class Rec>
void fgLogRowClearGather(Rec* head) {
  for (Rec* r = head; r != nullptr; r = r->m_pstNext) r->m_nGatherFlag = 0;
}
