// Drivers for tests of the agents' signal handlers under load. Each run happens in a forked
// child, so a handler that deadlocks or a crash path that hangs fails the test within a bound
// instead of hanging it: busy threads that keep the logger's and the allocator's locks taken,
// a storm of harmless signals aimed at them, and memory faults raised on them.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/CVellLog.h"
#include "support/TempDir.h"

namespace sigtest {

// Runs body in a forked child, which ends with body's result. Returns the child's wait
// status, or -1 when it had not ended after the seconds (it is killed then).
inline int RunChild(const std::function<int()>& body, int seconds) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return status;
}

inline size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The process's logger for a child: files in dir, no size rotation, every whole fLogWrite
// under the process-wide lock (as the agents run it), error lines of every module on.
inline void MakeLogger(const std::string& dir, int threadMode) {
  g_pclVellLog = new CVellLog(2, "UTEST", 7, threadMode);
  g_pclVellLog->fSetLogPath(dir.c_str());
  g_pclVellLog->fSetLogSize(0, 0);
  g_pclVellLog->fSetThreadChk(1);
  CVellLog::fSetLogModeBit("ERROR");
}

// Threads that, until destroyed, log lines at `level` through g_pclVellLog (level 1 under
// mode 2 takes every lock of the logger and writes nothing) and allocate and free blocks of
// varying sizes, pausing pauseUs microseconds after each round (0: never), which leaves
// processors to the other threads of a test on a small machine. Owned by the thread that made
// them.
class BusyThreads {
 public:
  BusyThreads(int count, int level, int pauseUs = 0) {
    m_vTids = std::vector<std::atomic<long>>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      m_vThreads.emplace_back([this, i, level, pauseUs] {
        m_vTids[static_cast<size_t>(i)].store(::syscall(SYS_gettid));
        unsigned size = 16;
        while (!m_bStop.load(std::memory_order_relaxed)) {
          g_pclVellLog->fLogWrite(level, __LINE__, "busy", "a line of a busy thread");
          std::unique_ptr<char[]> block(new char[size]);
          block[0] = 1;
          void* raw = std::malloc(size * 3);
          std::free(raw);
          size = size * 7 % 4093 + 16;
          if (pauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        }
      });
    }
    for (auto& t : m_vTids) {
      while (t.load() == 0) std::this_thread::yield();
    }
  }
  ~BusyThreads() {
    m_bStop = true;
    for (auto& t : m_vThreads) t.join();
  }
  long Tid(size_t i) const { return m_vTids[i % m_vTids.size()].load(); }
  pthread_t Handle(size_t i) { return m_vThreads[i % m_vThreads.size()].native_handle(); }
  size_t Size() const { return m_vThreads.size(); }

 private:
  std::atomic<bool> m_bStop{false};
  std::vector<std::atomic<long>> m_vTids;
  std::vector<std::thread> m_vThreads;
};

// Sends each signal `count` times, each time to the next busy thread, while a loop thread
// calls pass() (which returns how many signal lines it wrote); after each signal it waits
// until pass() has written one more line. 0 when every signal got its line, 3 when one did
// not within 10 seconds.
inline int Storm(BusyThreads& busy, const std::vector<int>& signals, int count, const std::function<int()>& pass) {
  std::atomic<long> lines{0};
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) {
      lines.fetch_add(pass());
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  int result = 0;
  long sent = 0;
  for (int signo : signals) {
    for (int i = 0; i < count && result == 0; ++i) {
      ::pthread_kill(busy.Handle(static_cast<size_t>(sent)), signo);
      ++sent;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (lines.load() < sent && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (lines.load() < sent) result = 3;
    }
  }
  stop = true;
  loop.join();
  return result;
}

// One crash in a child: setup() (the program's signal handlers and its working directory),
// a logger in dir (made when missing) (threadMode as given), three busy threads writing error lines and
// allocating, then SIGSEGV raised on one of them after a short, varying wait. Returns the
// child's wait status, or -1 when it had not ended after the seconds.
inline int CrashRun(const std::string& dir, int threadMode, unsigned seed, const std::function<void()>& setup,
                    int seconds) {
  ::mkdir(dir.c_str(), 0700);
  return RunChild(
      [&] {
        setup();
        MakeLogger(dir, threadMode);
        g_pclVellLog->fLogWrite(3, __LINE__, "crash", "started");
        // The crash lines go to the file the logger has open: the writer thread opens it.
        for (int i = 0; i < 5000 && FolderText(dir).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        BusyThreads busy(3, 3);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + seed % 2000));
        ::syscall(SYS_tgkill, ::getpid(), busy.Tid(seed), SIGSEGV);
        // The process ends from the handler; a return here is a failure.
        std::this_thread::sleep_for(std::chrono::seconds(seconds + 5));
        return 7;
      },
      seconds);
}

// The storm test of a program's handler: in a child, a logger in a fresh folder, setup() (the
// program's handlers), three busy threads inside the logger and `count` signals of each of
// SIGHUP, SIGPIPE and SIGUSR1 aimed at them, pass() being the program's loop side. Every signal
// must get its line within 10 seconds: `count` lines of each kind, each begun by prefix.
inline void ExpectEachStormSignalLogged(const std::function<void()>& setup, const std::function<int()>& pass,
                                        const std::string& prefix, int count = 1000) {
  TempDir dir;
  const int status = RunChild(
      [&] {
        MakeLogger(dir.path(), 0);
        setup();
        BusyThreads busy(3, 1, 20);
        return Storm(busy, {SIGHUP, SIGPIPE, SIGUSR1}, count, pass);
      },
      120);
  ASSERT_NE(status, -1) << "a handler deadlocked";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a signal was not logged within 10 s";
  const std::string text = FolderText(dir.path());
  const size_t want = static_cast<size_t>(count);
  EXPECT_EQ(Count(text, prefix + "Catched SIGHUP signal"), want);
  EXPECT_EQ(Count(text, prefix + "Catched SIGPIPE signal"), want);
  EXPECT_EQ(Count(text, prefix + "Catched UNKNOWN:" + std::to_string(SIGUSR1) + " signal"), want);
}

// The crash test of a program's handler: `runs` crash runs (CrashRun, the writer thread in
// every other one) with logs under root; each must end with status 1, well within a bound far
// above the crash path's own limit (set by setup), and leave each of lines exactly once.
inline void ExpectCrashRunsEndWithStatusOne(int runs, const std::string& root, const std::function<void()>& setup,
                                            const std::vector<std::string>& lines) {
  constexpr int kBoundSec = 30;
  ::mkdir(root.c_str(), 0700);
  for (int run = 0; run < runs; ++run) {
    const std::string log = root + "/log" + std::to_string(run);
    const auto started = std::chrono::steady_clock::now();
    const int status = CrashRun(log, run % 2, static_cast<unsigned>(run) * 2654435761u, setup, kBoundSec);
    ASSERT_NE(status, -1) << "run " << run << " hung";
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 1) << "run " << run;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kBoundSec));
    const std::string text = FolderText(log);
    for (const std::string& line : lines) {
      ASSERT_EQ(Count(text, line), 1u) << "run " << run << ": " << line << "\n" << text.substr(0, 2000);
    }
  }
}

}  // namespace sigtest
