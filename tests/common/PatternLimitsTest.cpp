// Pattern expressions at their sizes: the bounded class refuses what is beyond its bounds and
// never overruns; the map-based class takes expressions of any size.
#include <gtest/gtest.h>

#include <string>

#include "common/CStrPattern.h"
#include "common/CStrRULPattern.h"

namespace {

// "(a0)|(a1)|...|(aN-1)": 3 elements per leaf plus the operators and the outer brackets.
std::string Alternation(int leaves) {
  std::string expr;
  for (int i = 0; i < leaves; ++i) {
    if (i > 0) expr += "|";
    expr += "(a" + std::to_string(i) + ")";
  }
  return expr;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(StrPatternLimits, BoundedLeafWithinBoundsIsAccepted) {
  struct Case { std::string leaf; int want; const char* why; } cases[] = {
      {"^" + std::string(511, 'p') + "$", 1, "part of 511 characters"},
      {"^" + std::string(512, 'p') + "$", 0, "part of 512 characters"},
      {"^" + Repeat("a.*", 510) + "a$", 1, "511 entries"},
      {"^" + Repeat("a.*", 511) + "a$", 0, "512 entries"},
      // Short parts, so that only the rewritten length (the leaf and two more gaps) counts.
      {Repeat("abcdefg.*", 227), 1, "rewritten leaf of 2047 characters"},
      {Repeat("abcdefg.*", 227) + "a", 0, "rewritten leaf of 2048 characters"},
      {std::string(2048, 'x'), 0, "leaf text of 2048 characters"},
  };
  for (const Case& c : cases) {
    CStrPattern p;
    _ST_PATTERN_BUF_ e;
    EXPECT_EQ(p.fSubPatternComp(&e, c.leaf.c_str()), c.want) << c.why;
    if (c.want == 0) {
      EXPECT_TRUE(e.m_vstLogEntry.empty()) << c.why;
    }
    EXPECT_EQ(p.fPatternComp(("(" + c.leaf + ")").c_str()), c.want) << c.why;
    // A refused leaf is not in the set, so it never matches.
    const std::string line = "x" + std::string(600, 'p') + "x";
    if (c.want == 0) {
      EXPECT_EQ(p.fPatternEx(line.c_str()), 0) << c.why;
    }
  }
}

TEST(StrPatternLimits, BoundedAcceptedLongPartMatches) {
  CStrPattern p;
  const std::string part(511, 'p');
  ASSERT_EQ(p.fPatternComp(("(" + part + ")").c_str()), 1);
  EXPECT_EQ(p.fPatternEx(("<" + part + ">").c_str()), 1);
  EXPECT_EQ(p.fPatternEx(("<" + part.substr(1) + ">").c_str()), 0);
}

TEST(StrPatternLimits, BoundedGatheredTextOverBoundIsRefused) {
  CStrPattern p;
  // Text outside brackets reaching 2048 characters is refused even though "(" would drop it.
  EXPECT_EQ(p.fPatternComp((std::string(2048, 'j') + "(a)").c_str()), 0);
  EXPECT_EQ(p.fPatternComp((std::string(2047, 'j') + "(a)").c_str()), 1);
  EXPECT_EQ(p.fPatternEx("a"), 1);
}

TEST(StrPatternLimits, BoundedSetHoldsAtMost1024Elements) {
  CStrPattern p;
  // 341 bracketed leaves fill 1 + 3 * 341 = 1024 elements; the outer ")" is dropped quietly.
  EXPECT_EQ(p.fPatternComp(Repeat("(a)", 341).c_str()), 1);
  EXPECT_EQ(p.m_nPatternBufTOP, 1024);
  EXPECT_EQ(p.fPatternEx("a"), 1);
  // One more leaf does not fit: the compile stops and fails.
  EXPECT_EQ(p.fPatternComp(Repeat("(a)", 342).c_str()), 0);
  EXPECT_EQ(p.m_nPatternBufTOP, 1024);
  EXPECT_EQ(p.fPatternPut('('), 0);
  EXPECT_EQ(p.fPatternPut('P', "x"), 0);
  EXPECT_EQ(p.m_nPatternBufTOP, 1024);
  p.fPatternBufClear();
  EXPECT_EQ(p.m_nPatternBufTOP, 0);
  EXPECT_EQ(p.fPatternPut('P', "x"), 1);
}

TEST(StrPatternLimits, MapClassTakesAnySize) {
  CStrRULPattern r;
  const std::string expr = Alternation(400);  // 1601 elements
  ASSERT_EQ(r.fPatternComp(expr.c_str()), 1);
  EXPECT_GT(r.m_nPatternBufTOP, 1024);
  EXPECT_EQ(r.fPatternEx("x a399 y"), 1);
  EXPECT_EQ(r.fPatternEx("x b y"), 0);

  CStrPattern p;
  EXPECT_EQ(p.fPatternComp(expr.c_str()), 0);

  const std::string longPart(3000, 'q');
  ASSERT_EQ(r.fPatternComp(("(" + longPart + ")").c_str()), 1);
  EXPECT_EQ(r.fPatternEx(("<" + longPart + ">").c_str()), 1);
  EXPECT_EQ(r.fPatternEx(longPart.substr(1).c_str()), 0);
  ASSERT_EQ(r.fPatternComp(("(^" + Repeat("a.*", 700) + "b$)").c_str()), 1);
  EXPECT_EQ(r.m_MapPatternBuf.at(2)->m_nMaxPTopCnt, 701);
  EXPECT_EQ(r.fPatternEx((std::string(700, 'a') + "b").c_str()), 1);
  EXPECT_EQ(r.fPatternEx((std::string(699, 'a') + "b").c_str()), 0);
  EXPECT_EQ(r.fPatternPut('P', "y"), 1);
}
