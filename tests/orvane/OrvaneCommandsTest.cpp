// Running outside programs without a shell: the exit status fgRunAndWait gives (normal end,
// end by a signal, a program that can't start), its stop flag ending a running program, and
// the programs of every runner starting with no signal blocked, whatever the caller blocks.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/OrvaneCommands.h"

namespace {

// Exits 0 when the program's own blocked-signal mask is empty, 1 otherwise.
const char kNoneBlocked[] = "grep -q '^SigBlk:[[:space:]]*0*$' /proc/self/status";

// Blocks SIGUSR1 and SIGTERM in the calling thread for its lifetime.
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
  }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }

 private:
  sigset_t m_old;
};

struct StatusCase {
  const char* name;
  std::vector<const char*> argv;
  int status;
};

TEST(OrvaneCommands, RunAndWaitGivesTheProgramsExitStatus) {
  const std::vector<StatusCase> cases = {
      {"exit 0", {"/bin/sh", "-c", "exit 0"}, 0},
      {"exit 3", {"/bin/sh", "-c", "exit 3"}, 3},
      {"ended by TERM", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {"no such program", {"/nonexistent/orv-no-program"}, -1},
      {"no signal blocked", {"/bin/sh", "-c", kNoneBlocked}, 0},
  };
  BlockedSignals blocked;
  for (const StatusCase& c : cases) {
    std::vector<const char*> argv = c.argv;
    argv.push_back(nullptr);
    const std::atomic<bool> stop{false};
    EXPECT_EQ(fgRunAndWait(argv.data()), c.status) << c.name;
    EXPECT_EQ(fgRunAndWait(argv.data(), &stop), c.status) << c.name << " (with a stop flag)";
  }
  const char* none[] = {nullptr};
  EXPECT_EQ(fgRunAndWait(none), -1);
  EXPECT_EQ(fgRunAndWait(nullptr), -1);
}

TEST(OrvaneCommands, StopFlagEndsTheProgramWithTerm) {
  std::atomic<bool> stop{false};
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  const auto start = std::chrono::steady_clock::now();
  int status = -2;
  std::thread runner([&] { status = fgRunAndWait(argv, &stop); });
  stop.store(true, std::memory_order_release);
  runner.join();
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(OrvaneCommands, PipedRunnersStartTheProgramWithNoSignalBlocked) {
  BlockedSignals blocked;
  const char* grep[] = {"/bin/sh", "-c", "grep '^SigBlk:' /proc/self/status", nullptr};
  std::vector<std::string> lines;
  EXPECT_EQ(fgRunReadLines(grep, [&](const char* line) { lines.emplace_back(line); }), 0);
  ASSERT_EQ(lines.size(), 1u);
  const std::string mask = lines[0].substr(lines[0].find_first_not_of(" \t", sizeof("SigBlk:") - 1));
  EXPECT_EQ(mask, std::string(mask.size(), '0')) << lines[0];
  const char* check[] = {"/bin/sh", "-c", kNoneBlocked, nullptr};
  EXPECT_EQ(fgRunWithInput(check, "ignored"), 0);
}

}  // namespace
