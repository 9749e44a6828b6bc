// The main loop's passes on a driven clock: what the first pass does, the gather periods and
// schedules, wall-clock steps, stop records and the user-event port rule, and the stop sequence.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTestUtil.h"
#include "common/Clock.h"
#include "common/StatusFile.h"
#include "messaging/CVorMsg.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "tavagent/CDMainLoop.h"
#include "tavagent/CMasterWatchdog.h"
#include "tavagent/StatusControl.h"
#include "unit/CAbstractUnitIF.h"

namespace {

// Stands in for the agent's top unit: records "command@path" of every message.
class RecordingTop : public CAbstractUnitIF {
 public:
  int fEventListen(CVorMsg* msg) override {
    sent.push_back(Join(msg, &CVorMsg::fGetCommand) + "@" + Join(msg, &CVorMsg::fGetCmdPath));
    return result;
  }
  // Every remaining token of the message, joined by "|".
  static std::string Join(CVorMsg* msg, char* (CVorMsg::*next)()) {
    std::string all;
    for (char* t = (msg->*next)(); t != nullptr; t = (msg->*next)()) all += (all.empty() ? "" : "|") + std::string(t);
    return all;
  }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg*) override { return 1; }
  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& s : sent) n += s == what ? 1 : 0;
    return n;
  }
  std::vector<std::string> sent;
  int result = 0;
};

// 2026-03-10 02:59:00 UTC
constexpr long long kStart = 1773111540;

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tmp.write("TAVAgent/aproc/shell/.keep", "");
    m_tmp.write("TAVAgent/bin/.keep", "");
    m_settings.m_strHome = m_tmp.path() + "/TAVAgent/";
    m_status.fSetStatusPath(m_settings.m_strHome + "bin/tavagent_status_" + std::to_string(::getpid()), ::getpid());
    g_tmtime = 0;
    g_nCpuStrType = 0;
    g_nUDPPortCheck = 1;
    g_nUserEventCloseWait = 0;
    m_loop.fSetSettings(m_settings);
    m_loop.m_fnIdleWait = [this](long us) {
      ++m_idleWaits;
      m_clock.clock.advance(us / 1e6);
    };
  }
  void TearDown() override {
    g_nCpuStrType = 0;
    g_nUDPPortCheck = 1;
    g_nUserEventCloseWait = 1;
  }
  // Writes a status record with a modification time of its own, as the control program does.
  void Command(int cmd, int state, const char* text) {
    const std::string& path = m_status.fGetStatusPath();
    ASSERT_EQ(BFileWrite(path.c_str(), cmd, state, text), 1);
    struct timeval tv[2] = {{++m_stamp, 0}, {m_stamp, 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0);
  }
  // Runs passes, moving the clock by step seconds after each, for the given seconds.
  int RunFor(int seconds, int step = 1) {
    int last = 1;
    for (int t = 0; t < seconds && last == 1; t += step) {
      last = m_loop.fRunPass();
      m_clock.clock.advance(step);
    }
    return last;
  }

  TempDir m_tmp;
  UnitLogCapture m_log;
  ScopedManualClock m_clock{kStart};
  RecordingTop m_top;
  CStatusControl m_status;
  CMasterWatchdog m_dog;
  CDLoopSettings m_settings;
  CDMainLoop m_loop{&m_top, &m_dog, &m_status};
  int m_idleWaits = 0;
  time_t m_stamp = 1700000000;
};

TEST_F(MainLoopTest, FirstPassDoesEveryPeriodicStep) {
  ASSERT_EQ(m_loop.fStartRun(), 1);
  EXPECT_EQ(g_nStatus, 1);
  EXPECT_EQ(m_loop.fRunPass(), 1);
  const std::vector<std::string> expected = {"GATHER@IGU|IGU", "GATHER@TGU|TGU", "RCV|ALL@TMU|TMU", "SCHECK@TMU|TMU",
                                             "CONNECT|AGENT@TMU|TMU"};
  EXPECT_EQ(m_top.sent, expected);
  EXPECT_EQ(m_idleWaits, 0) << "the session check, connect and status look after the receive are due: no wait";
  EXPECT_EQ(g_nReady, 1);
  EXPECT_TRUE(m_log.Has("DUnit time init"));
  EXPECT_TRUE(m_log.Has(":" + std::to_string(::getpid()) + " START"));
  struct stat st {};
  ASSERT_EQ(::stat((m_settings.m_strHome + "aproc/shell/4_alive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_STREQ(m_loop.m_strLastGatherTime, "02:59");
}

// After a pass, the wait lasts until the first step that is due next.
TEST_F(MainLoopTest, NextDueStepBoundsTheWait) {
  struct Case {
    const char* name;
    int cpuStr;
    const char* invHours;
    double later;  // seconds after the pass
    long waitUs;
  };
  const Case cases[] = {
      {"StatusLookTwoSecondsOn", 0, "24", 0, 2000000},
      {"PartOfTheSecondGone", 0, "24", 0.25, 1750000},
      {"PerformanceGatherEverySecondWithCpuStr", 1, "24", 0, 1000000},
      {"StepAlreadyDue", 0, "24", 2.5, 0},
      // A setting that makes a step due on every pass makes it due once a second, not a spin.
      {"NegativeHoursOnceASecond", 0, "-1", 0, 1000000},
  };
  for (const Case& c : cases) {
    g_nCpuStrType = c.cpuStr;
    m_clock.clock.set(fgClockMonoSec() + 10);  // each case starts on a whole second
    CDMainLoop loop(&m_top, &m_dog, &m_status);
    CDLoopSettings settings = m_settings;
    settings.m_strInvGatherTime = c.invHours;
    loop.fSetSettings(settings);
    loop.m_fnIdleWait = [](long) {};
    loop.fStartRun();
    EXPECT_EQ(loop.fNextDueUs(), 0) << c.name << ": every step is due before the first pass";
    // The first pass clears its timers once its alive-file touch is done: the second touches.
    loop.fRunPass();
    loop.fRunPass();
    m_clock.clock.advance(c.later);
    EXPECT_EQ(loop.fNextDueUs(), c.waitUs) << c.name;
  }
}

// An idle loop whose waits last as long as they ask: one pass per due step instead of ten a
// second, the performance gathers still every fifth second, a stop record obeyed within the
// two seconds of the status look.
TEST_F(MainLoopTest, IdleLoopWakesOnlyForDueSteps) {
  std::vector<long long> gathers;  // monotonic seconds after the start
  m_loop.fStartRun();
  const time_t start = fgClockMonoSec();
  size_t seen = 0;
  while (fgClockMonoSec() - start < 60) {
    const time_t at = fgClockMonoSec();  // the gathers come before the pass's wait
    ASSERT_EQ(m_loop.fRunPass(), 1);
    for (; seen < m_top.sent.size(); ++seen) {
      if (m_top.sent[seen] == "GATHER@TGU|TGU") gathers.push_back(at - start);
    }
  }
  const std::vector<long long> every5 = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55};
  EXPECT_EQ(gathers, every5);
  EXPECT_LE(m_idleWaits, 45) << "a status look every two seconds, a gather every five: not 600 waits";

  m_clock.clock.advance(0.3);
  const time_t asked = fgClockMonoSec();
  Command(0, 0, "");
  int last = 1;
  for (int i = 0; i < 10 && last == 1; ++i) last = m_loop.fRunPass();
  EXPECT_EQ(last, 0);
  EXPECT_LE(fgClockMonoSec() - asked, 2);
}

TEST_F(MainLoopTest, ReceiveThatBringsDataSkipsTheIdleWait) {
  m_loop.fStartRun();
  m_top.result = 1;
  RunFor(3);
  EXPECT_EQ(m_idleWaits, 0);
}

TEST_F(MainLoopTest, PerformanceGatherPeriod) {
  struct Case {
    int cpuStr;
    int gathers;  // in 20 passes one second apart
  };
  for (const Case c : {Case{0, 4}, Case{1, 20}}) {
    g_nCpuStrType = c.cpuStr;
    m_top.sent.clear();
    CDMainLoop loop(&m_top, &m_dog, &m_status);
    loop.fSetSettings(m_settings);
    loop.m_fnIdleWait = [](long) {};
    loop.fStartRun();
    for (int i = 0; i < 20; ++i) {
      loop.fRunPass();
      m_clock.clock.advance(1);
    }
    EXPECT_EQ(m_top.Count("GATHER@TGU|TGU"), c.gathers) << c.cpuStr;
  }
}

TEST_F(MainLoopTest, InventoryAtListedMinutesOnce) {
  m_settings.m_strInvGatherTime = "03:00,15:30";
  m_loop.fSetSettings(m_settings);
  m_loop.fStartRun();
  m_loop.fRunPass();  // 02:59: the first pass gathers
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 1);
  m_clock.clock.advance(60);
  RunFor(59);  // 03:00 for a minute
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 2);
  RunFor(120, 10);
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 2);
  m_clock.clock.advance((15 * 60 + 30 - 3 * 60 - 3) * 60);  // 15:30
  RunFor(60, 5);
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 3);
}

TEST_F(MainLoopTest, ZeroHoursGathersOnlyOnFirstPassWhateverTheWallClockDoes) {
  m_settings.m_strInvGatherTime = "0";
  m_loop.fSetSettings(m_settings);
  m_loop.fStartRun();
  RunFor(600, 30);
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 1);
  EXPECT_EQ(m_top.Count("SCHECK@TMU|TMU"), 1);
  m_loop.fRunPass();  // the connect due after the last step goes out before the wall moves
  const int connects = m_top.Count("CONNECT|AGENT@TMU|TMU");
  // An hour back and two forward: no timer restarts, none fires early.
  for (double step : {-3600.0, 7200.0}) {
    m_clock.clock.stepWall(step);
    m_loop.fRunPass();
  }
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 1);
  EXPECT_EQ(m_top.Count("SCHECK@TMU|TMU"), 1);
  EXPECT_EQ(m_top.Count("CONNECT|AGENT@TMU|TMU"), connects);
}

TEST_F(MainLoopTest, HoursPeriodGathersAgain) {
  m_settings.m_strInvGatherTime = "1";
  m_loop.fSetSettings(m_settings);
  m_loop.fStartRun();
  RunFor(3661, 60);  // passes a minute apart up to 3660 s: more than the hour once
  EXPECT_EQ(m_top.Count("GATHER@IGU|IGU"), 2);
}

TEST_F(MainLoopTest, StopRecordEndsTheRunCleanly) {
  m_loop.fStartRun();
  EXPECT_EQ(RunFor(10), 1);
  Command(0, 0, "");
  EXPECT_EQ(RunFor(10), 0);
  g_nUserEventCloseWait = 1;
  m_loop.fStopRun();
  EXPECT_EQ(g_nStatus, 0);
  EXPECT_TRUE(m_log.Has("TAVAGENT NORMAL STOP(" + std::to_string(::getpid()) + ")"));
  EXPECT_TRUE(m_log.Has("user event close wait[9]")) << "a user-event thread that never closes";
  struct stat st {};
  EXPECT_NE(::stat(m_status.fGetStatusPath().c_str(), &st), 0) << "the status file is removed";
}

TEST_F(MainLoopTest, MissingStatusFileStops) {
  m_loop.fStartRun();
  ASSERT_EQ(::unlink(m_status.fGetStatusPath().c_str()), 0);
  EXPECT_EQ(m_loop.fRunPass(), 0);
  EXPECT_TRUE(m_log.Has("status file failed"));
}

TEST_F(MainLoopTest, UnboundUserEventPortStopsOnlyWhenChecked) {
  struct Case {
    int bindCheck;
    int goesOn;
  };
  for (const Case c : {Case{1, 1}, Case{0, 0}}) {
    m_settings.m_nCheckUDPBind = c.bindCheck;
    CDMainLoop loop(&m_top, &m_dog, &m_status);
    loop.fSetSettings(m_settings);
    loop.m_fnIdleWait = [](long) {};
    loop.fStartRun();
    g_nUDPPortCheck = 0;
    int last = 1;
    // One pass a second: the status look runs every other pass, and a look that finds the
    // file unchanged skips the port rule of its pass.
    for (int i = 0; i < 6 && last == 1; ++i) {
      last = loop.fRunPass();
      m_clock.clock.advance(1);
    }
    EXPECT_EQ(last, c.goesOn) << c.bindCheck;
    g_nUDPPortCheck = 1;
  }
  EXPECT_TRUE(m_log.Has("UDP port service runnig fail.-agent stopping"));
}

TEST_F(MainLoopTest, WatchdogRunsOncePerMinute) {
  m_dog.fSetWatchdogHome(m_settings.m_strHome.c_str(), "ORVANE", 100);
  m_loop.fStartRun();
  RunFor(180, 10);
  const size_t n = CountOf(m_log.Text(), "ORVANE process checked");
  // At 0; at 10, as the first pass's clock check clears every timer after the watchdog ran;
  // then at 80 and 150 seconds.
  EXPECT_EQ(n, 4u);
}

}  // namespace
