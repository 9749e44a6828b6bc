// The master-agent watchdog: stale alive files and a missing master process lead to a restart
// through the restart tool, restarts in quick succession leave markers and stop at the third,
// and old markers are cleared.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "AgentTestUtil.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "tavagent/CMasterWatchdog.h"
#include "tavagent/TAVGlobals.h"

namespace {

bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

void SetMTime(const std::string& p, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0) << p;
}

// A run-time tree with the agent home H = <tmp>/TAVAgent/, a recording restart tool and a
// process-list script that prints the file "ps.out" of the shell folder.
class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = m_tmp.path() + "/TAVAgent/";
    m_tmp.write("TAVAgent/aproc/shell/.keep", "");
    m_tmp.write("Orvane/aproc/shell/.keep", "");
    m_tmp.write("Orvane/bin/.keep", "");
    Script("TAVAgent/bin/Restartall", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + m_tmp.path() + "/restarts\"\necho >> \"" +
                                          m_tmp.path() + "/restarts\"\n");
    Script("TAVAgent/bin/shell/Orvane_ps_check.sh",
           "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + m_tmp.path() + "/ps.args\"\ncat \"" + m_tmp.path() +
               "/ps.out\" 2>/dev/null\n");
    m_alive = m_tmp.write("Orvane/aproc/shell/masalive", "");
    SetMTime(m_alive, m_clock.now_sec() - 100);
    g_nCheckAgentPsCmd = 0;
    g_nCheckPSInterval = 0;
    m_dog.fSetWatchdogHome(m_home.c_str(), "ORVANE", 3);
    ASSERT_NE(::getcwd(m_cwd, sizeof(m_cwd)), nullptr);
    ASSERT_EQ(::chdir((m_home + "bin").c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(m_cwd), 0);
    g_nCheckAgentPsCmd = 0;
    g_nCheckPSInterval = 0;
  }
  void Script(const std::string& rel, const std::string& body) {
    ::chmod(m_tmp.write(rel, body).c_str(), 0755);
  }
  std::string Restarts() const { return ReadFile(m_tmp.file("restarts")); }
  std::string Marker(const std::string& name) const { return m_home + "aproc/shell/" + name; }
  // Runs the alive-file check n times.
  void Checks(int n) {
    for (int i = 0; i < n; ++i) m_dog.fProcessCheck();
  }
  void PsChecks(int n) {
    for (int i = 0; i < n; ++i) m_dog.fPSProcessCheck();
  }

  TempDir m_tmp;
  UnitLogCapture m_log;
  struct Clock {
    ScopedManualClock scoped{static_cast<long long>(::time(nullptr))};
    time_t now_sec() {
      struct timeval tv {};
      scoped.clock.now(&tv);
      return tv.tv_sec;
    }
  } m_clock;
  CMasterWatchdog m_dog;
  std::string m_home;
  std::string m_alive;
  char m_cwd[PATH_MAX] = "";
};

TEST_F(WatchdogTest, SwitchedOffIntervalNeverRestarts) {
  for (int interval : {-1, 0}) {
    m_dog.m_nCheckInterval = interval;
    Checks(6);
    EXPECT_EQ(Restarts(), "") << interval;
    EXPECT_FALSE(Exists(Marker("reagstart"))) << interval;
  }
}

TEST_F(WatchdogTest, StaleAliveFileRestartsAtTheInterval) {
  Checks(1);  // the first check only marks that it happened
  EXPECT_EQ(m_dog.m_nCheckCount, 0);
  Checks(2);
  EXPECT_EQ(m_dog.m_nCheckCount, 2);
  EXPECT_EQ(Restarts(), "");
  Checks(1);
  EXPECT_EQ(Restarts(), m_home + "|\n") << "the home directory is the tool's one argument";
  EXPECT_EQ(m_dog.m_nCheckCount, 0);
  EXPECT_TRUE(Exists(m_tmp.file("Orvane/bin/restart")));
  EXPECT_TRUE(Exists(Marker("reagstart")));
  EXPECT_FALSE(Exists(Marker("orvane_rst1"))) << "no earlier restart, no marker";
  EXPECT_TRUE(m_log.Has("ORVANE process current checking count=3, restart interval=3"));
  EXPECT_TRUE(m_log.Has("REST[" + m_home + "bin/Restartall " + m_home + "]"));
}

TEST_F(WatchdogTest, FreshOrMissingAliveFileNeverCounts) {
  Checks(3);
  EXPECT_EQ(m_dog.m_nCheckCount, 2);
  SetMTime(m_alive, m_clock.now_sec() - 30);
  Checks(1);
  EXPECT_EQ(m_dog.m_nCheckCount, 0) << "a fresh file resets the count";
  ASSERT_EQ(::unlink(m_alive.c_str()), 0);
  Checks(10);
  EXPECT_EQ(m_dog.m_nCheckCount, 0);
  EXPECT_EQ(Restarts(), "");
}

TEST_F(WatchdogTest, QuickRestartsLeaveMarkersAndStopAfterTheThird) {
  m_dog.m_nCheckInterval = 1;
  Checks(1);  // skipped first check
  const char* markers[] = {nullptr, "orvane_rst1", "orvane_rst2", "orvane_rst3"};
  for (int i = 0; i < 4; ++i) {
    Checks(1);
    if (markers[i] != nullptr) {
      EXPECT_TRUE(Exists(Marker(markers[i]))) << i;
    }
  }
  EXPECT_EQ(CountOf(Restarts(), "\n"), 4u);
  EXPECT_TRUE(m_log.Has("ORVANE process restart(1)"));
  EXPECT_TRUE(m_log.Has("ORVANE process restart(2)"));
  EXPECT_TRUE(m_log.Has("ORVANE process restart (3)"));
  Checks(1);
  EXPECT_TRUE(m_log.Has("ORVANE process restart stop(over 3 times)"));
  EXPECT_EQ(m_dog.m_nCheckInterval, 0) << "the check is off for the rest of the run";
  Checks(3);
  EXPECT_EQ(CountOf(Restarts(), "\n"), 4u);
}

TEST_F(WatchdogTest, RestartAfterTheWindowMakesNoMarker) {
  m_dog.m_nCheckInterval = 1;
  const std::string reag = m_tmp.write("TAVAgent/aproc/shell/reagstart", "");
  SetMTime(reag, m_clock.now_sec() - 301);
  Checks(2);
  EXPECT_EQ(CountOf(Restarts(), "\n"), 1u);
  EXPECT_FALSE(Exists(Marker("orvane_rst1")));
}

TEST_F(WatchdogTest, MarkersGoAfterTenMinutesOfRun) {
  for (const char* m : {"orvane_rst1", "orvane_rst2", "orvane_ps_rst1"}) m_tmp.write("TAVAgent/aproc/shell/" + std::string(m), "");
  Checks(2);
  EXPECT_TRUE(Exists(Marker("orvane_rst1"))) << "kept while the agent is young";
  m_clock.scoped.clock.advance(601);
  SetMTime(m_alive, m_clock.now_sec());
  Checks(1);
  EXPECT_FALSE(Exists(Marker("orvane_rst1")));
  EXPECT_FALSE(Exists(Marker("orvane_rst2")));
  EXPECT_TRUE(Exists(Marker("orvane_ps_rst1"))) << "the process-list markers are the other check's";
}

TEST_F(WatchdogTest, ProcessListModeOnlyReportsTheAliveFile) {
  g_nCheckAgentPsCmd = 1;
  Checks(6);
  EXPECT_EQ(CountOf(m_log.Text(), "ORVANE_block"), 3u);  // counts 3, 4 and 5
  EXPECT_EQ(Restarts(), "");
}

TEST_F(WatchdogTest, ProcessListCountsWhatTheScriptPrints) {
  struct Case {
    const char* output;
    int count;  // after two counted checks starting from 0
  };
  const Case cases[] = {{"", 2}, {"0\n", 2}, {"garbage\n", 2}, {"1\n", 0}, {"3\nmore\n", 0}};
  g_nCheckAgentPsCmd = 1;
  g_nCheckPSInterval = 5;
  PsChecks(1);
  for (const Case& c : cases) {
    m_tmp.write("ps.out", c.output);
    m_dog.m_nCheckPSCount = 0;
    PsChecks(2);
    EXPECT_EQ(m_dog.m_nCheckPSCount, c.count) << c.output;
  }
  EXPECT_EQ(Restarts(), "");
}

TEST_F(WatchdogTest, MissingMasterProcessRestartsWithoutMasterMarker) {
  g_nCheckAgentPsCmd = 1;
  g_nCheckPSInterval = 2;
  std::snprintf(m_dog.m_strOrvaneName, sizeof(m_dog.m_strOrvaneName), "%s", "OR VANE;touch x");
  PsChecks(3);
  EXPECT_EQ(ReadFile(m_tmp.file("ps.args")), "OR VANE;touch x\n") << "the name is one argument";
  EXPECT_EQ(Restarts(), m_home + "|\n");
  EXPECT_EQ(m_dog.m_nCheckPSCount, 0);
  EXPECT_FALSE(Exists(m_tmp.file("Orvane/bin/restart")));
  EXPECT_TRUE(m_log.Has("REST_ps["));
  EXPECT_TRUE(m_log.Has("[OR VANE;touch x] ps process current checking count=2, restart interval=2"));
}

TEST_F(WatchdogTest, ProcessListRestartsStopAfterTheThirdQuickOne) {
  g_nCheckAgentPsCmd = 1;
  g_nCheckPSInterval = 1;
  PsChecks(5);
  for (const char* m : {"orvane_ps_rst1", "orvane_ps_rst2", "orvane_ps_rst3"}) EXPECT_TRUE(Exists(Marker(m))) << m;
  PsChecks(1);
  EXPECT_TRUE(m_log.Has("ORVANE ps process restart stop(over 3 times)"));
  EXPECT_EQ(g_nCheckPSInterval, 0);
  EXPECT_EQ(CountOf(Restarts(), "\n"), 4u);
}

TEST_F(WatchdogTest, ToolsThatCannotRunAreLogged) {
  ASSERT_EQ(::unlink((m_home + "bin/Restartall").c_str()), 0);
  ASSERT_EQ(::unlink((m_home + "bin/shell/Orvane_ps_check.sh").c_str()), 0);
  Checks(4);
  EXPECT_TRUE(m_log.Has("REST2[No such file or directory]"));
  EXPECT_EQ(m_dog.m_nCheckCount, 0) << "the count is reset all the same";
  g_nCheckAgentPsCmd = 1;
  g_nCheckPSInterval = 3;
  PsChecks(3);
  EXPECT_TRUE(m_log.Has("ORVANE ps popen failed"));
  EXPECT_EQ(m_dog.m_nCheckPSCount, 0) << "a script that can't run counts nothing";
}

}  // namespace

namespace {

// The shipped process-list script counts processes by their exact program name.
TEST(ShippedProcessScript, CountsByExactName) {
  char comm[64] = "";
  FILE* f = std::fopen("/proc/self/comm", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(std::fgets(comm, sizeof(comm), f), nullptr);
  std::fclose(f);
  std::string self(comm);
  self.erase(self.find_last_not_of('\n') + 1);
  ASSERT_GT(self.size(), 2u);
  const std::string script = std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/Orvane_ps_check.sh";
  auto run = [&](const std::string& name) {
    std::string cmd = "sh '" + script + "' '" + name + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[64] = "";
    if (p == nullptr || std::fgets(line, sizeof(line), p) == nullptr) line[0] = '\0';
    if (p != nullptr) ::pclose(p);
    return std::atoi(line);
  };
  EXPECT_GE(run(self), 1) << self;
  EXPECT_EQ(run(self.substr(0, self.size() - 1)), 0) << "a part of a name is not the name";
}

}  // namespace
