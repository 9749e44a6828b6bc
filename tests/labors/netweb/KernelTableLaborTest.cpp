// The OS table and IPC summary labors: items empty until the first set is published, each
// script output's last qualifying line deciding the values, the encodings of values out of
// range or failed, a run waiting for the last set to be published, and the SET refusals.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "NetwebTestUtil.h"
#include "labors/netweb/CIPCSLabor.h"
#include "labors/netweb/COSTableLabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

// A run-time tree whose script (rel under bin/) counts its runs and prints body.
class KernelTableLabor : public ::testing::Test {
 protected:
  KernelTableLabor() : clock(true), cwd(tree.bin()) {}
  void Script(const char* name, const std::string& body) const {
    tree.script(std::string("TAVAgent/bin/shell/LINUX/") + name,
                "#!/bin/sh\necho run >> ../aproc/shell/runs\n" + body);
  }
  int Runs() const {
    const std::string runs = ReadFile(tree.aproc("runs"));
    int n = 0;
    for (char c : runs) n += c == '\n';
    return n;
  }
  // Runs the inventory pass, then performance passes until one publishes.
  static bool Published(CLaborAbstract& labor) {
    EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
    return WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10);
  }

  DrivenClock clock;
  RunTree tree;
  ScopedChdir cwd;
};

const char kOsAllEmpty[] =
    "4.53.1.0 str \"\"\n4.53.2.0 str \"\"\n4.53.3.0 str \"\"\n4.53.4.0 str \"\"\n4.53.5.0 str \"\"\n"
    "4.53.6.0 str \"\"\n4.53.7.0 str \"\"\n4.53.8.0 str \"\"\n4.53.9.0 str \"\"\n4.53.10.0 str \"\"\n"
    "4.53.11.0 str \"\"\n4.53.12.0 str \"\"\n4.53.13.0 str \"\"\n";

TEST_F(KernelTableLabor, OsTableOutputsPublishTheirLastQualifyingLine) {
  const std::string good = "ZARVZARV|25|0|0|0|3|0|0|250|1000|4000|0|1000|2147483647";
  const char kGood[] =
      "4.53.1.0 u32 25\n4.53.2.0 u32 0\n4.53.3.0 u32 0\n4.53.4.0 u32 0\n4.53.5.0 u32 3\n4.53.6.0 u32 0\n"
      "4.53.7.0 u32 0\n4.53.8.0 u32 250\n4.53.9.0 u32 1000\n4.53.10.0 u32 4000\n4.53.11.0 u32 0\n"
      "4.53.12.0 u32 1000\n4.53.13.0 u32 2147483647\n";
  struct Case {
    std::string output;
    std::string lines;
  } cases[] = {
      {"echo 'header without marker'\necho '" + good + "'\n", kGood},
      // A rate above 100 or below 0 and a negative count are served empty.
      {"echo 'ZARVZARV|101|0|-1|0|3|0|0|250|-5|4000|0|1000|7'\n",
       "4.53.1.0 str \"\"\n4.53.2.0 u32 0\n4.53.3.0 str \"\"\n4.53.4.0 u32 0\n4.53.5.0 u32 3\n4.53.6.0 u32 0\n"
       "4.53.7.0 u32 0\n4.53.8.0 u32 250\n4.53.9.0 str \"\"\n4.53.10.0 u32 4000\n4.53.11.0 u32 0\n"
       "4.53.12.0 u32 1000\n4.53.13.0 u32 7\n"},
      {"echo '" + good + "|'\n", kOsAllEmpty},                              // a "|" after the last field
      {"echo 'ZARVZARV|1|2|3|4|5|6|7|8|9|10|11|12|many'\n", kOsAllEmpty},  // twelve and a word
      {"echo '" + good + "|'\necho '" + good + "'\n", kGood},               // a bad line, then a good one
      {"echo '" + good + "'\necho 'ZARVZARV|1|2'\n", kOsAllEmpty},          // the last line decides
  };
  for (const Case& c : cases) {
    Script("OSTable.sh", c.output);
    COSTableLabor labor;
    EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
    ExpectLines(labor, kOsAllEmpty);
    ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10)) << c.output;
    ExpectLines(labor, c.lines);
  }
}

TEST_F(KernelTableLabor, OsTableWithoutScriptPublishesItsStartingValues) {
  COSTableLabor labor;
  ASSERT_TRUE(Published(labor));
  EXPECT_EQ(Line(labor, "4.53.1.0"), "4.53.1.0 u32 0");
  EXPECT_EQ(Line(labor, "4.53.13.0"), "4.53.13.0 u32 0");
  ExpectCheckOid(labor, {{"4.53.1.0", 1}, {"4.53.13.0", 1}, {"4.53.1", 0}, {"4.53.14.0", -1}, {"4.54.1.0", -1}});
  ExpectSetRefused(labor, "4.53.1.0");
}

TEST_F(KernelTableLabor, ARunWaitsUntilTheLastSetIsPublished) {
  Script("OSTable.sh", "echo 'ZARVZARV|1|2|3|4|5|6|7|8|9|10|11|12|13'\n");
  COSTableLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return Runs() == 1; }, 10));
  // Time passes (every nap moves the clock) while nothing is published: no second run.
  const long long later = clock.nowSec() + 600;
  ASSERT_TRUE(WaitFor([&] { return clock.nowSec() > later; }, 10));
  EXPECT_EQ(Runs(), 1);
  for (int published = 1; published <= 3; ++published) {
    ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
    EXPECT_LE(Runs(), published);
    ASSERT_TRUE(WaitFor([&] { return Runs() == published + 1; }, 10));
  }
  EXPECT_EQ(Line(labor, "4.53.13.0"), "4.53.13.0 u32 13");
}

TEST_F(KernelTableLabor, IpcRatesAreTheCountsShares) {
  struct Case {
    const char* output;
    const char* lines;
  } cases[] = {
      // The script's own rates are not published; a maximum of 0 under a count reads 100.
      {"echo 'MSGQ|SHM|SEM|msgq|shm|sem|msgmni|shmmni|semmni|used'\necho '99|1|1|16|2|5|32|4096|0|7'\n",
       "4.54.1.0 float 50.00\n4.54.2.0 float 0.05\n4.54.3.0 float 100.00\n4.54.4.0 u32 16\n4.54.5.0 u32 2\n"
       "4.54.6.0 u32 5\n4.54.7.0 u32 32\n4.54.8.0 u32 4096\n4.54.9.0 u32 0\n4.54.10.0 u32 7\n"},
      // Runs of "|" are one separator; a line without "|" or of 5 characters is not a result.
      {"echo '0||0|0|0|||0|0|32|4096|0|0'\necho '1 2 3'\necho '1|2|'\n",
       "4.54.1.0 float 0.00\n4.54.2.0 float 0.00\n4.54.3.0 float 0.00\n4.54.4.0 u32 0\n4.54.5.0 u32 0\n"
       "4.54.6.0 u32 0\n4.54.7.0 u32 32\n4.54.8.0 u32 4096\n4.54.9.0 u32 0\n4.54.10.0 u32 0\n"},
      // Only a header: the failure values, served as 0 rates, empty counts and 0 allocated.
      {"echo 'MSGQ|SHM|SEM|msgq|shm|sem|msgmni|shmmni|semmni|used'\n",
       "4.54.1.0 float 0.00\n4.54.2.0 float 0.00\n4.54.3.0 float 0.00\n4.54.4.0 str \"\"\n4.54.5.0 str \"\"\n"
       "4.54.6.0 str \"\"\n4.54.7.0 str \"\"\n4.54.8.0 str \"\"\n4.54.9.0 str \"\"\n4.54.10.0 u32 0\n"},
  };
  for (const Case& c : cases) {
    Script("IPCS_rate.sh", c.output);
    CIPCSLabor labor;
    ASSERT_TRUE(Published(labor)) << c.output;
    ExpectLines(labor, c.lines);
  }
}

TEST_F(KernelTableLabor, IpcItemsBeforeTheFirstSetAndRefusedSets) {
  Script("IPCS_rate.sh", "echo '0|0|0|1|1|1|32|4096|128|3'\n");
  CIPCSLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  EXPECT_EQ(Line(labor, "4.54.10.0"), "4.54.10.0 str \"\"");
  ExpectCheckOid(labor, {{"4.54.1.0", 1}, {"4.54.10.0", 1}, {"4.54", 0}, {"4.54.11.0", -1}});
  ASSERT_TRUE(CopyUntil(labor, "4.54.10.0 u32 3"));
  ExpectSetRefused(labor, "4.54.1.0");
  EXPECT_EQ(Line(labor, "4.54.10.0"), "4.54.10.0 u32 3");
}

}  // namespace
