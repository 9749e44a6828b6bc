// The CPU labor in its direct setting, through the labor contract on fixture roots: the
// /proc/cpuinfo inventory, the main-thread gather on the minimum-time rule, per-CPU rows by
// index, the identifier answers and the failure paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CCpuLabor.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kStart = 1700000000;
const char kCase[] = "cpu-8-two-packages";

// A direct-setting labor on the fixture root, inventory taken.
struct DirectLabor {
  SettingsReset settings;
  ScopedManualClock clock{kStart};
  CaseRoot root{kCase};
  // The marker files go under the root.
  int markers = std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", root.root().c_str());
  CCpuLabor labor;
  DirectLabor() {
    labor.fSetRoot(root.root().c_str());
    labor.fSetMachine("x86_64");
  }
  // The inventory and the first gather (first samples, a second's wait, a read of t0).
  void Start() {
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  }
  // Ten seconds on, /proc/stat is the sample given and the labor gathers.
  int Next(const char* sample = "stat-t1") {
    root.Stat(sample);
    clock.clock.advance(10);
    return labor.fTAVGatherStart(nullptr);
  }
};

TEST(CpuLaborDirect, InventoryFromCpuInfo) {
  DirectLabor t;
  EXPECT_EQ(t.labor.fGetSetting(), CCpuLabor::SETTING_DIRECT);
  ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1);
  const std::string expected = ReadFile(CaseFile(kCase, "expected-inventory.txt"));
  EXPECT_EQ(LinesLike(t.labor, expected), expected);
  EXPECT_EQ(t.labor.m_uCpuNum, 8u);
  EXPECT_EQ(t.labor.m_lRctGtrTimeTav, 0);
}

TEST(CpuLaborDirect, GatherWritesSharesRowsRunQueueLoadAndInterrupts) {
  DirectLabor t;
  ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1);
  // The first gather lays down the counters, waits one second and reads.
  ASSERT_EQ(t.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(fgClockNow(), kStart + 1);
  t.root.Stat("stat-t1");
  t.clock.clock.advance(10);
  ASSERT_EQ(t.labor.fTAVGatherStart(nullptr), 1);
  const std::string expected = ReadFile(CaseFile(kCase, "expected-gather.txt"));
  EXPECT_EQ(LinesLike(t.labor, expected), expected);
  // Inventory values stay across performance gathers.
  EXPECT_EQ(Line(t.labor, "4.3.13.4.8"), "4.3.13.4.8 str \"Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\"");
  EXPECT_EQ(t.labor.m_lRctGtrTimeTav, kStart + 11);
}

TEST(CpuLaborDirect, UsedShareLeavesOutIoWaitWhenAsked) {
  DirectLabor t;
  g_nCpuUsedInWIO = 0;
  t.Start();
  ASSERT_EQ(t.Next(), 1);
  ExpectLines(t.labor, "4.3.7.0 float 55.00\n"
                       "4.3.13.12.1 float 20.00\n");
}

TEST(CpuLaborDirect, MinimumTimeRealTimeAndBeforeInventory) {
  DirectLabor t;
  // Before the inventory nothing is read into the table.
  EXPECT_EQ(t.labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(t.labor.fGetVBList()->fGetNodeCnt(), 0);
  ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(t.labor.fTAVGatherStart(nullptr), 1);  // never gathered since the inventory
  const long stamp = t.labor.m_lRctGtrTimeTav;
  t.root.Stat("stat-t1");
  t.clock.clock.advance(5);
  // Within the minimum time: nothing read, the answer is 1 and the stamp stays.
  EXPECT_EQ(t.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(t.labor.m_lRctGtrTimeTav, stamp);
  EXPECT_EQ(Line(t.labor, "4.3.7.0"), "4.3.7.0 float 100.00");  // the zero-interval first read
  // A real-time request gathers at once.
  g_nRealFlag = 1;
  EXPECT_EQ(t.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(t.labor, "4.3.7.0"), "4.3.7.0 float 65.00");
  EXPECT_EQ(t.labor.m_lRctGtrTimeTav, kStart + 6);
}

TEST(CpuLaborDirect, RowsFoundByIndexStopAtAMissingName) {
  DirectLabor t;
  t.Start();
  // The name of CPU3 is gone: CPU1 and CPU2 are written, nothing from there on.
  ASSERT_GT(t.labor.fGetVBList()->fDeleteNode("4.3.13.2.3"), 0);
  ASSERT_EQ(t.Next(), 1);
  ExpectLines(t.labor, "4.3.13.11.2 float 60.00\n"
                       "4.3.13.11.3 str \"\"\n"
                       "4.3.13.11.4 str \"\"\n"
                       "4.3.9.0 u32 4\n");
}

TEST(CpuLaborDirect, CpusAddedAfterTheInventoryGetNoItems) {
  DirectLabor t;
  // The inventory sees 2 processors; /proc/stat has 8.
  t.root.Put("cpuinfo", "processor : 0\nvendor_id : GenuineIntel\nprocessor : 1\n");
  t.Start();
  ASSERT_EQ(t.Next(), 1);
  ExpectLines(t.labor, "4.3.13.12.2 float 40.00\n"
                       "4.3.13.12.3 null\n"
                       "4.3.2.0 u32 2\n"
                       "4.3.13.3.1 str \"Intel\"\n");
  EXPECT_EQ(Line(t.labor, "4.3.13.6.1"), "4.3.13.6.1 str \"\"");  // no clock: empty, flag 0
  EXPECT_EQ(t.labor.fGetVBList()->fGetNode("4.3.13.6.1")->m_nGtrFlag, 0);
}

TEST(CpuLaborDirect, BrokenSamplesStopTheGather) {
  DirectLabor t;
  UnitLogCapture log;
  ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(t.labor.fTAVGatherStart(nullptr), 1);
  // Fewer CPUs than the inventory counted: the host shares are written, the gather stops.
  std::string four;
  {
    const std::string t1 = ReadFile(CaseFile(kCase, "stat-t1"));
    for (size_t pos = 0; pos < t1.size();) {
      const size_t eol = t1.find('\n', pos);
      const std::string line = t1.substr(pos, eol - pos + 1);
      if (line.rfind("cpu4", 0) != 0 && line.rfind("cpu5", 0) != 0 && line.rfind("cpu6", 0) != 0 &&
          line.rfind("cpu7", 0) != 0) {
        four += line;
      }
      pos = eol + 1;
    }
  }
  t.root.Put("stat", four);
  t.clock.clock.advance(10);
  EXPECT_EQ(t.labor.fTAVGatherStart(nullptr), 0);
  ExpectLines(t.labor, "4.3.7.0 float 65.00\n"
                       "4.3.9.0 str \"\"\n");
  EXPECT_EQ(t.labor.m_lRctGtrTimeTav, kStart + 11);
  // An unreadable /proc/stat: 0, the reader's text in the log.
  t.root.Put("stat", "");
  t.clock.clock.advance(10);
  EXPECT_EQ(t.labor.fTAVGatherStart(nullptr), 0);
  EXPECT_TRUE(log.Has("/proc/stat buff read failed"));
  // An idle share beyond 100 % (the user counter went back by 100 ticks while idle went on by
  // 200): 0, nothing written.
  ASSERT_EQ(t.Next(), 1);
  std::string back = ReadFile(CaseFile(kCase, "stat-t1"));
  back.replace(0, back.find('\n'), "cpu  36260 40 4080 800480 1680 0 240 0 0 0");
  t.root.Put("stat", back);
  t.clock.clock.advance(10);
  EXPECT_EQ(t.labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(Line(t.labor, "4.3.3.0"), "4.3.3.0 str \"\"");
}

TEST(CpuLaborDirect, UnreadableCpuInfoKeepsTheTable) {
  DirectLabor t;
  UnitLogCapture log;
  ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1);
  const int count = t.labor.fGetVBList()->fGetNodeCnt();
  ASSERT_EQ(::unlink((t.root.root() + "/proc/cpuinfo").c_str()), 0);
  EXPECT_EQ(t.labor.fINVGatherStart(nullptr), -1);
  EXPECT_EQ(t.labor.fGetVBList()->fGetNodeCnt(), count);
  EXPECT_TRUE(log.Has("INV [" + t.root.root() + "/proc/cpuinfo file open failed]"));
}

TEST(CpuLaborDirect, MachineRulesForPpc64AndIa64) {
  struct Case {
    const char* machine;
    const char* cpuinfo;
    const char* expected;
  } cases[] = {
      {"ppc64le", "processor : 0\ncpu : POWER8E\nclock : 3690.000000MHz\nprocessor : 1\ncpu : POWER8E\n",
       "4.3.13.3.2 str \"PowerPC_POWER8E\"\n4.3.13.5.2 str \"IBM\"\n4.3.13.6.2 u32 3690\n4.3.1.0 bool 0\n"
       "4.3.15.0 null\n"},
      {"ia64", "processor : 0\nvendor : GenuineIntel\narch : IA-64\nfpu : no\n",
       "4.3.13.5.1 str \"HP\"\n4.3.13.4.1 str \"IA-64\"\n4.3.1.0 bool 1\n4.3.13.1.2 null\n"},
  };
  DirectLabor t;
  for (const auto& c : cases) {
    t.root.Put("cpuinfo", c.cpuinfo);
    t.labor.fSetMachine(c.machine);
    ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1) << c.machine;
    ExpectLines(t.labor, c.expected);
  }
}

TEST(CpuLaborDirect, CheckOidAnswers) {
  DirectLabor t;
  ASSERT_EQ(t.labor.fINVGatherStart(nullptr), 1);
  struct Case {
    const char* oid;
    int result;
  } cases[] = {
      {"", 0},           {"4.3", 0},           {"4.3.13", 0},    {"4.3.1", 0},         {"4.3.13.1", 0},
      {"4.3.24.0", 0},   {"4.3.23.0", 0},      {"4.3.2.0", 1},   {"4.3.13.11.8", 1},   {"4.3.13.11.9", -1},
      {"4.3.18.0", -1},  {"4.3.8.0", -1},      {"4.4.1.0", -1},  {"4.31.1.0", -1},     {"4.3.3.0", 1},
  };
  for (const auto& c : cases) {
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(&t);
    CVBList::Guard hold(*t.labor.fGetVBList());
    EXPECT_EQ(t.labor.fCheckOID(const_cast<char*>(c.oid), &rec), c.result) << c.oid;
    EXPECT_EQ(rec != nullptr, c.result == 1) << c.oid;
  }
  EXPECT_EQ(t.labor.fSetOID(nullptr, 0, nullptr, nullptr), 0);
}

TEST(CpuLaborDirect, MarkerFilesBracketTheGather) {
  SettingsReset settings;
  TempDir shell;
  std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", shell.path().c_str());
  ScopedManualClock clock{kStart};
  CaseRoot root{kCase};
  CCpuLabor labor;
  labor.fSetRoot(root.root().c_str());
  EXPECT_EQ(std::string(labor.m_strStartFile), shell.path() + "/4.3_start");
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  struct stat st;
  EXPECT_EQ(::stat(labor.m_strStartFile, &st), 0);
  EXPECT_EQ(::stat(labor.m_strEndFile, &st), 0);
  // A gather that fails after it began leaves the start file and no end file.
  root.Put("stat", "");
  clock.clock.advance(10);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(::stat(labor.m_strStartFile, &st), 0);
  EXPECT_NE(::stat(labor.m_strEndFile, &st), 0);
}

}  // namespace
