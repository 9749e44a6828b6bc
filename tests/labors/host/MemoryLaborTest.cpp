// The memory labor through its contract on fixture roots: the inventory, the direct gather on the
// minimum-time rule, readings refused as out of range, the string setting's cycle copied with
// its data-buffer records and marker files, hang re-initialisation, and the push text byte for
// byte with the free-memory mask both readers share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CMemoryLabor.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kStart = 1700000000;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// How often the piece stands in the log so far.
size_t Count(const UnitLogCapture& log, const std::string& piece) {
  const std::string text = log.Text();
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A labor in the setting given on a copy of a fixture root, the marker files under the root.
struct MemLabor {
  explicit MemLabor(const char* fixture, int strType = 0) : settings(strType), root(fixture) {
    std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", root.root().c_str());
    labor = std::make_unique<CMemoryLabor>();
    labor->fSetRoot(root.root().c_str());
    labor->m_pcQueue = &queue;
  }
  ~MemLabor() {
    labor.reset();  // joins the threads before the queue goes
    DrainQueue(queue);
  }
  std::string Marker(const char* which) const { return root.root() + "/4.4_" + which; }

  SettingsReset settings;
  ProcRoot root;
  Queue<MessageQData*> queue;
  std::unique_ptr<CMemoryLabor> labor;
};

TEST(MemoryLabor, InventoryWritesTheTotalAndLaysTheItemsDown) {
  UnitLogCapture log;
  MemLabor t("linux-6.18-idle");
  CMemoryLabor& labor = *t.labor;
  EXPECT_EQ(labor.fIsStringSetting(), 0);
  // Identifiers before any table: known items and their leading parts answer 0.
  ExpectCheckOid(labor,
                 {{"", 0}, {"4.4", 0}, {"4.4.3", 0}, {"4.4.31.0", 0}, {"4.4.2.0", -1}, {"4.8.1.0", -1}, {"4.4.1.0.1", -1}});
  labor.m_lRctGtrTimeTav = 5;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, 0);
  ExpectLines(labor, "4.4.1.0 u64 24682120\n"
                     "4.4.3.0 str \"\"\n"
                     "4.4.31.0 str \"\"\n");
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.4.1.0")->m_nGtrFlag, 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 8);
  // An absurd total keeps the previous one; an unreadable meminfo leaves the table alone.
  t.root.Put("meminfo", ReadFile(CaseFile("extreme", "proc/meminfo")));
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(labor, "4.4.1.0"), "4.4.1.0 u64 24682120");
  EXPECT_TRUE(log.Has("INV absurd total [18446744073709551615], keeping [24682120]"));
  t.root.Remove("meminfo");
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  EXPECT_TRUE(log.Has("INV MemPerfHandler is null"));
  EXPECT_EQ(Line(labor, "4.4.1.0"), "4.4.1.0 u64 24682120");
}

TEST(MemoryLaborDirect, ContractOnFixtureRoots) {
  struct Case {
    const char* fixture;
    int mask;
    bool noMinFree;  // the estimate's min_free_kbytes removed
    const char* expected;
  } cases[] = {
      {"linux-6.18-idle", 7, false,
       "4.4.1.0 u64 24682120\n4.4.3.0 u64 403856\n4.4.4.0 u64 24278264\n4.4.5.0 float 1.64\n"
       "4.4.12.0 u64 5576\n4.4.13.0 u64 539732\n4.4.24.0 float 2.19\n4.4.31.0 u64 24087060\n"},
      {"linux-6.18-idle", 15, false,
       "4.4.1.0 u64 24682120\n4.4.3.0 u64 343348\n4.4.4.0 u64 24338772\n4.4.5.0 float 1.39\n"
       "4.4.12.0 u64 5576\n4.4.13.0 u64 600240\n4.4.24.0 float 2.43\n4.4.31.0 u64 24087060\n"},
      // No MemAvailable: the estimate from the file LRU, the reclaimable slab and the low mark.
      {"linux-2.6.32-rhel6", 7, false,
       "4.4.1.0 u64 8061404\n4.4.3.0 u64 6561404\n4.4.4.0 u64 1500000\n4.4.5.0 float 81.39\n"
       "4.4.12.0 u64 300000\n4.4.13.0 u64 1000000\n4.4.24.0 float 12.40\n4.4.31.0 u64 1531040\n"},
      // No estimate either: the available item is empty, the others are written.
      {"linux-2.6.32-rhel6", 7, true, "4.4.3.0 u64 6561404\n4.4.31.0 str \"\"\n"},
      // A total of 2^64 - 1 KB is no reading: nothing is written, not even a share of 100.
      {"extreme", 7, false,
       "4.4.1.0 u64 0\n4.4.3.0 str \"\"\n4.4.4.0 str \"\"\n4.4.5.0 str \"\"\n4.4.24.0 str \"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " mask " + std::to_string(c.mask));
    ScopedManualClock clock(kStart);
    MemLabor t(c.fixture);
    if (c.noMinFree) t.root.Remove("sys/vm/min_free_kbytes");
    EXPECT_EQ(t.labor->fSetMemFreeFlag(c.mask), 0);
    EXPECT_EQ(t.labor->fGetMemFreeFlag(), c.mask);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 1);  // at once after the inventory
    ExpectLines(*t.labor, c.expected);
  }
}

TEST(MemoryLaborDirect, UsedShareAtAndAboveOneHundred) {
  struct Case {
    const char* name;
    const char* meminfo;
    const char* expected;
  } cases[] = {
      {"exactly 100 is written", "MemTotal: 2000 kB\nMemFree: 0 kB\nBuffers: 0 kB\nCached: 0 kB\nMemAvailable: 10 kB\n",
       "4.4.3.0 u64 2000\n4.4.4.0 u64 0\n4.4.5.0 float 100.00\n4.4.24.0 float 0.00\n4.4.31.0 u64 10\n"},
      {"free above the total empties the items",
       "MemTotal: 2000 kB\nMemFree: 1500 kB\nBuffers: 300 kB\nCached: 400 kB\nMemAvailable: 1800 kB\n",
       "4.4.3.0 str \"\"\n4.4.4.0 str \"\"\n4.4.5.0 str \"\"\n4.4.12.0 str \"\"\n4.4.13.0 str \"\"\n"
       "4.4.24.0 str \"\"\n4.4.31.0 str \"\"\n"},
      {"no total empties the items", "MemTotal: 0 kB\nMemFree: 0 kB\nBuffers: 0 kB\nCached: 0 kB\n",
       "4.4.3.0 str \"\"\n4.4.5.0 str \"\"\n4.4.24.0 str \"\"\n"},
  };
  UnitLogCapture log;
  MemLabor t("linux-6.18-idle");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  g_nRealFlag = 1;  // every call gathers
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);  // a good reading first
    ASSERT_EQ(Line(*t.labor, "4.4.31.0"), "4.4.31.0 u64 24087060");
    t.root.Put("meminfo", c.meminfo);
    EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, c.expected);
    t.root.Take("proc/meminfo", "meminfo");
  }
  EXPECT_TRUE(log.Has("TAV reading out of range, total[2000] free[2200]"));
}

TEST(MemoryLaborDirect, MinimumTimeMarkersAndAFailedRead) {
  UnitLogCapture log;
  ScopedManualClock clock(kStart);
  MemLabor t("linux-6.18-idle");
  CMemoryLabor& labor = *t.labor;
  // Before the inventory nothing is read.
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 0);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart);
  EXPECT_TRUE(Exists(t.Marker("start")));
  EXPECT_TRUE(Exists(t.Marker("end")));
  EXPECT_TRUE(log.Has("TAV end(7)"));
  // Within the minimum time (10 s less one) nothing is read.
  clock.clock.advance(8);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart);
  // A failed read: the items read as empty, the stamp moves, the end marker stays away.
  clock.clock.advance(1);
  t.root.Remove("meminfo");
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_TRUE(log.Has("TAV MemPerfHandler is null"));
  EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart + 9);
  ExpectLines(labor, "4.4.1.0 u64 24682120\n"
                     "4.4.3.0 str \"\"\n"
                     "4.4.31.0 str \"\"\n");
  EXPECT_TRUE(Exists(t.Marker("start")));
  EXPECT_FALSE(Exists(t.Marker("end")));
}

// The string setting on a clock the test drives: cycles happen when the interval rule lets them.
struct StringMemLabor : MemLabor {
  explicit StringMemLabor(const char* fixture) : MemLabor(fixture, 1) {}
  ~StringMemLabor() { labor.reset(); }  // its threads end while the clock still stands
  bool CopyUntil(const std::string& line) { return ::CopyUntil(*labor, line); }
  DrivenClock clock{false};
};

TEST(MemoryLaborString, CycleCopiedWithDataBufferRecords) {
  UnitLogCapture log;  // outlives the labor's threads, which log
  StringMemLabor t("linux-2.6.32-rhel6");
  CMemoryLabor& labor = *t.labor;
  t.root.Remove("sys/vm/min_free_kbytes");  // no estimate: the marker value
  g_nDataBufferConfig = 1;
  g_pfnNBufFileWrite = RecordBuf;
  TakeRecords();
  EXPECT_EQ(labor.fIsStringSetting(), 1);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);  // starts the threads; nothing to copy yet
  EXPECT_EQ(labor.m_nThreadStart, 1);
  ASSERT_TRUE(t.CopyUntil("4.4.3.0 u64 6561404"));
  ExpectLines(labor, "4.4.1.0 u64 8061404\n4.4.4.0 u64 1500000\n4.4.5.0 float 81.39\n4.4.12.0 u64 300000\n"
                     "4.4.13.0 u64 1000000\n4.4.24.0 float 12.40\n4.4.31.0 str \"\"\n");
  // The buffer gets every value as read, the no-estimate marker included.
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"MEM 4.4.3.0 6561404", "MEM 4.4.4.0 1500000", "MEM 4.4.5.0 81.39",
                                                 "MEM 4.4.12.0 300000", "MEM 4.4.13.0 1000000", "MEM 4.4.24.0 12.40",
                                                 "MEM 4.4.31.0 888888888"}));
  EXPECT_TRUE(log.Has("TAV UPDATE SUCCESS [81.39], avail[888888888]"));
  EXPECT_TRUE(Exists(t.Marker("start")));
  EXPECT_TRUE(Exists(t.Marker("end")));

  // A cycle that read nothing ends the hand-over and touches the end marker; items are kept.
  t.root.Remove("meminfo");
  std::remove(t.Marker("end").c_str());
  labor.fSetGtrTime(0);
  ASSERT_TRUE(WaitFor(
      [&] {
        labor.fTAVGatherStart(nullptr);
        return log.Has("fGetStrMemoryTAV is null end");
      },
      10));
  EXPECT_TRUE(Exists(t.Marker("end")));
  EXPECT_EQ(Line(labor, "4.4.3.0"), "4.4.3.0 u64 6561404");

  // The hang check's re-initialisation empties the seven performance items, not the total.
  labor.m_nRctHangInitFlag = 1;
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(labor.m_nRctHangInitFlag, -1);
  EXPECT_TRUE(log.Has("fInitTavVBList init count[7]"));
  ExpectLines(labor, "4.4.1.0 u64 8061404\n4.4.3.0 str \"\"\n4.4.5.0 str \"\"\n4.4.24.0 str \"\"\n");
}

TEST(MemoryLaborString, OutOfRangeReadingsEmptyTheItems) {
  UnitLogCapture log;
  StringMemLabor t("linux-6.18-idle");
  CMemoryLabor& labor = *t.labor;
  g_nDataBufferConfig = 1;
  g_pfnNBufFileWrite = RecordBuf;
  TakeRecords();  // nothing left from earlier tests
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  labor.fSetGtrTime(0);  // a cycle whenever the last one is copied
  const char* const bad[] = {
      "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 0 kB\nCached: 0 kB\nMemAvailable: 100 kB\n",    // below 1001 KB
      "MemTotal: 4000 kB\nMemFree: 3000 kB\nBuffers: 700 kB\nCached: 700 kB\nMemAvailable: 9 kB\n",  // above 100 %
      "MemTotal: 18446744073709551615 kB\nMemFree: 1 kB\nBuffers: 0 kB\nCached: 0 kB\n",             // absurd total
  };
  for (const char* meminfo : bad) {
    SCOPED_TRACE(meminfo);
    t.root.Take("proc/meminfo", "meminfo");
    ASSERT_TRUE(t.CopyUntil("4.4.3.0 u64 403856"));
    t.root.Put("meminfo", meminfo);
    ASSERT_TRUE(t.CopyUntil("4.4.3.0 str \"\""));
    ExpectLines(labor, "4.4.4.0 str \"\"\n4.4.5.0 str \"\"\n4.4.12.0 str \"\"\n4.4.13.0 str \"\"\n"
                       "4.4.24.0 str \"\"\n4.4.31.0 str \"\"\n4.4.1.0 u64 24682120\n");
    // Such a copy writes nothing to the data buffer.
    TakeRecords();
    const size_t refused = Count(log, "TAV reading out of range");
    ASSERT_TRUE(WaitFor(
        [&] {
          labor.fTAVGatherStart(nullptr);
          return Count(log, "TAV reading out of range") > refused;
        },
        10));
    EXPECT_TRUE(TakeRecords().empty());
  }
}

TEST(MemoryLaborString, PushTextCarriesTheMaskOfTheGather) {
  UnitLogCapture log;
  StringMemLabor t("linux-6.18-idle");
  CMemoryLabor& labor = *t.labor;
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  labor.fSetMemFreeFlag(15);
  t.root.Put("meminfo", ReadFile(CaseFile("extreme", "proc/meminfo")));
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  labor.fSetGtrTime(0);
  labor.fSetQuorixRealTime(1);
  labor.fTAVGatherStart(nullptr);
  // An absurd sample queues nothing rather than old or wrong figures.
  ASSERT_TRUE(WaitFor([&] { return log.Has("fMemPushGatherTh push sample failed"); }, 10));
  EXPECT_EQ(t.queue.getCount(), 0);
  EXPECT_TRUE(log.Has("fMemPushGatherTh changed old[-1],new[1]"));
  t.root.Take("proc/meminfo", "meminfo");
  ASSERT_TRUE(WaitFor(
      [&] {
        t.clock.advance(1);  // due instants, one a second
        return t.queue.getCount() > 0;
      },
      10));
  MessageQData* item = t.queue.pop();
  const std::string text = item->m_pstrCollectData;
  EXPECT_EQ(Visible(text.c_str(), static_cast<int>(text.size())),
            "AGENTKEY<]>4.4.1.0<^>24682120<^><]>4.4.3.0<^>343348<^><]>4.4.4.0<^>24338772<^><]>4.4.12.0<^>5576<^>"
            "<]>4.4.13.0<^>600240<^><]>4.4.5.0<^>1.39<^><]>4.4.24.0<^>2.43<^>");
  EXPECT_GE(item->m_nCollectTime, kStart);
  delete[] item->m_pstrCollectData;
  delete item;
  // The gather answers the same free figure for the same moment.
  ASSERT_TRUE(t.CopyUntil("4.4.4.0 u64 24338772"));
}

}  // namespace
