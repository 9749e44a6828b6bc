// The virtual-agent thread, step by step on a test clock: the gate (the schedule, 301 seconds
// for the update's end marker, retries 31 seconds apart up to 19 times, an awaited answer
// asked for again), the count of update runs that sets an hour's interval past 30, the hour's
// interval after a download; and, on real threads, the calls handed to the main loop and the
// thread's stop.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Poll.h"
#include "orvane/CMainCalls.h"
#include "orvane/LoopUnits.h"
#include "orvane/VAgentFixture.h"
#include "support/ManualClock.h"

namespace {

using orvtest::VAgentTree;

// The top unit with the update run, the host-kind check and the download replaced by records:
// the update run leaves its end marker when told, the download answers the scripted results
// (0 once they run out).
class GateUnit : public CDUnitManagerUnit {
 public:
  int fExeRenewer() override {
    updates.push_back(fgClockNow());
    if (leaveMarker) {
      const int fd = ::open("../../utils/RENEWER/renewer.end", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
    }
    return 1;
  }
  int fPMCheck(char* type) override {
    type[0] = '\0';
    return 0;
  }
  int fConfpull(const char*, const char*, int tmpChk) override {
    pulls.push_back(fgClockNow());
    tmpChks.push_back(tmpChk);
    if (results.empty()) return 0;
    const int r = results.front();
    results.pop_front();
    return r;
  }
  bool leaveMarker = true;
  std::vector<time_t> updates;
  std::vector<time_t> pulls;
  std::vector<int> tmpChks;
  std::deque<int> results;
};

class VAgentGate : public VAgentTree {
 protected:
  void TearDown() override {
    delete m_gate;
    m_gate = nullptr;
    VAgentTree::TearDown();
  }
  void Make(const std::string& extra) {
    WriteMaster(extra + Agents());
    WriteConf("ManagerInfo.conf", "# managers\n");
    m_gate = new GateUnit();
    ASSERT_EQ(m_gate->fDMakeConfManager(), 1);
  }
  // Steps the thread once a second for that many seconds.
  void Run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      m_gate->fVAgentPass();
      m_clock.clock.advance(1);
    }
  }
  // The times as offsets from the test's start.
  std::vector<long> From(const std::vector<time_t>& times) const {
    std::vector<long> out;
    for (time_t t : times) out.push_back(static_cast<long>(t - kStart));
    return out;
  }
  int SetterRuns() const { return static_cast<int>(Calls("Orvane/bin/shell/LINUX/Confset.sh").size()); }

  ScopedManualClock m_clock{kStart};
  GateUnit* m_gate = nullptr;
};

TEST_F(VAgentGate, DownloadWaitsForTheEndMarkerAtMost301Seconds) {
  Make("AUTO_UPDATE_TIME=100000\n");
  m_gate->leaveMarker = false;
  m_gate->results = {0, 3, 1};
  Run(1000);
  // The first update at once (the schedule never fired); without a marker the download comes
  // 301 s later; it failed, so the cycle is tried again 31 s after it, whose download comes
  // 301 s later and answers "awaited", which is asked for again another 301 s on.
  EXPECT_EQ(From(m_gate->updates), (std::vector<long>{0, 332}));
  EXPECT_EQ(From(m_gate->pulls), (std::vector<long>{301, 633, 934}));
  EXPECT_EQ(m_gate->tmpChks, (std::vector<int>{0, 0, 3}));
  EXPECT_EQ(m_gate->m_stVAgent.m_nLastResult, 1);
  EXPECT_EQ(m_gate->m_stVAgent.m_nDownloadTries, 0);
}

TEST_F(VAgentGate, FailedDownloadsAreRetried31SecondsApartNineteenTimes) {
  Make("AUTO_UPDATE_TIME=5000\n");
  Run(2000);
  ASSERT_EQ(m_gate->updates.size(), 20u);
  for (size_t i = 0; i < m_gate->updates.size(); ++i) EXPECT_EQ(m_gate->updates[i] - kStart, static_cast<long>(31 * i));
  EXPECT_EQ(m_gate->pulls, m_gate->updates);
  EXPECT_EQ(m_gate->m_stVAgent.m_nDownloadTries, 20);
  EXPECT_EQ(m_gate->m_stVAgent.m_nUpdateFlag, 0);
  // Then only the schedule: more than 5000 s after the last update run.
  m_clock.clock.advance(5000 - 2000 + 31 * 19);
  Run(1);
  EXPECT_EQ(m_gate->updates.size(), 20u);
  Run(1);
  ASSERT_EQ(m_gate->updates.size(), 21u);
  EXPECT_EQ(m_gate->updates[20] - m_gate->updates[19], 5001);
}

TEST_F(VAgentGate, AnAwaitedAnswerIsAskedForAtTheNextSteps) {
  Make("AUTO_UPDATE_TIME=100000\n");
  m_gate->results = {3, 3, 1};
  Run(3604);
  EXPECT_EQ(From(m_gate->pulls), (std::vector<long>{0, 1, 2, 3603}));
  EXPECT_EQ(m_gate->tmpChks, (std::vector<int>{0, 3, 3, 1}));
  // The success made the interval an hour: the next update came 3601 s after the download.
  EXPECT_EQ(From(m_gate->updates), (std::vector<long>{0, 3603}));
  EXPECT_STREQ(m_gate->m_strRenewerTime, "3600");
  EXPECT_EQ(m_gate->g_nRenewerFirstFlag, 1);
  EXPECT_TRUE(ConfHas("AUTO_UPDATE_TIME=3600"));
  EXPECT_EQ(SetterRuns(), 1);
}

TEST_F(VAgentGate, SuccessWithAnHourAlreadyRunsNoSetter) {
  Make("AUTO_UPDATE_TIME=3600\n");
  m_gate->results = {1};
  Run(3);
  EXPECT_EQ(m_gate->pulls.size(), 1u);
  EXPECT_EQ(SetterRuns(), 0);
  EXPECT_TRUE(ConfHas("AUTO_UPDATE_TIME=3600"));
}

// Intervals count on the monotonic clock, which may have counted less than the interval
// since boot: before the first run an interval other than 0 is due at once, while a time list
// waits for its minute and 0 runs nothing.
TEST_F(VAgentGate, FirstRunSoonAfterBootFollowsTheScheduleText) {
  struct Case {
    const char* setting;
    size_t updates;
  };
  const Case cases[] = {{"AUTO_UPDATE_TIME=100000\n", 1}, {"AUTO_UPDATE_TIME=0\n", 0}, {"AUTO_UPDATE_TIME=12:17\n", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    delete m_gate;
    Make(c.setting);
    ManualClock boot(60);
    fgClockSet(&boot);
    for (int i = 0; i < 5; ++i, boot.advance(1)) m_gate->fVAgentPass();
    fgClockSet(&m_clock.clock);
    EXPECT_EQ(m_gate->updates.size(), c.updates);
  }
}

// The update run after 30 counted runs starts the count again; when the last cycle lies less
// than an hour back (or none was timed yet) it first makes the interval an hour.
TEST_F(VAgentGate, PastThirtyRunsTheCountRestartsWithAnHour) {
  struct Case {
    const char* name;
    long lastAgo;  // seconds since the last cycle, -1: none
    bool hour;
  };
  const Case cases[] = {{"recent cycle", 200, true}, {"no cycle yet", -1, true}, {"an hour back", 3700, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete m_gate;
    ::unlink(m_dir.file("Orvane/bin/shell/LINUX/Confset.sh.args").c_str());
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    ASSERT_EQ(std::system(("rm -rf '" + m_dir.file("Orvane/log") + "'").c_str()), 0);
    Make("AUTO_UPDATE_TIME=100\n");
    m_gate->m_stVAgent.m_nUpdateTries = 31;
    m_gate->m_stVAgent.m_tLastTime = c.lastAgo < 0 ? 0 : fgClockMonoSec() - c.lastAgo;
    m_gate->results = {1};
    EXPECT_EQ(m_gate->fVAgentPass(), 1);
    ASSERT_EQ(m_gate->updates.size(), 1u);
    EXPECT_EQ(m_gate->m_stVAgent.m_nUpdateTries, 1);
    EXPECT_EQ(Logged("Renewer try count > 30 (<3600 sec)"), c.hour);
    // The hour is set before the run, or else after the download: the setter runs once.
    EXPECT_EQ(SetterRuns(), 1);
    EXPECT_STREQ(m_gate->m_strRenewerTime, "3600");
    EXPECT_TRUE(ConfHas("AUTO_UPDATE_TIME=3600"));
  }
}

// Calls a helper thread hands over run on the owner thread, in their order, while the owner
// runs its passes; a call the owner never takes is taken back once the helper is to stop.
TEST(MainCallsConcurrent, CallsRunOnTheOwnerAndAStopTakesThemBack) {
  CMainCalls calls;
  calls.fSetOwner();
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<bool> stop{false};
  std::vector<int> order;
  std::atomic<int> wrongThread{0};
  std::atomic<bool> done{false};
  std::thread helper([&] {
    for (int i = 0; i < 200; ++i) {
      const int ran = calls.fRun(
          [&, i] {
            if (std::this_thread::get_id() != owner) ++wrongThread;
            order.push_back(i);
          },
          stop);
      if (ran != 1) break;
    }
    done = true;
  });
  while (!done) {
    calls.fRunPending();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  helper.join();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(wrongThread.load(), 0);

  // Nobody runs the calls now: the stop takes the waiting one back.
  std::atomic<int> ran{-1};
  bool called = false;
  std::thread waiting([&] { ran = calls.fRun([&] { called = true; }, stop); });
  ASSERT_TRUE(WaitUntil([&] { return calls.fPendingCount() == 1; }));
  const auto asked = std::chrono::steady_clock::now();
  stop = true;
  calls.fWake();
  waiting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(calls.fPendingCount(), 0);
  EXPECT_EQ(calls.fRunPending(), 0);
  EXPECT_FALSE(called);
  // A call on the owner itself runs at once.
  int inline_ = 0;
  EXPECT_EQ(calls.fRun([&] { inline_ = 1; }, stop), 1);
  EXPECT_EQ(inline_, 1);
}

// The run's end stops the thread (waiting in its steps or for a call of the main loop) before
// the stop sequence goes on; the thread's labor look-ups run on the main loop.
class VAgentConcurrent : public orvtest::OrvaneTree {};

TEST_F(VAgentConcurrent, RunEndStopsTheThreadFirst) {
  // The run's own waits (the module agents' start, the stop sequence) take no real time.
  ScopedManualClock clock;
  orvtest::LoopUnit unit;
  WriteMaster("VAGENT_TYPE=1\nAUTO_UPDATE_TIME=100000\n");
  WriteConf("ManagerInfo.conf", "# managers\n");
  unit.fDCreateUnit();
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  ASSERT_EQ(unit.fRunStart(), 1);
  ASSERT_EQ(unit.fRunPass(), 1);
  ASSERT_EQ(unit.m_nThreadStart, 1);
  EXPECT_TRUE(WaitUntil([&] { return Logged("virtual agent thread start"); }));

  // A look-up handed over from another thread waits for the loop's next pass.
  CLaborAbstract* found = reinterpret_cast<CLaborAbstract*>(1);
  std::atomic<bool> looked{false};
  std::thread asker([&] {
    found = unit.fMasterLabor(12);
    looked = true;
  });
  ASSERT_TRUE(WaitUntil([&] {
    unit.fRunPass();
    return looked.load();
  }));
  asker.join();
  EXPECT_EQ(found, nullptr);  // the stand-in inventory unit lists no labor 12
  // The thread's first step (an update run: the schedule has not fired in this run) goes on
  // beside the loop's passes.
  ASSERT_TRUE(WaitUntil([&] {
    unit.fRunPass();
    return Logged("Unit-Run auto update end : success");
  }));

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(unit.fStopRun(1, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  const std::string log = LogText();
  const size_t stopped = log.find("virtual agent thread stopped");
  ASSERT_NE(stopped, std::string::npos);
  EXPECT_LT(stopped, log.find("waitting sub thread stop."));
  EXPECT_LT(log.find("virtual agent thread end"), stopped);
}

}  // namespace
