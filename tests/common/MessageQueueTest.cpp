// Queue<T> between threads, and the lock object that locks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/CThreadSync.h"
#include "common/MessageQueue.h"
#include "Poll.h"

namespace {

TEST(MessageQueue, PopsInPushOrderAndCounts) {
  Queue<const char*> q;
  EXPECT_EQ(q.getCount(), 0);
  const char* items[] = {"A", "B", "C"};
  for (const char* i : items) q.push(i);
  EXPECT_EQ(q.getCount(), 3);
  for (const char* i : items) EXPECT_EQ(q.pop(), i);
  EXPECT_EQ(q.getCount(), 0);
}

TEST(MessageQueue, BlockedConsumerGetsTheNextPush) {
  Queue<int*> q;
  int value = 7;
  int* got = nullptr;
  std::thread consumer([&] { got = q.pop(); });
  q.push(&value);
  consumer.join();
  EXPECT_EQ(got, &value);
  EXPECT_EQ(q.getCount(), 0);
}

TEST(MessageQueue, OnePushReleasesOneOfTwoWaitingConsumers) {
  Queue<int*> q;
  int a = 1, b = 2;
  std::atomic<int> done{0};
  std::atomic<int*> first{nullptr}, second{nullptr};
  auto consume = [&](std::atomic<int*>& slot) {
    slot = q.pop();
    ++done;
  };
  std::thread c1(consume, std::ref(first));
  std::thread c2(consume, std::ref(second));
  q.push(&a);
  ASSERT_TRUE(WaitUntil([&] { return done.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(done.load(), 1) << "the second consumer must keep waiting";
  q.push(&b);
  c1.join();
  c2.join();
  EXPECT_EQ(done.load(), 2);
  std::vector<int*> got = {first.load(), second.load()};
  EXPECT_TRUE((got == std::vector<int*>{&a, &b}) || (got == std::vector<int*>{&b, &a}));
}

// Two producers and one consumer move 100,000 items; none lost or duplicated, and each
// producer's items arrive in its order. The consumer looks at the count before it pops, as
// the agents' consumers do, and also pops while producers are still pushing.
TEST(MessageQueue, TwoProducersOneConsumerLoseNothing) {
  constexpr int kPerProducer = 50000;
  Queue<MessageQData*> q;
  auto produce = [&q](int producer) {
    for (int i = 0; i < kPerProducer; ++i) {
      auto* item = new MessageQData;
      item->m_pstrCollectData = new char[2]{static_cast<char>('0' + producer), '\0'};
      item->m_nCollectTime = i;
      q.push(item);
    }
  };
  std::vector<char> seen(2 * kPerProducer, 0);
  long next[2] = {0, 0};
  bool ordered = true;
  std::thread consumer([&] {
    for (int taken = 0; taken < 2 * kPerProducer;) {
      if (q.getCount() == 0) {
        std::this_thread::yield();
        continue;
      }
      MessageQData* item = q.pop();
      int producer = item->m_pstrCollectData[0] - '0';
      long seq = static_cast<long>(item->m_nCollectTime);
      ordered = ordered && seq == next[producer];
      next[producer] = seq + 1;
      seen[static_cast<size_t>(producer * kPerProducer + seq)]++;
      delete[] item->m_pstrCollectData;
      delete item;
      ++taken;
    }
  });
  std::thread p0(produce, 0), p1(produce, 1);
  p0.join();
  p1.join();
  consumer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2 * kPerProducer);
  EXPECT_EQ(q.getCount(), 0);
}

TEST(ThreadSync, LockAndUnlockDoNothingButSucceed) {
  CThreadSync sync;
  EXPECT_EQ(sync.fSyncLock("TMU"), 1);
  EXPECT_EQ(sync.fSyncLock("TMU"), 1);  // a second lock does not block
  EXPECT_EQ(sync.fSyncUnLock(), 1);
  EXPECT_EQ(sync.fSyncUnLock(), 1);
}

}  // namespace
