// String and identifier helpers: tokenisers, identifier order, value texts, cutters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/DebugDetail.h"
#include "common/NStringLib.h"

namespace {

// All tokens of text cut by fn until it returns null.
template <typename Fn>
std::vector<std::string> Tokens(const char* text, const char* delim, Fn fn) {
  std::string copy(text);
  std::vector<std::string> out;
  char* pos = nullptr;
  for (char* t = fn(&copy[0], delim, &pos); t != nullptr; t = fn(nullptr, delim, &pos)) out.push_back(t);
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(NStringLib, IsDigit) {
  struct Case { const char* text; int want; } cases[] = {
      {"-12", 1}, {"+7", 1}, {"0", 1}, {"123456", 1}, {"12a", 0}, {"1-2", 0}, {"", 0},
      {"+", 1}, {"-", 1}, {" 1", 0}, {"1.5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Nisdigit(c.text), c.want) << c.text;
  EXPECT_EQ(Nisdigit(nullptr), 0);
}

TEST(NStringLib, StrtokKeepsLeadingEmptyTokenAndCollapsesRuns) {
  struct Case { const char* text; const char* delim; V want; } cases[] = {
      {"a,,b,", ",", {"a", "b", ""}},
      {",a", ",", {"", "a"}},
      {"KEY==v", "=", {"KEY", "v"}},
      {"abc", ",", {"abc"}},
      {"", ",", {""}},
      {"EVU|EVU", "|", {"EVU", "EVU"}},
      {"a b\tc", " \t", {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.delim, Nstrtok), c.want) << c.text;

  char* pos = nullptr;
  EXPECT_EQ(Nstrtok(nullptr, ",", &pos), nullptr);  // nothing stored: null, position stays
  EXPECT_EQ(pos, nullptr);
}

TEST(NStringLib, StrstrtokCutsOneWholeDelimiterAtATime) {
  const std::string row = std::string("a") + "\x03\x1f|" + "b" + "\x03\x1f|" + "\x03\x1f|" + "c";
  EXPECT_EQ(Tokens(row.c_str(), "\x03\x1f|", Nstrstrtok), (V{"a", "b", "", "c"}));
  EXPECT_EQ(Tokens("k=v=w", "=", Nstrstrtok), (V{"k", "v", "w"}));
  EXPECT_EQ(Tokens("plain", "::", Nstrstrtok), (V{"plain"}));
  EXPECT_EQ(Tokens("a::", "::", Nstrstrtok), (V{"a", ""}));
}

// Every (token, count) that a column cutter gives for text until it returns 0.
template <typename Cut>
std::vector<std::pair<std::string, int>> Columns(const char* text, Cut cut) {
  std::vector<std::pair<std::string, int>> out;
  std::vector<char> dest(std::strlen(text) + 1, 'x');
  const char* rest = text;
  for (int guard = 0; guard < 100; ++guard) {
    const int n = cut(dest.data(), dest.size(), rest, &rest);
    if (n == 0) break;
    out.emplace_back(dest.data(), n);
  }
  return out;
}

TEST(NStringLib, ColumnCuttersCountWhatTheyConsume) {
  using P = std::vector<std::pair<std::string, int>>;
  auto one = [](char* d, size_t n, const char* s, const char** r) { return NstrOnetok(d, n, s, ',', r); };
  auto two = [](char* d, size_t n, const char* s, const char** r) { return NstrDoubletok(d, n, s, ' ', ':', r); };
  struct Case {
    const char* text;
    bool twoSeparators;
    P want;
  } cases[] = {
      {"ab,b", false, {{"ab", 3}, {"b", 1}}},
      {"a,b,,d", false, {{"a", 2}, {"b", 2}, {"", 1}, {"d", 1}}},
      {"a,b,", false, {{"a", 2}, {"b", 2}}},  // a separator at the end gives no further column
      {",a", false, {{"", 1}, {"a", 1}}},
      {"plain", false, {{"plain", 5}}},
      {",", false, {{"", 1}}},
      {"", false, {}},
      {"10:20 x", true, {{"10", 5}, {"20", 5}, {"x", 2}}},
      {"a::b", true, {{"a", 3}, {"", 1}, {"b", 2}}},
      {"a b ", true, {{"a", 3}, {"b", 3}}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.twoSeparators ? Columns(c.text, two) : Columns(c.text, one), c.want) << c.text;
  }

  char dest[4] = "zzz";
  const char* rest = "unchanged";
  EXPECT_EQ(NstrOnetok(dest, sizeof(dest), nullptr, ',', &rest), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_STREQ(rest, "unchanged");
  EXPECT_EQ(NstrDoubletok(dest, sizeof(dest), nullptr, ',', ';', &rest), 0);

  // A destination too small for the token holds its start; the whole token is consumed.
  const char* text = "abcdef,g";
  EXPECT_EQ(NstrOnetok(dest, sizeof(dest), text, ',', &rest), 7);
  EXPECT_STREQ(dest, "abc");
  EXPECT_STREQ(rest, "g");
  EXPECT_EQ(NstrDoubletok(dest, sizeof(dest), text, ';', ',', &rest), 13);
  EXPECT_STREQ(dest, "abc");
  EXPECT_STREQ(rest, "g");
}

TEST(NStringLib, OidCompareArcByArcAsNumbers) {
  struct Case { const char* a; const char* b; int want; } cases[] = {
      {"4.3", "4.3.1", -1},
      {"4.3.1", "4.3", 1},
      {"4.10", "4.9", 1},
      {"4.9", "4.10", -1},
      {"4.3.0", "4.3.0", 0},
      {"4.3.", "4.3", 1},     // a trailing dot is one more, empty arc
      {"4.3", "4.3.", -1},
      {"4.3.", "4.3.0", 0},   // the empty arc counts as 0
      {"4..3", "4.3", 0},     // a run of dots is one cut
      {".4", "0.4", 0},       // a leading dot gives an empty first arc
      {"", "", 0},
      {"", "4", -1},          // the empty text is one empty (zero) arc
      {"4.x", "4.0", 0},      // text that is not a number counts as 0
      {"4.3.24.0", "4.3.24.1", -1},
      {"4.63.1", "4.100", -1},
      {"4.999999999", "4.999999998", 1},
      {"4.2147483647", "4.2147483646", 1},
      {"4.4294967295", "4.2147483647", 1},
  };
  for (const Case& c : cases) {
    std::string a(c.a), b(c.b);
    EXPECT_EQ(NOidCmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(a, c.a);  // arguments unchanged
    EXPECT_EQ(b, c.b);
  }
}

TEST(NStringLib, OidBelowReadsArcsAsNumbers) {
  struct Case { const char* parent; const char* oid; int want; } cases[] = {
      {"4.3", "4.3.1", 1},
      {"4.3", "4.3.1.0.7", 1},
      {"4.3", "4.3", 0},       // not below itself
      {"4.3.1", "4.3", 0},
      {"4.3", "4.30.1", 0},    // a longer arc is another arc
      {"4.3", "4.03.1", 1},    // equal by number
      {"4.3", "4.3.", 1},      // the trailing dot's empty arc is one more
      {"4.3.", "4.3.1", 0},    // "4.3." is 4.3.0
      {"4.3.", "4.3.0.1", 1},
      {"4.3", "4..3.2", 1},    // a run of dots is one cut
      {"", ".1", 1},           // the empty text is one zero arc
      {"4.3", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NOidBelow(c.parent, c.oid), c.want) << c.oid << " below " << c.parent;
    // Below means greater than the parent as NOidCmp orders them.
    if (c.want == 1) {
      EXPECT_GT(NOidCmp(c.oid, c.parent), 0) << c.oid;
    }
  }
}

TEST(NStringLib, ValueToTextByType) {
  int32_t minus5 = -5;
  float real = 2.5f;
  uint32_t u = 4294967295u;
  long long l = -9000000000LL;
  signed char boolean = -1;
  struct Case { const void* value; int type; int len; const char* want; } cases[] = {
      {&minus5, 0x02, 4, "-5"},
      {&real, 0x09, 4, "2.500000"},
      {&u, 0x42, 4, "4294967295"},
      {&u, 0x43, 4, "4294967295"},
      {&l, 0xC1, 8, "-9000000000"},
      {&boolean, 0x01, 1, "-1"},
      {"abc", 0x04, 3, "abc"},
      {"4.3.1", 0x06, 5, "4.3.1"},
      {"", 0x05, 0, ""},
      {"xyz", 0x44, 3, ""},  // other types give the empty text
  };
  for (const Case& c : cases) {
    char* buf = static_cast<char*>(std::malloc(128));
    std::memset(buf, 'Z', 128);
    char* r = NValueVtoA(static_cast<const char*>(c.value), &buf, c.type, c.len);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.want) << c.type;
    std::free(r);
  }
}

TEST(NStringLib, ValueToTextGrowsForLongCopiesAndRefusesNegativeLength) {
  char* buf = static_cast<char*>(std::malloc(128));
  std::string big(300, 'k');
  char* r = NValueVtoA(big.c_str(), &buf, 0x04, 300);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, buf);
  EXPECT_EQ(std::string(r), big);

  std::string edge(127, 'e');
  char* small = static_cast<char*>(std::malloc(128));
  EXPECT_EQ(NValueVtoA(edge.c_str(), &small, 0x04, 127), small);  // fits: same block
  EXPECT_EQ(std::string(small), edge);

  EXPECT_EQ(NValueVtoA("x", &small, 0x04, -1), nullptr);
  EXPECT_EQ(std::string(small), edge);  // unchanged

  // The sized form keeps the block size up to date.
  size_t size = 8;
  char* tiny = static_cast<char*>(std::malloc(size));
  tiny = NValueVtoA(big.c_str(), &tiny, 0x04, 300, &size);
  EXPECT_EQ(size, 301u);
  EXPECT_EQ(std::string(tiny), big);
  int32_t n = 12345;
  size_t size2 = 4;
  char* t2 = static_cast<char*>(std::malloc(size2));
  t2 = NValueVtoA(reinterpret_cast<const char*>(&n), &t2, 0x02, 4, &size2);
  EXPECT_STREQ(t2, "12345");
  EXPECT_GE(size2, 128u);
  // A value shorter than its type is not read past its end.
  char one = 7;
  EXPECT_STREQ(NValueVtoA(&one, &t2, 0x02, 1, &size2), "7");
  EXPECT_NE(std::strstr(fgDebugDetail(), "NStringLib:NValueVtoA"), nullptr);
  std::free(t2);
  std::free(tiny);
  std::free(small);
  std::free(r);
}

// A REAL's text is printf's "%f" to the byte: the edges, values whose seventh decimal is an
// exact tie, and a million bit patterns.
TEST(NStringLib, RealTextIsPrintfsFixedForm) {
  auto same = [](float f) {
    char want[128];
    char got[64];
    std::snprintf(want, sizeof want, "%f", static_cast<double>(f));
    const int n = NRealToA(f, got, sizeof got);
    ASSERT_STREQ(got, want);
    ASSERT_EQ(n, static_cast<int>(std::strlen(want)));
  };
  const float edges[] = {0.0f, -0.0f, 1.0f, -1.5f, 0.1f, 2.5e-7f, 5e-7f, 0.0078125f, 0.0000005f, 1.0000005f,
                         3.4028235e38f, -3.4028235e38f, 1e-45f, 1.17549435e-38f, 123456.789f,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
  for (float f : edges) same(f);
  for (int k = 1; k <= 30; ++k) same(std::ldexp(1.0f, -k) * 3.0f);  // binary fractions: exact ties
  std::mt19937 rng(20261217);
  for (int i = 0; i < 1000000; ++i) {
    const uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    same(f);
  }
}

TEST(NStringLib, CutQmark) {
  struct Case { const char* text; const char* want; } cases[] = {
      {"version=\"1.2\" build", "1.2\""},
      {"no quote here", "no quote here"},
      {"a=\"xyz", "xyz"},
      {"\"", ""},
  };
  for (const Case& c : cases) {
    std::string copy(c.text);
    EXPECT_STREQ(NCutQmark(&copy[0]), c.want) << c.text;
  }
}

TEST(NStringLib, NumberReads) {
  struct Case { const char* text; long long s; unsigned long long u; } cases[] = {
      {"42", 42, 42},
      {"  -7x", -7, 18446744073709551609ULL},
      {"abc", 0, 0},
      {"", 0, 0},
      {"9223372036854775808", 9223372036854775807LL, 9223372036854775808ULL},
      {"99999999999999999999", 9223372036854775807LL, 18446744073709551615ULL},
      {"-99999999999999999999", (-9223372036854775807LL - 1), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NStrToLL(c.text), c.s) << c.text;
    EXPECT_EQ(NStrToULL(c.text), c.u) << c.text;
  }
}
