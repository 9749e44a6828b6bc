// The timed runner: its rules on the key, the limit, the command text and the wrapper stem;
// and the program beside `timeout -s KILL` on the same commands (nothing of its group left
// after the limit), its process-id file, the retries of a command that can't be executed, a
// limit of 0, the check script at the limit, refused keys, a missing file folder and a crash.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ProcessGroup.h"
#include "support/ProcGroup.h"
#include "tools/timedrun/TimedRun.h"
#include "ToolTest.h"

namespace {

using tooltest::Exists;
using tooltest::Lines;

const std::string kProgram = ORV_TIMEDRUN_PROGRAM;
const char kSuLine[] =
    "su - 'orvuser' -c '/opt/orvane/Orvane/bin/zv_cmd_3_123456.sh > ./zv_cmd_3_123456.out 2>&1;echo \\$? > "
    "./zv_cmd_3_123456.rc' 2>&1 ";

TEST(TimedRunRules, KeyLimitCommandAndWrapperStem) {
  const std::string longest(243, 'k');
  struct KeyCase {
    std::string key;
    const char* fault;
  };
  for (const KeyCase& c : {KeyCase{"3-123456", nullptr}, KeyCase{longest, nullptr}, KeyCase{"", "is empty"},
                           KeyCase{longest + "k", "is longer than 243 characters"}, KeyCase{"a/b", "holds \"/\""},
                           KeyCase{"..", nullptr}}) {
    const char* fault = fgTimedRunKeyFault(c.key.c_str());
    EXPECT_STREQ(fault, c.fault) << c.key;
  }

  struct LimitCase {
    const char* text;
    int limit;
  };
  for (const LimitCase& c : {LimitCase{"10", 10}, LimitCase{" 7x", 7}, LimitCase{"-3", -3}, LimitCase{"abc", 0},
                             LimitCase{"", 0}, LimitCase{"99999999999", INT_MAX}, LimitCase{"-99999999999", INT_MIN}}) {
    EXPECT_EQ(fgTimedRunLimit(c.text), c.limit) << c.text;
  }

  char w1[] = "echo";
  char w2[] = "a  b";
  char* words[] = {w1, w2};
  EXPECT_EQ(fgTimedRunCommand(2, words), "echo a  b ");
  EXPECT_EQ(fgTimedRunCommand(0, words), "");

  struct StemCase {
    const char* command;
    const char* stem;  // null: no check script
  };
  for (const StemCase& c : {StemCase{"./zv_cmd_3_123456_all.sh ", "zv_cmd_3_123456_all"},
                            StemCase{"/opt/orvane/Orvane/bin/zv_cmd_3_1_all.sh x.sh", "opt/orvane/Orvane/bin/zv_cmd_3_1_all"},
                            StemCase{kSuLine, nullptr}, StemCase{"./zv_cmd_3_123456.sh ", nullptr},
                            StemCase{"zv_cmd_3_123456_all.sh ", nullptr}, StemCase{"ls /tmp/install ", nullptr}}) {
    std::string stem;
    const bool holds = fgTimedRunWrapperStem(c.command, &stem);
    EXPECT_EQ(holds, c.stem != nullptr) << c.command;
    if (c.stem != nullptr) {
      EXPECT_EQ(stem, c.stem) << c.command;
    }
  }
}

// A master agent's bin <tmp>/Orvane/bin (the runner's working directory) with its
// "../aproc/shell"; every group a test's runner led is killed at the end.
class TimedRunTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("Orvane/bin/.keep", "");
    tmp.write("Orvane/aproc/shell/.keep", "");
    bin = tmp.file("Orvane/bin");
    shell = tmp.file("Orvane/aproc/shell/");
  }
  void TearDown() override {
    for (pid_t pid : m_started) {
      fgProcessGroupKill(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
  }

  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const pid_t pid = tooltest::Start(args, bin, tmp.file("runner.err"), env);
    m_started.push_back(pid);
    return pid;
  }
  pid_t StartRunner(const std::string& key, const std::string& limit, const std::string& command,
                    const std::vector<std::string>& env = {}) {
    return Start({kProgram, key, limit, command}, env);
  }
  std::string Err() const { return ReadFile(tmp.file("runner.err")); }

  TempDir tmp;
  std::string bin;
  std::string shell;
  std::vector<pid_t> m_started;
};

struct SideBySide {
  const char* name;
  const char* command;
  size_t members;  // processes of the command's tree while it runs
  bool timedrun;   // false: `timeout -s KILL`
};

void PrintTo(const SideBySide& c, std::ostream* os) { *os << c.name; }

class TimedRunBeside : public TimedRunTree, public ::testing::WithParamInterface<SideBySide> {};

// Both runners lead a group of their own; at the limit the whole group ends, the runner
// included, and no process of it is left.
TEST_P(TimedRunBeside, NothingOfTheGroupOutlivesTheLimit) {
  const SideBySide& c = GetParam();
  const pid_t pid = c.timedrun ? StartRunner("7-1", "4", c.command)
                               : Start({"/usr/bin/timeout", "-s", "KILL", "4", "/bin/sh", "-c", c.command});
  ASSERT_TRUE(WaitUntil([&] { return PidsInGroup(pid).size() >= c.members + 1; }, 10)) << PidsInGroup(pid).size();
  if (c.timedrun) {
    // "<pid>end", no newline, while the command runs.
    EXPECT_EQ(ReadFile(shell + "runto_p_7-1"), std::to_string(pid) + "end");
  }
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 20, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(WaitUntil([&] { return PidsInGroup(pid).empty(); }, 10)) << PidsInGroup(pid).size();
  EXPECT_FALSE(Exists(shell + "runto_p_7-1"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TimedRunBeside,
    ::testing::Values(SideBySide{"Background_timedrun", "sleep 100 & sleep 100", 3, true},
                      SideBySide{"Background_timeout", "sleep 100 & sleep 100", 3, false},
                      SideBySide{"ThreeLevels_timedrun", "sh -c 'sh -c \"sleep 100; :\"; :'", 4, true},
                      SideBySide{"ThreeLevels_timeout", "sh -c 'sh -c \"sleep 100; :\"; :'", 4, false}),
    [](const ::testing::TestParamInfo<SideBySide>& info) { return std::string(info.param.name); });

TEST_F(TimedRunTree, CommandEndedInTimeRemovesTheFileAndLeavesTheGroupAlone) {
  const pid_t pid = StartRunner("2-77", "30", "touch ../started; while [ ! -e ../gate ]; do sleep 0.01; done");
  ASSERT_TRUE(WaitUntil([&] { return Exists(tmp.file("Orvane/started")); }, 10)) << Err();
  EXPECT_EQ(ReadFile(shell + "runto_p_2-77"), std::to_string(pid) + "end");
  EXPECT_EQ(::getpgid(pid), pid);
  tmp.write("Orvane/gate", "");
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 10, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  EXPECT_FALSE(Exists(shell + "runto_p_2-77"));
  EXPECT_EQ(Err(), "");
}

TEST_F(TimedRunTree, CommandThatCannotBeExecutedRunsFourTimesASecondApart) {
  tmp.write("Orvane/bin/noexec.sh", "#!/bin/sh\necho never\n");
  ::chmod(tmp.file("Orvane/bin/noexec.sh").c_str(), 0644);
  const pid_t pid = StartRunner("5-5", "30", "date +%s.%N >> ../runs; ./noexec.sh");
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 30, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  const std::vector<std::string> runs = Lines(ReadFile(tmp.file("Orvane/runs")));
  ASSERT_EQ(runs.size(), 4u);
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_GE(std::atof(runs[i].c_str()) - std::atof(runs[i - 1].c_str()), 1.0) << i;
  }
  // The raw wait status of exit code 126, then errno and its text.
  EXPECT_EQ(ReadFile(shell + "log_runto_p_5-5"), "System return-1 32256 0 Success\nSystem return-2 32256 0 Success\n");
  EXPECT_FALSE(Exists(shell + "runto_p_5-5"));
}

TEST_F(TimedRunTree, LimitZeroEndsTheCommandRightAfterItsStart) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = StartRunner("0-0", "0", "sleep 100");
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 20, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The one-second pause before the start, and no wait for the command.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(WaitUntil([&] { return PidsInGroup(pid).empty(); }, 10));
  EXPECT_FALSE(Exists(shell + "runto_p_0-0"));
}

TEST_F(TimedRunTree, CheckScriptGetsTheWrapperStemAtTheLimitOnly) {
  tooltest::Script(tmp, "Orvane/bin/ProcCheck.sh", "#!/bin/sh\necho \"$#:$1\" >> ../proccheck.rec\n");
  tooltest::Script(tmp, "Orvane/bin/zv_cmd_3_123456_all.sh", "#!/bin/sh\nsleep 100\n");
  // The su line runs a stand-in su that only waits.
  tooltest::Script(tmp, "path/su", "#!/bin/sh\nsleep 100\n");
  const std::string path = "PATH=" + tmp.file("path") + ":" + std::getenv("PATH");
  struct Case {
    const char* command;
    const char* record;
  };
  for (const Case& c : {Case{"./zv_cmd_3_123456_all.sh", "1:zv_cmd_3_123456_all\n"}, Case{kSuLine, ""}}) {
    SCOPED_TRACE(c.command);
    ::unlink(tmp.file("Orvane/proccheck.rec").c_str());
    const pid_t pid = StartRunner("3-123456", "2", c.command, {path});
    ASSERT_TRUE(WaitUntil([&] { return PidsInGroup(pid).size() >= 3; }, 10));
    int status = 0;
    ASSERT_TRUE(tooltest::WaitExit(pid, 20, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFile(tmp.file("Orvane/proccheck.rec")), c.record);
    EXPECT_TRUE(WaitUntil([&] { return PidsInGroup(pid).empty(); }, 10));
  }
}

TEST_F(TimedRunTree, RefusedCallsDoNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string tooLong(244, 'k');
  const Case cases[] = {
      {{kProgram}, ""},
      {{kProgram, "1-1"}, ""},
      {{kProgram, "", "5", "touch ../ran"}, "timedrun: job key <> is empty\n"},
      {{kProgram, tooLong, "5", "touch ../ran"}, "timedrun: job key <" + tooLong + "> is longer than 243 characters\n"},
      {{kProgram, "../x", "5", "touch ../ran"}, "timedrun: job key <../x> holds \"/\"\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(tooltest::Run(c.args, bin, tmp, &err), 0);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_FALSE(Exists(tmp.file("Orvane/ran")));
  EXPECT_EQ(tooltest::Names(shell), std::vector<std::string>{".keep"});
  // The longest key there may be names both files.
  const std::string longest(243, 'k');
  std::string err;
  EXPECT_EQ(tooltest::Run({kProgram, longest, "5", "touch ../ran; ls ../aproc/shell > ../listed"}, bin, tmp, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadFile(tmp.file("Orvane/listed")), "runto_p_" + longest + "\n");
  EXPECT_EQ(tooltest::Names(shell), std::vector<std::string>{".keep"});
}

TEST_F(TimedRunTree, MissingFileFolderIsReportedAndTheCommandStillRuns) {
  ::unlink(tmp.file("Orvane/aproc/shell/.keep").c_str());
  ASSERT_EQ(::rmdir(tmp.file("Orvane/aproc/shell").c_str()), 0);
  std::string err;
  EXPECT_EQ(tooltest::Run({kProgram, "4-4", "10", "touch ../ran"}, bin, tmp, &err), 0);
  EXPECT_EQ(err, "timedrun: process id file ../aproc/shell/runto_p_4-4 not written : No such file or directory\n");
  EXPECT_TRUE(Exists(tmp.file("Orvane/ran")));
}

TEST_F(TimedRunTree, CrashEndsTheRunnerWithItsLine) {
  const pid_t pid = StartRunner("6-6", "30", "sleep 100");
  ASSERT_TRUE(WaitUntil([&] { return PidsInGroup(pid).size() >= 2; }, 10));
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 10, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 128 + SIGSEGV);
  EXPECT_EQ(Err(), "timedrun: Catched SIGSEGV signal\n");
}

TEST_F(TimedRunTree, HangUpAndInterruptDoNotStopTheRunner) {
  const pid_t pid = StartRunner("8-8", "30", "touch ../started; while [ ! -e ../gate ]; do sleep 0.01; done; echo done > ../ran");
  ASSERT_TRUE(WaitUntil([&] { return Exists(tmp.file("Orvane/started")); }, 10));
  for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGALRM}) ASSERT_EQ(::kill(pid, sig), 0);
  tmp.write("Orvane/gate", "");
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 10, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  EXPECT_EQ(ReadFile(tmp.file("Orvane/ran")), "done\n");
}

}  // namespace
