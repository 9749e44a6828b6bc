// The swap and paging labors through their contract on fixture roots, in both settings: the
// direct gathers (the swap labor's seeding first call, the paging labor's one-second wait on the
// clock seam), rates over known intervals, counters going back, failed and absurd readings, the
// string setting's copies with their data-buffer records, and hang re-initialisation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CMemoryLabor.h"
#include "labors/host/CPageLabor.h"
#include "labors/host/CSwapLabor.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kStart = 1700000000;
const char kSwapCase[] = "swap-6.x-two-samples";

// The fixtures' rates are whole pages of 4 KB.
#define REQUIRE_4K_PAGES() \
  if (getpagesize() != 4096) GTEST_SKIP() << "the expected rates assume 4096-byte pages"

// A labor of type L in the setting given on a copy of a fixture root.
template <class L>
struct Fixture {
  Fixture(const char* fixture, int strType) : settings(strType), root(fixture) {
    labor = std::make_unique<L>();
    labor->fSetRoot(root.root().c_str());
  }
  ~Fixture() { labor.reset(); }  // the threads end before the clock and the root go
  bool CopyUntil(const std::string& line) { return ::CopyUntil(*labor, line); }

  SettingsReset settings;
  DrivenClock clock{false, kStart};
  ProcRoot root;
  std::unique_ptr<L> labor;
};

const char kSwapLines[] =
    "4.8.1.0 u64 4194304\n4.8.2.0 u64 1048576\n4.8.3.0 u64 3145728\n4.8.4.0 float 25.00\n"
    "4.8.5.0 float 40.00\n4.8.6.0 float 100.00\n";
const char kNoSwapLines[] =
    "4.8.1.0 u64 0\n4.8.2.0 u64 0\n4.8.3.0 u64 0\n4.8.4.0 float 0.00\n4.8.5.0 float 0.00\n4.8.6.0 float 0.00\n";
const char kEmptySwapLines[] =
    "4.8.1.0 str \"\"\n4.8.2.0 str \"\"\n4.8.3.0 str \"\"\n4.8.4.0 str \"\"\n4.8.5.0 str \"\"\n4.8.6.0 str \"\"\n";

TEST(SwapLaborDirect, FirstCallSeedsThenSizesShareAndRates) {
  REQUIRE_4K_PAGES();
  struct Case {
    const char* fixture;
    const char* expected;
  } cases[] = {{kSwapCase, kSwapLines}, {"linux-6.18-idle", kNoSwapLines}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Fixture<CSwapLabor> t(c.fixture, 0);
    CSwapLabor& labor = *t.labor;
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    ExpectLines(labor, kEmptySwapLines);
    // The first call only seeds the rates.
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
    ExpectLines(labor, kEmptySwapLines);
    EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart);
    // Within the minimum time nothing is read; 10 s on, 10 and 25 pages a second went by.
    t.clock.advance(5);
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
    if (std::string(c.fixture) == kSwapCase) t.root.Take("vmstat-t1", "vmstat");
    t.clock.advance(5);
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
    ExpectLines(labor, c.expected);
  }
}

TEST(SwapLaborDirect, FailedAndAbsurdReadingsShowNoWrongFigure) {
  REQUIRE_4K_PAGES();
  UnitLogCapture log;
  Fixture<CSwapLabor> t(kSwapCase, 0);
  CSwapLabor& labor = *t.labor;
  const std::string meminfo = t.root.Text("meminfo");
  t.root.Put("meminfo", "MemTotal: 8000000 kB\nMemFree: 2000000 kB\n");  // no swap lines
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  g_nRealFlag = 1;  // every call gathers
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_TRUE(log.Has("swap figures unreadable (fMGetSwap is null)"));
  ExpectLines(labor, kEmptySwapLines);  // never read: nothing shown, not zeros
  // Sizes once readable; the rates only from the second reading of the counters on.
  t.root.Put("meminfo", meminfo);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.8.1.0 u64 4194304\n4.8.4.0 float 25.00\n4.8.5.0 str \"\"\n4.8.6.0 str \"\"\n");
  t.root.Take("vmstat-t1", "vmstat");
  t.clock.advance(10);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectLines(labor, kSwapLines);
  // A failed reading shows the previous sizes without rates; so does more free than total.
  for (const char* bad : {"", "SwapTotal: 100 kB\nSwapFree: 200 kB\n"}) {
    SCOPED_TRACE(bad);
    t.root.Put("meminfo", bad);
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
    ExpectLines(labor, "4.8.1.0 u64 4194304\n4.8.2.0 u64 1048576\n4.8.3.0 u64 3145728\n4.8.4.0 float 25.00\n"
                       "4.8.5.0 str \"\"\n4.8.6.0 str \"\"\n");
  }
  EXPECT_TRUE(log.Has("swap figures out of range, total[100] free[200]"));
  EXPECT_TRUE(log.Has("TAV2 [-1]"));
}

TEST(SwapLaborString, FirstCopyEmptyThenValuesWithDataBufferRecords) {
  REQUIRE_4K_PAGES();
  struct Case {
    const char* fixture;
    const char* expected;
    std::vector<std::string> records;
  } cases[] = {{kSwapCase, kSwapLines,
                {"SWP 4.8.1.0 4194304", "SWP 4.8.2.0 1048576", "SWP 4.8.3.0 3145728", "SWP 4.8.4.0 25.00",
                 "SWP 4.8.5.0 40.00", "SWP 4.8.6.0 100.00"}},
               // No swap configured: zeros, and nothing for the data buffer.
               {"linux-6.18-idle", kNoSwapLines, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    UnitLogCapture log;  // outlives the labor's thread, which logs
    Fixture<CSwapLabor> t(c.fixture, 1);
    CSwapLabor& labor = *t.labor;
    g_nDataBufferConfig = 1;
    g_pfnNBufFileWrite = RecordBuf;
    TakeRecords();  // nothing left from earlier tests
    EXPECT_EQ(labor.fIsStringSetting(), 1);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    // The thread seeds and runs its first cycle at once; that first copy shows empty items.
    ASSERT_TRUE(WaitFor(
        [&] {
          labor.fTAVGatherStart(nullptr);
          return labor.m_nOldGatherType == 0;
        },
        10));
    ExpectLines(labor, kEmptySwapLines);
    EXPECT_TRUE(TakeRecords().empty());
    // The next cycle, 10 s on, reads the second sample.
    if (std::string(c.fixture) == kSwapCase) t.root.Take("vmstat-t1", "vmstat");
    t.clock.advance(10);
    labor.fSetGtrTime(10);
    ASSERT_TRUE(t.CopyUntil(std::string(c.expected).substr(0, std::string(c.expected).find('\n'))));
    ExpectLines(labor, c.expected);
    EXPECT_EQ(TakeRecords(), c.records);
    // Hang re-initialisation empties all but the total.
    labor.m_nRctHangInitFlag = 1;
    labor.fTAVGatherStart(nullptr);
    EXPECT_TRUE(log.Has("fInitTavVBList init success [5]"));
    ExpectLines(labor, std::string(c.expected).substr(0, std::string(c.expected).find('\n') + 1) +
                           "4.8.2.0 str \"\"\n4.8.4.0 str \"\"\n4.8.6.0 str \"\"\n");
  }
}

const char kPageLines[] =
    "4.9.1.0 float 1000.00\n4.9.2.0 float 500.00\n4.9.5.0 float 10050.00\n4.9.6.0 float 4000.00\n"
    "4.9.11.0 float 250.00\n4.9.12.0 float 125.00\n";

TEST(PageLabor, InventoryOnceAndIdentifiers) {
  Fixture<CPageLabor> t(kSwapCase, 0);
  CPageLabor& labor = *t.labor;
  ExpectCheckOid(labor,
                 {{"", 0}, {"4.9", 0}, {"4.9.11", 0}, {"4.9.1", 0}, {"4.9.3.0", -1}, {"4.8.1.0", -1}, {"4.9.12.0.1", -1}});
  labor.m_lRctGtrTimeTav = 5;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, 0);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 6);
  ASSERT_EQ(labor.fGetVBList()->fGetNode("4.9.6.0")->m_nGtrFlag, 2);
  // Later inventories change nothing.
  labor.fGetVBList()->fDeleteNode("4.9.6.0");
  labor.m_lRctGtrTimeTav = 5;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 5);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, 5);
}

TEST(PageLaborDirect, FirstGatherWaitsASecondOnTheClockThenRatesOverIt) {
  REQUIRE_4K_PAGES();
  UnitLogCapture log;
  SettingsReset settings;
  ProcRoot root(kSwapCase);
  DrivenClock clock(true, kStart);
  // During the one-second wait the counters move on to the second sample.
  clock.onSleep = [&root](long us) {
    if (us == 1000000) {
      root.Take("vmstat-t1", "vmstat");
      root.Take("stat-t1", "stat");
    }
  };
  CPageLabor labor;
  labor.fSetRoot(root.root().c_str());
  EXPECT_EQ(labor.fIsStringSetting(), 0);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(clock.nowSec(), kStart + 1);
  clock.onSleep = nullptr;
  ExpectLines(labor, "4.9.1.0 float 10000.00\n4.9.2.0 float 5000.00\n4.9.5.0 float 100500.00\n"
                     "4.9.6.0 float 40000.00\n4.9.11.0 float 2500.00\n4.9.12.0 float 1250.00\n");
  // Within the minimum time nothing is read.
  clock.advance(5);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  // Counters that went back give 0, not a negative rate.
  root.Take("proc/vmstat", "vmstat");
  root.Take("proc/stat", "stat");
  clock.advance(5);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.9.1.0 float 0.00\n4.9.5.0 float 0.00\n4.9.6.0 float 0.00\n4.9.12.0 float 0.00\n");
  // A failed reading leaves the table empty for that gather.
  root.Remove("vmstat");
  clock.advance(10);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_EQ(Line(labor, "4.9.1.0"), "4.9.1.0 str \"\"");
  EXPECT_TRUE(log.Has("TAV paging counters unreadable (fMGetVmStat is null)"));
  EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart + 21);
}

TEST(PageLaborString, CyclesCopiedWithDataBufferRecords) {
  REQUIRE_4K_PAGES();
  UnitLogCapture log;
  Fixture<CPageLabor> t(kSwapCase, 1);
  CPageLabor& labor = *t.labor;
  g_nDataBufferConfig = 1;
  g_pfnNBufFileWrite = RecordBuf;
  TakeRecords();  // nothing left from earlier tests
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  // Seeded and read at the same instant: no time has passed, so every rate is 0.
  ASSERT_TRUE(t.CopyUntil("4.9.1.0 float 0.00"));
  EXPECT_EQ(TakeRecords().size(), 6u);
  // The next cycle, 10 s on, reads the second sample.
  t.root.Take("vmstat-t1", "vmstat");
  t.root.Take("stat-t1", "stat");
  t.clock.advance(10);
  labor.fSetGtrTime(10);
  ASSERT_TRUE(t.CopyUntil("4.9.1.0 float 1000.00"));
  ExpectLines(labor, kPageLines);
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"PAG 4.9.1.0 1000.00", "PAG 4.9.2.0 500.00",
                                                     "PAG 4.9.5.0 10050.00", "PAG 4.9.6.0 4000.00",
                                                     "PAG 4.9.11.0 250.00", "PAG 4.9.12.0 125.00"}));
  // A cycle that read nothing keeps the items.
  t.root.Remove("vmstat");
  t.clock.advance(10);
  ASSERT_TRUE(WaitFor(
      [&] {
        labor.fTAVGatherStart(nullptr);
        return log.Has("TAV paging counters unreadable (fMQuorixGetPage is null), items kept");
      },
      10));
  ExpectLines(labor, kPageLines);
  EXPECT_TRUE(TakeRecords().empty());
  // Hang re-initialisation empties the six items.
  labor.m_nRctHangInitFlag = 1;
  labor.fTAVGatherStart(nullptr);
  EXPECT_TRUE(log.Has("fInitTavVBList init count[6]"));
  ExpectLines(labor, "4.9.1.0 str \"\"\n4.9.12.0 str \"\"\n");
}

}  // namespace

namespace {

// The three labors in the string setting on the real clock: the main thread copies and answers
// requests while their gather threads cycle as fast as their naps allow and the memory push
// thread pushes every second; every answer is a whole reading and ThreadSanitizer sees no race.
TEST(MemorySwapPageString, GatherAndPushConcurrentWithRequests) {
  SettingsReset settings(1);
  ProcRoot root(kSwapCase);
  std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", root.root().c_str());  // marker files
  Queue<MessageQData*> queue;
  {
    CMemoryLabor memory;
    CSwapLabor swap;
    CPageLabor page;
    memory.fSetRoot(root.root().c_str());
    swap.fSetRoot(root.root().c_str());
    page.fSetRoot(root.root().c_str());
    memory.m_pcQueue = &queue;
    CHostLabor* const labors[] = {&memory, &swap, &page};
    for (CHostLabor* labor : labors) {
      ASSERT_EQ(labor->fINVGatherStart(nullptr), 1);
      labor->fSetGtrTime(0);
    }
    memory.fSetQuorixRealTime(1);
    int copies = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);  // past the 1 s seeding nap and two cycles
    while (std::chrono::steady_clock::now() < end) {
      for (CHostLabor* labor : labors) copies += labor->fTAVGatherStart(nullptr) == 1 ? 1 : 0;
      const std::string used = Line(memory, "4.4.3.0");
      EXPECT_TRUE(used == "4.4.3.0 str \"\"" || used == "4.4.3.0 u64 3250000") << used;
      const std::string total = Line(swap, "4.8.1.0");
      EXPECT_TRUE(total == "4.8.1.0 str \"\"" || total == "4.8.1.0 u64 4194304") << total;
      EXPECT_EQ(Line(page, "4.9.6.0").rfind("4.9.6.0 ", 0), 0u);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(copies, 6);
    EXPECT_TRUE(CopyUntil(memory, "4.4.3.0 u64 3250000"));
    EXPECT_TRUE(CopyUntil(swap, "4.8.2.0 u64 1048576"));
    EXPECT_EQ(Line(swap, "4.8.4.0"), "4.8.4.0 float 25.00");
    EXPECT_EQ(Line(page, "4.9.1.0"), "4.9.1.0 float 0.00");  // the counters stand still
  }  // the labors join their threads before the queue goes
  EXPECT_GE(queue.getCount(), 1);
  DrainQueue(queue);
}

}  // namespace
