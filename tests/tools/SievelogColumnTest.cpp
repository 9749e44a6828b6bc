// The column logger's column tests: columns cut at one or two delimiters, number tests with
// markers, integers and decimals, text tests, the order of an entry's patterns, the count of
// lines with the same seconds value, and what loading the pattern values refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SieveTree.h"

namespace {

using sievetest::Count;
using sievetest::Entry;
using sievetest::F;
using sievetest::Hit;
using sievetest::Rec;
using sievetest::Recs;

// Text patterns of operator 2 against "zz" on columns 1 to n: every column there hits.
std::string EveryColumn(int n) {
  std::vector<std::string> records;
  for (int c = 1; c <= n; ++c) records.push_back(Rec({std::to_string(c), "0", "zz", "2"}));
  return Recs(records);
}

std::string Times(int n, const std::string& line) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

struct ColumnCase {
  const char* name;
  Entry entry;
  std::string lines;
  std::vector<std::string> want;
};

Entry With(std::string delim, std::string num, std::string chr, std::string date = "NULL",
           std::string levelCnt = "NULL") {
  Entry e;
  e.delim = std::move(delim);
  e.num = std::move(num);
  e.chr = std::move(chr);
  e.date = std::move(date);
  e.levelCnt = std::move(levelCnt);
  return e;
}

const std::string kComma = "," + F + "NULL";
const std::string kDatePattern = Rec({"1", "YYYY/MM/DD hh:mm:ss"});

TEST(SievelogColumns, EdgeCasesGiveTheseResultLines) {
  const std::vector<ColumnCase> cases = {
      {"empty middle column, no column after a last delimiter", With(kComma, "NULL", EveryColumn(5)),
       "a,b,,d\na,b,\n",
       {Hit(1, 2, 0, 1, "Value[a] != zz", "a,b,,d"), Hit(1, 2, 0, 2, "Value[b] != zz", "a,b,,d"),
        Hit(1, 2, 0, 3, "Value[] != zz", "a,b,,d"), Hit(1, 2, 0, 4, "Value[d] != zz", "a,b,,d"),
        Hit(1, 2, 0, 1, "Value[a] != zz", "a,b,"), Hit(1, 2, 0, 2, "Value[b] != zz", "a,b,")}},
      {"either of two delimiters", With(" " + F + ":", "NULL", EveryColumn(4)), "10:20 x\n",
       {Hit(1, 2, 0, 1, "Value[10] != zz", "10:20 x"), Hit(1, 2, 0, 2, "Value[20] != zz", "10:20 x"),
        Hit(1, 2, 0, 3, "Value[x] != zz", "10:20 x")}},
      {"a delimiter without SEP~ is the one delimiter", With(";", "NULL", EveryColumn(3)), "a;b,c\n",
       {Hit(1, 2, 0, 1, "Value[a] != zz", "a;b,c"), Hit(1, 2, 0, 2, "Value[b,c] != zz", "a;b,c")}},
      {"a line without the delimiter is one column", With(kComma, "NULL", EveryColumn(2)), "plain text\n",
       {Hit(1, 2, 0, 1, "Value[plain text] != zz", "plain text")}},
      {"an empty column is the number 0", With(kComma, Rec({"2", "1", "10", "3", "", ""}), "NULL"), "a,,c\n",
       {Hit(1, 1, 1, 2, "Value[0] < 10", "a,,c")}},
      {"markers cut the number; letters leave a column untested",
       With(kComma, Recs({Rec({"1", "2", "40", "1", "=", "%"}), Rec({"1", "3", "100", "3", "", ""})}), "NULL"),
       "cpu=45%\n45ms\n1e3\n-5\n",
       {Hit(1, 1, 2, 1, "Value[45] > 40", "cpu=45%"), Hit(1, 1, 3, 1, "Value[-5] < 100", "-5")}},
      {"integers cut 80.5 to 80, decimals keep it",
       With(kComma, Recs({Rec({"1", "1", "80", "1", "", ""}), Rec({"2", "1", "80.0", "1", "", ""})}), "NULL"),
       "80.5,80.5\n", {Hit(1, 1, 1, 2, "Value[80.50] > 80.00", "80.5,80.5")}},
      {"the pattern configured last is tested first; a hit stops the column's others",
       With(kComma, Recs({Rec({"1", "5", "90", "1", "", ""}), Rec({"1", "4", "80", "1", "", ""})}), "NULL"), "95\n",
       {Hit(1, 1, 4, 1, "Value[95] > 80", "95")}},
      {"every operator's description",
       With(kComma,
            Recs({Rec({"1", "0", "7", "2", "", ""}), Rec({"2", "0", "7", "4", "", ""}),
                  Rec({"3", "0", "7", "5", "", ""}), Rec({"4", "0", "7", "6", "", ""}),
                  Rec({"5", "0", "7", "9", "", ""})}),
            "NULL"),
       "7,7,7,8,7\n",
       {Hit(1, 1, 0, 1, "Value[7] >= 7", "7,7,7,8,7"), Hit(1, 1, 0, 2, "Value[7] <= 7", "7,7,7,8,7"),
        Hit(1, 1, 0, 3, "Value[7] == 7", "7,7,7,8,7"), Hit(1, 1, 0, 4, "Value[8] != 7", "7,7,7,8,7")}},
      {"two text patterns that both hit write two lines",
       With(kComma, "NULL", Recs({Rec({"1", "1", "abc", "1"}), Rec({"1", "2", "xyz", "2"})})), "abc\n",
       {Hit(1, 2, 2, 1, "Value[abc] != xyz", "abc"), Hit(1, 2, 1, 1, "Value[abc] == abc", "abc")}},
      {"an expression that matches is told as !=; one that does not compile never hits",
       With(kComma, "NULL", Recs({Rec({"1", "3", "error", "3"}), Rec({"2", "3", "(error", "3"})})),
       "an error42,(error\n", {Hit(1, 2, 3, 1, "Value[an error42] != error", "an error42,(error")}},
      {"five lines of one second reach the threshold 5",
       With(kComma, "NULL", "NULL", kDatePattern, Recs({Rec({"3", "5"}), Rec({"1", "2"})})),
       Times(5, "2024/01/01 10:20:30,x\n") + "2024/01/01 10:20:31,x\n",
       {Count(1, 3, "2024/01/01 10:20:30 ", 5, 5)}},
      {"four lines of one second do not", With(kComma, "NULL", "NULL", kDatePattern, Rec({"3", "5"})),
       Times(4, "2024/01/01 10:20:30,x\n") + "2024/01/01 10:20:31,x\n", {}},
      {"a date text that ends after one digit of the seconds",
       With(kComma, "NULL", "NULL", Rec({"1", "hh:mm:ss"}), Rec({"1", "2"})), "10:20:3\n10:20:3\n10:20:4\n",
       {Count(1, 1, "10:20:3 ", 2, 2)}},
      {"a date text without seconds counts as second 0",
       With(kComma, "NULL", "NULL", Rec({"1", "hh:mm:ss"}), Rec({"1", "2"})), "10:20\n10:20\n10:20:31\n",
       {Count(1, 1, "10:20 ", 3, 2)}},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    sievetest::Tree tree;
    auto s = tree.Load({c.entry});
    ASSERT_NE(s, nullptr);
    sievetest::Tree::Append(tree.app(), c.lines);
    EXPECT_EQ(tree.Pass(s.get()), c.want);
  }
}

// The formats spelled out byte by byte, so the helpers that build them are checked too.
TEST(SievelogColumns, ResultLinesAreByteExact) {
  sievetest::Tree tree;
  auto s = tree.Load({With(kComma, Rec({"2", "4", "80", "1", "", ""}), "NULL", kDatePattern, Rec({"3", "2"}))});
  ASSERT_NE(s, nullptr);
  sievetest::Tree::Append(tree.app(), "2024/01/01 10:20:30,95\n2024/01/01 10:20:30,1\n2024/01/01 10:20:31,1\n");
  const std::vector<std::string> want = {
      "1|1\x03\x1f|4\x03\x1f|COLUMN[2] Value[95] > 80, ORIGINAL_MSG:2024/01/01 10:20:30,95\n",
      "1|4\x03\x1f|3\x03\x1f|2024/01/01 10:20:30  log count[2] >= [2]\n"};
  EXPECT_EQ(tree.Pass(s.get()), want);
}

// Records with too few fields and levels outside 0 to 4 are skipped with a log line; the
// entry loaded last decides the thresholds of every entry.
TEST(SievelogColumns, LoadingSkipsShortRecordsAndForeignLevels) {
  sievetest::Tree tree;
  Entry first = With(kComma, Recs({Rec({"1", "1", "5", "1"}), Rec({"1", "1", "5", "1", "", ""})}),
                     Rec({"1", "1", "x"}), Rec({"1"}), Rec({"2", "9"}));
  Entry last = With(kComma, "NULL", "NULL", "NULL", Recs({Rec({"7", "3"}), Rec({"1"}), Rec({"4", "6"})}));
  last.nn = 2;
  last.name = tree.tmp.file("other.log");
  auto s = tree.Load({first, last});
  ASSERT_NE(s, nullptr);
  const int* thresholds = s->fGetThresholds();
  EXPECT_EQ(std::vector<int>(thresholds, thresholds + 5), (std::vector<int>{-1, -1, -1, -1, 6}));

  const std::string log = tree.Log();
  for (const char* text : {"NumPattern record skipped : 4 of 6 fields", "NumPattern [1][1][1][5][1][][]",
                           "CharPattern record skipped : 3 of 4 fields", "CharPattern -> NULL",
                           "DatePattern record skipped : 1 of 2 fields", "Cnt FaultLevel[2][9]",
                           "Cnt FaultLevel[7][3] skipped : level outside 0 to 4",
                           "Cnt FaultLevel record skipped : 1 of 2 fields", "Cnt FaultLevel[4][6]"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
  sievetest::Tree::Append(tree.app(), "9\n");
  EXPECT_EQ(tree.Pass(s.get()), (std::vector<std::string>{Hit(1, 1, 1, 1, "Value[9] > 5", "9")}));
}

}  // namespace
