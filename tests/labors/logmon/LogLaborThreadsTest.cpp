// The labor's monitor threads on real logs: which thread a row goes to, events of rows on one
// file, removal of deleted rows with their state files, and a stress run of hand-over, queues
// and the repeated-line filter while logs grow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogLaborTestUtil.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"

namespace {

// Settings the threads read, set before the labor is made and put back after it is gone.
struct ThreadSettings {
  ThreadSettings(int maxThreads, int filtering) {
    g_nLogThMaxCnt = maxThreads;
    g_nFilteringFlag = filtering;
    g_nLogThread = 1;
  }
  ~ThreadSettings() {
    g_nLogThMaxCnt = m_max;
    g_nFilteringFlag = m_filter;
    g_nLogThread = m_thread;
    g_nLogMonitorRestartEventSaveFlag = m_save;
    fClearLogEventQueues();
  }
  int m_max = g_nLogThMaxCnt;
  int m_filter = g_nFilteringFlag;
  int m_thread = g_nLogThread;
  int m_save = g_nLogMonitorRestartEventSaveFlag;
};

void Append(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Polls done (rounds of hand-over and pass processing in between) until it holds or 20 s pass.
bool Until(CLogLabor& labor, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    labor.fMainToThreadList();
    labor.fThreadGatherDoneCheck();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Passes thread n began (read under its lock, which the thread holds for a pass).
int Passes(CLogLabor& labor, int n) {
  _ST_LOG_THREAD_INFO* slot = labor.fGetThreadSlot(n);
  if (slot == nullptr) return -1;
  std::lock_guard<std::mutex> lock(slot->m_clLock);
  return slot->m_nThLogginCnt;
}

bool AllHanded(CLogLabor& labor) {
  for (auto* row = labor.fGetLogRULFileList()->fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
    if (row->m_nUpdateFlag != 1) return false;
  }
  return true;
}

// Identifiers of the events queued so far (queue 1), taken out.
std::vector<std::string> TakeEvents() {
  std::vector<std::string> out;
  while (g_pcLog1Queue->getCount() > 0) {
    MessageQLog* event = g_pcLog1Queue->pop();
    out.push_back(std::string(event->m_pstrOID) + "=" + event->m_pstrLogMsg);
    fFreeLogEvent(event);
  }
  return out;
}

void AddRow(CLogLabor& labor, int index, const std::string& file, const char* pattern) {
  CLogRULFileList* rows = labor.fGetLogRULFileList();
  ASSERT_EQ(1, rows->fAddLogFile(index, file.c_str(), 1, 0, 7, "EMPTY", "", 0, 0, 1, 1));
  ASSERT_EQ(1, rows->fAddLogPattern(index, pattern));
}

TEST(LogLaborThreads, RowsGoToTheThreadOfTheirFileElseTheLeastBusy) {
  ThreadSettings settings(2, 0);
  LogLaborBench bench;
  CLogLabor& labor = bench.labor;
  for (const char* log : {"a.log", "b.log", "c.log"}) bench.dir.write(log, "start\n");
  AddRow(labor, 1, bench.dir.file("a.log"), "error");
  AddRow(labor, 2, bench.dir.file("a.log"), "disk");
  AddRow(labor, 3, bench.dir.file("b.log"), "error");
  AddRow(labor, 4, bench.dir.file("c.log"), "error");
  // As after a restore: every row handed at once, nothing postponed.
  EXPECT_EQ(labor.fFirstMainToThreadList(), 4);
  ASSERT_NE(labor.fGetThreadSlot(0), nullptr);
  ASSERT_NE(labor.fGetThreadSlot(1), nullptr);
  EXPECT_EQ(labor.fGetThreadSlot(2), nullptr);
  // a.log's rows share thread 0; c.log goes to thread 1, which had fewer rows.
  EXPECT_EQ(labor.fGetThreadSlot(0)->m_nMonCnt.load(), 2);
  EXPECT_EQ(labor.fGetThreadSlot(1)->m_nMonCnt.load(), 2);
  EXPECT_EQ(labor.m_nThreadCnt, 2);
  AddRow(labor, 5, bench.dir.file("b.log"), "error");  // set later: to b.log's thread
  ASSERT_TRUE(Until(labor, [&] { return AllHanded(labor); }));
  EXPECT_EQ(labor.fGetThreadSlot(1)->m_nMonCnt.load(), 3);

  // Once each row's first look is over, a line matching both rows of a.log gives two events.
  const int passes = Passes(labor, 0);
  ASSERT_TRUE(Until(labor, [&] { return Passes(labor, 0) >= passes + 2; }));
  Append(bench.dir.file("a.log"), "disk error\n");
  std::vector<std::string> events;
  ASSERT_TRUE(Until(labor, [&] {
    for (const std::string& e : TakeEvents()) events.push_back(e);
    return events.size() >= 2;
  }));
  EXPECT_EQ(events, (std::vector<std::string>{"4.16.1.10.1=disk error", "4.16.1.10.2=disk error"}));
}

TEST(LogLaborThreads, DeletedRowLeavesItsThreadWithItsStateFiles) {
  ThreadSettings settings(1, 0);
  g_nLogMonitorRestartEventSaveFlag = 1;
  LogLaborBench bench;
  CLogLabor& labor = bench.labor;
  bench.dir.write("a.log", "start\n");
  AddRow(labor, 5, bench.dir.file("a.log"), "error");
  const std::string state = bench.dir.file("temp/logmon_inv_5.out");
  // The thread writes the row's state file at its first pass.
  ASSERT_TRUE(Until(labor, [&] { return ::access(state.c_str(), F_OK) == 0; }));
  ASSERT_EQ(labor.fGetLogRULFileList()->fDelLogFile(5), 1);
  ASSERT_TRUE(Until(labor, [&] { return labor.fGetThreadSlot(0)->m_nMonCnt.load() == 0; }));
  EXPECT_NE(::access(state.c_str(), F_OK), 0);
}

// Rows 1 to 3 stay on their logs for the whole run and must see every line, in order; rows 4 to
// 6 are handed over again and again while the threads read. Rounds move the events out while
// the logs grow; the repeated-line filter sees every text.
TEST(LogLaborThreadsStress, HandOverQueuesAndFilter) {
  ThreadSettings settings(3, 1);
  LogLaborBench bench;
  CLogLabor& labor = bench.labor;
  for (int f = 0; f < 3; ++f) bench.dir.write("s" + std::to_string(f) + ".log", "start\n");
  for (int i = 1; i <= 6; ++i) AddRow(labor, i, bench.dir.file("s" + std::to_string((i - 1) % 3) + ".log"), "line");
  ASSERT_TRUE(Until(labor, [&] { return AllHanded(labor); }));
  // Every thread past its first look: the lines written from now on are read.
  int passes[3];
  for (int n = 0; n < 3; ++n) passes[n] = Passes(labor, n);
  ASSERT_TRUE(Until(labor, [&] {
    for (int n = 0; n < 3; ++n) {
      if (Passes(labor, n) < passes[n] + 2) return false;
    }
    return true;
  }));

  std::atomic<bool> writing{true};
  constexpr int kLines = 300;
  std::thread writer([&] {
    for (int n = 0; n < kLines; ++n) {
      for (int f = 0; f < 3; ++f) {
        Append(bench.dir.file("s" + std::to_string(f) + ".log"), "line " + std::to_string(f) + "-" + std::to_string(n) + "\n");
      }
      if (n % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    writing = false;
  });
  std::map<std::string, std::vector<std::string>> got;
  int round = 0;
  auto collect = [&] {
    CQapData msg;
    labor.fTAVGatherStart(&msg);
    for (const Binding& b : Bindings(msg)) got[b.first].push_back(b.second);
    // Rows 4 to 6 are changed now and then: their copies are replaced at the next chance.
    if (++round % 10 == 0) labor.fGetLogRULFileList()->fGetNode(4 + round / 10 % 3)->m_nUpdateFlag = 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool complete = false;
  while (!complete && std::chrono::steady_clock::now() < deadline) {
    collect();
    complete = !writing;
    for (int i = 1; i <= 3 && complete; ++i) complete = got["4.16.1.10." + std::to_string(i)].size() >= kLines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  writer.join();
  for (int i = 1; i <= 3; ++i) {
    const std::vector<std::string>& texts = got["4.16.1.10." + std::to_string(i)];
    ASSERT_EQ(texts.size(), static_cast<size_t>(kLines)) << i;
    for (int n = 0; n < kLines; ++n) {
      EXPECT_EQ(texts[static_cast<size_t>(n)], "line " + std::to_string(i - 1) + "-" + std::to_string(n));
    }
  }
}

}  // namespace
