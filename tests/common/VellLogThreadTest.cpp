// The logger across threads: the writer thread's queue, counted drops, many callers at once,
// and replacing the process's logger.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/CVellLog.h"
#include "support/ManualClock.h"
#include "LogTree.h"

namespace {

using LoggerThreads = LogTree;

TEST_F(LoggerThreads, WriterThreadWritesQueuedLinesAsNormalSourceLines) {
  ScopedManualClock clock(kDec14At101112);
  auto log = std::make_unique<CVellLog>(2, "TOOL", 7, 1);
  log->fSetLogPath("../log/");
  ASSERT_NE(log->fGetMessageQueue(), nullptr);
  log->fLogWrite(2, "UNI", "code form");
  log->fLogWrite(1, 12, "x.cpp", "debug line, written as normal");
  log->fLogWrite(3, 13, std::string(80, 'f').c_str(), std::string(3000, 't').c_str());
  log.reset();  // writes what is queued, then joins the writer
  const std::vector<std::string> lines = Lines(Log("20261214_TOOL.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[101112][INFO][src][0]code form");
  EXPECT_EQ(lines[1], "[101112][INFO][x.cpp][12]debug line, written as normal");
  EXPECT_EQ(lines[2], "[101112][INFO][" + std::string(63, 'f') + "][13]" + std::string(2047, 't'));
}

// A clock whose sleeps wait until the test opens the gate: it holds the writer thread after
// its first paced line, so the queue fills and lines are dropped for certain.
class GateClock : public CClockSource {
 public:
  void now(struct timeval* tv) override {
    tv->tv_sec = kDec14At101112;
    tv->tv_usec = 0;
  }
  void sleepUs(long) override {
    std::unique_lock<std::mutex> hold(m_lock);
    m_cond.wait(hold, [this] { return m_open; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_open = true;
    }
    m_cond.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_open = false;
};

TEST_F(LoggerThreads, DroppedLinesAreCountedAndToldBeforeTheNextLine) {
  GateClock gate;
  fgClockSet(&gate);
  auto log = std::make_unique<CVellLog>(2, "TOOL", 7, 1);
  log->fSetLogPath("../log/");
  log->fSetLogSize(0, 3);  // one file
  constexpr int kBurst = 1000;
  for (int i = 0; i < kBurst; ++i) log->fLogWrite(2, i, "t.cpp", "burst");
  Queue<MessageQWriteLog*>* queue = log->fGetMessageQueue();
  EXPECT_GE(queue->getCount(), 490);
  EXPECT_LE(queue->getCount(), 501);
  gate.open();
  ASSERT_TRUE(WaitUntil([&] { return queue->getCount() == 0; }));
  log->fLogWrite(2, kBurst, "t.cpp", "after");
  log.reset();
  fgClockSet(nullptr);

  const std::vector<std::string> lines = Lines(Log("20261214_TOOL.log"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "[101112][INFO][t.cpp][1000]after");
  const std::string& note = lines[lines.size() - 2];
  long dropped = 0;
  ASSERT_EQ(std::sscanf(note.c_str(), "[101112][INFO][src][0]%ld log lines dropped", &dropped), 1) << note;
  const long written = static_cast<long>(lines.size()) - 2;  // burst lines that reached the file
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(written + dropped, kBurst);
}

// Many threads write at once with the thread check on, rotating as they go: every line
// arrives whole, once, and each thread's lines in its order.
TEST_F(LoggerThreads, ManyCallersShareOneFileSafely) {
  ScopedManualClock clock(kDec14At101112);
  CVellLog log(2, "TOOL", 7);
  log.fSetLogPath("../log/");
  log.fSetThreadChk(1);
  log.fSetLogSize(4, 2);
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        log.fLogWrite(2, i, ("T" + std::to_string(t)).c_str(), "payload of a line");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::map<std::string, int> next;
  int total = 0;
  for (int n = 0; n < 100; ++n) {
    const std::string name = n == 0 ? "20261214_TOOL.log" : "20261214_TOOL_" + std::to_string(n) + ".log";
    if (!HasLog(name)) break;
    for (const std::string& line : Lines(Log(name))) {
      char who[8];
      int seq = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "[101112][INFO][%7[^]]][%d]payload of a line", who, &seq), 2) << line;
      EXPECT_EQ(seq, next[who]++) << line;
      ++total;
    }
  }
  EXPECT_EQ(total, kThreads * kLines);
}

// A logger replaced while the process runs: the old one writes what it queued and stops its
// writer; the process-wide lock it used still serves the next logger's threads.
TEST_F(LoggerThreads, ReplacingTheLoggerStopsItsWriterAndKeepsTheLock) {
  ScopedManualClock clock(kDec14At101112);
  auto first = std::make_unique<CVellLog>(2, "ONE", 7, 1);
  first->fSetLogPath("../log/");
  first->fSetThreadChk(1);
  for (int i = 0; i < 100; ++i) first->fLogWrite(2, i, "a.cpp", "queued");
  first.reset();
  EXPECT_EQ(Lines(Log("20261214_ONE.log")).size(), 100u);

  CVellLog second(2, "TWO", 7);
  second.fSetLogPath("../log/");
  second.fSetThreadChk(1);
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) second.fLogWrite(2, i, "b.cpp", "direct");
  });
  for (int i = 0; i < 50; ++i) second.fLogWrite(2, i, "c.cpp", "direct");
  other.join();
  EXPECT_EQ(Lines(Log("20261214_TWO.log")).size(), 100u);
}

}  // namespace
