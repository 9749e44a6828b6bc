// Signals: harmless ones leave the agent running and give one line each through the main
// loop; a memory fault or bus error logs the breadcrumb and stacks and ends with status 1.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "AgentTestUtil.h"
#include "common/DebugDetail.h"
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

}  // namespace
