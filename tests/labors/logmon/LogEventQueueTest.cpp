// The text-log monitor's event queues: which queue an event goes to, copies kept in order with
// their row and line end, refused events, and producers held while the labor moves events.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "UnitLogCapture.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/QapSettings.h"

namespace {

// Sets the settings that choose the queue and puts them back, and leaves both queues empty.
class LogEventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { fClearLogEventQueues(); }
  void TearDown() override {
    g_nUtf8LogMonitorOn = m_utf8;
    g_nLogEncodeQapFlag = m_qap;
    g_nEnvLocale.store(m_locale);
    g_nSendWaitFlag.store(0);
    fClearLogEventQueues();
  }
  void Settings(int utf8, int qap, int locale) {
    g_nUtf8LogMonitorOn = utf8;
    g_nLogEncodeQapFlag = qap;
    g_nEnvLocale.store(locale);
  }

 private:
  int m_utf8 = g_nUtf8LogMonitorOn;
  int m_qap = g_nLogEncodeQapFlag;
  int m_locale = g_nEnvLocale.load();
};

TEST_F(LogEventQueueTest, QueueChoice) {
  struct {
    int utf8, qap, locale, encode, want;
  } cases[] = {
      {1, 1, 79, 4, 2},   // the log's own set differs: sent as it is
      {1, 1, 79, 0, 2},
      {1, 1, 79, 79, 1},  // same set as the agent
      {0, 1, 79, 4, 1},   // conversion off
      {1, 0, 79, 4, 1},   // sent converted
      {0, 0, 4, 79, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.utf8) + std::to_string(c.qap) + "/" + std::to_string(c.encode));
    Settings(c.utf8, c.qap, c.locale);
    EXPECT_EQ(c.want, fLogEventQueueNo(c.encode));
  }
}

TEST_F(LogEventQueueTest, EventsKeepOrderRowAndLineEnd) {
  Settings(1, 1, 79);
  std::string text = "3\x03\x1f|disk error";
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.2", text.c_str(), 79, 2, 120));
  text[0] = 'X';  // the queue holds a copy
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.5", "euc line", 4, 5, 40));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.2", "second", 79, 2, 250));
  ASSERT_EQ(2, g_pcLog1Queue->getCount());
  ASSERT_EQ(1, g_pcLog2Queue->getCount());
  MessageQLog* a = g_pcLog1Queue->pop();
  MessageQLog* b = g_pcLog1Queue->pop();
  MessageQLog* c = g_pcLog2Queue->pop();
  EXPECT_STREQ("3\x03\x1f|disk error", a->m_pstrLogMsg);
  EXPECT_STREQ("4.16.1.10.2", a->m_pstrOID);
  EXPECT_EQ(79, a->m_nEncode);
  EXPECT_EQ(2, a->m_nIndx);
  EXPECT_EQ(120u, a->m_lLineEnd);
  EXPECT_STREQ("second", b->m_pstrLogMsg);
  EXPECT_EQ(250u, b->m_lLineEnd);
  EXPECT_STREQ("euc line", c->m_pstrLogMsg);
  EXPECT_EQ(4, c->m_nEncode);
  EXPECT_EQ(5, c->m_nIndx);
  for (MessageQLog* e : {a, b, c}) fFreeLogEvent(e);
  fFreeLogEvent(nullptr);
}

TEST_F(LogEventQueueTest, RefusedEventsQueueNothing) {
  EXPECT_EQ(-1, fQapSetVb(nullptr, "text", 0, 1, 1));
  EXPECT_EQ(-1, fQapSetVb("", "text", 0, 1, 1));
  EXPECT_EQ(-1, fQapSetVb("4.16.1.10.1", nullptr, 0, 1, 1));
  EXPECT_EQ(-1, fQapSetVb("4.16.1.10.1", "", 0, 1, 1));
  EXPECT_EQ(0, g_pcLog1Queue->getCount() + g_pcLog2Queue->getCount());
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "x", 0, 1, 1));
  EXPECT_EQ(1, fClearLogEventQueues());
  EXPECT_EQ(0, g_pcLog1Queue->getCount());
}

// Polls cond for up to ten seconds.
template <class Cond>
bool WaitFor(Cond cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(LogEventQueueTest, ProducerWaitsWhileEventsAreMoved) {
  UnitLogCapture log;
  Settings(0, 0, 79);
  g_nSendWaitFlag.store(1);
  std::thread producer([] { fQapSetVb("4.16.1.10.1", "held", 0, 1, 10); });
  EXPECT_TRUE(WaitFor([&] { return log.Has("fQapSetVb WAIT"); }));
  EXPECT_EQ(0, g_pcLog1Queue->getCount());
  g_nSendWaitFlag.store(0);
  producer.join();
  EXPECT_EQ(1, g_pcLog1Queue->getCount());
}

}  // namespace
