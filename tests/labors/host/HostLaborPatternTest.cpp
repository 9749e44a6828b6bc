// The host labor pattern: the gather/copy hand-over (states, and exclusivity under two racing
// threads), the push queue limit and count log, the push schedule's priming and its idle
// state without an interval, hang re-initialisation and the identifier check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "common/LogMode.h"
#include "labors/host/CHostLabor.h"
#include "support/ManualClock.h"

namespace {

// A labor that only exercises the pattern: its push samples are numbered texts, and it
// records what the push schedule asked of it.
class PatternLabor : public CHostLabor {
 public:
  PatternLabor() : CHostLabor("4.90", LOG_ITEM_LAB(9)) {}
  ~PatternLabor() override { fStopThreads(); }
  int fTAVGatherStart(CQapData*) override { return 0; }
  int fINVGatherStart(CQapData*) override { return 0; }
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override {
    static const char* const known[] = {"4.90.1.0", "4.90.2.1"};
    return fCheckOIDIn(m_pclVBList, oid, rec, known, 2);
  }
  int fSetOID(CQapData*, int, int*, CQapData*) override { return 0; }

  void StartPush() {
    int err = 0;
    ASSERT_EQ(fStartThread(0, [](CHostLabor* l) { static_cast<PatternLabor*>(l)->fPushLoop(1, 1); }, &err), 1);
  }
  std::atomic<int> m_nLooks{0};  // the test thread's looks after a gather sleep
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  using CHostLabor::fAddEmpty;
  using CHostLabor::fJoinThread;
  using CHostLabor::fStartThread;
  using CHostLabor::fThreadStarted;
  using CHostLabor::fAddU32;
  using CHostLabor::fInitTavVBList;
  using CHostLabor::fNapToGather;
  using CHostLabor::fUsToGather;
  using CHostLabor::fStamp;

 protected:
  void fPushIntervalChanged(int oldInterval, int newInterval) override {
    Record("change " + std::to_string(oldInterval) + "->" + std::to_string(newInterval));
  }
  int fPushTake(int primed, char* text, size_t size) override {
    Record(primed != 0 ? "take" : "seed");
    if (primed == 0) return 0;
    std::snprintf(text, size, "text%d", ++m_nTexts);
    return 1;
  }

 private:
  void Record(const std::string& e) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(e);
  }
  std::mutex m_lock;
  std::vector<std::string> m_events;
  int m_nTexts = 0;
};

TEST(HostLaborPattern, HandOverStates) {
  CGatherHandOver h;
  EXPECT_EQ(h.fGatherEnd(), 0);
  EXPECT_EQ(h.fVBUpdateEnd(), 1);
  EXPECT_FALSE(h.fBeginCopy());  // nothing gathered yet
  ASSERT_TRUE(h.fBeginCycle());
  EXPECT_FALSE(h.fBeginCycle());
  EXPECT_FALSE(h.fBeginCopy());  // cycle still running
  h.fEndCycle();
  EXPECT_EQ(h.fGatherEnd(), 1);
  EXPECT_FALSE(h.fBeginCycle());  // the finished cycle waits for its copy
  ASSERT_TRUE(h.fBeginCopy());
  EXPECT_EQ(h.fGatherEnd(), 1);
  EXPECT_EQ(h.fVBUpdateEnd(), 0);
  EXPECT_FALSE(h.fBeginCycle());  // never during a copy
  EXPECT_FALSE(h.fBeginCopy());
  h.fEndCopy();
  EXPECT_EQ(h.fGatherEnd(), 0);
  EXPECT_EQ(h.fVBUpdateEnd(), 1);
  EXPECT_TRUE(h.fBeginCycle());
  // A cycle that read nothing usable leaves nothing to copy.
  h.fCancelCycle();
  EXPECT_FALSE(h.fBeginCopy());
  EXPECT_EQ(h.fGatherEnd(), 0);
  EXPECT_TRUE(h.fBeginCycle());
}

// The third slot runs short-lived threads: starting it again waits for the one before, and the
// destructor waits for the last.
TEST(HostLaborPattern, ShortLivedSlotIsJoinedBeforeItIsReused) {
  static std::atomic<int> runs{0};
  runs = 0;
  {
    PatternLabor labor;
    int err = 0;
    auto once = [](CHostLabor*) { ++runs; };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(labor.fStartThread(2, once, &err), 1);
    EXPECT_TRUE(labor.fThreadStarted(2));
    EXPECT_GE(runs.load(), 2);
    labor.fJoinThread(2);
    EXPECT_FALSE(labor.fThreadStarted(2));
    EXPECT_EQ(runs.load(), 3);
    EXPECT_EQ(labor.fStartThread(3, once, &err), 0);
    ASSERT_EQ(labor.fStartThread(2, once, &err), 1);
  }
  EXPECT_EQ(runs.load(), 4);
}

// A gather thread and a copying thread race on plain data guarded only by the hand-over:
// every copy sees one whole cycle, each cycle is copied exactly once, and ThreadSanitizer sees
// no race.
TEST(HostLaborPattern, HandOverConcurrentStress) {
  CGatherHandOver h;
  constexpr int kCycles = 20000;
  int data[16] = {};
  std::atomic<bool> torn{false};
  std::thread gather([&] {
    for (int cycle = 1; cycle <= kCycles;) {
      if (!h.fBeginCycle()) {
        std::this_thread::yield();
        continue;
      }
      for (int& d : data) d = cycle;
      h.fEndCycle();
      ++cycle;
    }
  });
  int copies = 0;
  int last = 0;
  while (copies < kCycles) {
    if (!h.fBeginCopy()) {
      std::this_thread::yield();
      continue;
    }
    for (int d : data) {
      if (d != data[0]) torn = true;
    }
    if (data[0] != last + 1) torn = true;
    last = data[0];
    ++copies;
    h.fEndCopy();
  }
  gather.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(last, kCycles);
}

TEST(HostLaborPattern, PushQueueKeepsTheLimitAndLogsTheCount) {
  SettingsReset settings;
  UnitLogCapture log;
  g_nPushQueueMaxCnt = 3;
  Queue<MessageQData*> queue;
  PatternLabor labor;
  labor.m_pcQueue = &queue;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(labor.fPushQueue("x", 1), 1);
  // Exactly the limit waiting: still queued; one more waiting: dropped.
  EXPECT_EQ(labor.fPushQueue("fourth", 7), 1);
  EXPECT_EQ(queue.getCount(), 4);
  EXPECT_EQ(labor.fPushQueue("fifth", 8), 0);
  EXPECT_EQ(queue.getCount(), 4);
  EXPECT_TRUE(log.Has("Queue count overflow-skip [4]"));
  for (int i = 0; i < 3; ++i) {  // leave "fourth" at the front
    MessageQData* x = queue.pop();
    delete[] x->m_pstrCollectData;
    delete x;
  }
  MessageQData* item = queue.pop();
  EXPECT_STREQ(item->m_pstrCollectData, "fourth");
  EXPECT_EQ(item->m_nCollectTime, 7);
  delete[] item->m_pstrCollectData;
  delete item;
  DrainQueue(queue);
  PatternLabor noQueue;
  EXPECT_EQ(noQueue.fPushQueue("x", 1), 0);
}

TEST(HostLaborPattern, PushScheduleIdlesWithoutAnIntervalAndPrimesAfterEachChange) {
  SettingsReset settings;
  UnitLogCapture log;
  ScopedManualClock clock;  // naps move this clock at once, so the schedule runs quickly
  Queue<MessageQData*> queue;
  {
    PatternLabor labor;
    labor.m_pcQueue = &queue;
    labor.StartPush();
    // No interval: the thread only naps; nothing is sampled or queued.
    ASSERT_TRUE(WaitFor([&] { return fgClockNow() > 1700000000 + 30; }, 10));
    EXPECT_TRUE(labor.Events().empty());
    EXPECT_EQ(queue.getCount(), 0);
    labor.fSetQuorixRealTime(1);
    ASSERT_TRUE(WaitFor([&] { return queue.getCount() >= 3; }, 10));
    labor.fSetQuorixRealTime(2);
    ASSERT_TRUE(WaitFor([&] {
      const auto e = labor.Events();
      return std::count(e.begin(), e.end(), "take") >= 6 && std::count(e.begin(), e.end(), "seed") >= 2;
    }, 10));
    labor.fSetQuorixRealTime(-1);
  }
  // Once per interval: the change, one seeding sample, then texts.
  // (The labor is gone: its thread has been joined.)
  MessageQData* first = queue.pop();
  EXPECT_STREQ(first->m_pstrCollectData, "text1");
  delete[] first->m_pstrCollectData;
  delete first;
  DrainQueue(queue);
  EXPECT_TRUE(log.Has("current Queue count[0]"));
}

TEST(HostLaborPattern, PushScheduleEventOrder) {
  SettingsReset settings;
  ScopedManualClock clock;
  Queue<MessageQData*> queue;
  std::vector<std::string> events;
  {
    PatternLabor labor;
    labor.m_pcQueue = &queue;
    labor.fSetQuorixRealTime(1);
    labor.StartPush();
    ASSERT_TRUE(WaitFor([&] { return queue.getCount() >= 2; }, 10));
    labor.fSetQuorixRealTime(5);
    ASSERT_TRUE(WaitFor([&] {
      const auto e = labor.Events();
      const auto at = std::find(e.begin(), e.end(), "change 1->5");
      return at != e.end() && e.end() - at >= 3;
    }, 10));
    labor.fSetQuorixRealTime(-1);
    events = labor.Events();
  }
  DrainQueue(queue);
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(events[0], "change -1->1");
  EXPECT_EQ(events[1], "seed");
  EXPECT_EQ(events[2], "take");
  EXPECT_EQ(events[3], "take");
  const auto change = std::find(events.begin(), events.end(), "change 1->5");
  ASSERT_NE(change, events.end());
  ASSERT_GE(events.end() - change, 3);
  EXPECT_EQ(*(change + 1), "seed");
  EXPECT_EQ(*(change + 2), "take");
}

// The gather thread sleeps until the gather interval has passed since the last gather, into
// the due second; when the gather is due already (the hand-over is waited for) or a real-time
// read runs, it looks again after its step as before.
TEST(HostLaborPattern, GatherSleepLastsUntilTheIntervalHasPassed) {
  ScopedManualClock clock(1700000000);
  const long kStep = 400000;
  const struct {
    const char* name;
    int interval;
    long lastAgo;  // seconds before now of the last gather; 0: never gathered
    int real;
    long expectedUs;
  } cases[] = {
      {"never gathered", 60, 0, 0, kStep},
      {"twenty of sixty seconds gone", 60, 20, 0, 40010000},
      {"interval passed", 60, 61, 0, kStep},
      {"real-time read", 60, 20, 1, kStep},
      {"no interval", 0, 20, 0, kStep},
      {"last gather ahead of a clock set back", 60, -500, 0, 60010000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatternLabor labor;
    labor.fSetGtrTime(c.interval);
    labor.m_lRctGtrTimeTav = c.lastAgo == 0 ? 0 : static_cast<long>(fgClockNow()) - c.lastAgo;
    labor.m_nRealGtrFlag = c.real;
    EXPECT_EQ(labor.fUsToGather(kStep), c.expectedUs);
  }
}

// On the system clock the sleep is one wait: a new interval ends it at once, and so does the
// labor's stop (neither would come within the hour the sleep is long).
TEST(HostLaborPattern, GatherSleepEndsAtANewIntervalAndAtTheStop) {
  {
    PatternLabor labor;
    labor.fSetGtrTime(3600);
    labor.fStamp();
    int err = 0;
    ASSERT_EQ(labor.fStartThread(0, [](CHostLabor* l) {
      auto* self = static_cast<PatternLabor*>(l);
      while (self->fNapToGather(400000)) self->m_nLooks.fetch_add(1);
    }, &err), 1);
    // The thread may not have begun its sleep at the first SET: each look of the wait sets
    // the interval again, and one of them finds it asleep.
    ASSERT_TRUE(WaitFor([&] {
      labor.fSetGtrTime(1800);
      return labor.m_nLooks.load() >= 1;
    }, 30));
  }  // the stop joins the thread in its next sleep, as long as the new interval
}

TEST(HostLaborPattern, HangReinitialisationEmptiesItemsAndLogsMissingOnes) {
  SettingsReset settings;
  UnitLogCapture log;
  PatternLabor labor;
  ASSERT_EQ(labor.fAddU32("4.90.1.0", 7, 3), 1);
  const char* const oids[] = {"4.90.1.0", "4.90.3.0"};
  EXPECT_EQ(labor.fInitTavVBList(oids, 2), 1);
  EXPECT_EQ(Line(labor, "4.90.1.0"), "4.90.1.0 str \"\"");
  EXPECT_TRUE(log.Has("vb init failed. not found oid[4.90.3.0]"));
  EXPECT_FALSE(log.Has("not found oid[4.90.1.0]"));
}

TEST(HostLaborPattern, CheckOidByTextPrefix) {
  PatternLabor labor;
  ASSERT_EQ(labor.fAddEmpty("4.90.2.1", 2), 1);
  struct Case {
    const char* oid;
    int result;
  } cases[] = {{"", 0}, {"4.90", 0}, {"4.90.1", 0}, {"4.90.1.0", 0}, {"4.90.2.1", 1}, {"4.90.1.0.1", -1},
               {"4.9", 0}, {"4.91", -1}, {"4.4.1.0", -1}};
  for (const auto& c : cases) {
    ST_VB_LNKLST_* rec = nullptr;
    EXPECT_EQ(labor.fCheckOID(const_cast<char*>(c.oid), &rec), c.result) << c.oid;
  }
  const char* const known[] = {"4.90.1.0"};
  ST_VB_LNKLST_* rec = nullptr;
  EXPECT_EQ(CHostLabor::fCheckOIDIn(nullptr, "4.90.1", &rec, known, 1), 0);
  EXPECT_EQ(CHostLabor::fCheckOIDIn(nullptr, nullptr, &rec, known, 1), -1);
}

TEST(HostLaborPattern, TableBodyWithoutItsEndRow) {
  const std::string end = "\x03\x1f|zarv_token_end";
  struct Case {
    const char* name;
    std::string text;
    bool whole;
    size_t body;
  } cases[] = {
      {"rows then the end row", "\x03\x1f|1\x03\x1f~/" + end, true, 8},
      {"the end row alone", end, true, 0},
      {"no end row", "\x03\x1f|1\x03\x1f~/ and more text", false, 0},
      {"the end row before the last 17 characters", end + "-and-a-tail-after", false, 0},
      {"shorter than the end row and its mark", "zarv_token_end", false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t body = 0;
    EXPECT_EQ(fgTableBody(c.text.c_str(), c.text.size(), &body), c.whole);
    EXPECT_EQ(body, c.body);
  }
}

}  // namespace
