// Pattern expressions: one table of expressions and lines run against both the bounded and
// the map-based class, which differ only for a leaf whose last alternative rewrites to nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/CStrPattern.h"
#include "common/CStrRULPattern.h"

namespace {

struct MatchCase {
  const char* expr;
  const char* line;
  int want;     // bounded class
  int wantRul;  // map-based class
};

// Every row holds for both classes unless the two expectations differ.
const MatchCase kMatchCases[] = {
    // "NOT:" inverts a leaf; an expression without brackets is one leaf.
    {"(error)&(NOT:debug)", "disk error", 1, 1},
    {"(error)&(NOT:debug)", "debug error", 0, 0},
    {"error", "an error here", 1, 1},
    {"error", "all is well", 0, 0},
    // Nesting.
    {"((a)|(b))&(c)", "a c", 1, 1},
    {"((a)|(b))&(c)", "b c", 1, 1},
    {"((a)|(b))&(c)", "a b", 0, 0},
    // "&" and "|" have equal rank and combine from the right.
    {"(a)|(b)&(c)", "a", 1, 1},
    {"(a)|(b)&(c)", "b", 0, 0},
    {"(a)|(b)&(c)", "b c", 1, 1},
    {"(a)&(b)|(c)", "a", 0, 0},
    {"(a)&(b)|(c)", "a c", 1, 1},
    {"(a)&(b)|(c)", "b c", 0, 0},
    // An operator only counts directly between ")" and "("; otherwise the leftmost value of a
    // bracket decides.
    {"(a) & (b)", "a", 1, 1},
    {"(a) & (b)", "b", 0, 0},
    {"(a)(b)", "b", 0, 0},
    {"(a)&b", "a", 1, 1},
    {"(a)&b", "&b", 0, 0},
    // Anchors: a single part without a gap is only compared at the start.
    {"(^abc$)", "abcdef", 1, 1},
    {"(^abc$)", "xabc", 0, 0},
    {"(abc$)", "abcdef", 0, 0},
    {"(abc$)", "xxabc", 1, 1},
    {"(^abc)", "abcx", 1, 1},
    {"(^abc)", "xabc", 0, 0},
    {"(err.*disk)", "err on disk", 1, 1},
    {"(err.*disk)", "disk err", 0, 0},
    // The end test does not look at where the earlier parts were found.
    {"(ab.*b$)", "ab", 1, 1},
    // Only ".*" is special: "." and "*" alone are literal.
    {"(file.txt)", "file.txt", 1, 1},
    {"(file.txt)", "fileAtxt", 0, 0},
    {"(a*b)", "xa*bx", 1, 1},
    {"(a*b)", "aab", 0, 0},
    // Alternatives; a line feed counts as "|".
    {"(a|b)", "xbx", 1, 1},
    {"(a|b)", "c", 0, 0},
    {"(a\nb)", "b", 1, 1},
    {"(^abc$|x)", "abcdef", 1, 1},
    {"(^abc$|x)", "yx", 1, 1},
    // Escapes: "\|" is literal, and in the first pass every later "|" stays in the
    // alternative until the next backslash, so "c" below is anchored at the start.
    {"(a\\|b)", "a|b", 1, 1},
    {"(a\\|b)", "ab", 0, 0},
    {"(a\\|b|c)", "c", 1, 1},
    {"(a\\|b|c)", "xc", 0, 0},
    {"(a\\(b)", "xa(b", 1, 1},
    {"(abc\\$)", "xabc$y", 1, 1},
    {"(abc\\$)", "abc", 0, 0},
    {"(a\\\\b)", "a\\b", 1, 1},
    // An empty line matches no leaf, so a "NOT:" leaf is 1 for it.
    {"(abc)", "", 0, 0},
    {"(NOT:abc)", "", 1, 1},
    // A leaf without entries matches every non-empty line.
    {"(^$)", "x", 1, 1},
    {"(^$)", "", 0, 0},
    {"(^)", "anything", 1, 1},
    // The one difference: a last alternative that rewrites to nothing.
    {"(a|^$)", "a", 1, 1},
    {"(a|^$)", "xyz", 0, 1},
    // The same through the escape quirk: "a\b|$" ends in an empty alternative once compiled.
    {"(a\\b|$)", "ab", 1, 1},
    {"(a\\b|$)", "xyz", 0, 1},
};

template <typename Pattern>
void RunMatchTable(bool rul) {
  for (const MatchCase& c : kMatchCases) {
    Pattern p;
    p.fPatternComp(c.expr);
    EXPECT_EQ(p.fPatternEx(c.line), rul ? c.wantRul : c.want)
        << "expression [" << c.expr << "] line [" << c.line << "]";
  }
}

struct CompileCase {
  const char* expr;
  int want;
};

const CompileCase kCompileCases[] = {
    {"(abc", 0},   {"(a)(b)", 1}, {"abc)", 0},        {"a)(b", 1},  // below zero and back
    {"", 0},       {"plain", 1},  {"(a\\)", 0},       {"((a)|(b))&(c)", 1},
};

template <typename Pattern>
void RunCompileTable() {
  for (const CompileCase& c : kCompileCases) {
    Pattern p;
    EXPECT_EQ(p.fPatternComp(c.expr), c.want) << c.expr;
  }
  Pattern p;
  EXPECT_EQ(p.fPatternComp(nullptr), 0);
  EXPECT_EQ(p.fPatternEx("abc"), 0);  // empty set
  ASSERT_EQ(p.fPatternComp("(abc)"), 1);
  EXPECT_EQ(p.fPatternEx(nullptr), 0);
  // A new compile replaces the previous expression.
  ASSERT_EQ(p.fPatternComp("(xyz)"), 1);
  EXPECT_EQ(p.fPatternEx("abc"), 0);
  EXPECT_EQ(p.fPatternEx("xyz"), 1);
}

struct Entry {
  std::string part;
  std::string op;
  bool operator==(const Entry& o) const { return part == o.part && op == o.op; }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << "(" << e.part << "," << e.op << ")"; }

struct LeafCase {
  const char* leaf;
  std::vector<Entry> want;
};

const LeafCase kLeafCases[] = {
    {"abc", {{"", ".*"}, {"abc", ".*"}}},
    {"^abc", {{"abc", ".*"}}},
    {"abc$", {{"", ".*"}, {"abc", ""}}},
    {"^abc$", {{"abc", ""}}},
    {"a|b", {{"", ".*"}, {"a", ".*"}, {"", "|"}, {"", ".*"}, {"b", ".*"}}},
    {"NOT:^x", {{"x", ".*"}}},
    {"^a\\.*b$", {{"a.*b", ""}}},
    {"^$", {}},
    // The second alternative after a cut is exactly its own text.
    {"abcdefghijk|^lmnopqrstuv",
     {{"", ".*"}, {"abcdefghijk", ".*"}, {"", "|"}, {"lmnopqrstuv", ".*"}}},
};

template <typename Elem>
std::vector<Entry> Entries(const Elem& e) {
  std::vector<Entry> out;
  for (const ST_PATTERN_ENTRY_& x : e.m_vstLogEntry) out.push_back({x.m_strPart, x.m_strOp});
  return out;
}

template <typename Pattern, typename Elem>
void RunLeafTable() {
  Pattern p;
  for (const LeafCase& c : kLeafCases) {
    Elem e;
    EXPECT_EQ(p.fSubPatternComp(&e, c.leaf), 1) << c.leaf;
    EXPECT_EQ(Entries(e), c.want) << c.leaf;
  }
}

}  // namespace

TEST(StrPatternTable, BoundedClassMatchesTable) { RunMatchTable<CStrPattern>(false); }
TEST(StrPatternTable, MapClassMatchesTable) { RunMatchTable<CStrRULPattern>(true); }

TEST(StrPatternTable, BoundedClassCompileResults) { RunCompileTable<CStrPattern>(); }
TEST(StrPatternTable, MapClassCompileResults) { RunCompileTable<CStrRULPattern>(); }

TEST(StrPatternTable, BoundedClassLeafEntries) { RunLeafTable<CStrPattern, _ST_PATTERN_BUF_>(); }
TEST(StrPatternTable, MapClassLeafEntries) { RunLeafTable<CStrRULPattern, _ST_RUL_PATTERN_BUF_>(); }

TEST(StrPatternTable, SubPatternExIgnoresNot) {
  CStrPattern p;
  _ST_PATTERN_BUF_ e;
  ASSERT_EQ(p.fSubPatternComp(&e, "NOT:debug"), 1);
  EXPECT_EQ(e.m_strPattern, "NOT:debug");
  EXPECT_EQ(p.fSubPatternEx(&e, "debug line"), 1);
  EXPECT_EQ(p.fSubPatternEx(&e, nullptr), 0);
  CStrRULPattern r;
  _ST_RUL_PATTERN_BUF_ re;
  ASSERT_EQ(r.fSubPatternComp(&re, "NOT:debug"), 1);
  EXPECT_EQ(re.m_nMaxPTopCnt, 2);
  EXPECT_EQ(r.fSubPatternEx(&re, "debug line"), 1);
}

TEST(StrPatternTable, SelectStrCpyDropsEscapes) {
  struct Case { const char* src; size_t size; int want; const char* out; } cases[] = {
      {"a\\b", 16, 1, "ab"},
      {"a\\\\b", 16, 1, "a\\b"},      // a doubled escape gives one
      {"\\\\\\x", 16, 1, "\\x"},      // drop, keep, drop
      {"abc", 16, 1, "abc"},
      {"abcdef", 4, -1, "abc"},       // cut to fit, always terminated
      {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(CStrPattern::fSelectStrCpy(buf, c.size, c.src, '\\'), c.want) << c.src;
    EXPECT_STREQ(buf, c.out) << c.src;
    EXPECT_EQ(CStrRULPattern::fSelectStrCpy(buf, c.size, c.src, '\\'), c.want) << c.src;
  }
  char buf[4] = "xy";
  EXPECT_EQ(CStrPattern::fSelectStrCpy(buf, sizeof(buf), nullptr, '\\'), 0);
  EXPECT_STREQ(buf, "");
}

// The literal search agrees with std::string::find at every position and length, across the
// blocks the search works in, including near misses that share the first and last byte.
TEST(StrPatternTable, LiteralSearchAgreesWithFindEverywhere) {
  const std::string alphabet = "abcab";
  for (size_t needleLen = 1; needleLen <= 20; ++needleLen) {
    std::string needle;
    for (size_t i = 0; i < needleLen; ++i) needle += alphabet[i % alphabet.size()];
    const std::string nearMiss = needleLen > 2 ? needle.substr(0, needleLen - 2) + "x" + needle.back() : "zz";
    CStrPattern p;
    CStrRULPattern r;
    ASSERT_EQ(p.fPatternComp(("(" + needle + ")").c_str()), 1);
    ASSERT_EQ(r.fPatternComp(("(" + needle + ")").c_str()), 1);
    for (size_t lineLen = 1; lineLen <= 48; ++lineLen) {
      for (size_t at = 0; at <= lineLen; ++at) {
        std::string line(lineLen, '.');
        line.replace(at, std::string::npos, at < lineLen ? nearMiss : "");
        line.resize(lineLen, '.');
        if (at + needleLen <= lineLen && at % 3 == 0) line.replace(at, needleLen, needle);
        const int want = line.find(needle) != std::string::npos ? 1 : 0;
        EXPECT_EQ(p.fPatternEx(line.c_str()), want) << "[" << needle << "] in [" << line << "]";
        EXPECT_EQ(r.fPatternEx(line.c_str()), want) << "[" << needle << "] in [" << line << "]";
      }
    }
  }
}
