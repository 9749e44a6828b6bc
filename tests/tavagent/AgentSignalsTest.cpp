// Signals: harmless ones leave the agent running and give one line each through the main
// loop, also when they land on threads inside the logger; a memory fault or bus error logs
// the breadcrumb and stacks and ends with status 1, also when the faulting thread holds the
// logger's or the allocator's lock, when the stack dump hangs or when it faults again.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "AgentTestUtil.h"
#include "common/CrashLog.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "common/Poll.h"
#include "support/Processes.h"
#include "support/SignalStorm.h"
#include "support/TempDir.h"
#include "tavagent/AgentSignals.h"

namespace {

class AgentSignalsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int s : {SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS, SIGUSR1, SIGUSR2}) ::signal(s, SIG_DFL);
  }
};

TEST_F(AgentSignalsTest, HarmlessSignalsAreLoggedOnceByTheLoop) {
  UnitLogCapture log;
  fgSignal_Setup();
  ORV_DEBUG_STEP(7, "main", "loop");
  ASSERT_EQ(::raise(SIGHUP), 0);
  ASSERT_EQ(::raise(SIGPIPE), 0);
  ASSERT_EQ(::raise(SIGUSR1), 0);
  ASSERT_EQ(::raise(SIGHUP), 0);  // twice before the loop looks: still one line
  EXPECT_FALSE(log.Has("Catched")) << "the handler itself writes nothing";
  EXPECT_EQ(fgSignal_LogPending(), 3);
  EXPECT_EQ(fgSignal_LogPending(), 0);
  const std::string text = log.Text();
  EXPECT_EQ(CountOf(text, "Catched SIGHUP signal(DEBUG NO : 7)[main:loop:"), 1u);
  EXPECT_EQ(CountOf(text, "Catched SIGPIPE signal(DEBUG NO : 7)"), 1u);
  EXPECT_EQ(CountOf(text, "Catched UNKNOWN:" + std::to_string(SIGUSR1) + " signal(DEBUG NO : 7)"), 1u);
}

TEST_F(AgentSignalsTest, CrashSignalsLogAndExitNonZero) {
  for (int signo : {SIGSEGV, SIGBUS}) {
    TempDir tree;
    const std::string script = tree.write("utils/INSTALL/stacktrace.sh",
                                          "#!/bin/sh\necho \"stack of $1\"\necho 'gdb: command not found'\n");
    ::chmod(script.c_str(), 0755);
    tree.write("TAVAgent/bin/.keep", "");
    UnitLogCapture log;
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EXIT(
        {
          if (::chdir(tree.file("TAVAgent/bin").c_str()) != 0) ::_exit(9);
          fgSignal_Setup();
          ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, "agent started");  // the agent's log file is open
          ORV_DEBUG_STEP(42, "labor", "gather");
          ::raise(signo);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string text = log.Text();
    const std::string name = signo == SIGSEGV ? "SIGSEGV" : "SIGBUS";
    EXPECT_TRUE(log.Has("Catched " + name + " signal(DEBUG NO : 42)[labor:gather:")) << text;
    EXPECT_TRUE(log.Has("[0]:[0x")) << "the frames of the faulting thread";
    EXPECT_TRUE(log.Has("stack of ")) << "the script's dump";
    EXPECT_TRUE(log.Has("gdb: command not found"));
  }
}

// A run-time tree with a stack-dump script, for children that take the crash path.
class CrashTree {
 public:
  explicit CrashTree(const std::string& script) {
    ::chmod(m_tree.write("utils/INSTALL/stacktrace.sh", script).c_str(), 0755);
    m_tree.write("TAVAgent/bin/.keep", "");
    m_tree.write("TAVAgent/log/.keep", "");
  }
  std::string Bin() const { return m_tree.file("TAVAgent/bin"); }
  std::string Log() const { return m_tree.file("TAVAgent/log"); }
  std::string File(const std::string& name) const { return m_tree.file(name); }

 private:
  TempDir m_tree;
};

TEST(AgentSignalsStress, HarmlessSignalsLandingInTheLoggerAreEachLoggedByTheLoop) {
  sigtest::ExpectEachStormSignalLogged(fgSignal_Setup, fgSignal_LogPending, "]");
}

TEST(AgentSignalsLoad, MemoryFaultsOnThreadsThatLogAndAllocateEndWithStatusOne) {
  CrashTree tree("#!/bin/sh\necho \"stack of $1\"\n");
  sigtest::ExpectCrashRunsEndWithStatusOne(200, tree.File("runs"), [&] {
    if (::chdir(tree.Bin().c_str()) != 0) ::_exit(9);
    fgCrashSetLimits(5000, 8000);
    fgSignal_Setup();
  }, {"Catched SIGSEGV signal", "stack of "});
}

// The crash path's own limits: a stack dump that hangs is cut short, a second fault on the
// faulting thread or an overrun of the whole path ends the process with status 1 at once; in
// every case the script goes with it.
TEST(AgentSignalsLoad, CrashPathThatHangsOrFaultsAgainEndsWithStatusOne) {
  const struct {
    const char* name;
    int dumpMs;
    int totalMs;
    bool faultAgain;  // a second SIGSEGV to the faulting thread once the dump runs
  } cases[] = {
      {"dump cut short", 2000, 20000, false},
      {"second fault", 20000, 30000, true},
      {"whole path overran", 20000, 2000, false},
  };
  for (const auto& c : cases) {
    // The script says where it is, then hangs with its output open.
    CrashTree tree("#!/bin/sh\necho \"stack of $1\"\necho $$ > ../../dumping.tmp\nmv ../../dumping.tmp ../../dumping\n"
                   "exec sleep 60\n");
    const auto started = std::chrono::steady_clock::now();
    const std::string dumping = tree.File("dumping");
    int status = 0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(tree.Bin().c_str()) != 0) ::_exit(9);
      fgCrashSetLimits(c.dumpMs, c.totalMs);
      fgSignal_Setup();
      sigtest::MakeLogger(tree.Log(), 0);
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, "agent started");
      ::raise(SIGSEGV);
      ::_exit(7);
    }
    ASSERT_TRUE(WaitUntil([&] { return ::access(dumping.c_str(), F_OK) == 0; }, 20)) << c.name;
    if (c.faultAgain) ::syscall(SYS_tgkill, child, child, SIGSEGV);
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20)) << c.name;
    ASSERT_TRUE(WIFEXITED(status)) << c.name << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.name;
    const int script = std::atoi(ReadFile(dumping).c_str());
    ASSERT_GT(script, 0) << c.name;
    EXPECT_TRUE(WaitUntil([&] { return !ProcessRunning(script); }, 10)) << c.name << ": the hung script still runs";
    const std::string text = FolderText(tree.Log());
    EXPECT_EQ(CountOf(text, "Catched SIGSEGV signal"), 1u) << c.name << "\n" << text;
  }
}

}  // namespace
