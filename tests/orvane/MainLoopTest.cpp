// The master agent's main loop, pass by pass, with recording units on a test clock: the run
// start (shared labor list, bind, running mode), the idle wait, the gathers, the watches'
// reload, the session commands, the clock set back and the status look.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Poll.h"
#include "common/StatusFile.h"
#include "messaging/CTcpSessionList.h"
#include "orvane/LoopUnits.h"
#include "orvane/OrvaneTree.h"
#include "support/ManualClock.h"

namespace {

using orvtest::ClockSeconds;
using orvtest::LoopUnit;
using orvtest::OrvaneTree;

constexpr long long kStart = 1700000000;

class MainLoop : public OrvaneTree {
 protected:
  void SetUp() override {
    OrvaneTree::SetUp();
    for (const char* d : {"TAVAgent", "TAVAgent/aproc", "TAVAgent/aproc/shell"}) ::mkdir(m_dir.file(d).c_str(), 0755);
  }
  void TearDown() override {
    g_nImmediateSendFlag = 0;
    g_nModuleAgentSet = 0;
    g_stOrvaneConf = ST_ORVANE_CONF();
    OrvaneTree::TearDown();
  }
  // A module-agent slot for TAVAgent (id 4) in the tree.
  std::string Slot(int slot, int id) const {
    const std::string p = "MODULE" + std::to_string(slot) + "_AGENT_";
    return p + "ID=" + std::to_string(id) + "\n" + p + "HOME_PATH=" + m_dir.file("TAVAgent/") + "\n" + p +
           "START_CMD=start" + std::to_string(id) + "\n" + p + "STOP_CMD=stop" + std::to_string(id) + "\n" + p +
           "AUTO_RUN=TRUE\n";
  }
  // Loads the settings into unit and starts its run: fRunStart's result.
  int Start(LoopUnit* unit, const std::string& extra) {
    WriteMaster(extra);
    WriteConf("ManagerInfo.conf", "# managers\n");
    unit->fDCreateUnit();
    EXPECT_EQ(unit->fDMakeConfManager(), 1);
    return unit->fRunStart();
  }
  int Count(const std::string& piece) const {
    const std::string log = LogText();
    int n = 0;
    for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1)) ++n;
    return n;
  }
  std::string Masalive() const { return Home() + "aproc/shell/masalive"; }

  ScopedManualClock m_clock{kStart};
};

TEST_F(MainLoop, RunStartSharesTheLaborListAndSetsTheTcpUnit) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, "EVENT_BUF_FLAG=TRUE\nEVENT_BUF_SIZE=3\nCHANGE_IP_UPDATE_FLAG=TRUE\nSETENV_LANG=C.UTF-8\n" +
                             Slot(1, 4)),
            1);
  EXPECT_EQ(unit.tgu.fGetLaborList(), &unit.labors);
  EXPECT_EQ(unit.evu.fGetLaborList(), &unit.labors);
  EXPECT_EQ(unit.tmu.EventBufFlag(), 1);
  EXPECT_EQ(unit.tmu.EventBufSize(), 3 * 1048576);
  EXPECT_EQ(unit.tmu.ChangeIpUpdateFlag(), 1);
  EXPECT_STREQ(::getenv("LANG"), "C.UTF-8");
  EXPECT_TRUE(Logged("LANG=C.UTF-8,0"));
  // The module agents start (after 3 seconds) before the port is bound.
  ASSERT_EQ(unit.runs.size(), 1u);
  EXPECT_EQ(unit.runs[0], "start4");
  ASSERT_FALSE(unit.tmu.commands.empty());
  EXPECT_EQ(unit.tmu.commands[0].text, "BIND");
  EXPECT_GE(unit.tmu.commands[0].at, kStart + 3.0);
  EXPECT_TRUE(Logged("Listen success"));
  EXPECT_EQ(g_nStatus.load(), 1);
}

// The tables load and the module agents start whatever the log mode leaves out.
TEST_F(MainLoop, TablesLoadWithNormalLinesOff) {
  LoopUnit unit;
  std::string master = orvtest::MasterConf(Home(), "CHECK_INTERVAL=3\n" + Slot(1, 4));
  master.replace(master.find("LOG_MODE=DEBUG"), 14, "LOG_MODE=ERROR");
  WriteConf("MasterAgent.conf", master);
  WriteConf("ManagerInfo.conf", "MANAGER1_KEY=k1\n");
  unit.fDCreateUnit();
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  EXPECT_EQ(unit.fGetAgentList()->fGetNodeCnt(), 1);
  EXPECT_EQ(unit.fGetManagerList()->fGetNodeCnt(), 1);
  EXPECT_NE(unit.fGetProcCheckList()->fGetNode("4"), nullptr);
  ASSERT_EQ(unit.fRunStart(), 1);
  ASSERT_EQ(unit.runs.size(), 1u);
  EXPECT_EQ(unit.runs[0], "start4");
  EXPECT_FALSE(Logged("Loaded subagent info success"));
}

TEST_F(MainLoop, WithoutALaborListTheRunEndsAtOnce) {
  LoopUnit unit(false);
  WriteMaster(Slot(1, 4));
  WriteConf("ManagerInfo.conf", "");
  unit.fDCreateUnit();
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  EXPECT_EQ(unit.fDUnitRun(), -1);
  EXPECT_TRUE(Logged("LABOR LIST IS NULL"));
  EXPECT_NE(::access(unit.fGetStatusPath().c_str(), F_OK), 0);
  EXPECT_TRUE(unit.runs.empty());
  EXPECT_TRUE(unit.tmu.commands.empty());
}

TEST_F(MainLoop, ListenFailEndsTheRunWithoutStoppingTheModuleAgents) {
  LoopUnit unit;
  unit.tmu.bindOk = false;
  WriteMaster(Slot(1, 4));
  WriteConf("ManagerInfo.conf", "");
  unit.fDCreateUnit();
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  EXPECT_EQ(unit.fDUnitRun(), 1);
  EXPECT_TRUE(Logged("Listen fail"));
  EXPECT_FALSE(Logged("waitting sub thread stop."));
  EXPECT_TRUE(Logged("ORVANE NORMAL STOP("));
  ASSERT_EQ(unit.runs.size(), 1u);
  EXPECT_EQ(unit.runs[0], "start4");  // started, never stopped
  EXPECT_NE(::access(unit.fGetStatusPath().c_str(), F_OK), 0);
}

// The pass sleeps 100 ms only when "RCV|ALL" handled nothing; SELECT and RCV|ALL go out on
// every pass.
TEST_F(MainLoop, IdleWaitOnlyWhenNothingWasReceived) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, ""), 1);
  unit.tmu.received = {0, 2, -1, 1};
  // The first pass's alive check, connect try and status look come after its receive: they
  // are due, so it does not wait. Later idle waits last until the next status look.
  const double slept[] = {0.0, 0.0, 2.0, 0.0, 2.0};
  for (double expected : slept) {
    const double before = ClockSeconds();
    ASSERT_EQ(unit.fRunPass(), 1);
    EXPECT_NEAR(ClockSeconds() - before, expected, 1e-6);
  }
  EXPECT_EQ(unit.tmu.Count("SELECT"), 5);
  EXPECT_EQ(unit.tmu.Count("RCV|ALL"), 5);
}

// Both gathers fire at the first pass and then when more than 10 seconds passed; the
// immediate-send flag makes the performance gather go out on every pass while it is set.
TEST_F(MainLoop, GathersEveryTenSecondsAndAtOnceWhileAsked) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, ""), 1);
  unit.tmu.received = std::vector<int>(100, 1);  // no idle waits: the test moves the clock
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.igu.gathers, 1);
  EXPECT_EQ(unit.tgu.gathers, 1);
  m_clock.clock.advance(10);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.igu.gathers, 1);
  EXPECT_EQ(unit.tgu.gathers, 1);
  m_clock.clock.advance(1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.igu.gathers, 2);
  EXPECT_EQ(unit.tgu.gathers, 2);

  g_nImmediateSendFlag = 1;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.tgu.gathers, 5);
  EXPECT_EQ(unit.igu.gathers, 2);
  g_nImmediateSendFlag = 0;
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.tgu.gathers, 5);
}

// The wall clock set back or forward by an hour (an NTP step) fires nothing early and holds
// nothing back: every interval keeps its length on the monotonic clock.
TEST_F(MainLoop, WallClockStepsMoveNoInterval) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, "CONNECT_TRY_TIME=30\nALIVE_CHECK_TIME=60\n"), 1);
  unit.tmu.received = std::vector<int>(100, 1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(::access(Masalive().c_str(), F_OK), 0);
  EXPECT_EQ(unit.tmu.Count("SCHECK"), 1);
  EXPECT_EQ(unit.tmu.Count("CONNECT|MANAGER"), 1);
  const int inv = unit.igu.gathers;
  const int perf = unit.tgu.gathers;
  ASSERT_EQ(::unlink(Masalive().c_str()), 0);

  for (double step : {-3600.0, 7200.0, -3600.0}) {
    SCOPED_TRACE(step);
    m_clock.clock.stepWall(step);
    m_clock.clock.advance(2);
    ASSERT_EQ(unit.fRunPass(), 1);
    EXPECT_EQ(unit.igu.gathers, inv);
    EXPECT_EQ(unit.tgu.gathers, perf);
    EXPECT_EQ(unit.tmu.Count("SCHECK"), 1);
    EXPECT_EQ(unit.tmu.Count("CONNECT|MANAGER"), 1);
    EXPECT_NE(::access(Masalive().c_str(), F_OK), 0);
  }
  // 6 seconds in: the connect try (30 s), the gathers (10 s), the touch (50 s) and the alive
  // check (60 s) come at their own times whatever the wall clock says.
  m_clock.clock.advance(25);  // 31 s
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.tmu.Count("CONNECT|MANAGER"), 2);
  EXPECT_EQ(unit.igu.gathers, inv + 1);
  EXPECT_EQ(unit.tmu.Count("SCHECK"), 1);
  m_clock.clock.stepWall(-600);
  m_clock.clock.advance(20);  // 51 s
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(::access(Masalive().c_str(), F_OK), 0);
  EXPECT_EQ(unit.tmu.Count("SCHECK"), 1);
  m_clock.clock.advance(10);  // 61 s
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(unit.tmu.Count("SCHECK"), 2);
}

// A changed module-agent table makes the next pass reload the table, the watch lists and the
// agent sessions and run the watch at once.
TEST_F(MainLoop, ModuleAgentTableChangeReloadsAtOnce) {
  LoopUnit unit;
  const std::string settings = "CHECK_INTERVAL=3\n" + Slot(1, 4);
  ASSERT_EQ(Start(&unit, settings), 1);
  unit.tmu.received = std::vector<int>(100, 1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(Count("process checking"), 1);
  m_clock.clock.advance(1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(Count("process checking"), 1);
  ASSERT_EQ(unit.fGetProcCheckList()->fGetHeadNode()->m_pstNext, nullptr);

  WriteMaster(settings + Slot(2, 25));
  g_nModuleAgentSet = 1;
  m_clock.clock.advance(1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(Count("process checking"), 2);
  EXPECT_EQ(g_nModuleAgentSet.load(), 0);
  EXPECT_EQ(unit.tmu.refreshes, 1);
  ASSERT_NE(unit.fGetProcCheckList()->fGetNode("25"), nullptr);
  EXPECT_EQ(unit.fGetAgentList()->fGetNodeCnt(), 2);
}

TEST_F(MainLoop, MissingCheckIntervalNeverWatchesButStillStarts) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, Slot(1, 4)), 1);
  unit.tmu.received = std::vector<int>(100, 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(unit.fRunPass(), 1);
    m_clock.clock.advance(61);
  }
  EXPECT_EQ(Count("process checking"), 0);
  ASSERT_EQ(unit.runs.size(), 1u);
  EXPECT_EQ(unit.runs[0], "start4");
}

// CPU_STR_GATHER switches the connect pass to the distribution managers and the automatic
// update off; VAGENT_TYPE picks the running mode.
TEST_F(MainLoop, ConnectWordAndRunningModeFollowTheSettings) {
  struct Case {
    const char* settings;
    const char* connect;
    const char* mode;
    const char* update;  // what the first pass logs about the automatic update, or null
  };
  const Case cases[] = {
      {"", "CONNECT|MANAGER", "Agent running mode : 0(VAGENT_TYPE is not found or NULL)", "Renewer End1"},
      {"CPU_STR_GATHER=1\n", "CONNECT|DISTB_MANAGER", "Agent running mode : 0(VAGENT_TYPE is not found or NULL)",
       "quorix, Renewer no need"},
      {"VAGENT_TYPE=NULL\n", "CONNECT|MANAGER", "Agent running mode : 0(VAGENT_TYPE is not found or NULL)",
       "Renewer End1"},
      {"VAGENT_TYPE=0\n", "CONNECT|MANAGER", "Agent running mode : 0(VAGENT_TYPE=0)", "Renewer End1"},
      {"VAGENT_TYPE=1\n", "CONNECT|MANAGER", "Agent running mode : 1(VAGENT_TYPE=1)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    const std::string log = m_dir.file("Orvane/log");
    ASSERT_EQ(std::system(("rm -rf '" + log + "'").c_str()), 0);
    LoopUnit unit;
    ASSERT_EQ(Start(&unit, c.settings), 1);
    unit.tmu.received = std::vector<int>(100, 1);
    ASSERT_EQ(unit.fRunPass(), 1);
    EXPECT_EQ(unit.tmu.Count(c.connect), 1);
    EXPECT_TRUE(Logged(c.mode));
    if (c.update != nullptr) {
      EXPECT_EQ(unit.fGetVAgentMode(), 0);
      EXPECT_EQ(Count(c.update), 1);
      // Normal mode updates by its interval (7200 s without AUTO_UPDATE_TIME).
      m_clock.clock.advance(7200);
      ASSERT_EQ(unit.fRunPass(), 1);
      EXPECT_EQ(Count(c.update), 1);
      m_clock.clock.advance(1);
      ASSERT_EQ(unit.fRunPass(), 1);
      EXPECT_EQ(Count(c.update), 2);
    } else {
      EXPECT_EQ(unit.fGetVAgentMode(), 1);
      EXPECT_TRUE(Logged("vagent pthread_create success"));
      EXPECT_TRUE(WaitUntil([&] { return Logged("virtual agent thread start"); }, 5));
      ASSERT_EQ(unit.fRunPass(), 1);
      EXPECT_EQ(Count("vagent pthread_create success"), 1);
      // The thread does the updates; the run's end stops it.
      unit.fVAgentStop();
      EXPECT_TRUE(Logged("virtual agent thread stopped"));
      EXPECT_FALSE(Logged("Renewer End1"));
      EXPECT_FALSE(Logged("Renewer no need"));
    }
  }
}

// Buffered events go out on a connect pass once the first manager session has been up for
// more than EVENT_BUF_STIME seconds (here the unit's resend finds no buffer folder and says so).
TEST_F(MainLoop, BufferedEventsWaitForTheSessionToSettle) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, "EVENT_BUF_FLAG=TRUE\nEVENT_BUF_STIME=600\nCONNECT_TRY_TIME=30\n"), 1);
  ASSERT_EQ(unit.tmu.fInitUnit(unit.fGetPropManager()), 1);
  ST_TCPSESSION_LNKLST_ manager{};
  manager.m_nIndex = 1;
  manager.m_pstrManagerKey = ::strdup("k1");
  ASSERT_EQ(unit.tmu.fGetManagerSession()->fAddNode(&manager), 1);
  unit.tmu.received = std::vector<int>(100, 1);
  ASSERT_EQ(unit.fRunPass(), 1);  // no session up yet
  EXPECT_EQ(unit.tmu.fGetErrorCode(), 0);
  const time_t up = fgClockNow();
  unit.tmu.SetEventConnectTime(static_cast<int>(up));
  m_clock.clock.advance(31);
  ASSERT_EQ(unit.fRunPass(), 1);  // a connect pass 31 seconds after
  EXPECT_EQ(unit.tmu.fGetErrorCode(), 0);
  m_clock.clock.set(up + 600);
  ASSERT_EQ(unit.fRunPass(), 1);  // a connect pass, but not more than 600 seconds after
  EXPECT_EQ(unit.tmu.fGetErrorCode(), 0);
  m_clock.clock.set(up + 631);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_NE(std::string(unit.tmu.fGetErrorMsg()).find("directory open fail"), std::string::npos);
}

// An idle loop sleeps until its next due step: the gathers every 11 seconds, the status
// look every 2, an alive check listed at a time of day in the first second of its minute,
// and far fewer passes than ten a second.
TEST_F(MainLoop, IdleLoopSleepsUntilItsNextDueStep) {
  LoopUnit unit;
  // kStart is 22:13:20 UTC: 22:14 begins 40 seconds in.
  ASSERT_EQ(Start(&unit, "ALIVE_CHECK_TIME=22:14\nCONNECT_TRY_TIME=30\n"), 1);
  const double start = ClockSeconds();
  int passes = 0;
  while (ClockSeconds() - start < 120) {
    ASSERT_EQ(unit.fRunPass(), 1);
    ++passes;
  }
  std::vector<double> checks;  // seconds after kStart
  for (const auto& c : unit.tmu.commands) {
    if (c.text == "SCHECK") checks.push_back(c.at - kStart);
  }
  const std::vector<double> expected = {start - kStart, 40.0};
  EXPECT_EQ(checks, expected);
  EXPECT_EQ(unit.igu.gathers, 11);  // at 0, 11, 22, ... 110 seconds
  EXPECT_EQ(unit.tmu.Count("CONNECT|MANAGER"), 4);  // at 0, 31, 62 and 93 seconds
  EXPECT_LE(passes, 75) << "a pass per due step, not ten a second";
}

// The status file is looked at every 2 seconds at most, however often it changes.
TEST_F(MainLoop, StatusFileIsLookedAtEveryTwoSeconds) {
  LoopUnit unit;
  ASSERT_EQ(Start(&unit, ""), 1);
  const time_t looked = fgClockNow();
  ASSERT_EQ(unit.fRunPass(), 1);  // looks at once: the file as the run wrote it
  const std::string status = unit.fGetStatusPath();
  ASSERT_EQ(BFileWrite(status.c_str(), 0, 0, ""), 1);
  int passes = 0;
  while (unit.fRunPass() == 1) {
    ASSERT_LT(fgClockNow() - looked, 2);
    ASSERT_LT(++passes, 100);
  }
  EXPECT_EQ(fgClockNow() - looked, 2);
  EXPECT_EQ(passes, 0);  // the pass that follows waits until the next look, and stops there
  EXPECT_EQ(unit.fGetRunState(), 0);
  EXPECT_EQ(unit.fStopRun(unit.fGetRunState(), 0), 0);
  ASSERT_EQ(unit.runs.size(), 0u);
}

}  // namespace
