// The column-log service's performance round: the logger's result files raised as bindings
// "4.45.2.11.<index>", the files removed, the spacing of rounds and the bound of one round.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ColumnLogBench.h"
#include "support/ManualClock.h"

namespace {

// A bench whose logger has been set (so rounds collect) and whose alive check is not due.
struct ResultBench : ColumnLogBench {
  ScopedManualClock clock;
  ResultBench() {
    labor.m_nLoggerStartFlag = 1;
    labor.m_nCheckTime = fgClockMonoSec();
    dir.write("bin/shell/SERVICE_LOG/logger/result/.keep", "");
  }
  std::string Put(const std::string& name, const std::string& text) {
    return dir.write("bin/shell/SERVICE_LOG/logger/result/" + name, text);
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat((logger + "/result/" + name).c_str(), &st) == 0;
  }
  // One round 5 seconds after the last; the bindings as "oid=value".
  std::vector<std::string> Round(int* result = nullptr) {
    clock.clock.advance(5);
    CQapData msg;
    const int r = labor.fTAVGatherStart(&msg);
    if (result != nullptr) *result = r;
    std::vector<std::string> out;
    for (int i = 0; i < msg.getVBLength(); ++i) {
      std::vector<char> oid(4096), value(4 * 1024 * 1024);
      msg.get_vb(i, oid.data(), oid.size(), value.data(), value.size());
      out.push_back(std::string(oid.data()) + "=" + value.data());
    }
    return out;
  }
};

TEST(ColumnLogResult, ResultLinesToBindings) {
  const std::string longValue(3000, 'v');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> bindings;
  } cases[] = {
      {"index and value", "3|disk full\n", {"4.45.2.11.3=disk full\n"}},
      {"run of bars", "7||x\n", {"4.45.2.11.7=x\n"}},
      {"no bar", "no bar\n", {"4.45.2.11.no bar\n="}},
      {"empty value", "5|\n", {"4.45.2.11.5=\n"}},
      {"several lines", "1|a\n2|b\n", {"4.45.2.11.1=a\n", "4.45.2.11.2=b\n"}},
      {"line longer than the read buffer stays whole", "9|" + longValue + "\n10|y\n",
       {"4.45.2.11.9=" + longValue + "\n", "4.45.2.11.10=y\n"}},
  };
  for (const Case& c : cases) {
    ResultBench b;
    b.Put("out_1", c.text);
    b.Put("ing_2", "4|not yet\n");
    int result = 0;
    EXPECT_EQ(b.Round(&result), c.bindings) << c.name;
    EXPECT_EQ(result, 1) << c.name;
    EXPECT_FALSE(b.Exists("out_1")) << c.name;
    EXPECT_TRUE(b.Exists("ing_2")) << c.name;
  }
}

TEST(ColumnLogResult, RoundsAreSpacedAndNeedTheLogger) {
  ResultBench b;
  b.Put("out_1", "3|disk full\n");
  b.labor.m_nLoggerStartFlag = 0;
  EXPECT_TRUE(b.Round().empty());
  EXPECT_TRUE(b.Exists("out_1"));
  b.labor.m_nLoggerStartFlag = 1;
  EXPECT_EQ(b.Round().size(), 1u);
  b.Put("out_2", "4|later\n");
  // Less than 4 seconds after the last round nothing is collected.
  b.clock.clock.advance(1);
  CQapData msg;
  EXPECT_EQ(b.labor.fTAVGatherStart(&msg), 1);
  EXPECT_EQ(msg.getVBLength(), 0);
  EXPECT_TRUE(b.Exists("out_2"));
  EXPECT_EQ(b.Round(), std::vector<std::string>{"4.45.2.11.4=later\n"});
  // A missing result folder answers -1; the next round tries again.
  int result = 0;
  const std::string folder = b.logger + "/result";
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".away").c_str()), 0);
  EXPECT_TRUE(b.Round(&result).empty());
  EXPECT_EQ(result, -1);
  ASSERT_EQ(::rename((folder + ".away").c_str(), folder.c_str()), 0);
  b.Put("out_3", "5|back\n");
  EXPECT_EQ(b.Round(&result), std::vector<std::string>{"4.45.2.11.5=back\n"});
  EXPECT_EQ(result, 1);
}

TEST(ColumnLogResult, OneRoundIsBounded) {
  ResultBench b;
  b.labor.m_nResultRoundBytes = 20;
  b.Put("out_a", "1|aaaaaaaa\n");  // 11 bytes
  b.Put("out_b", "2|bbbbbbbb\n");
  std::vector<std::string> all = b.Round();
  EXPECT_EQ(all.size(), 1u);  // the second file would pass the bound: it waits whole
  std::vector<std::string> next = b.Round();
  EXPECT_EQ(next.size(), 1u);
  all.insert(all.end(), next.begin(), next.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"4.45.2.11.1=aaaaaaaa\n", "4.45.2.11.2=bbbbbbbb\n"}));
  EXPECT_FALSE(b.Exists("out_a"));
  EXPECT_FALSE(b.Exists("out_b"));

  // A file over the bound is read across rounds, each line once and whole, then removed.
  std::string big;
  std::vector<std::string> expected;
  for (int i = 1; i <= 7; ++i) {
    big += std::to_string(i) + "|line" + std::to_string(i) + "\n";
    expected.push_back("4.45.2.11." + std::to_string(i) + "=line" + std::to_string(i) + "\n");
  }
  b.Put("out_big", big);
  std::vector<std::string> got;
  for (int round = 0; round < 10 && b.Exists("out_big"); ++round) {
    std::vector<std::string> part = b.Round();
    EXPECT_FALSE(part.empty());
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(b.Exists("out_big"));
}

}  // namespace
