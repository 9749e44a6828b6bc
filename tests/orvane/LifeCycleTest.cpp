// The master agent's life cycle: the status file that the control program writes, the stop
// sequence, the start-up files and the signal handler, also under load.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "common/CrashLog.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "common/Poll.h"
#include "common/LogMode.h"
#include "common/ProcessFlags.h"
#include "common/StatusFile.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/LoopUnits.h"
#include "orvane/OrvaneStatus.h"
#include "orvane/OrvaneTree.h"
#include "orvane/labors/CMasterAgentLabor.h"
#include "support/ManualClock.h"
#include "support/SignalStorm.h"

namespace {

using orvtest::OrvaneTree;

struct Record {
  int first = 0;
  int state = 0;
  char text[D_STATUS_TTY_SIZE + 1] = {0};
};

class OrvaneLifeCycle : public OrvaneTree {
 protected:
  void SetUp() override {
    OrvaneTree::SetUp();
    WriteMaster();
    WriteConf("ManagerInfo.conf", "");
    m_unit.fDCreateUnit();
    ASSERT_EQ(m_unit.fDMakeConfManager(), 1);
    m_status = m_unit.fGetStatusPath();
    m_savedStderr = ::dup(STDERR_FILENO);
  }
  void TearDown() override {
    ::dup2(m_savedStderr, STDERR_FILENO);
    ::close(m_savedStderr);
    OrvaneTree::TearDown();
  }
  Record Read() const {
    Record r;
    EXPECT_EQ(BFileRead(m_status.c_str(), &r.first, &r.state, r.text), 1);
    return r;
  }
  void Ctl(const std::string& args) { OrvaneTree::Ctl(args); }
  std::string CtlArgs(const std::string& cmd, const std::string& rest) const {
    return cmd + " " + m_status + (rest.empty() ? "" : " " + rest);
  }

  orvtest::LoopUnit m_unit;
  std::string m_status;
  int m_savedStderr = -1;
};

TEST_F(OrvaneLifeCycle, CommandZeroWithStateOneIsAnsweredAndTheRunGoesOn) {
  ASSERT_EQ(m_unit.fStatusWrite(""), 1);
  Ctl(CtlArgs("raw", "0 1 hello"));
  int state = 7;
  EXPECT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(state, 1);
  const Record r = Read();
  EXPECT_EQ(r.first, ::getpid());
  EXPECT_EQ(r.state, 1);
  EXPECT_STREQ(r.text, "hello");
  struct stat st;
  ASSERT_EQ(::stat(m_status.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(OrvaneLifeCycle, StopCommandEndsTheLookWithStateZero) {
  Ctl(CtlArgs("raw", "0 0"));
  int state = 1;
  EXPECT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Read().first, 0);  // no write-back for a stop
}

TEST_F(OrvaneLifeCycle, MissingOrShortStatusFileStops) {
  int state = 1;
  EXPECT_EQ(m_unit.fStatusLook(&state), 0);
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(Logged("status file failed ,l_nStatus[1]"));
  m_dir.write("Orvane/bin/orvane_status_" + std::to_string(::getpid()), "short");
  EXPECT_EQ(m_unit.fStatusLook(&state), 0);
  EXPECT_TRUE(Logged("BFileRead =-1 [1]"));
}

TEST_F(OrvaneLifeCycle, LogModeCommandAndATouchThatChangesNothingIsReadAgain) {
  Ctl(CtlArgs("log", "ERROR"));
  int state = 1;
  ASSERT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(fgLogModeOn(LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_UNI_UNI), 0);
  EXPECT_EQ(fgLogModeOn(LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_UNI_UNI), 1);
  EXPECT_EQ(Read().first, -2);  // no write-back for a log mode

  // Unchanged file: not read again.
  CVellLog::fSetLogModeBit("DEBUG");
  ASSERT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(fgLogModeOn(LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_UNI_UNI), 1);
  // A touch is a change, even within the same second.
  ASSERT_EQ(::utimensat(AT_FDCWD, m_status.c_str(), nullptr, 0), 0);
  ASSERT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(fgLogModeOn(LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_UNI_UNI), 0);
}

TEST_F(OrvaneLifeCycle, PrintOffPointsStandardErrorAtDevNull) {
  g_nPrint = 1;
  Ctl(CtlArgs("print", "off"));
  int state = 1;
  ASSERT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(g_nPrint, 0);
  char target[256] = {0};
  ASSERT_GT(::readlink("/proc/self/fd/2", target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "/dev/null");
  const Record r = Read();
  EXPECT_EQ(r.first, ::getpid());
  EXPECT_STREQ(r.text, "");
}

TEST_F(OrvaneLifeCycle, PrintOnTakesATerminal) {
  int master = -1;
  int slave = -1;
  char name[256] = {0};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  Ctl(CtlArgs("print", name));
  int state = 1;
  ASSERT_EQ(m_unit.fStatusLook(&state), 1);
  EXPECT_EQ(g_nPrint, 1);
  EXPECT_EQ(::isatty(STDERR_FILENO), 1);
  ASSERT_EQ(::write(STDERR_FILENO, "hi", 2), 2);
  char got[8] = {0};
  EXPECT_EQ(::read(master, got, 2), 2);
  EXPECT_STREQ(got, "hi");
  EXPECT_EQ(Read().first, ::getpid());
  ::close(slave);
  ::close(master);
}

TEST_F(OrvaneLifeCycle, PrintOnRefusesWhatIsNotATerminal) {
  m_dir.write("victim", "keep");
  const std::string victim = m_dir.file("victim");
  const std::string cases[] = {victim, "/dev/pts/../../" + victim.substr(1), "/dev/ttyNOSUCH", "/dev/null"};
  for (const std::string& text : cases) {
    char before[256] = {0};
    ASSERT_GT(::readlink("/proc/self/fd/2", before, sizeof(before) - 1), 0);
    Ctl(CtlArgs("print", "'" + text + "'"));
    int state = 1;
    ASSERT_EQ(m_unit.fStatusLook(&state), 1) << text;
    char after[256] = {0};
    ASSERT_GT(::readlink("/proc/self/fd/2", after, sizeof(after) - 1), 0);
    EXPECT_STREQ(after, before) << text;
    EXPECT_EQ(Read().first, ::getpid()) << text;
  }
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_TRUE(Logged("print terminal refused"));
}

TEST_F(OrvaneLifeCycle, RunStopsOnTheControlProgramsStop) {
  ScopedManualClock clock;
  FILE* ctl = ::popen(("python3 " ORV_SOURCE_DIR "/tests/orvane/orvanectl_standin.py stop " + m_status).c_str(), "r");
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(m_unit.fDUnitRun(), 0);
  char line[64] = {0};
  ASSERT_NE(std::fgets(line, sizeof(line), ctl), nullptr);
  ::pclose(ctl);
  EXPECT_STREQ(line, "stopped\n");
  EXPECT_NE(::access(m_status.c_str(), F_OK), 0);
  EXPECT_EQ(m_unit.fGetRunStarted(), 1);
  const std::string pid = std::to_string(::getpid());
  EXPECT_TRUE(Logged("ORVANE:" + pid + " START"));
  EXPECT_TRUE(Logged("waitting sub thread stop."));
  EXPECT_TRUE(Logged("ORVANE NORMAL STOP(" + pid + ")"));
  EXPECT_EQ(g_nStatus.load(), 0);
}

// A manager's stop request ends the run as a stop record does: normally, with state 0.
TEST_F(OrvaneLifeCycle, RunEndsWithStateZeroOnAManagersStop) {
  ScopedManualClock clock;
  CMasterAgentLabor labor;
  std::thread manager([&labor] {
    for (int i = 0; i < 1500 && g_nStatus.load() != 1; ++i) ::usleep(2000);
    labor.fControlRun("STOP");
  });
  EXPECT_EQ(m_unit.fDUnitRun(), 0);
  manager.join();
  EXPECT_TRUE(Logged("ORVANE NORMAL STOP(" + std::to_string(::getpid()) + ")"));
  EXPECT_NE(::access(m_status.c_str(), F_OK), 0);
}

TEST_F(OrvaneLifeCycle, RunEndsWithStateOneWhenTheFileVanishes) {
  ScopedManualClock clock;
  std::thread remover([this] {
    for (int i = 0; i < 1500 && ::unlink(m_status.c_str()) != 0; ++i) ::usleep(2000);
  });
  EXPECT_EQ(m_unit.fDUnitRun(), 1);
  remover.join();
  EXPECT_TRUE(Logged("status file failed ,l_nStatus[1]"));
}

TEST_F(OrvaneLifeCycle, RunEndsWithStateTwoForARestart) {
  ScopedManualClock clock;
  std::thread ctl([this] {
    for (int i = 0; i < 1500 && ::access(m_status.c_str(), F_OK) != 0; ++i) ::usleep(2000);
    Ctl(CtlArgs("raw", "0 2"));
  });
  EXPECT_EQ(m_unit.fDUnitRun(), 2);
  ctl.join();
}

TEST_F(OrvaneLifeCycle, UserSignalIsLoggedWithTheBreadcrumbAndTheRunGoesOn) {
  fgSignal_Setup();
  ORV_DEBUG_STEP(4242, "LifeCycleTest.cpp", "signal");
  ASSERT_EQ(::raise(SIGUSR1), 0);
  EXPECT_FALSE(Logged("Catched")) << "the handler itself writes nothing";
  EXPECT_EQ(fgSignal_LogPending(), 1);
  EXPECT_TRUE(Logged("Catched UNKNOWN:10 signal(DEBUG NO : 4242)[LifeCycleTest.cpp:signal:"));
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_EQ(fgSignal_LogPending(), 1);
  EXPECT_TRUE(Logged("Catched SIGHUP signal(DEBUG NO : 4242)"));
  EXPECT_EQ(fgSignal_LogPending(), 0);
  std::signal(SIGUSR1, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

TEST_F(OrvaneLifeCycle, CrashSignalsExitNonZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGSEGV, SIGBUS}) {
    EXPECT_EXIT(
        {
          fgSignal_Setup();
          ::raise(sig);
        },
        ::testing::ExitedWithCode(1), "")
        << sig;
  }
}

TEST(OrvaneSignals, CrashSignalsLogTheirLineWithTheBreadcrumbAndExitNonZero) {
  for (int sig : {SIGSEGV, SIGBUS}) {
    TempDir dir;
    const int status = sigtest::RunChild(
        [&] {
          fgSignal_Setup();
          sigtest::MakeLogger(dir.path(), 0);
          fgLogCode(LOG_ERROR, "UNI", "master started");  // the master's log file is open
          ORV_DEBUG_STEP(77, "LifeCycleTest.cpp", "crash");
          ::raise(sig);
          return 7;
        },
        30);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << sig << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << sig;
    const std::string name = sig == SIGSEGV ? "SIGSEGV" : "SIGBUS";
    EXPECT_EQ(sigtest::Count(FolderText(dir.path()),
                             "][INFO][UNI]Catched " + name + " signal(DEBUG NO : 77)[LifeCycleTest.cpp:crash:"),
              1u)
        << FolderText(dir.path());
  }
}

// The master's handler under load, each run in a child process: harmless signals that land on
// threads inside the logger each get their line from the loop, and memory faults on threads
// that log and allocate end the process with status 1 and the crash line.
TEST(OrvaneSignalsStress, HarmlessSignalsLandingInTheLoggerAreEachLoggedByTheLoop) {
  sigtest::ExpectEachStormSignalLogged([] { fgSignal_Setup(); }, fgSignal_LogPending, "[UNI]");
}

TEST(OrvaneSignalsLoad, MemoryFaultsOnThreadsThatLogAndAllocateEndWithStatusOne) {
  TempDir dir;
  sigtest::ExpectCrashRunsEndWithStatusOne(200, dir.path(), [] {
    fgCrashSetLimits(5000, 8000);
    fgSignal_Setup();
  }, {"[UNI]Catched SIGSEGV signal"});
}

class OrvaneStartFiles : public OrvaneTree {};

TEST_F(OrvaneStartFiles, PatchScriptRunsOnceAndMovesAside) {
  const std::string script = m_dir.write("utils/INSTALL/patch.sh", "#!/bin/sh\necho patched\n");
  ::chmod(script.c_str(), 0755);
  EXPECT_EQ(fgRunPatchScript(), 1);
  EXPECT_EQ(ReadFile(m_dir.file("utils/INSTALL/patch.out")), "patched\n");
  EXPECT_NE(::access(script.c_str(), F_OK), 0);
  EXPECT_EQ(::access(m_dir.file("utils/INSTALL/patch.sh_b").c_str(), F_OK), 0);
  EXPECT_EQ(fgRunPatchScript(), 0);
}

TEST_F(OrvaneStartFiles, PatchScriptWritableByOthersIsNotRun) {
  const std::string script = m_dir.write("utils/INSTALL/patch.sh", "#!/bin/sh\necho patched\n");
  ::chmod(script.c_str(), 0757);
  g_nPatchRefused = 0;
  EXPECT_EQ(fgRunPatchScript(), -1);
  EXPECT_NE(::access(m_dir.file("utils/INSTALL/patch.out").c_str(), F_OK), 0);
  EXPECT_EQ(::access(script.c_str(), F_OK), 0);
  // The first logger of the process tells it.
  WriteMaster();
  WriteConf("ManagerInfo.conf", "");
  CDUnitManagerUnit unit;
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  EXPECT_TRUE(Logged("patch.sh is writable by others: not run"));
  g_nPatchRefused = 0;
}

TEST_F(OrvaneStartFiles, RestartMarkerIsTakenOnce) {
  m_dir.write("Orvane/bin/restart", "");
  EXPECT_EQ(fgTakeRestartMarker(), 0);
  EXPECT_NE(::access("./restart", F_OK), 0);
  EXPECT_EQ(fgTakeRestartMarker(), 1);
}

}  // namespace

namespace {

// The program in a tree: a status file that asks for a restart rebuilds the units in the same
// process (same pid, same status file name) without running the patch script again, and the
// control program's stop then ends it with status 0.
TEST_F(OrvaneStartFiles, ProgramRestartsInTheSameProcessAndStops) {
  // The program binds its port before its loop runs.
  std::string master = orvtest::MasterConf(Home());
  const std::string from = "MASTER_AGENT_LISTEN_PORT=0";
  master.replace(master.find(from), from.size(), "MASTER_AGENT_LISTEN_PORT=" + std::to_string(FreePort()));
  WriteConf("MasterAgent.conf", master);
  WriteConf("ManagerInfo.conf", "");
  const std::string script = m_dir.write("utils/INSTALL/patch.sh", "#!/bin/sh\necho run >> ../../utils/INSTALL/runs\n");
  ::chmod(script.c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(ORV_BINARY_DIR "/src/orvane/Orvane", "ORVANE", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string status = Bin() + "/orvane_status_" + std::to_string(child);
  ASSERT_TRUE(WaitUntil([&] { return ::access(status.c_str(), F_OK) == 0; }, 10));
  Ctl("raw " + status + " 0 2");
  const std::string second = "ORVANE:" + std::to_string(child) + " START";
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = LogText();
    const size_t first = log.find(second);
    return first != std::string::npos && log.find(second, first + 1) != std::string::npos &&
           ::access(status.c_str(), F_OK) == 0;
  }, 15));
  EXPECT_EQ(Ctl("stop " + status), "stopped");
  int rc = -1;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &rc, WNOHANG) == child; }, 15));
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  EXPECT_EQ(ReadFile(m_dir.file("utils/INSTALL/runs")), "run\n");
  EXPECT_NE(::access(status.c_str(), F_OK), 0);
}

}  // namespace
