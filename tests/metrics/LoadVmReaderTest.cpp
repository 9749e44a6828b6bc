// Load-average and paging readers: averages, run queue, rates in both kernel layouts, the
// first-sample rule, counters going back, and the paging push text.
#include <gtest/gtest.h>

#include <string>

#include "MetricTestUtil.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"

TEST(LoadReader, ReadsTheThreeAverages) {
  struct Case {
    const char* root;
    double avg[3];
  } cases[] = {{"linux-2.4-t0", {0.05, 1.5, 12.0}}, {"extreme", {123.45, 100.0, 99.99}}};
  for (const Case& c : cases) {
    CMM_LA_Info la;
    la.fSetHostRoot(FixtureRoot(c.root).c_str());
    double* avg = la.fMGetLoadAvg();
    ASSERT_NE(avg, nullptr) << c.root;
    EXPECT_DOUBLE_EQ(la.fMGetLoadAvg_1Min(), c.avg[0]);
    EXPECT_DOUBLE_EQ(la.fMGetLoadAvg_5Min(), c.avg[1]);
    EXPECT_DOUBLE_EQ(la.fMGetLoadAvg_15Min(), c.avg[2]);
    EXPECT_EQ(avg[0], c.avg[0]);
  }
  TempDir dir;
  CMM_LA_Info la;
  la.fSetHostRoot(dir.path().c_str());
  EXPECT_EQ(la.fMGetLoadAvg(), nullptr);
  dir.write("proc/loadavg", "0.05 1.50\n");
  EXPECT_EQ(la.fMGetLoadAvg(), nullptr);
}

TEST(PagingReader, RunQueueLeavesTheReaderOut) {
  struct Case {
    const char* loadavg;  // null: no file
    int runq;
  } cases[] = {{"0.05 1.50 12.00 3/250 999\n", 2}, {"0.05 1.50 12.00 1/250 999\n", 0},
               {"0.05 1.50 12.00 0/250 999\n", 0}, {"123.45 100.00 99.99 130/5000 4194303\n", 129},
               {"0.05 1.50\n", 0},                 {nullptr, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    if (c.loadavg != nullptr) dir.write("proc/loadavg", c.loadavg);
    CMM_VM_Info vm;
    vm.fSetHostRoot(dir.path().c_str());
    EXPECT_EQ(vm.fMGetQuorixRunque(), c.runq) << (c.loadavg ? c.loadavg : "(none)");
  }
}

namespace {
// One sample of the 2.6 layout under a root.
void WriteSample(const TempDir& dir, unsigned long long pgpgin, unsigned long long pgpgout, unsigned long long ctxt,
                 unsigned long long pgfault, const char* running = "3") {
  dir.write("proc/vmstat", "nr_free_pages 1\npgpgin " + std::to_string(pgpgin) + "\npgpgout " +
                               std::to_string(pgpgout) + "\npswpin 10\npswpout 20\npgfault " + std::to_string(pgfault) +
                               "\npgmajfault 5\n");
  dir.write("proc/stat", "cpu  1 2 3 4 5\nctxt " + std::to_string(ctxt) + "\n");
  dir.write("proc/loadavg", std::string("0.05 1.50 12.00 ") + running + "/250 999\n");
}
}  // namespace

TEST(PagingReader, RatesBetweenSamples) {
  TempDir dir;
  CMM_VM_Info vm;
  vm.fSetHostRoot(dir.path().c_str());
  WriteSample(dir, 1000, 4000, 100, 50);
  EXPECT_EQ(vm.fMGetVmStat(2.0), nullptr);  // the first sample only lays the counters down
  WriteSample(dir, 3000, 3000, 700, 250);
  double* r = vm.fMGetVmStat(2.0);
  ASSERT_NE(r, nullptr);
  EXPECT_DOUBLE_EQ(r[VM_RUNQ], 2.0);
  EXPECT_DOUBLE_EQ(r[VM_PGIN_KB], 1000.0);
  EXPECT_DOUBLE_EQ(r[VM_PGOUT_KB], 0.0);  // went back: 0, not negative
  EXPECT_DOUBLE_EQ(r[VM_SWPIN], 0.0);
  EXPECT_DOUBLE_EQ(r[VM_FAULT], 100.0);
  EXPECT_DOUBLE_EQ(r[VM_CTXT], 300.0);
  EXPECT_DOUBLE_EQ(r[VM_PGIN], 250.0);  // 4096-byte pages: 250 -> 750 pages
  for (int i : {1, 6, 8, 10, 11}) EXPECT_DOUBLE_EQ(r[i], 0.0);

  // A failed sample keeps the previous counters: the next good one covers both intervals.
  dir.write("proc/vmstat", "pgpgin 1\n");
  EXPECT_EQ(vm.fMGetVmStat(2.0), nullptr);
  WriteSample(dir, 7000, 3000, 700, 250, "0");
  r = vm.fMGetVmStat(4.0);
  ASSERT_NE(r, nullptr);
  EXPECT_DOUBLE_EQ(r[VM_PGIN_KB], 1000.0);
  EXPECT_DOUBLE_EQ(r[VM_RUNQ], 0.0);
  WriteSample(dir, 9000, 3000, 700, 250);
  EXPECT_DOUBLE_EQ(vm.fMGetVmStat(0.0)[VM_PGIN_KB], 0.0);  // no interval, no rate
}

TEST(PagingReader, MissingCounterFails) {
  TempDir dir;
  CMM_VM_Info vm;
  vm.fSetHostRoot(dir.path().c_str());
  WriteSample(dir, 1, 1, 1, 1);
  dir.write("proc/vmstat", "pgpgin 1\npgpgout 1\npswpin 1\npswpout 1\npgfault 1\n");  // no pgmajfault
  long counters[VM_SLOTS] = {};
  EXPECT_EQ(vm.fMGetStat(counters), 0);
  WriteSample(dir, 1, 1, 1, 1);
  dir.write("proc/stat", "cpu  1 2 3 4 5\n");  // no ctxt
  EXPECT_EQ(vm.fMGetStat(counters), 0);
  dir.write("proc/loadavg", "junk\n");
  EXPECT_EQ(vm.fMGetRunque(counters), 0);
}

TEST(PagingReader, OldKernelLayoutCountsFaultsOfEveryProcess) {
  CMM_VM_Info vm;
  vm.fSetOsVersion(2, 4, 21);
  vm.fSetHostRoot(FixtureRoot("linux-2.4-t0").c_str());
  long counters[VM_SLOTS] = {};
  ASSERT_EQ(vm.fMGetStat(counters), 1);
  EXPECT_EQ(counters[VM_PGIN], 1000);
  EXPECT_EQ(counters[VM_PGIN_KB], 4000);
  EXPECT_EQ(counters[VM_FAULT], 500 + 20 + 1500 + 30);
  EXPECT_EQ(vm.fMGetVmStat(2.0), nullptr);
  vm.fSetHostRoot(FixtureRoot("linux-2.4-t1").c_str());
  double* r = vm.fMGetVmStat(2.0);
  ASSERT_NE(r, nullptr);
  EXPECT_DOUBLE_EQ(r[VM_PGIN], 1000.0);
  EXPECT_DOUBLE_EQ(r[VM_PGOUT], 500.0);
  EXPECT_DOUBLE_EQ(r[VM_PGIN_KB], 4000.0);
  EXPECT_DOUBLE_EQ(r[VM_PGOUT_KB], 2000.0);
  EXPECT_DOUBLE_EQ(r[VM_SWPIN], 10.0);
  EXPECT_DOUBLE_EQ(r[VM_SWPOUT], 2.0);
  EXPECT_DOUBLE_EQ(r[VM_CTXT], 3000.0);
  EXPECT_DOUBLE_EQ(r[VM_FAULT], 260.0);
  EXPECT_DOUBLE_EQ(r[VM_RUNQ], 0.0);
}

TEST(PagingReader, PushTextOverTheElapsedTime) {
  ScopedManualClock clock;
  char key[] = "KEY";
  g_ptrAgentKey = key;
  TempDir dir;
  WriteSample(dir, 1000, 4000, 100, 50);
  CMM_VM_Info vm;  // the first interval starts here
  vm.fSetHostRoot(dir.path().c_str());
  clock.clock.advance(2.0);
  EXPECT_EQ(vm.fMQuorixGetPage(1), nullptr);
  EXPECT_STREQ(vm.fGetPushPageTAV(), "");
  EXPECT_DOUBLE_EQ(vm.fGetElapsedTime(), 2.0);
  WriteSample(dir, 3000, 6000, 700, 250);
  clock.clock.advance(2.0);
  ASSERT_NE(vm.fMQuorixGetPage(1), nullptr);
  const std::string I = "\x03\x1f]";
  const std::string P = "\x03\x1f^";
  const std::string want = "KEY" + I + "4.9.1.0" + P + "1000.00" + P + I + "4.9.2.0" + P + "1000.00" + P + I +
                           "4.9.5.0" + P + "100.00" + P + I + "4.9.6.0" + P + "300.00" + P + I + "4.9.11.0" + P +
                           "250.00" + P + I + "4.9.12.0" + P + "250.00" + P;
  EXPECT_EQ(std::string(vm.fGetPushPageTAV()), want);
  // Text flag 0 samples without touching the text.
  WriteSample(dir, 5000, 6000, 700, 250);
  clock.clock.advance(1.0);
  double* r = vm.fMQuorixGetPage(0);
  ASSERT_NE(r, nullptr);
  EXPECT_DOUBLE_EQ(r[VM_PGIN_KB], 2000.0);
  EXPECT_EQ(std::string(vm.fGetPushPageTAV()), want);
  g_ptrAgentKey = nullptr;
}
