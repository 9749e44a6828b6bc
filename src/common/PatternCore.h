// The machinery both pattern-expression classes share: the entry record of a compiled leaf,
// the expression walk, the two-pass leaf compiler, the leaf matcher and the evaluation stack.
// CStrPattern runs it under fixed bounds, CStrRULPattern without bounds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One entry of a compiled leaf: a literal part (escapes removed; may be empty) and the
// operator after it: ".*" (a gap follows), "|" (the alternative ends) or "" (the leaf ends).
struct ST_PATTERN_ENTRY_ {
  std::string m_strPart;
  char m_strOp[3] = {0, 0, 0};
};

namespace patcore {

// Bounds of a compiled expression; 0 means no bound.
struct Limits {
  size_t text = 0;     // gathered expression text, leaf text and rewritten leaf stay below this
  size_t entries = 0;  // most entries in one leaf
  size_t part = 0;     // parts stay below this many characters
};

// Receives one element: type '(' ')' '&' '|' or 'P' with its leaf text (null otherwise).
// Returns 1 when the element was stored; for a leaf anything else stops the walk.
using PutFn = std::function<int(char type, const char* text)>;

// Walks an expression (not null) and hands its elements to put, opening and closing bracket
// of the whole expression included. 1 when the brackets balance and every leaf was stored,
// 0 otherwise (unbalanced, a leaf refused, or gathered text reaching limits.text).
int CompileExpression(const char* expr, const Limits& limits, const PutFn& put);

// Compiles one leaf text ("NOT:" is skipped) into entries. 1 on success; 0 when the leaf
// is beyond the limits, with the entries left empty.
int CompileLeaf(const char* text, const Limits& limits, std::vector<ST_PATTERN_ENTRY_>* entries);

// 1 when the leaf matches the len bytes of line, 0 otherwise (also for an empty line).
// trailingGap: one more ".*" operator stands after the last entry (the map-based store);
// otherwise an empty entry without operator does.
int MatchLeaf(const std::vector<ST_PATTERN_ENTRY_>& entries, const char* line, size_t len,
              bool trailingGap);

// 1 when the leaf text is inverted ("NOT:" prefix). Asked once per leaf and line.
inline bool IsNegated(const char* text) {
  return text != nullptr && text[0] == 'N' && text[1] == 'O' && text[2] == 'T' && text[3] == ':';
}

// The value an element pushes when evaluated: for a leaf its match, inverted under "NOT:";
// 0 for the other types, whose value is not used.
inline int ElementValue(char type, const std::vector<ST_PATTERN_ENTRY_>& entries, const char* text,
                        const char* line, size_t len, bool trailingGap) {
  if (type != 'P') return 0;
  const int match = MatchLeaf(entries, line, len, trailingGap);
  return IsNegated(text) ? !match : match;
}

// Copies src to dest without its escape characters: each escape is dropped except one that
// directly follows a dropped one. At most destSize-1 characters, always terminated.
// 0 when there is no source (dest emptied when it can be), -1 when dest was too small
// (the copy is cut), 1 otherwise.
int SelectCopy(char* dest, size_t destSize, const char* src, char escape);

// The evaluation stack: marks for opening brackets, operators and leaf values; a closing
// bracket reduces down to the nearest mark, combining from right to left with equal rank.
class EvalStack {
 public:
  // stack must hold one entry per element that is fed.
  EvalStack(char* stack, size_t capacity) : m_pchStack(stack), m_nCap(capacity) {}
  // Feeds one element; value is the leaf's (already inverted) result for type 'P'.
  void Step(char type, int value) {
    switch (type) {
      case '(': Push(kMark); break;
      case '&':
      case '|': Push(type); break;
      case 'P': Push(value != 0 ? 1 : 0); break;
      case ')': Reduce(); break;
      default: break;
    }
  }
  int Result() const { return m_nResult; }

 private:
  static constexpr char kMark = '(';

  void Push(char entry) {
    if (m_nTop < m_nCap) m_pchStack[m_nTop++] = entry;
  }
  void Reduce();

  char* m_pchStack;
  size_t m_nCap;
  size_t m_nTop = 0;
  int m_nResult = 0;
};

}  // namespace patcore
