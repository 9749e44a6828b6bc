// Module-agent supervision: start and stop at a run's ends, the watch lists, the alive-file
// watch with its restart limit, the process-list watch and the exact-name process checks,
// driven with recording stand-ins on a test clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/CmdSync.h"
#include "common/Poll.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneTree.h"
#include "support/ManualClock.h"

namespace {

using orvtest::OrvaneTree;

// Records the commands and events instead of running or sending them.
class RecordingUnit : public CDUnitManagerUnit {
 public:
  int fKillProcess(const char* name, const char* home, const char* statusPrefix) override {
    calls.push_back(std::string("kill ") + name);
    killHome = home;
    killPrefix = statusPrefix;
    return 1;
  }
  int fStartModProcess(const char* command) override {
    calls.push_back(std::string("run ") + command);
    return 1;
  }
  int fCheckRunProcess(const char*) override { return runAnswer; }
  int fPSCheckScript(const char*) override { return psAnswer; }
  int fEvsendSendResult(_ST_STATUS_EVSEND_INFO info) override {
    events.push_back(info);
    return 1;
  }
  std::vector<std::string> calls;
  std::string killHome, killPrefix;  // of the last kill
  std::vector<_ST_STATUS_EVSEND_INFO> events;
  int runAnswer = 0;
  int psAnswer = 0;
};

class Supervise : public OrvaneTree {
 protected:
  void SetUp() override {
    OrvaneTree::SetUp();
    for (const char* d : {"TAVAgent", "TAVAgent/conf", "TAVAgent/aproc", "TAVAgent/aproc/shell"}) {
      ::mkdir(m_dir.file(d).c_str(), 0755);
    }
  }
  void TearDown() override {
    g_nRestartFlag = 1;
    g_stOrvaneConf = ST_ORVANE_CONF();
    OrvaneTree::TearDown();
  }
  // One module slot.
  std::string Slot(int slot, int id, const char* autoRun, const char* start = "start", const char* stop = "stop") {
    std::string s = "MODULE" + std::to_string(slot) + "_AGENT_ID=" + std::to_string(id) + "\n";
    const std::string p = "MODULE" + std::to_string(slot) + "_AGENT_";
    s += p + "HOME_PATH=" + m_dir.file("TAVAgent/") + "\n";
    auto command = [id](const std::string& c) { return c == "NULL" ? c : c + std::to_string(id); };
    if (start != nullptr) s += p + "START_CMD=" + command(start) + "\n";
    if (stop != nullptr) s += p + "STOP_CMD=" + command(stop) + "\n";
    if (autoRun != nullptr) s += p + "AUTO_RUN=" + autoRun + "\n";
    return s;
  }
  void Load(CDUnitManagerUnit* unit, const std::string& extra) {
    WriteMaster(extra);
    WriteConf("ManagerInfo.conf", "# managers\n");
    ASSERT_EQ(unit->fDMakeConfManager(), 1);
  }
  // Loads the settings with agent 4 watched and builds the watch lists: agent 4's record of
  // the alive-file watch.
  _ST_PROC_CHECK_LIST* Watch(CDUnitManagerUnit* unit, const std::string& settings) {
    Load(unit, settings + Slot(1, 4, "TRUE"));
    if (::testing::Test::HasFatalFailure()) return nullptr;
    unit->fSaveProcCheckInfo();
    return unit->fGetProcCheckList()->fGetLinkedList("4");
  }
  std::string Alive() const { return m_dir.file("TAVAgent/aproc/shell/4_alive"); }
  // The alive file touched at t (seconds).
  void Touch(time_t t) const {
    m_dir.write("TAVAgent/aproc/shell/4_alive", "");
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Alive().c_str(), times, 0), 0);
  }
};

TEST_F(Supervise, StartAndStopFollowTheAutoRunMarks) {
  ScopedManualClock clock;
  const std::string slots = Slot(1, 4, "TRUE") + Slot(2, 16, "TRUE_NO") + Slot(3, 30, "TRUE") +
                            Slot(4, 21, "FALSE") + Slot(5, 22, "TRUE", "NULL", "NULL") + Slot(6, 25, nullptr);
  for (int restartFlag : {1, 0}) {
    g_nRestartFlag = restartFlag;
    RecordingUnit unit;
    Load(&unit, slots);
    ASSERT_EQ(unit.fRefreshAgentList(), 50);
    ASSERT_EQ(unit.fGetAgentList()->fGetNodeCnt(), 6);
    const long long before = static_cast<long long>(fgClockNow());
    const std::vector<std::string> started =
        restartFlag == 1 ? std::vector<std::string>{"run start4", "run start16", "run start30"}
                         : std::vector<std::string>{"run start4", "run start30"};
    EXPECT_EQ(unit.fModuleAgentAutoStart(), static_cast<int>(started.size()));
    EXPECT_EQ(unit.calls, started);
    EXPECT_GE(static_cast<long long>(fgClockNow()) - before, 3);  // it waits 3 seconds first
    unit.calls.clear();
    EXPECT_EQ(unit.fModuleAgentAutoStop(), 3);
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"run stop4", "run stop16", "run stop30"}));
  }
  EXPECT_TRUE(Logged("Module agent(agent id : 22) start(command:NULL) failed"));
  EXPECT_TRUE(Logged("Module agent(agent id : 21) stop(auto run flag : FALSE) skip"));
  EXPECT_EQ(g_nCmdSync.load(), 0);
}

TEST_F(Supervise, WatchListsHoldOnlyKnownAgentsMarkedTrueOrUnmarked) {
  m_dir.write("TAVAgent/conf/TAVAgent.conf", "# agent\nPROCNAME=MYTAV\n");
  RecordingUnit unit;
  Load(&unit, "CHECK_INTERVAL=3\nCHECK_PS_INTERVAL=2\n" + Slot(1, 4, "TRUE") + Slot(2, 16, "TRUE_NO") +
                  Slot(3, 30, "TRUE") + Slot(4, 21, nullptr) + Slot(5, 22, "TRUE", nullptr));
  EXPECT_EQ(unit.fSaveProcCheckInfo(), 50);
  for (CProcCheckList* list : {unit.fGetProcCheckList(), unit.fGetProcCheckPSList()}) {
    ASSERT_EQ(list->fGetNodeCnt(), 2);
    const _ST_PROC_CHECK_LIST* a = list->fGetLinkedList("4");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_strAgentName, "MYTAV");
    EXPECT_STREQ(a->m_strStartCmd, "start4");
    EXPECT_EQ(std::string(a->m_strSaveFile), Alive());
    ASSERT_NE(list->fGetLinkedList("21"), nullptr);
    EXPECT_STREQ(list->fGetLinkedList("21")->m_strAgentName, "TRENAGENT");
  }
  EXPECT_EQ(unit.fGetProcCheckList()->fGetLinkedList("4")->m_nEachCheckInterval, 3);
  EXPECT_EQ(unit.fGetProcCheckPSList()->fGetLinkedList("4")->m_nEachCheckInterval, 2);
  // A second build keeps the records (and their counters) that exist.
  unit.fGetProcCheckList()->fGetLinkedList("4")->m_nAliveCheckCount = 2;
  unit.fSaveProcCheckInfo();
  EXPECT_EQ(unit.fGetProcCheckList()->fGetNodeCnt(), 2);
  EXPECT_EQ(unit.fGetProcCheckList()->fGetLinkedList("4")->m_nAliveCheckCount, 2);
}

TEST_F(Supervise, ProcNameComesOnlyFromAWholeLine) {
  struct Case {
    const char* text;
    int result;
    const char* name;
  } cases[] = {
      {"A=1\nPROCNAME=TAV2\n", 1, "TAV2"},
      {"PROCNAME==TAV3\n", 1, "TAV3"},
      {"A=1\nPROCNAME=TAV4", -1, "KEEP"},
      {"PROCNAME=\n", -1, "KEEP"},
      {"OTHER=1\n", -1, "KEEP"},
      {"PROCNAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n", 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
  };
  CDUnitManagerUnit unit;
  for (const Case& c : cases) {
    const std::string path = m_dir.write("agent.conf", c.text);
    char name[32] = "KEEP";
    EXPECT_EQ(unit.fGetProcName(path.c_str(), name), c.result) << c.text;
    EXPECT_STREQ(name, c.name) << c.text;
  }
  char name[32] = "KEEP";
  EXPECT_EQ(unit.fGetProcName(m_dir.file("missing.conf").c_str(), name), -1);
}

TEST_F(Supervise, StaleAgentRestartsUntilTheFourthQuickRestart) {
  ScopedManualClock clock;
  RecordingUnit unit;
  const _ST_PROC_CHECK_LIST* r = Watch(&unit, "CHECK_INTERVAL=3\n");
  ASSERT_NE(r, nullptr);
  // No alive file at all: every check fails.
  std::vector<int> restartCounts;
  for (int check = 1; check <= 14; ++check) {
    unit.calls.clear();
    EXPECT_EQ(unit.fProcessCheck(), 1);
    if (!unit.calls.empty()) {
      EXPECT_EQ(unit.calls, (std::vector<std::string>{"kill TAVAGENT", "run start4"})) << check;
      EXPECT_EQ(unit.killHome, m_dir.file("TAVAgent/"));
      EXPECT_EQ(unit.killPrefix, "tavagent_status_");
      restartCounts.push_back(r->m_nReStart_Down_Cnt);
      EXPECT_EQ(check % 3, 0) << check;
    }
    clock.clock.advance(61);
  }
  EXPECT_EQ(restartCounts, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(r->m_nEachCheckInterval, -1);
  EXPECT_TRUE(Logged("TAVAGENT no checking"));
  EXPECT_TRUE(Logged("TAVAGENT process restart limit down count(max = 3) (restart time < 300) : [4]"));
}

TEST_F(Supervise, RestartCountDependsOnTheCheckInterval) {
  struct Case {
    int interval;
    std::vector<int> counts;  // restart count after each of the first three restarts
  } cases[] = {{3, {1, 2, 3}}, {5, {1, 1, 1}}, {6, {0, 0, 0}}};
  for (const Case& c : cases) {
    ScopedManualClock clock;
    RecordingUnit unit;
    const _ST_PROC_CHECK_LIST* r = Watch(&unit, "CHECK_INTERVAL=" + std::to_string(c.interval) + "\n");
    ASSERT_NE(r, nullptr);
    std::vector<int> counts;
    for (int check = 0; check < 60 && counts.size() < 3; ++check) {
      const size_t before = unit.calls.size();
      unit.fProcessCheck();
      if (unit.calls.size() != before) counts.push_back(r->m_nReStart_Down_Cnt);
      clock.clock.advance(60);
    }
    EXPECT_EQ(counts, c.counts) << "interval " << c.interval;
  }
}

TEST_F(Supervise, AliveFileSixtySecondsOldIsFreshAndSixtyOneStale) {
  struct Case {
    int age;
    int count;
  } cases[] = {{0, 0}, {60, 0}, {61, 1}, {-5, 0}};
  for (const Case& c : cases) {
    ScopedManualClock clock;
    RecordingUnit unit;
    ASSERT_NE(Watch(&unit, "CHECK_INTERVAL=3\n"), nullptr);
    Touch(fgClockNow() - c.age);
    unit.fProcessCheck();
    EXPECT_EQ(unit.fGetProcCheckList()->fGetLinkedList("4")->m_nAliveCheckCount, c.count) << c.age;
  }
}

TEST_F(Supervise, RestartCountReturnsToZeroLongAfterTheLastAction) {
  ScopedManualClock clock;
  RecordingUnit unit;
  const _ST_PROC_CHECK_LIST* r = Watch(&unit, "CHECK_INTERVAL=1\n");
  ASSERT_NE(r, nullptr);
  unit.fProcessCheck();
  ASSERT_EQ(r->m_nReStart_Down_Cnt, 1);
  const time_t action = fgClockNow();
  clock.clock.advance(1200);
  Touch(fgClockNow());
  unit.fProcessCheck();
  EXPECT_EQ(r->m_nReStart_Down_Cnt, 1);
  clock.clock.set(action + 1201);
  Touch(fgClockNow());
  unit.fProcessCheck();
  EXPECT_EQ(r->m_nReStart_Down_Cnt, 0);
}

TEST_F(Supervise, EventModeReportsGatherDelayInsteadOfRestarting) {
  ScopedManualClock clock;
  RecordingUnit unit;
  ASSERT_NE(Watch(&unit, "CHECK_INTERVAL=1\nCHECK_AGENT_PS_CMD=1\nCHECK_AGENT_EVSEND_LEVEL=0\n"), nullptr);
  Touch(fgClockNow() - 100);
  unit.fProcessCheck();
  EXPECT_TRUE(unit.calls.empty());
  ASSERT_EQ(unit.events.size(), 1u);
  EXPECT_STREQ(unit.events[0].m_strEventID, "GATHER_DELAY");
  EXPECT_EQ(unit.events[0].m_nFaultLevel, 0);
  EXPECT_STREQ(unit.events[0].m_strEventMsg, "[NORMAL] [TAVAGENT]gather_delay_occurs");
  EXPECT_EQ(unit.fGetProcCheckList()->fGetLinkedList("4")->m_nAliveCheckCount, 0);
}

TEST_F(Supervise, ProcessListWatchStartsAMissingAgentAndWatchesItAgain) {
  ScopedManualClock clock;
  RecordingUnit unit;
  ASSERT_NE(Watch(&unit, "CHECK_INTERVAL=3\nCHECK_AGENT_PS_CMD=1\nCHECK_PS_INTERVAL=2\n"), nullptr);
  _ST_PROC_CHECK_LIST* alive = unit.fGetProcCheckList()->fGetLinkedList("4");
  const _ST_PROC_CHECK_LIST* ps = unit.fGetProcCheckPSList()->fGetLinkedList("4");
  alive->m_nEachCheckInterval = -1;
  unit.psAnswer = 0;
  unit.runAnswer = 0;
  unit.fPSProcessCheck();
  EXPECT_TRUE(unit.calls.empty());
  clock.clock.advance(60);
  unit.fPSProcessCheck();
  EXPECT_EQ(unit.calls, (std::vector<std::string>{"run start4"}));
  EXPECT_EQ(alive->m_nEachCheckInterval, 3);
  EXPECT_EQ(alive->m_tSaveTime, fgClockNow());
  EXPECT_EQ(ps->m_nAliveCheckCount, 2);
  // The next failed check acts at once; a listing that finds the agent starts nothing.
  unit.runAnswer = 1;
  clock.clock.advance(60);
  unit.fPSProcessCheck();
  EXPECT_EQ(unit.calls.size(), 1u);
  EXPECT_TRUE(Logged("[TAVAGENT]ps process is already running. Don't Start process(by HealthCheck)"));
  // A running agent resets the count.
  unit.psAnswer = 1;
  unit.fPSProcessCheck();
  EXPECT_EQ(ps->m_nAliveCheckCount, 0);
}

TEST_F(Supervise, ProcessCheckMatchesTheExactProgramName) {
  m_dir.write("root/proc/10/cmdline", std::string("/opt/tav/bin/TAVAGENT\0-d\0", 24));
  m_dir.write("root/proc/11/cmdline", std::string("TAVAGENTX\0", 10));
  m_dir.write("root/proc/12/cmdline", "");
  m_dir.write("root/proc/self/cmdline", std::string("TAVAGEN\0", 8));
  CDUnitManagerUnit unit;
  unit.fSetHostRoot(m_dir.file("root"));
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"TAVAGENT", 1}, {"TAVAGEN", 0}, {"TAVAGENTX", 1}, {"AGENT", 0}, {"-d", 0}};
  for (const Case& c : cases) EXPECT_EQ(unit.fCheckRunProcess(c.name), c.result) << c.name;
  unit.fSetHostRoot(m_dir.file("none"));
  EXPECT_EQ(unit.fCheckRunProcess("TAVAGENT"), -1);
}

TEST_F(Supervise, ScriptsGetTheNameAsOneArgument) {
  ::mkdir((Bin() + "/shell").c_str(), 0755);
  const std::string out = m_dir.file("args.txt");
  m_dir.write("Orvane/bin/shell/Tavagent_ps_check.sh",
              "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + out + "'\necho 2\necho 7\n");
  ::chmod((Bin() + "/shell/Tavagent_ps_check.sh").c_str(), 0755);
  CDUnitManagerUnit unit;
  const std::string name = "A B;touch " + m_dir.file("pwned") + "`x`";
  EXPECT_EQ(unit.fPSCheckScript(name.c_str()), 2);
  EXPECT_EQ(ReadFile(out), "1|" + name + "\n");
  EXPECT_NE(::access(m_dir.file("pwned").c_str(), F_OK), 0);
  ::unlink((Bin() + "/shell/Tavagent_ps_check.sh").c_str());
  EXPECT_EQ(unit.fPSCheckScript("TAVAGENT"), 0);  // a script that cannot run answers nothing
}

// The watch kills only this tree's agent: a pid its status file names, or a process of its
// name working in this tree's bin folder; a program of the same name elsewhere, and another
// program a stale status file names, live on.
TEST_F(Supervise, KillTakesOnlyThisTreesAgentFromItsStatusFile) {
  const std::string name = "ORVKL" + std::to_string(::getpid());
  const std::string prefix = "orvkl_status_";
  ::mkdir(m_dir.file("TAVAgent/bin").c_str(), 0755);
  ::mkdir(m_dir.file("elsewhere").c_str(), 0755);
  auto spawn = [](const std::string& dir, const std::string& arg0) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl("/bin/sleep", arg0.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  };
  auto arg0Of = [](pid_t pid) {
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    return text.substr(0, text.find('\0'));
  };
  struct Child {
    pid_t pid;
    std::string arg0;
    bool killed;
  };
  std::vector<Child> children = {{spawn(m_dir.file("TAVAgent/bin"), name), name, true},
                                 {spawn(m_dir.file("elsewhere"), name), name, false},
                                 {spawn(m_dir.file("TAVAgent/bin"), "OTHER"), "OTHER", false}};
  for (const Child& c : children) {
    ASSERT_GT(c.pid, 0);
    for (int i = 0; i < 500 && arg0Of(c.pid) != c.arg0; ++i) ::usleep(10000);
    ASSERT_EQ(arg0Of(c.pid), c.arg0);
  }
  CDUnitManagerUnit unit;
  EXPECT_EQ(unit.fKillProcess("ORVKL-NONE", m_dir.file("TAVAgent/").c_str(), prefix.c_str()), 0);
  // The agent's own status file is not written yet: it is found by name and folder.
  for (const Child& c : children) {
    if (!c.killed) m_dir.write("TAVAgent/bin/" + prefix + std::to_string(c.pid), "");
  }
  m_dir.write("TAVAgent/bin/" + prefix + "1", "");
  m_dir.write("TAVAgent/bin/" + prefix + "x1", "");
  EXPECT_EQ(unit.fKillProcess(name.c_str(), m_dir.file("TAVAgent/").c_str(), prefix.c_str()), 1);
  for (const Child& c : children) {
    int status = 0;
    if (c.killed) {
      ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      EXPECT_EQ(::waitpid(c.pid, &status, WNOHANG), 0) << c.arg0 << " was killed";
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &status, 0);
    }
  }
}

// The shipped check and kill scripts match the exact program name on the real process table:
// the base name of argv[0] up to its first newline, as plain text, never another argument.
TEST_F(Supervise, ShippedScriptsCountAndKillByExactName) {
  const std::string check = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/Tavagent_ps_check.sh";
  const std::string kill = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/Orvane_ps_kill.sh";
  const std::string name = "ORVSV" + std::to_string(::getpid());
  const std::string slashed = name + "\\t";  // a backslash and a "t", not a tab
  struct Child {
    const char* program;
    std::string arg0;
    std::string arg1;
    bool killedByName;     // by the kill of name
    bool killedBySlashed;  // by the kill of slashed
    pid_t pid;
  } children[] = {
      {"/bin/sleep", name, "30", true, false, -1},
      {"/bin/sleep", "/some/folder/" + name, "30", true, false, -1},
      {"/bin/sleep", name + "\nrest", "30", true, false, -1},
      {"/bin/sleep", name + "dir\n/" + name, "30", false, false, -1},
      {"/bin/sleep", name + "x", "30", false, false, -1},
      // The name as a later argument only: cat waits on the pipe before it looks for that file.
      {"/bin/cat", "cat", name, false, false, -1},
      {"/bin/sleep", slashed, "30", false, true, -1},
      {"/bin/sleep", name + "\t", "30", false, false, -1},
  };
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  for (Child& c : children) {
    c.pid = ::fork();
    ASSERT_GE(c.pid, 0);
    if (c.pid == 0) {
      ::dup2(input[0], 0);
      ::close(input[1]);
      if (std::string(c.program) == "/bin/cat") {
        ::execl(c.program, c.arg0.c_str(), "-", c.arg1.c_str(), static_cast<char*>(nullptr));
      }
      ::execl(c.program, c.arg0.c_str(), c.arg1.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ::close(input[0]);
  // Each child counts once its argv[0] shows in its arguments.
  for (const Child& c : children) {
    const std::string want = c.arg0 + '\0';
    ASSERT_TRUE(WaitUntil([&] {
      std::string args;
      char buf[256];
      const int fd = ::open(("/proc/" + std::to_string(c.pid) + "/cmdline").c_str(), O_RDONLY);
      if (fd < 0) return false;
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof(buf))) > 0) args.append(buf, static_cast<size_t>(n));
      ::close(fd);
      return args.compare(0, want.size(), want) == 0;
    }));
  }
  auto run = [](const std::string& script, const std::string& arg) {
    const std::string cmd = "sh '" + script + "' '" + arg + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    int status = -1;
    if (p != nullptr) {
      char line[64];
      while (std::fgets(line, sizeof(line), p) != nullptr) out += line;
      status = ::pclose(p);
    }
    return std::make_pair(out, status);
  };
  const struct {
    std::string arg;
    const char* count;
  } counts[] = {
      {name, "3\n"},
      {name.substr(0, name.size() - 1), "0\n"},
      {slashed, "1\n"},
      {name + "dir", "1\n"},  // the first line of argv[0] only
      {"", "0\n"},
  };
  for (const auto& c : counts) {
    EXPECT_EQ(run(check, c.arg), std::make_pair(std::string(c.count), 0)) << c.arg;
  }
  // Each kill ends its matches and nothing else; the script exits 0, also with nothing to kill.
  const std::pair<std::string, bool Child::*> kills[] = {
      {"", nullptr}, {name, &Child::killedByName}, {slashed, &Child::killedBySlashed}};
  for (const auto& k : kills) {
    EXPECT_EQ(run(kill, k.first), std::make_pair(std::string(), 0)) << k.first;
    for (const Child& c : children) {
      if (k.second == nullptr || !(c.*k.second)) continue;
      int status = 0;
      ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid) << c.arg0;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.arg0;
    }
  }
  for (const Child& c : children) {
    if (c.killedByName || c.killedBySlashed) continue;
    int status = 0;
    EXPECT_EQ(::waitpid(c.pid, &status, WNOHANG), 0) << c.arg0 << " was killed";
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, &status, 0);
  }
  ::close(input[1]);
}

}  // namespace

namespace {

TEST_F(Supervise, WatchPassRunsEveryMinuteOrAtOnceWhenTheTableChanged) {
  ScopedManualClock clock;
  RecordingUnit unit;
  ASSERT_NE(Watch(&unit, "CHECK_INTERVAL=1\n"), nullptr);
  time_t last = 0;
  time_t lastPs = 0;
  const time_t t0 = fgClockNow();
  struct Step {
    int offset;
    int tableChanged;
    size_t calls;  // kill and start recorded so far
  } steps[] = {{0, 0, 2}, {30, 0, 2}, {60, 0, 2}, {61, 0, 4}, {90, 1, 6}, {100, 0, 6}};
  for (const Step& s : steps) {
    g_nModuleAgentSet = s.tableChanged;
    unit.fWatchPass(t0 + s.offset, &last, &lastPs);
    EXPECT_EQ(unit.calls.size(), s.calls) << s.offset;
    EXPECT_EQ(g_nModuleAgentSet.load(), 0);
  }
  EXPECT_EQ(lastPs, 0);  // the process-list watch is off without CHECK_AGENT_PS_CMD 1
}

// A manager's "FALSE" for an agent takes it out of both watches at the next pass, so its
// stale alive file restarts it in no later watch period; "TRUE" watches it again from zero.
// The other agents keep their records and counts.
TEST_F(Supervise, AgentSetToFalseLeavesTheWatchesAtOnce) {
  ScopedManualClock clock;
  RecordingUnit unit;
  const std::string settings = "CHECK_INTERVAL=1\n";
  Load(&unit, settings + Slot(1, 4, "TRUE") + Slot(2, 21, "TRUE"));
  unit.fSaveProcCheckInfo();
  _ST_PROC_CHECK_LIST* other = unit.fGetProcCheckList()->fGetLinkedList("21");
  ASSERT_NE(other, nullptr);
  other->m_nReStart_Down_Cnt = 2;
  other->m_tSaveTime = fgClockNow();
  // The table as a manager's SET leaves it, with a time of its own so the reload sees it.
  auto setAutoRun = [&](const char* run, time_t at) {
    WriteMaster(settings + Slot(1, 4, run) + Slot(2, 21, "TRUE"));
    const struct timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Conf("MasterAgent.conf").c_str(), times, 0), 0);
    g_nModuleAgentSet = 1;
  };
  time_t last = 0;
  time_t lastPs = 0;
  const time_t t0 = fgClockNow();
  // One watch pass at now: agent 4's alive file stale, agent 21's fresh.
  auto pass = [&](time_t now) {
    clock.clock.set(now);
    Touch(now - 300);
    m_dir.write("TAVAgent/aproc/shell/21_alive", "");
    const struct timespec fresh[2] = {{now, 0}, {now, 0}};
    ::utimensat(AT_FDCWD, m_dir.file("TAVAgent/aproc/shell/21_alive").c_str(), fresh, 0);
    unit.fWatchPass(now, &last, &lastPs);
  };
  setAutoRun("FALSE", t0 + 1);
  for (int period = 0; period < 5; ++period) pass(t0 + 61 * period);
  EXPECT_TRUE(unit.calls.empty());
  for (CProcCheckList* list : {unit.fGetProcCheckList(), unit.fGetProcCheckPSList()}) {
    EXPECT_EQ(list->fGetLinkedList("4"), nullptr);
    EXPECT_EQ(list->fGetNodeCnt(), 1);
  }
  EXPECT_EQ(unit.fGetProcCheckList()->fGetLinkedList("21"), other);
  EXPECT_EQ(other->m_nReStart_Down_Cnt, 2);
  EXPECT_TRUE(Logged("SaveProcCheckInfo agent list remove : AgentID[4], AgentName[TAVAGENT]."));

  setAutoRun("TRUE", t0 + 2);
  pass(t0 + 61 * 5);
  const _ST_PROC_CHECK_LIST* back = unit.fGetProcCheckList()->fGetLinkedList("4");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(unit.calls, (std::vector<std::string>{"kill TAVAGENT", "run start4"}));
  EXPECT_EQ(back->m_nReStart_Down_Cnt, 1);  // the first quick action of a new record
}

TEST_F(Supervise, AutomaticUpdateTimesOfDayDoNotRunOnEveryPass) {
  ScopedManualClock clock(1699920000 + 2 * 3600);  // 02:00
  CDUnitManagerUnit unit;
  struct Step {
    const char* text;  // null: keep the current text
    int offset;
    int due;
  } steps[] = {
      {"02:00,14:00", 0, 1},  // the first pass of a run
      {nullptr, 1, 0},        // 02:00 was recorded by the first pass
      {nullptr, 59, 0},
      {nullptr, 120, 0},      // 02:02: not listed
      {nullptr, 12 * 3600, 1},
      {"3600", 3600, 0},
      {nullptr, 3601, 1},
  };
  time_t last = 0;
  const time_t t0 = fgClockNow();
  for (const Step& s : steps) {
    if (s.text != nullptr) {
      std::snprintf(unit.m_strRenewerTime, sizeof(unit.m_strRenewerTime), "%s", s.text);
      unit.m_nRenewerInterval = std::atoi(s.text);
      last = t0;
    }
    clock.clock.set(t0 + s.offset);
    const int due = unit.fRenewerDue(s.offset == 0 ? 0 : last, fgClockNow());
    EXPECT_EQ(due, s.due) << s.offset;
    if (due == 1) unit.fSaveRenewerTime(static_cast<long>(fgClockNow()));
  }
  // A manager's new time in seconds turns a list into an interval.
  std::snprintf(unit.m_strRenewerTime, sizeof(unit.m_strRenewerTime), "%s", "02:00");
  g_nRenewerTime = 60;
  EXPECT_EQ(unit.fRenewerDue(fgClockNow() - 61, fgClockNow()), 1);
  EXPECT_EQ(unit.fRenewerDue(fgClockNow() - 60, fgClockNow()), 0);
  EXPECT_STREQ(unit.m_strRenewerTime, "60");
  EXPECT_EQ(unit.m_nRenewerInterval, 60);
}

TEST_F(Supervise, AliveFileIsReplacedWhole) {
  CDUnitManagerUnit unit;
  EXPECT_EQ(unit.fTouchAliveFile(), -1);  // no path before the run's settings
  Load(&unit, "");
  const std::string path = Home() + "aproc/shell/masalive";
  m_dir.write("Orvane/aproc/shell/masalive", "old");
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(unit.fTouchAliveFile(), 1);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, 0);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_NE(::access((path + ".tmp").c_str(), F_OK), 0);
}

}  // namespace
