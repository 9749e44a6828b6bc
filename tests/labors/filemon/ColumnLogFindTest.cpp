// The column-log service's log find: tokenizers, columns, pattern-list check, the file a row
// names (dated names, newest match), matching from a first piece, the time limit, the SET's
// answer codes, and the lines and columns against grep and awk on the same fixtures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ColumnLogBench.h"
#include "support/ManualClock.h"
#include "LogFixture.h"
#include "UnitLogCapture.h"
#include "labors/filemon/CLogFileList.h"

namespace {

const std::string kSep = "\x03\x1f~";
const std::string kEnd = "\x03\x1f|";
const std::string kMark = "\x03\x1f}";
const std::string kComma = "," + kSep + "NULL" + kSep;     // one separator ","
const std::string kSemiComma = ";" + kSep + "," + kSep;    // ";" or ","

// The result text of lines given as columns ("}" stands for the empty-column mark).
std::string Cols(const std::vector<std::vector<std::string>>& lines) {
  std::string out;
  for (const auto& line : lines) {
    for (const std::string& c : line) out += (c == "}" ? kMark : c) + kSep;
    out += kEnd;
  }
  return out;
}


void SetMtime(const std::string& path, time_t when) {
  struct timespec t[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// A bench with one log-find row: the name pattern, create type and pattern items.
struct FindBench : ColumnLogBench {
  int Find(const std::string& name, char createType, const std::string& patterns, const std::string& separator,
           long first = 0) {
    CLogFileList* list = labor.fGetLogFileList();
    list->fFreeAll();
    list->fAddLogFile(4, name.c_str(), createType, 1);
    if (!patterns.empty()) list->fAddLogPattern(4, patterns.c_str());
    const_cast<char*>(labor.fGetFindResult())[0] = '\0';
    return labor.fFindLogPatternNum(separator.c_str(), first);
  }
  std::string Result() const { return labor.fGetFindResult(); }
};

TEST(ColumnLogFind, Tokenizers) {
  struct Case {
    const char* src;
    bool twice;
    int count;
    const char* token;
    const char* rest;
  } cases[] = {
      {"ab,c", false, 3, "ab", "c"}, {"b", false, 1, "b", ""},     {",b", false, 1, "", "b"},
      {"", false, 0, "", ""},        {"ab;c", true, 5, "ab", "c"}, {";c", true, 1, "", "c"},
      {"b", true, 2, "b", ""},       {"a,b", true, 3, "a", "b"},   {"", true, 0, "", ""},
  };
  for (const Case& c : cases) {
    char dest[16] = "junk";
    const char* rest = nullptr;
    const int n = c.twice ? CColumnLogServiceLabor::NstrDoubletok(dest, c.src, ';', ',', &rest)
                          : CColumnLogServiceLabor::NstrOnetok(dest, c.src, ',', &rest);
    EXPECT_EQ(n, c.count) << c.src;
    EXPECT_STREQ(dest, c.token) << c.src;
    EXPECT_STREQ(rest, c.rest) << c.src;
  }
  const char* rest = nullptr;
  char dest[4];
  EXPECT_EQ(CColumnLogServiceLabor::NstrOnetok(dest, nullptr, ',', &rest), 0);
}

TEST(ColumnLogFind, ColumnsOfOneLine) {
  struct Case {
    const char* name;
    std::string line;
    std::string separator;
    int result;
    std::string text;
  } cases[] = {
      {"one separator keeps empty columns", "a,,b", kComma, 1, Cols({{"a", "", "b"}})},
      {"last blank column is marked", "a,b, ", kComma, 1, Cols({{"a", "b", "}"}})},
      {"inner blank column is kept", "a, ,b", kComma, 1, Cols({{"a", " ", "b"}})},
      {"trailing separator adds no column", "a,b,", kComma, 1, Cols({{"a", "b"}})},
      {"two separators mark empty columns", "a;;b", kSemiComma, 1, Cols({{"a", "}", "b"}})},
      {"either separator splits", "a,b;c", kSemiComma, 1, Cols({{"a", "b", "c"}})},
      {"text after the second field is ignored", "a,b", kComma + "junk", 1, Cols({{"a", "b"}})},
      {"first field of two characters", "a,b", ",," + kSep + "NULL" + kSep, -1, ""},
      {"second field not closed", "a,b", "," + kSep + "NULL", -1, ""},
      {"second field of two characters", "a,b", "," + kSep + ";;" + kSep, -1, ""},
      {"no separator text", "a,b", "", -1, ""},
  };
  for (const Case& c : cases) {
    FindBench b;
    const_cast<char*>(b.labor.fGetFindResult())[0] = '\0';
    EXPECT_EQ(b.labor.fAddColumnInfo(c.line.c_str(), c.line.size(), c.separator.c_str()), c.result) << c.name;
    EXPECT_EQ(b.Result(), c.text) << c.name;
  }
  // The result text grows with long lines and keeps what it held.
  FindBench b;
  const_cast<char*>(b.labor.fGetFindResult())[0] = '\0';
  const std::string wide(5000, ',');
  ASSERT_EQ(b.labor.fAddColumnInfo("x,y", 3, kComma.c_str()), 1);
  ASSERT_EQ(b.labor.fAddColumnInfo(wide.c_str(), wide.size(), kSemiComma.c_str()), 1);
  std::vector<std::string> empties(5000, "}");
  EXPECT_EQ(b.Result(), Cols({{"x", "y"}, empties}));
}

TEST(ColumnLogFind, PatternListCheck) {
  const std::string P = kEnd;
  struct Case {
    const char* name;
    std::string list;
    int result;
    std::string text;
  } cases[] = {
      {"compiles", "3" + P + "disk", 0, "3" + P + "0" + kSep},
      {"empty pattern", "3" + P + "disk" + kSep + "4" + P, 2, "3" + P + "0" + kSep + "4" + P + "2" + kSep},
      {"does not compile", "5" + P + "(disk", 3, "5" + P + "3" + kSep},
      {"ungraded items count but add nothing",
       "a" + kSep + "b" + kSep + "c" + kSep + "d" + kSep + "e" + kSep + "9" + P + "f", 1, "9" + P + "1" + kSep},
      {"no items", "", 0, ""},
  };
  for (const Case& c : cases) {
    FindBench b;
    char text[256] = "junk";
    EXPECT_EQ(b.labor.fPatternCheck(c.list.c_str(), text, sizeof(text)), c.result) << c.name;
    EXPECT_EQ(std::string(text), c.text) << c.name;
  }
  FindBench b;
  char text[256];
  EXPECT_EQ(b.labor.fPatternCheck(nullptr, text, sizeof(text)), -1);
  EXPECT_EQ(b.labor.fPatternCheck(std::string(2048, 'x').c_str(), text, sizeof(text)), -1);
}

TEST(ColumnLogFind, FileOfTheRow) {
  ScopedManualClock clock(LocalSeconds(2026, 12, 5, 10, 20, 30));
  UnitLogCapture log;
  FindBench b;
  const std::string d = b.dir.path() + "/logs/";
  b.dir.write("logs/app_20261205.log", "today,1\n");
  b.dir.write("logs/app_20261204.log", "older,1\n");
  b.dir.write("logs/app_20261203.log", "newest,1\n");
  b.dir.write("logs/.app_20261202.log", "hidden,1\n");
  b.dir.write("logs/C/x.log", "december,1\n");
  SetMtime(d + "app_20261205.log", 1000);
  SetMtime(d + "app_20261204.log", 2000);
  SetMtime(d + "app_20261203.log", 3000);
  SetMtime(d + ".app_20261202.log", 4000);
  struct Case {
    const char* name;
    std::string pattern;
    char type;
    int result;
    std::string text;
    std::string logged;
  } cases[] = {
      {"dated name, type 1", d + "app_[YYYYMMDD].log", 1, 1, Cols({{"today", "1"}}), ""},
      {"newest match, type 0", d + "app_[YYYYMMDD].log", 0, 1, Cols({{"newest", "1"}}), ""},
      {"month as one digit", d + "[M]/x.log", 1, 1, Cols({{"december", "1"}}), ""},
      {"no closing bracket", d + "app_[YYYYMMDD.log", 1, -1, "",
       "[-3] log file name is invalid pattern : " + d + "app_[YYYYMMDD.log"},
      {"other text in brackets", d + "app_[YYYY-MM].log", 1, -1, "",
       "[-4] log file name is invalid pattern : " + d + "app_[YYYY-MM].log"},
      {"missing dated file", d + "app_[YY].log", 1, -1, "", "log file open fail"},
      {"no match, type 0", d + "none_*.log", 0, -1, "", "[-1] none_*.log file open fail(can't find file)"},
      {"no folder part", "app.log", 0, -1, "", "[-1] app.log file open failed (log file path error)"},
      {"missing folder", d + "nope/a.log", 0, -1, "", "file open fail"},
      {"chosen path too long", d + std::string(490, 'y') + "*", 0, -1, "", "file open fail(can't find file)"},
  };
  b.dir.write("logs/" + std::string(490, 'y') + "z", "long,1\n");
  for (const Case& c : cases) {
    EXPECT_EQ(b.Find(c.pattern, c.type, "NULL", kComma), c.result) << c.name;
    EXPECT_EQ(b.Result(), c.text) << c.name;
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Has(c.logged)) << c.name;
    }
  }
}

TEST(ColumnLogFind, MatchingLines) {
  FindBench b;
  const std::string log = b.dir.write("app.log",
                                      "a,1\n"
                                      "ERR,2\n"
                                      "\n"
                                      "b,3\n"
                                      "ERR,4\n"
                                      "ERR,5\n"
                                      "c,6\n"
                                      "ERR,7\n"
                                      "ERR,8\n"
                                      "ERR,9\n"
                                      "ERR,tail");
  const std::string graded = "3" + kEnd + "ERR";
  struct Case {
    const char* name;
    std::string patterns;
    std::string separator;
    long first;
    int result;
    std::string text;
  } cases[] = {
      {"six matches give five", graded, kComma, 0, 5,
       Cols({{"ERR", "2"}, {"ERR", "4"}, {"ERR", "5"}, {"ERR", "7"}, {"ERR", "8"}})},
      {"NULL slot takes non-empty lines from the first piece", "NULL", kComma, 4, 5,
       Cols({{"b", "3"}, {"ERR", "4"}, {"ERR", "5"}, {"c", "6"}, {"ERR", "7"}})},
      {"later slot matches", "x" + kSep + "c", kComma, 0, 1, Cols({{"c", "6"}})},
      {"first piece past the end", graded, kComma, 100, 0, ""},
      {"last line without line end is not tested", "tail", kComma, 0, 0, ""},
      {"bad separator text", graded, ",," + kSep + "NULL" + kSep, 0, -2, ""},
      {"no pattern", "", kComma, 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.Find(log, 1, c.patterns, c.separator, c.first), c.result) << c.name;
    EXPECT_EQ(b.Result(), c.text) << c.name;
  }
  // A sixth stored pattern takes no part.
  const std::string six = "q1" + kSep + "q2" + kSep + "q3" + kSep + "q4" + kSep + "q5" + kSep + "c";
  EXPECT_EQ(b.Find(log, 1, six, kComma), 0);
  // Pieces are 255 characters: a 300-character line is pieces 1 and 2, so a find from piece 2
  // takes the line's tail.
  const std::string longLine = std::string(255, 'L') + "ERR,x\nERR,y\n";
  const std::string path = b.dir.write("long.log", longLine);
  EXPECT_EQ(b.Find(path, 1, graded, kComma, 2), 2);
  EXPECT_EQ(b.Result(), Cols({{"ERR", "x"}, {"ERR", "y"}}));
}

// Each monotonic read moves the clock on by a quarter second.
class CreepingClock : public ManualClock {
 public:
  long long monoUs() override {
    advance(0.25);
    return ManualClock::monoUs();
  }
};

TEST(ColumnLogFind, TimeLimitAndAnswerCodes) {
  FindBench b;
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "line," + std::to_string(i) + "\n";
  const std::string big = b.dir.write("big.log", many + "ERR,last\n");
  const std::string graded = "3" + kEnd + "ERR";
  {
    CreepingClock clock;
    fgClockSet(&clock);
    EXPECT_EQ(b.Find(big, 1, graded, kComma), -3);
    fgClockSet(nullptr);
  }
  EXPECT_EQ(b.Find(big, 1, graded, kComma), 1);
  EXPECT_EQ(b.Result(), Cols({{"ERR", "last"}}));

  b.labor.fGetLogFileList()->fFreeAll();
  // Through the SET: 1 found, 0 none, 10 no file, 11 a line not split, 12 the time limit.
  auto set = [&](const std::string& file, const std::string& sep, const std::string& patterns) {
    std::vector<SetVb> vbs = {{"4.45.1.1.6", D_VB_UNSIGNED32, "6"},
                              {"4.45.1.2.6", D_VB_OCTETSTRING, file},
                              {"4.45.1.3.6", D_VB_OCTETSTRING, sep},
                              {"4.45.1.4.6", D_VB_OCTETSTRING, patterns},
                              {"4.45.1.5.6", D_VB_UNSIGNED32, "0"},
                              {"4.45.1.6.6", D_VB_NULL, ""},
                              {"4.45.1.7.6", D_VB_NULL, ""}};
    std::vector<std::string> answers;
    EXPECT_EQ(b.Set(vbs, nullptr, &answers), 1);
    EXPECT_EQ(answers.size(), 7u);
    return answers.size() == 7 ? answers[5].substr(11) + "|" + answers[6].substr(11) : std::string();
  };
  EXPECT_EQ(set(big, kComma, graded), "66:1|4:" + Cols({{"ERR", "last"}}));
  EXPECT_EQ(set(big, kComma, "3" + kEnd + "nothing"), "66:0|4:");
  EXPECT_EQ(set(big + ".gone", kComma, graded), "66:10|4:");
  EXPECT_EQ(set(big, "," + kSep + "NULL", graded), "66:11|4:");
  CreepingClock clock;
  fgClockSet(&clock);
  EXPECT_EQ(set(big, kComma, graded), "66:12|4:");
  fgClockSet(nullptr);
  EXPECT_EQ(b.labor.fGetLogFileList()->fGetLogFileCount(), 0);
}

TEST(ColumnLogFind, LinesAndColumnsMatchGrepAndAwk) {
  FindBench b;
  struct Fixture {
    const char* name;
    std::string text;
    std::string literal;
  } fixtures[] = {
      {"few matches", "id,level,msg\n1,INFO,up\n2,ERROR,disk full\n3,INFO,x\n4,ERROR,cpu\n", "ERROR"},
      {"many matches", [] {
         std::string t;
         for (int i = 0; i < 40; ++i) t += std::to_string(i) + (i % 3 == 0 ? ",WARN,a b" : ",OK,c") + ",,z\n";
         return t;
       }(), "WARN"},
      {"empty columns", "x,,y,WARN\n,WARN,x\n\nWARN\n", "WARN"},
  };
  for (const Fixture& f : fixtures) {
    const std::string path = b.dir.write("peer.log", f.text);
    const int found = b.Find(path, 1, "1" + kEnd + f.literal, kComma);
    const std::string lines = Shell("grep -n -F '" + f.literal + "' '" + path + "' | head -n 5 | cut -d: -f2-");
    const std::string matched = b.dir.write("matched.txt", lines);
    const std::string columns = Shell("awk -F',' '{for(i=1;i<=NF;i++) printf \"%s\\003\\037~\", $i; "
                                      "printf \"\\003\\037|\"}' '" + matched + "'");
    int expected = 0;
    for (char ch : lines) expected += ch == '\n';
    EXPECT_EQ(found, expected) << f.name;
    EXPECT_EQ(b.Result(), columns) << f.name;
    EXPECT_FALSE(columns.empty()) << f.name;
  }
}

}  // namespace
