// Expression walk, leaf compiler, leaf matcher and evaluation stack of the pattern
// expressions (see PatternCore.h for the contracts).
#include "common/PatternCore.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace patcore {

namespace {

constexpr size_t kUnset = static_cast<size_t>(-1);

// Leftmost occurrence of the needle (at least one byte) in the n bytes at h, or null.
// Log lines are short and needles are words, where a library memmem spends most of its time
// setting up; this filters 16 candidate positions at a time on the needle's first and last
// byte and compares only where both agree. It reads nothing outside [h, h + n).
const char* FindPart(const char* h, size_t n, const char* needle, size_t nl) {
  if (nl > n) return nullptr;
  if (nl == 1) return static_cast<const char*>(std::memchr(h, needle[0], n));
  const size_t last = n - nl;  // the last position where the needle fits
  size_t i = 0;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i lastByte = _mm_set1_epi8(needle[nl - 1]);
  for (; i + 15 <= last; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + nl - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + at + 1, needle + 1, nl - 2) == 0) return h + at;
      mask &= mask - 1;
    }
  }
#endif
  for (; i <= last; ++i) {
    if (h[i] == needle[0] && h[i + nl - 1] == needle[nl - 1] &&
        std::memcmp(h + i + 1, needle + 1, nl - 2) == 0) {
      return h + i;
    }
  }
  return nullptr;
}

bool Exceeds(size_t length, size_t bound) { return bound != 0 && length >= bound; }

// A "$" at index i is escaped when an odd number of backslashes stands directly before it
// (never counting index `from` and below).
bool OddBackslashesBefore(const char* alt, size_t i, size_t from) {
  size_t count = 0;
  while (i > from && alt[i - 1] == '\\') {
    ++count;
    --i;
  }
  return (count % 2) == 1;
}

// Appends one alternative of n characters in its rewritten form: anchors become the absence
// of a gap at that end, every unanchored end gets a ".*".
void AppendRewritten(std::string* out, const char* alt, size_t n) {
  const bool head = n > 0 && alt[0] == '^';
  const bool tail = n > (head ? 1u : 0u) && alt[n - 1] == '$' &&
                    !OddBackslashesBefore(alt, n - 1, head ? 1 : 0);
  const size_t from = head ? 1 : 0;
  const size_t to = tail ? n - 1 : n;
  if (!head) out->append(".*");
  out->append(alt + from, to - from);
  if (!tail) out->append(".*");
}

// Stores the gathered text as the part of a new entry with the given operator.
// 0 when the entry or its part is beyond the limits.
int AddEntry(const std::string& gathered, const char* op, const Limits& limits,
             std::vector<ST_PATTERN_ENTRY_>* entries) {
  if (limits.entries != 0 && entries->size() >= limits.entries) return 0;
  ST_PATTERN_ENTRY_ entry;
  entry.m_strPart.assign(gathered.size() + 1, '\0');
  SelectCopy(&entry.m_strPart[0], entry.m_strPart.size(), gathered.c_str(), '\\');
  entry.m_strPart.resize(std::strlen(entry.m_strPart.c_str()));
  if (Exceeds(entry.m_strPart.size(), limits.part)) return 0;
  std::strncpy(entry.m_strOp, op, sizeof(entry.m_strOp) - 1);
  entries->push_back(std::move(entry));
  return 1;
}

}  // namespace

int SelectCopy(char* dest, size_t destSize, const char* src, char escape) {
  if (src == nullptr) {
    if (dest != nullptr && destSize > 0) dest[0] = '\0';
    return 0;
  }
  if (dest == nullptr || destSize == 0) return -1;
  size_t out = 0;
  bool dropped = false;
  for (const char* p = src; *p != '\0'; ++p) {
    if (*p == escape && !dropped) {
      dropped = true;
      continue;
    }
    dropped = false;
    if (out + 1 >= destSize) {
      dest[out] = '\0';
      return -1;
    }
    dest[out++] = *p;
  }
  dest[out] = '\0';
  return 1;
}

int CompileExpression(const char* expr, const Limits& limits, const PutFn& put) {
  put('(', nullptr);
  const size_t n = std::strlen(expr);
  std::string gathered;
  gathered.reserve(n < 256 ? n : 256);
  int depth = 0;
  bool escaped = false;
  bool failed = false;
  char lastStruct = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = expr[i];
    gathered.push_back(c);
    if (c == '\\') {
      escaped = !escaped;
      lastStruct = 0;
    } else {
      if (c == '(' && !escaped) {
        ++depth;
        gathered.clear();
        put('(', nullptr);
        lastStruct = '(';
      } else if (c == ')' && !escaped) {
        --depth;
        gathered.pop_back();
        if (!gathered.empty() && put('P', gathered.c_str()) != 1) {
          failed = true;
          break;
        }
        gathered.clear();
        put(')', nullptr);
        lastStruct = ')';
      } else if ((c == '&' || c == '|') && i > 0 && lastStruct == ')' && expr[i + 1] == '(') {
        gathered.clear();
        put(c, nullptr);
        lastStruct = 0;
      } else {
        lastStruct = 0;
      }
      escaped = false;
    }
    // Text between two structural characters must stay within the bound; beyond it the
    // expression is refused rather than cut.
    if (Exceeds(gathered.size(), limits.text)) {
      failed = true;
      break;
    }
  }
  if (!failed && !gathered.empty() && put('P', gathered.c_str()) != 1) failed = true;
  put(')', nullptr);
  return (depth == 0 && !failed) ? 1 : 0;
}

int CompileLeaf(const char* text, const Limits& limits, std::vector<ST_PATTERN_ENTRY_>* entries) {
  entries->clear();
  if (IsNegated(text)) text += 4;
  const size_t n = std::strlen(text);

  // First pass: cut into alternatives at unescaped "|" or line feed and rewrite each.
  // Here only another backslash clears the escape flag.
  std::string rewritten;
  rewritten.reserve(n + 4);
  bool escaped = false;
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    const char c = text[i];
    if (c == '\\') {
      escaped = !escaped;
      continue;
    }
    if (c != '\0' && (escaped || (c != '|' && c != '\n'))) continue;
    AppendRewritten(&rewritten, text + start, i - start);
    if (c != '\0') rewritten.push_back('|');
    start = i + 1;
  }
  if (Exceeds(rewritten.size(), limits.text)) return 0;

  // Second pass: cut the rewritten leaf into entries at unescaped "|" and ".*".
  std::string gathered;
  gathered.reserve(rewritten.size());
  escaped = false;
  const size_t m = rewritten.size();
  for (size_t i = 0; i <= m; ++i) {
    const char c = (i < m) ? rewritten[i] : '\0';
    int ok = 1;
    if (c == '\0') {
      if (!gathered.empty()) ok = AddEntry(gathered, "", limits, entries);
    } else if (c == '\\') {
      escaped = !escaped;
      gathered.push_back(c);
      continue;
    } else if (c == '|' && !escaped) {
      ok = AddEntry(gathered, "|", limits, entries);
      gathered.clear();
    } else if (c == '.' && !escaped && i + 1 < m && rewritten[i + 1] == '*') {
      ok = AddEntry(gathered, ".*", limits, entries);
      gathered.clear();
      ++i;
    } else {
      escaped = false;
      gathered.push_back(c);
    }
    if (ok != 1) {
      entries->clear();
      return 0;
    }
  }
  return 1;
}

int MatchLeaf(const std::vector<ST_PATTERN_ENTRY_>& entries, const char* line, size_t len,
              bool trailingGap) {
  if (line == nullptr || len == 0) return 0;
  const size_t n = entries.size();
  // Whether the entry at k counts as having no operator: past the last entry there is an
  // empty one, or in the map-based store one more ".*" that never counts as empty.
  auto noOperatorAt = [&](size_t k) {
    return (k < n) ? entries[k].m_strOp[0] == '\0' : !trailingGap;
  };
  size_t pos = 0;
  size_t last = 0;
  int failures = 0;
  bool first = true;
  for (size_t k = 0; k < n; ++k) {
    const ST_PATTERN_ENTRY_& e = entries[k];
    const std::string& part = e.m_strPart;
    if (!part.empty()) {
      if (first) {
        if (pos == kUnset || pos >= len || len - pos < part.size() ||
            std::memcmp(line + pos, part.data(), part.size()) != 0) {
          ++failures;
        }
      } else if (pos == kUnset || pos >= len) {
        last = kUnset;
        ++failures;
      } else {
        const char* hit = FindPart(line + pos, len - pos, part.data(), part.size());
        if (hit == nullptr) {
          last = kUnset;
          ++failures;
        } else {
          last = static_cast<size_t>(hit - line);
        }
      }
    }
    first = false;
    const char op = e.m_strOp[0];
    if (op == '|') {
      if (failures == 0) return 1;
      if (noOperatorAt(k + 1)) return 0;
      pos = 0;
      last = 0;
      failures = 0;
      first = true;
    } else if (op == '.') {
      if (noOperatorAt(k + 1)) {
        // The line must end with the next entry's part; the length is checked first so
        // nothing outside the line is read.
        if (k + 1 < n) {
          const std::string& tail = entries[k + 1].m_strPart;
          if (len < tail.size() || std::memcmp(line + len - tail.size(), tail.data(), tail.size()) != 0) {
            ++failures;
          }
        }
        return failures == 0 ? 1 : 0;
      }
      pos = (last == kUnset) ? kUnset : last + part.size();
    } else {
      break;
    }
  }
  return failures == 0 ? 1 : 0;
}

void EvalStack::Reduce() {
  char op = 0;
  while (m_nTop > 0) {
    const char e = m_pchStack[--m_nTop];
    if (e == kMark) {
      m_pchStack[m_nTop++] = static_cast<char>(m_nResult);
      return;
    }
    if (e == '&' || e == '|') {
      op = e;
    } else if (op == 0) {
      m_nResult = e;
    } else if (op == '&') {
      m_nResult = (m_nResult != 0 && e != 0) ? 1 : 0;
    } else {
      m_nResult = (m_nResult != 0 || e != 0) ? 1 : 0;
    }
  }
}

}  // namespace patcore
