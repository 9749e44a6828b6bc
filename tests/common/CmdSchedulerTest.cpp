// Command scheduler: command files for the daemon (against recording stand-ins of its
// scripts), the list thread and the queue thread, the key rule, the input checks and the
// daemon scripts the tree ships.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/CCmdScheduler.h"
#include "common/CVellLog.h"
#include "common/Clock.h"
#include "common/CmdSync.h"
#include "support/TempDir.h"
#include "LogTree.h"
#include "Poll.h"

namespace {

// 14 November 2023 in UTC.
constexpr long long kStart = 1700000000LL;

// A clock whose sleeps move it on at once but also really pass a hundredth of the time, so
// the scheduler's threads run their 10-second passes in 0.1 seconds without spinning.
class FastClock : public CClockSource {
 public:
  void now(struct timeval* tv) override {
    const long long us = m_us.load();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
  void sleepUs(long us) override {
    m_us += us;
    std::this_thread::sleep_for(std::chrono::microseconds(us / 100 > 0 ? us / 100 : 1));
  }
  void advance(long seconds) { m_us += seconds * 1000000LL; }

 private:
  std::atomic<long long> m_us{kStart * 1000000LL};
};

std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

// A scheduler home <tmp>/ETC/jobsched_job/4/ (0700), a logger writing into <tmp>/log, and the
// fast clock.
class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    fgClockSet(&clock);
    tmp.write("log/.keep", "");
    tmp.write("ETC/jobsched_job/4/.keep", "");
    ::unlink(tmp.file("ETC/jobsched_job/4/.keep").c_str());
    ::chmod(tmp.file("ETC/jobsched_job/4").c_str(), 0700);
    home = tmp.file("ETC/jobsched_job/4/");
    log = std::make_unique<CVellLog>(2, "SCHED", 7);
    log->fSetLogPath(tmp.file("log/").c_str());
    CVellLog::fSetLogModeBit("ERROR:UNI:LIB|NORMAL:UNI:LIB");
    g_pclVellLog = log.get();
  }
  void TearDown() override {
    sched.reset();
    g_pclVellLog = nullptr;
    log.reset();
    CVellLog::fSetLogModeBit(nullptr);
    fgClockSet(nullptr);
  }
  CCmdScheduler& Make(int type, int runFlag = 0) {
    sched = std::make_unique<CCmdScheduler>();
    sched->fSetCmdSchedulerType(type);
    sched->fSetCmdRunFlag(runFlag);
    sched->fSetCmdSchedulerHomePath(home.c_str());
    return *sched;
  }
  std::string LogText() const { return ReadFile(tmp.file("log/20231114_SCHED.log")); }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  int Count(const std::string& text) const {
    const std::string all = LogText();
    int n = 0;
    for (size_t p = all.find(text); p != std::string::npos; p = all.find(text, p + 1)) ++n;
    return n;
  }
  // A command that appends a word to <tmp>/<file>.
  std::string Append(const std::string& file, const std::string& word) const {
    return "echo " + word + " >> '" + tmp.file(file) + "'";
  }
  std::vector<std::string> Runs(const std::string& file) const { return Lines(ReadFile(tmp.file(file))); }

  FastClock clock;
  TempDir tmp;
  std::string home;
  std::unique_ptr<CVellLog> log;
  std::unique_ptr<CCmdScheduler> sched;
};

TEST_F(Scheduler, HomePathEndsWithOneSlash) {
  CCmdScheduler s;
  EXPECT_EQ(s.fGetCmdSchedulerHomePath(), nullptr);
  EXPECT_EQ(s.fSetCmdSchedulerHomePath(nullptr), 0);
  EXPECT_EQ(s.fSetCmdSchedulerHomePath("/a/b"), 1);
  EXPECT_STREQ(s.fGetCmdSchedulerHomePath(), "/a/b/");
  EXPECT_EQ(s.fSetCmdSchedulerHomePath("/a/b/"), 1);
  EXPECT_STREQ(s.fGetCmdSchedulerHomePath(), "/a/b/");
  EXPECT_TRUE(Logged("command schedule daemon home path set : /a/b/"));
}

TEST_F(Scheduler, DaemonFileHoldsExactlyTheCommandUnderTheReducedKey) {
  CCmdScheduler& s = Make(0);
  EXPECT_EQ(s.fGetCmdSaveFlag(), 0);
  EXPECT_EQ(s.fCmdSave("cpu inv/1", "./shell/cpu.sh > out 2>&1"), 0);
  const std::string file = home + "runto_cpu_inv_1.cmd";
  EXPECT_EQ(ReadFile(file), "./shell/cpu.sh > out 2>&1");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s.fGetCmdSaveFlag(), 1);
  EXPECT_EQ(DirNames(home), std::vector<std::string>{"runto_cpu_inv_1.cmd"});  // no temporary left

  // Saved again before the daemon took it: skipped, the file unchanged.
  EXPECT_EQ(s.fCmdSave("cpu inv/1", "other"), 0);
  EXPECT_EQ(ReadFile(file), "./shell/cpu.sh > out 2>&1");
  EXPECT_TRUE(Logged("command already save [" + file + "]-skip : other"));
}

TEST_F(Scheduler, KeyCannotLeaveTheHomeOrEndTheName) {
  CCmdScheduler& s = Make(0);
  EXPECT_EQ(s.fCmdSave("../../x;rm -rf *'", "true"), 0);
  EXPECT_EQ(DirNames(home), std::vector<std::string>{"runto_______x_rm__rf___.cmd"});
}

struct InputCase {
  const char* name;
  const char* home;  // null: never set
  const char* key;
  const char* command;
  const char* logText;
};

TEST_F(Scheduler, BadInputReturnsMinusOneAndLeavesNothing) {
  const InputCase cases[] = {
      {"NoHome", nullptr, "k", "true", "command save failed : home path strlen is null"},
      {"EmptyHome", "", "k", "true", "command save failed : home path strlen is zero"},
      {"NullKey", "H", nullptr, "true", "command save key is null"},
      {"EmptyKey", "H", "", "true", "command save key is strlen zero"},
      {"NullCommand", "H", "k", nullptr, "command save string is null"},
      {"EmptyCommand", "H", "k", "", "command save string is strlen zero"},
  };
  for (int type : {0, 1}) {
    for (const InputCase& c : cases) {
      CCmdScheduler s;
      s.fSetCmdSchedulerType(type);
      if (c.home != nullptr) s.fSetCmdSchedulerHomePath(std::string(c.home) == "H" ? home.c_str() : c.home);
      const int before = Count(c.logText);
      EXPECT_EQ(s.fCmdSave(c.key, c.command), -1) << c.name << " type " << type;
      EXPECT_EQ(Count(c.logText), before + 1) << c.name << " type " << type;
      EXPECT_EQ(s.fGetCmdSaveFlag(), 0) << c.name;
    }
  }
  EXPECT_TRUE(DirNames(home).empty());
}

TEST_F(Scheduler, RunFlagRunsTheCommandAtOnceWithoutAFile) {
  CCmdScheduler& s = Make(0, 1);
  EXPECT_EQ(s.fCmdSave("now", Append("now.txt", "ran").c_str()), 0);
  EXPECT_EQ(Runs("now.txt"), std::vector<std::string>{"ran"});
  EXPECT_TRUE(DirNames(home).empty());
}

TEST_F(Scheduler, StartAndStopRunTheDaemonScriptsWithTheHome) {
  // Recording stand-ins of the scripts; the home holds a blank and a quote.
  tmp.write("odd 'dir'/.keep", "");
  const std::string odd = tmp.file("odd 'dir'/");
  for (const char* script : {"jobsched_start.sh", "jobsched_stop.sh"}) {
    ::chmod(tmp.write(std::string("odd 'dir'/") + script,
                      "#!/bin/sh\nprintf '%s|%s\\n' \"$(basename \"$0\")\" \"$*\" >> '" + tmp.file("calls") + "'\n")
                .c_str(),
            0755);
  }
  CCmdScheduler s;
  s.fSetCmdSchedulerHomePath(odd.c_str());
  ASSERT_EQ(s.fCmdSave("k", "true"), 0);
  EXPECT_EQ(s.fGetCmdSaveFlag(), 1);
  EXPECT_EQ(s.fCmdSchedulerStart(), 1);
  EXPECT_EQ(s.fGetCmdSaveFlag(), 0);
  EXPECT_EQ(s.fCmdSchedulerStop(), 1);
  EXPECT_EQ(Runs("calls"), (std::vector<std::string>{"jobsched_start.sh|" + odd, "jobsched_stop.sh|" + odd}));
  EXPECT_TRUE(Logged("exec end"));

  CCmdScheduler none;
  EXPECT_EQ(none.fCmdSchedulerStart(), 0);
  EXPECT_EQ(none.fCmdSchedulerStop(), 0);
  EXPECT_TRUE(Logged("command schedule daemon start failed : home path is null"));
  EXPECT_TRUE(Logged("command schedule daemon stop failed : home path is null"));
}

TEST_F(Scheduler, DaemonScriptWaitsForTheSerialisedCommandFlag) {
  ::chmod(tmp.write("ETC/jobsched_job/4/jobsched_start.sh", "#!/bin/sh\necho started > '" + tmp.file("started") + "'\n")
              .c_str(),
          0755);
  CCmdScheduler& s = Make(0);
  g_nCmdSync = 1;
  std::thread starter([&] { s.fCmdSchedulerStart(); });
  EXPECT_TRUE(WaitUntil([&] { return Logged("execute waiting....."); }));
  EXPECT_EQ(ReadFile(tmp.file("started")), "");
  g_nCmdSync = 0;
  starter.join();
  EXPECT_EQ(ReadFile(tmp.file("started")), "started\n");
  EXPECT_EQ(g_nCmdSync.load(), 0);
}

TEST_F(Scheduler, ListThreadKeepsOneRecordPerCommandAndSecond) {
  CCmdScheduler& s = Make(1);
  // Same key and command in one second: one record.
  EXPECT_EQ(s.fCmdSave("a", Append("a.txt", "a").c_str()), 0);
  EXPECT_EQ(s.fCmdSave("a", Append("a.txt", "a").c_str()), 0);
  EXPECT_EQ(Count("exists command in linked-list["), 1);
  // In two seconds: two records.
  EXPECT_EQ(s.fCmdSave("b", Append("b.txt", "b").c_str()), 0);
  clock.advance(1);
  EXPECT_EQ(s.fCmdSave("b", Append("b.txt", "b").c_str()), 0);
  EXPECT_EQ(s.fGetCmdSaveFlag(), 1);
  EXPECT_TRUE(Logged("command_key[a_1700000000]"));

  EXPECT_EQ(s.fCmdSchedulerStart(), 1);
  EXPECT_EQ(s.fCmdSchedulerStart(), 1);  // one thread only
  EXPECT_TRUE(WaitUntil([&] { return Logged("CmdScheduler Thread end[0]"); }));
  EXPECT_EQ(Runs("a.txt").size(), 1u);
  EXPECT_EQ(Runs("b.txt").size(), 2u);
  EXPECT_TRUE(DirNames(home).empty());  // result files are removed with their records
  EXPECT_EQ(Count("pthread_create scheduler success"), 1);
}

TEST_F(Scheduler, ListRecordWithoutAResultStaysAndIsNotRunAgain) {
  CCmdScheduler& s = Make(1);
  // The command ends the shell before the status could be written: no result file, ever.
  ASSERT_EQ(s.fCmdSave("stuck", (Append("stuck.txt", "x") + "; exit 3").c_str()), 0);
  ASSERT_EQ(s.fCmdSchedulerStart(), 1);
  EXPECT_TRUE(WaitUntil([&] { return Count("CmdScheduler Thread end[1]") >= 3; }));
  EXPECT_EQ(Runs("stuck.txt").size(), 1u);
}

TEST_F(Scheduler, ListStopDropsWhatWasPending) {
  CCmdScheduler& s = Make(1);
  ASSERT_EQ(s.fCmdSave("old", Append("old.txt", "x").c_str()), 0);
  EXPECT_EQ(s.fCmdSchedulerStop(), 1);
  ASSERT_EQ(s.fCmdSave("new", Append("new.txt", "x").c_str()), 0);
  ASSERT_EQ(s.fCmdSchedulerStart(), 1);
  EXPECT_TRUE(WaitUntil([&] { return Runs("new.txt").size() == 1; }));
  EXPECT_TRUE(Runs("old.txt").empty());
}

TEST_F(Scheduler, QueueDropsThe52ndCommandAndRunsTheRestInOrder) {
  CCmdScheduler& s = Make(2);
  for (int i = 1; i <= 51; ++i) ASSERT_EQ(s.fCmdSave("q", Append("q.txt", std::to_string(i)).c_str()), 0) << i;
  EXPECT_EQ(s.fCmdSave("q", Append("q.txt", "52").c_str()), -1);
  EXPECT_TRUE(Logged("cmdQueue count overflow-skip [51]"));
  EXPECT_EQ(s.fGetCmdSaveFlag(), 0);  // the queue type does not raise the flag

  ASSERT_EQ(s.fCmdSchedulerStart(), 1);
  EXPECT_TRUE(WaitUntil([&] { return Runs("q.txt").size() == 51; }, 30));
  std::vector<std::string> want;
  for (int i = 1; i <= 51; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(Runs("q.txt"), want);
  EXPECT_TRUE(Logged("pthread_create queue_scheduler success"));
  EXPECT_TRUE(DirNames(home).empty());
}

TEST_F(Scheduler, HandOffWithoutASchedulerFails) {
  ASSERT_EQ(g_pclCCmdScheduler, nullptr);
  EXPECT_EQ(fgCmdSchedulerSave("k", "true"), -1);
  CCmdScheduler& s = Make(0);
  g_pclCCmdScheduler = &s;
  EXPECT_EQ(fgCmdSchedulerSave("k", "true"), 0);
  g_pclCCmdScheduler = nullptr;
  EXPECT_EQ(DirNames(home), std::vector<std::string>{"runto_k.cmd"});
}

// The shipped daemon scripts, on a tree with a recording stand-in of the daemon.
class DaemonScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"jobsched_start.sh", "jobsched_stop.sh"}) {
      const std::string src = ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/utils/ETC/jobsched_job/4/" + f);
      ASSERT_FALSE(src.empty());
      ::chmod(tmp.write(std::string("utils/ETC/jobsched_job/4/") + f, src).c_str(), 0755);
    }
    // The stand-in records its argument and leaves a status file under the test's own pid,
    // which is alive.
    ::chmod(tmp.write("utils/ETC/jobsched",
                      "#!/bin/sh\necho \"$*\" >> '" + tmp.file("daemon.rec") + "'\n: > \"$1jobsched.status." +
                          std::to_string(::getpid()) + "\"\n")
                .c_str(),
            0755);
    home = tmp.file("utils/ETC/jobsched_job/4/");
  }
  int Run(const std::string& script, const std::string& arg) {
    const std::string cmd = "'" + home + script + "' '" + arg + "' 2>/dev/null";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  TempDir tmp;
  std::string home;
};

TEST_F(DaemonScripts, StartRunsTheDaemonOnceAndStopRemovesItsStatus) {
  EXPECT_EQ(Run("jobsched_start.sh", home), 0);
  EXPECT_EQ(Lines(ReadFile(tmp.file("daemon.rec"))), std::vector<std::string>{home});
  EXPECT_EQ(Run("jobsched_start.sh", home), 0);  // one runs already
  EXPECT_EQ(Lines(ReadFile(tmp.file("daemon.rec"))).size(), 1u);
  EXPECT_EQ(Run("jobsched_stop.sh", home), 0);
  EXPECT_FALSE(Exists(home + "jobsched.status." + std::to_string(::getpid())));
  EXPECT_EQ(Run("jobsched_start.sh", home.substr(0, home.size() - 1)), 0);  // without the "/"
  EXPECT_EQ(Lines(ReadFile(tmp.file("daemon.rec"))).size(), 2u);
}

TEST_F(DaemonScripts, StaleStatusIsRemovedAndMissingDaemonOrHomeFails) {
  tmp.write("utils/ETC/jobsched_job/4/jobsched.status.2147483646", "");  // no such process
  EXPECT_EQ(Run("jobsched_start.sh", home), 0);
  EXPECT_FALSE(Exists(home + "jobsched.status.2147483646"));
  EXPECT_EQ(Lines(ReadFile(tmp.file("daemon.rec"))).size(), 1u);
  EXPECT_EQ(Run("jobsched_start.sh", tmp.file("nowhere/")), 1);
  EXPECT_EQ(Run("jobsched_stop.sh", home), 0);
  ::unlink(tmp.file("utils/ETC/jobsched").c_str());
  EXPECT_EQ(Run("jobsched_start.sh", home), 1);
}

}  // namespace
