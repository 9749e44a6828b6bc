// The scheduler daemon program: its refusals, and with the shipped cmd_exec.sh the order in
// which it runs command files written by the command scheduler, the 99 files one pass takes,
// a stop while a command runs, the files it removes or leaves, its crash line, and the master
// agent's scheduler home started and stopped through the shipped scripts.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CCmdScheduler.h"
#include "tools/jobsched/JobSched.h"
#include "support/JobSchedHome.h"
#include "ToolTest.h"

namespace {

using tooltest::Exists;
using tooltest::Lines;
using tooltest::Names;

const std::string kProgram = ORV_JOBSCHED_PROGRAM;
const std::string kDistHome = std::string(ORV_SOURCE_DIR) + "/dist/tree/utils/ETC/jobsched_job/4/";

// The messages of a daemon log, the date and time of each line cut off.
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(log)) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}

// A scheduler home <tmp>/home/ (0700) holding the shipped cmd_exec.sh, the daemon's working
// directory <tmp>/bin, and the command scheduler that writes command files into the home.
// Orphaned daemons come back to this process, which reaps them.
class JobSchedDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    tmp.write("bin/.keep", "");
    tooltest::Script(tmp, "home/cmd_exec.sh", ReadFile(kDistHome + "cmd_exec.sh"));
    ::chmod(tmp.file("home").c_str(), 0700);
    home = tmp.file("home/");
    sched.fSetCmdSchedulerHomePath(home.c_str());
  }

  // Every daemon a status file names is stopped and reaped.
  void TearDown() override {
    StopJobSchedDaemons(home);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // A command file through the scheduler, its modification time agoSec seconds back.
  void Save(const std::string& key, const std::string& command, int agoSec = -1) {
    ASSERT_EQ(sched.fCmdSave(key.c_str(), command.c_str()), 0);
    if (agoSec >= 0) SetAge("runto_" + key + ".cmd", agoSec);
  }
  void SetAge(const std::string& name, int agoSec) {
    const struct timespec t[2] = {{s_tNow - agoSec, 0}, {s_tNow - agoSec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home + name).c_str(), t, 0), 0);
  }

  // Starts the daemon from <tmp>/bin; its pid once its status file is there (0 when not).
  int StartDaemon() {
    std::string err;
    EXPECT_EQ(tooltest::Run({kProgram, home}, tmp.file("bin"), tmp, &err), 0) << err;
    int pid = 0;
    WaitUntil([&] { return (pid = JobSchedDaemonPid(home)) != 0; }, 10);
    return pid;
  }

  // Waits for the daemon (a child of this process once its parent left) to end: its exit
  // code, -1 when it did not end in time.
  int DaemonEnd(int pid, int seconds = 20) {
    int status = 0;
    return tooltest::WaitExit(pid, seconds, &status) ? tooltest::ExitCode(status) : -1;
  }

  std::string Log() const { return ReadFile(home + "jobsched.log"); }

  static time_t s_tNow;
  TempDir tmp;
  std::string home;
  CCmdScheduler sched;
};
time_t JobSchedDaemon::s_tNow = std::time(nullptr);

TEST(JobSchedProgram, WrongCallsAreRefusedWithTheirText) {
  TempDir tmp;
  const std::string file = tmp.write("plain.txt", "x");
  const std::string missing = tmp.file("missing");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no argument", {kProgram}, "usage : " + kProgram + " <home dir>\n"},
      {"two arguments", {kProgram, tmp.path(), tmp.path()}, "usage : " + kProgram + " <home dir>\n"},
      {"missing path", {kProgram, missing}, "<" + missing + "> dir check error : No such file or directory\n"},
      {"not a directory", {kProgram, file}, "<" + file + "> is not directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(tooltest::Run(c.args, tmp.path(), tmp, &err), 255);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"plain.txt", "run.err"}));
}

TEST_F(JobSchedDaemon, RunsCommandsOldestFirstAndEqualTimesInDirectoryOrder) {
  Save("ten", "echo ten >> ../order", 10);
  Save("five", "echo five >> ../order", 5);
  Save("twenty", "echo twenty >> ../order", 20);
  Save("tieA", "echo tieA >> ../order", 15);
  Save("tieB", "echo tieB >> ../order", 15);
  // The two files of equal time run in the order the directory lists them.
  std::vector<std::string> ties;
  if (DIR* d = ::opendir(home.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "runto_tieA.cmd" || name == "runto_tieB.cmd") ties.push_back(name.substr(6, 4));
    }
    ::closedir(d);
  }
  ASSERT_EQ(ties.size(), 2u);

  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(tmp.file("order"))).size() == 5; }, 20)) << Log();
  EXPECT_EQ(Lines(ReadFile(tmp.file("order"))), (std::vector<std::string>{"twenty", ties[0], ties[1], "ten", "five"}));
  for (const char* key : {"ten", "five", "twenty", "tieA", "tieB"}) {
    EXPECT_TRUE(WaitUntil([&] { return Exists(home + "runto_" + key + ".cmd.end"); })) << key;
  }
  // The status file names the daemon, its program and its home.
  EXPECT_EQ(ReadFile(home + "jobsched.status." + std::to_string(pid)),
            "[" + std::to_string(pid) + "]start success:" + kProgram + " " + home);
  const std::vector<std::string> log = Messages(Log());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "home path : " + home);
  EXPECT_EQ(log[1], "command scheduler start");
  EXPECT_NE(std::find(log.begin(), log.end(), "cmd exec end : " + home + "runto_twenty.cmd.end"), log.end());
}

TEST_F(JobSchedDaemon, OnePassTakesNinetyNineFilesTheNextTheRest) {
  for (int i = 0; i < 150; ++i) Save("job" + std::to_string(i), "echo " + std::to_string(i) + " >> ../ran");
  ASSERT_GT(StartDaemon(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(tmp.file("ran"))).size() == 150; }, 60)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Messages(Log()).back().compare(0, 14, "cmd exec end :") == 0; }));
  // Checks of a pass come before its runs: 99, their runs, then the other 51.
  int checks = 0;
  int ends = 0;
  std::vector<int> checksBeforeEnds;  // checks seen when each run ended
  for (const std::string& m : Messages(Log())) {
    if (m.compare(0, 30, "cmd exec request file check : ") == 0) ++checks;
    if (m.compare(0, 14, "cmd exec end :") == 0) {
      ++ends;
      checksBeforeEnds.push_back(checks);
    }
  }
  EXPECT_EQ(checks, 150);
  ASSERT_EQ(ends, 150);
  EXPECT_EQ(checksBeforeEnds[0], 99);
  EXPECT_EQ(checksBeforeEnds[98], 99);
  EXPECT_EQ(checksBeforeEnds[99], 150);
  std::vector<std::string> ran = Lines(ReadFile(tmp.file("ran")));
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(std::unique(ran.begin(), ran.end()), ran.end());  // each ran once
  int done = 0;
  for (const std::string& name : Names(tmp.file("home"))) done += name.size() > 8 && name.substr(name.size() - 8) == ".cmd.end";
  EXPECT_EQ(done, 150);
}

TEST_F(JobSchedDaemon, StatusFileRemovedWhileACommandRunsEndsAfterTheQueue) {
  Save("first", "touch ../first.started; while [ ! -e ../gate ]; do sleep 0.01; done; echo first >> ../ran", 20);
  Save("second", "echo second >> ../ran", 10);
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return Exists(tmp.file("first.started")); }, 20)) << Log();
  ASSERT_EQ(::unlink((home + "jobsched.status." + std::to_string(pid)).c_str()), 0);
  Save("late", "echo late >> ../ran");
  tmp.write("gate", "");
  EXPECT_EQ(DaemonEnd(pid), 1) << Log();
  EXPECT_EQ(ReadFile(tmp.file("ran")), "first\nsecond\n");
  EXPECT_TRUE(Exists(home + "runto_first.cmd.end"));
  EXPECT_TRUE(Exists(home + "runto_second.cmd.end"));
  EXPECT_TRUE(Exists(home + "runto_late.cmd"));  // left for the next daemon
  EXPECT_EQ(Messages(Log()).back(), "command scheduler end");
}

TEST_F(JobSchedDaemon, RemovesOtherDaemonsTakenFilesUnrunAndLeavesDoneFiles) {
  tmp.write("home/runto_other.cmd_ing_999999999", "echo other >> ../ran");
  tmp.write("home/runto_done.cmd.end", "echo done >> ../ran");
  tmp.write("home/.runto_hidden.cmd", "echo hidden >> ../ran");
  tmp.write("home/notes.txt", "echo notes >> ../ran");
  Save("mine", "echo mine >> ../ran");
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return Exists(home + "runto_mine.cmd.end"); }, 20)) << Log();
  EXPECT_EQ(ReadFile(tmp.file("ran")), "mine\n");
  EXPECT_EQ(Names(tmp.file("home")),
            (std::vector<std::string>{".runto_hidden.cmd", "cmd_exec.sh", "jobsched.lock", "jobsched.log",
                                      "jobsched.status." + std::to_string(pid),
                                      "notes.txt", "runto_done.cmd.end", "runto_mine.cmd.end"}));
  EXPECT_EQ(ReadFile(home + "runto_done.cmd.end"), "echo done >> ../ran");
  EXPECT_EQ(ReadFile(home + "runto_mine.cmd.end"), "echo mine >> ../ran");
}

// Two starters that both found no status file start two daemons: the second ends at once, so
// one daemon alone takes the home's files.
TEST_F(JobSchedDaemon, SecondDaemonOnAHomeEndsAtOnce) {
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  CJobSched second("jobsched", home.c_str());
  // Were it to run, its first idle wait ends its passes instead of hanging the test.
  second.fSetIdleWait([&](long) { ::unlink(second.fStatusPath().c_str()); });
  EXPECT_EQ(second.fRun(), 255);
  EXPECT_FALSE(Exists(second.fStatusPath()));
  EXPECT_EQ(JobSchedDaemonPid(home), pid);
}

TEST_F(JobSchedDaemon, CrashEndsTheDaemonWithItsLine) {
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return Messages(Log()).size() >= 2; })) << Log();
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  EXPECT_EQ(DaemonEnd(pid), 128 + SIGSEGV);
  const std::vector<std::string> lines = Lines(Log());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back().substr(19), " Catched SIGSEGV signal");
  // The crash line carries the local date and time as the other lines do.
  struct tm first {}, crash {};
  ASSERT_NE(strptime(lines.front().c_str(), "%Y/%m/%d %H:%M:%S", &first), nullptr);
  ASSERT_NE(strptime(lines.back().c_str(), "%Y/%m/%d %H:%M:%S", &crash), nullptr);
  first.tm_isdst = crash.tm_isdst = -1;
  const double apart = std::difftime(std::mktime(&crash), std::mktime(&first));
  EXPECT_GE(apart, 0);
  EXPECT_LT(apart, 60);
}

// The master agent's scheduler home: the scheduler starts the daemon through the shipped
// start script, the daemon runs the command from the agent's bin, and the stop script ends it.
TEST(JobSchedMasterHome, StartScriptRunsTheDaemonAndStopScriptEndsIt) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  TempDir tmp;
  const std::string jobs = "utils/ETC/jobsched_job/2/";
  for (const char* f : {"jobsched_start.sh", "jobsched_stop.sh", "cmd_exec.sh"}) {
    tooltest::Script(tmp, jobs + f, ReadFile(kDistHome + f));
  }
  ::chmod(tmp.file("utils/ETC/jobsched_job/2").c_str(), 0700);
  ASSERT_EQ(::symlink(kProgram.c_str(), tmp.file("utils/ETC/jobsched").c_str()), 0);
  tmp.write("Orvane/bin/.keep", "");
  const std::string bin = tmp.file("Orvane/bin");
  const std::string home = tmp.file("Orvane/") + "../" + jobs;

  ScheduleFrom(bin, home, "ORVANE_Confset_AUT", "pwd -P > ./ran.txt");
  const bool ran = WaitUntil([&] { return Exists(home + "runto_ORVANE_Confset_AUT.cmd.end"); }, 20);
  const int pid = JobSchedDaemonPid(home);
  CCmdScheduler sched;
  sched.fSetCmdSchedulerHomePath(home.c_str());
  EXPECT_EQ(sched.fCmdSchedulerStop(), 1);

  EXPECT_TRUE(ran) << ReadFile(home + "jobsched.log");
  ASSERT_GT(pid, 0);
  char real[4096];
  ASSERT_NE(::realpath(bin.c_str(), real), nullptr);
  EXPECT_EQ(ReadFile(bin + "/ran.txt"), std::string(real) + "\n");  // run from the agent's bin
  int status = 0;
  const bool ended = tooltest::WaitExit(pid, 20, &status);
  if (!ended) ::kill(pid, SIGKILL);
  ASSERT_TRUE(ended) << ReadFile(home + "jobsched.log");
  EXPECT_EQ(tooltest::ExitCode(status), 1);
  EXPECT_EQ(Messages(ReadFile(home + "jobsched.log")).back(), "command scheduler end");
}

}  // namespace
