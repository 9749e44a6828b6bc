// The repeated-message filter: the window anchored at the last pass, the purge, the bound of
// 1000 records, the list operations, and several threads asking one filter.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/ManualClock.h"
#include "labors/logmon/CSelfFilterList.h"
#include "labors/logmon/LogMonSettings.h"

namespace {

// Sets the filter interval for one test.
class ScopedInterval {
 public:
  explicit ScopedInterval(int seconds) : m_old(g_nFilteringInterval) { g_nFilteringInterval = seconds; }
  ~ScopedInterval() { g_nFilteringInterval = m_old; }

 private:
  int m_old;
};

struct Ask {
  long time;
  const char* text;
  int answer;
  int count;  // the record's count afterwards
};

struct WindowCase {
  const char* name;
  int interval;
  std::vector<Ask> asks;
};

TEST(SelfFilter, WindowIsAnchoredAtTheLastPass) {
  const std::vector<WindowCase> cases = {
      {"first passes, repeat dropped", 30, {{100, "disk full", 1, 0}, {101, "disk full", -1, 1}}},
      {"exactly the interval is dropped, one more passes",
       30,
       {{100, "a", 1, 0}, {130, "a", -1, 1}, {131, "a", 0, 0}, {161, "a", -1, 1}, {162, "a", 0, 0}}},
      {"repeat every 10 s passes at 0, 40, 80",
       30,
       {{0, "r", 1, 0}, {10, "r", -1, 1}, {20, "r", -1, 2}, {30, "r", -1, 3}, {40, "r", 0, 0}, {50, "r", -1, 1},
        {60, "r", -1, 2}, {70, "r", -1, 3}, {80, "r", 0, 0}}},
      {"case and trailing character make other keys",
       30,
       {{5, "Error", 1, 0}, {5, "error", 1, 0}, {5, "error ", 1, 0}, {6, "error", -1, 1}}},
      {"interval 0 drops only the same second", 0, {{7, "z", 1, 0}, {7, "z", -1, 1}, {8, "z", 0, 0}}},
      {"a time before the last pass stays in the window", 30, {{500, "b", 1, 0}, {100, "b", -1, 1}}},
      {"empty text is a key like any other", 30, {{1, "", 1, 0}, {2, "", -1, 1}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedInterval interval(c.interval);
    CSelfFilterList filter;
    for (const Ask& ask : c.asks) {
      SCOPED_TRACE(std::to_string(ask.time) + " " + ask.text);
      EXPECT_EQ(filter.fAddFilter(ask.time, ask.text), ask.answer);
      _ST_FILTER_INFO* rec = filter.fGetNode(ask.text);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->m_nCount, ask.count);
      EXPECT_EQ(rec->m_nMessagesType, 0);
    }
  }
}

TEST(SelfFilter, NewListAndOrderOfFirstAppearance) {
  CSelfFilterList filter;
  EXPECT_EQ(filter.fGetNodeCnt(), 0);
  EXPECT_EQ(filter.fGetNodeMaxCnt(), 1000);
  EXPECT_EQ(filter.fGetErrorCode(), 0);
  EXPECT_EQ(filter.fMoveFirst(), 0);
  filter.fAddFilter(1, "b");
  filter.fAddFilter(2, "a");
  filter.fAddFilter(3, "b");
  filter.fAddFilter(4, "c");
  std::vector<std::string> order;
  filter.fMoveFirst();
  while (_ST_FILTER_INFO* rec = filter.fMoveNext()) order.push_back(rec->m_pstrMessages);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(filter.fGetNodeCnt(), 3);
}

TEST(SelfFilter, PurgeRemovesOldTextsAndKeepsEmptyOnes) {
  ScopedManualClock clock(1000);
  ScopedInterval interval(30);
  CSelfFilterList filter;
  ASSERT_EQ(filter.fAddFilter(1000, "old"), 1);
  ASSERT_EQ(filter.fAddFilter(1000, ""), 1);
  ASSERT_EQ(filter.fAddFilter(1020, "young"), 1);
  clock.clock.set(1030);  // "old" is exactly 30 s old: it stays
  EXPECT_EQ(filter.fDelFilter(), 1);
  EXPECT_EQ(filter.fGetNodeCnt(), 3);
  clock.clock.set(1031);
  EXPECT_EQ(filter.fDelFilter(), 1);
  EXPECT_EQ(filter.fGetNode("old"), nullptr);
  EXPECT_NE(filter.fGetNode(""), nullptr);
  EXPECT_NE(filter.fGetNode("young"), nullptr);
  EXPECT_EQ(filter.fGetNodeCnt(), 2);
  // A purged text is new again.
  EXPECT_EQ(filter.fAddFilter(1031, "old"), 1);
}

TEST(SelfFilter, PurgeRunsOncePerInterval) {
  ScopedManualClock clock(2000);
  ScopedInterval interval(30);
  CSelfFilterList filter;
  time_t filterTime = 0;
  ASSERT_EQ(filter.fAddFilter(1900, "stale"), 1);
  EXPECT_EQ(filter.fDelFilterDue(2000, &filterTime), 1);
  EXPECT_EQ(filterTime, 2000);
  EXPECT_EQ(filter.fGetNode("stale"), nullptr);
  ASSERT_EQ(filter.fAddFilter(1900, "stale"), 1);
  EXPECT_EQ(filter.fDelFilterDue(2030, &filterTime), 0);  // not yet: the record stays
  EXPECT_NE(filter.fGetNode("stale"), nullptr);
  clock.clock.set(2031);
  EXPECT_EQ(filter.fDelFilterDue(2031, &filterTime), 1);
  EXPECT_EQ(filterTime, 2031);
  EXPECT_EQ(filter.fGetNode("stale"), nullptr);
}

TEST(SelfFilter, FullFilterDropsTheOldestAndNeverAFirstOccurrence) {
  ScopedInterval interval(300);
  CSelfFilterList filter;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(filter.fAddFilter(10, ("text " + std::to_string(i)).c_str()), 1);
  EXPECT_EQ(filter.fGetNodeCnt(), 1000);
  EXPECT_EQ(filter.fAddFilter(11, "one more"), 1);
  EXPECT_EQ(filter.fGetNodeCnt(), 1000);
  EXPECT_EQ(filter.fGetNode("text 0"), nullptr);
  EXPECT_STREQ(filter.fGetHeadNode()->m_pstrMessages, "text 1");
  EXPECT_STREQ(filter.fGetEndNode()->m_pstrMessages, "one more");
  // The evicted text is let through again; a kept one is still dropped.
  EXPECT_EQ(filter.fAddFilter(12, "text 0"), 1);
  EXPECT_EQ(filter.fAddFilter(12, "text 999"), -1);
  EXPECT_EQ(filter.fGetNodeCnt(), 1000);
}

// A full filter gives the oldest record to the new text, whatever its length: a text longer
// than the one it replaces, then an empty one, are held whole and their repeats dropped.
TEST(SelfFilter, FullFilterHoldsNewTextsOfAnyLength) {
  ScopedInterval interval(300);
  CSelfFilterList filter;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(filter.fAddFilter(10, std::to_string(i).c_str()), 1);
  const std::string longText(5000, 'x');
  for (const std::string& text : {longText, std::string(), std::string("short")}) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(filter.fAddFilter(11, text.c_str()), 1);
    EXPECT_EQ(filter.fAddFilter(12, text.c_str()), -1);
    ASSERT_NE(filter.fGetNode(text.c_str()), nullptr);
    EXPECT_EQ(filter.fGetNode(text.c_str())->m_pstrMessages, text);
    EXPECT_EQ(filter.fGetNode(text.c_str())->m_nCount, 1);
    EXPECT_EQ(filter.fGetNodeCnt(), 1000);
  }
  EXPECT_EQ(filter.fGetNode("0"), nullptr);
  EXPECT_EQ(filter.fGetNode("2"), nullptr);
  EXPECT_STREQ(filter.fGetHeadNode()->m_pstrMessages, "3");
  EXPECT_EQ(filter.fDeleteNode(longText.c_str()), 1);
  EXPECT_EQ(filter.fAddFilter(13, longText.c_str()), 1);
}

TEST(SelfFilter, NodeOperationsAndErrors) {
  CSelfFilterList filter;
  EXPECT_EQ(filter.fAddNode(nullptr), -1);
  EXPECT_EQ(filter.fGetErrorCode(), -1);
  EXPECT_STREQ(filter.fGetErrorMsg(), "[-1] Add node is NULL");

  char text[] = "kept";
  _ST_FILTER_INFO node{};
  node.m_nTime = 42;
  node.m_nCount = 9;
  node.m_pstrMessages = text;
  EXPECT_EQ(filter.fAddNode(&node), 1);
  text[0] = 'X';  // the record holds its own copy
  _ST_FILTER_INFO* where = nullptr;
  node.m_pstrMessages = const_cast<char*>("kept");
  EXPECT_EQ(filter.fSearchInsertPosition(&node, &where), 0);
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->m_nTime, 42);
  EXPECT_EQ(where->m_nCount, 0);
  EXPECT_EQ(filter.fAddNode(&node), 0);
  node.m_pstrMessages = const_cast<char*>("other");
  EXPECT_EQ(filter.fSearchInsertPosition(&node, &where), 1);
  EXPECT_EQ(where, nullptr);

  // Cursor rules of a delete: off the head to the next record, else to the previous one.
  filter.fAddFilter(1, "b");
  filter.fAddFilter(1, "c");
  filter.fMoveFirst();
  EXPECT_EQ(filter.fDeleteNode("kept"), 1);
  EXPECT_STREQ(filter.fGetNode()->m_pstrMessages, "b");
  filter.fMoveLast();
  EXPECT_EQ(filter.fDeleteNode("c"), 1);
  EXPECT_STREQ(filter.fGetNode()->m_pstrMessages, "b");
  EXPECT_EQ(filter.fDeleteNode("c"), 0);
  EXPECT_EQ(filter.fClearLogFile(), 1);
  EXPECT_EQ(filter.fGetNodeCnt(), 0);
  EXPECT_EQ(filter.fGetNode("b"), nullptr);
}

// Monitor threads of one labor share its filter: every distinct text passes exactly once in a
// window however the threads interleave, and the purge may run beside the questions.
TEST(SelfFilter, ConcurrentQuestionsPassEachTextOnce) {
  ScopedInterval interval(300);
  CSelfFilterList filter;
  constexpr int kThreads = 4;
  constexpr int kTexts = 200;
  std::atomic<int> passed{0};
  std::atomic<int> dropped{0};
  time_t filterTime = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTexts; ++i) {
        const std::string text = "line " + std::to_string((i + t * 37) % kTexts);
        const int answer = filter.fAddFilter(fgClockNow(), text.c_str());
        (answer >= 0 ? passed : dropped)++;
        if (i % 50 == 0) filter.fDelFilterDue(fgClockNow(), &filterTime);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(passed.load(), kTexts);
  EXPECT_EQ(dropped.load(), kTexts * (kThreads - 1));
  EXPECT_EQ(filter.fGetNodeCnt(), kTexts);
}

}  // namespace
