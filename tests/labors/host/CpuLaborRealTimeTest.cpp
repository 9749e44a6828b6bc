// The CPU labor in its version-6 real-time setting: the thread's 5-second host samples fill the
// real-time table that real-time GETs read, its 60-second poll samples fill the main table
// (per-CPU rows by index), and the first poll sample is only taken for its counters. The test
// clock jumps at every nap, so the thread's schedule passes in milliseconds; each sample
// waits for the copy of the one before, which lets the test change /proc/stat between them.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "labors/host/CCpuLabor.h"
#include "support/ManualClock.h"

namespace {

const char kCase[] = "cpu-8-two-packages";

bool BothReady(const CCpuLabor& labor) {
  return labor.m_clRUL6.fState() == CGatherHandOver::READY && labor.m_clGather.fState() == CGatherHandOver::READY;
}

// A version-6 labor on the fixture root whose thread has taken its first two samples (t0).
struct RealTimeLabor {
  SettingsReset settings{0, 1};
  ScopedManualClock clock;
  CaseRoot root{kCase};
  CCpuLabor labor;
  void Start() {
    labor.fSetRoot(root.root().c_str());
    ASSERT_EQ(labor.fGetSetting(), CCpuLabor::SETTING_RUL6);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    // Hold both hand-overs as if copying while the call starts the thread, so that the call
    // cannot copy samples the thread takes at once.
    for (CGatherHandOver* h : {&labor.m_clRUL6, &labor.m_clGather}) {
      ASSERT_TRUE(h->fBeginCycle());
      h->fEndCycle();
      ASSERT_TRUE(h->fBeginCopy());
    }
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // starts the thread
    EXPECT_EQ(labor.m_nRUL6ThreadStart, 1);
    labor.m_clRUL6.fEndCopy();
    labor.m_clGather.fEndCopy();
    ASSERT_TRUE(WaitFor([&] { return BothReady(labor); }, 10));
  }
};

TEST(CpuLaborRealTime, RealTimeTableAndPollTable) {
  RealTimeLabor t;
  CCpuLabor& labor = t.labor;
  CaseRoot& root = t.root;
  t.Start();
  // First samples (t0): the real-time one is copied, the poll one only lays down counters.
  root.Stat("stat-t1");
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_nGatherFirstFlag, 1);
  EXPECT_EQ(Line(labor, "4.3.7.0"), "4.3.7.0 str \"\"");
  // Second samples (t1).
  ASSERT_TRUE(WaitFor([&] { return BothReady(labor); }, 10));
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);

  const std::string main =
      "4.3.3.0 float 10.00\n4.3.4.0 float 45.00\n4.3.5.0 float 10.00\n4.3.6.0 float 35.00\n4.3.7.0 float 65.00\n"
      "4.3.9.0 u32 4\n4.3.10.0 float 3.50\n4.3.12.0 float 1.00\n"
      "4.3.13.9.1 float 10.00\n4.3.13.12.1 float 30.00\n4.3.13.9.8 float 80.00\n4.3.13.11.8 float 0.00\n";
  EXPECT_EQ(LinesLike(labor, main), main);
  const std::string intr = Line(labor, "4.3.20.0");
  EXPECT_EQ(intr.rfind("4.3.20.0 u32 ", 0), 0u) << intr;  // its interval is the thread's pace

  // A real-time GET reads the real-time table: the same host shares of t0 -> t1, and the run
  // queue; items it does not hold answer as empty or unknown.
  g_nRUL6CPURealGather = 1;
  const std::string real =
      "4.3.3.0 float 10.00\n4.3.4.0 float 45.00\n4.3.5.0 float 10.00\n4.3.6.0 float 35.00\n4.3.7.0 float 65.00\n"
      "4.3.9.0 u32 4\n4.3.10.0 str \"\"\n4.3.13.9.1 null\n";
  EXPECT_EQ(LinesLike(labor, real), real);
  g_nRUL6CPURealGather = 0;
}

TEST(CpuLaborRealTime, BrokenSamplesAreNotCopied) {
  RealTimeLabor t;
  CCpuLabor& labor = t.labor;
  CaseRoot& root = t.root;
  t.Start();
  root.Put("stat", "");
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  g_nRUL6CPURealGather = 1;
  const std::string realBefore = Line(labor, "4.3.7.0");
  g_nRUL6CPURealGather = 0;
  EXPECT_EQ(realBefore.rfind("4.3.7.0 float ", 0), 0u) << realBefore;
  // Samples that could not read /proc/stat are dropped: neither table changes (a zeroed
  // sample would read as 100 % used).
  ASSERT_TRUE(WaitFor([&] { return BothReady(labor); }, 10));
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // real-time sample dropped
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // poll sample dropped
  EXPECT_EQ(Line(labor, "4.3.7.0"), "4.3.7.0 str \"\"");
  g_nRUL6CPURealGather = 1;
  EXPECT_EQ(Line(labor, "4.3.7.0"), realBefore);
  g_nRUL6CPURealGather = 0;
}

}  // namespace
