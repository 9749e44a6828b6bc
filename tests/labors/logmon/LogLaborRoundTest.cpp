// The text-log monitor labor's performance round: its result and gather time, which events go
// into the round's message (queues, save files), and when their rows' saved offsets are free.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "LogLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapSettings.h"
#include "support/ManualClock.h"

namespace {

// A labor with one row, its save files in the test directory, on a clock near the real one
// (save files carry real modification times). Settings go back at the end.
class LogLaborRoundTest : public ::testing::Test {
 protected:
  LogLaborRoundTest() : clock(static_cast<long long>(std::time(nullptr))) {
    g_nLogThread = 1;
    g_nUtf8LogMonitorOn = 1;
    g_nLogEncodeQapFlag = 1;
    g_nEnvLocale.store(79);
    bench.dir.write("shell/.keep", "");
    bench.labor.fSetSaveDir(bench.dir.file("shell").c_str());
    const std::string log = bench.dir.write("app.log", "");
    EXPECT_EQ(bench.labor.fGetLogRULFileList()->fAddLogFile(1, log.c_str(), 1, 0, 1, "", "", 0, 0, 1, 0), 1);
  }
  ~LogLaborRoundTest() override {
    g_nLogThread = m_thread;
    g_nLogEncodeQapFlag = m_qap;
    g_nEnvLocale.store(m_locale);
    fClearLogEventQueues();
  }
  // One round with a message of its own: the result and the bindings it got.
  std::pair<int, std::vector<Binding>> Round() {
    CQapData msg;
    const int result = bench.labor.fTAVGatherStart(&msg);
    return {result, Bindings(msg)};
  }
  bool SaveFileExists(int no) const {
    return ::access(bench.dir.file("shell/logmon_sendsave_" + std::to_string(no) + ".out").c_str(), F_OK) == 0;
  }

  ScopedManualClock clock;
  LogLaborBench bench;

 private:
  int m_thread = g_nLogThread;
  int m_qap = g_nLogEncodeQapFlag;
  int m_locale = g_nEnvLocale.load();
};

TEST_F(LogLaborRoundTest, WithoutLogThreadOnlyTheGatherTimeIsKept) {
  g_nLogThread = 0;
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "disk error", 79, 1, 11));
  EXPECT_EQ(Round(), std::make_pair(1, std::vector<Binding>{}));
  EXPECT_EQ(Round().first, 0);  // the minimum time has not passed
  clock.clock.advance(10);
  EXPECT_EQ(Round().first, 1);
  EXPECT_EQ(bench.labor.fGetEventSend()->fPendingCount(), 1);  // never sent
}

TEST_F(LogLaborRoundTest, QueuedEventsGoIntoTheNextRoundsMessageQueueTwoFirst) {
  UnitLogCapture log;
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "disk error", 79, 1, 11));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "3\x03\x1f|fan error", 79, 1, 30));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "own set", 4, 1, 40));
  EXPECT_EQ(Round(), std::make_pair(1, std::vector<Binding>{{"4.16.1.10.1", "own set"}}));
  EXPECT_TRUE(log.Has("TAV start ["));
  EXPECT_TRUE(log.Has("TAV end ["));
  // Events still move when the minimum time has not passed; the result is then 0.
  EXPECT_EQ(Round(), std::make_pair(0, std::vector<Binding>{{"4.16.1.10.1", "disk error"},
                                                            {"4.16.1.10.1", "3\x03\x1f|fan error"}}));
  EXPECT_EQ(bench.labor.fGetEventSend()->fPendingCount(), 0);
}

TEST_F(LogLaborRoundTest, WithoutRowsOrThreadsTheRoundEndsAtOnce) {
  ASSERT_EQ(bench.labor.fGetLogRULFileList()->fDelLogFile(1), 1);
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "disk error", 79, 1, 11));
  EXPECT_EQ(Round(), std::make_pair(1, std::vector<Binding>{}));
  EXPECT_EQ(Round(), std::make_pair(1, std::vector<Binding>{}));  // no minimum time either
  EXPECT_EQ(bench.labor.fGetEventSend()->fPendingCount(), 1);
}

TEST_F(LogLaborRoundTest, ASentEventHoldsItsRowsOffsetUntilTheNextRound) {
  CLogOffsetHold* hold = bench.labor.fGetOffsetHold();
  hold->fHold(1, 0, 0, 11);
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "disk error", 79, 1, 11));
  EXPECT_EQ(hold->fLimit(1, 0, 50), 0u);
  EXPECT_EQ(Round().second.size(), 0u);  // queue 2 is empty: queue 1 waits a round
  EXPECT_EQ(Round().second.size(), 1u);
  EXPECT_EQ(hold->fLimit(1, 0, 50), 0u);  // in a message that may not be out yet
  EXPECT_EQ(Round().second.size(), 0u);
  EXPECT_EQ(hold->fLimit(1, 0, 50), 50u);
}

TEST_F(LogLaborRoundTest, SavedEventsGoFirstAfterTheFirstSet) {
  g_nLogMonitorRestartEventSaveFlag = 1;
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "before set one", 79, 1, 10));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "before set two", 4, 1, 20));
  EXPECT_EQ(Round(), std::make_pair(1, std::vector<Binding>{}));
  EXPECT_TRUE(SaveFileExists(1));
  EXPECT_TRUE(SaveFileExists(2));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "after set", 4, 1, 30));
  bench.labor.m_nApReadyFlag.store(1);
  EXPECT_EQ(Round().second, (std::vector<Binding>{{"4.16.1.10.1", "before set two"}}));
  EXPECT_EQ(Round().second, (std::vector<Binding>{{"4.16.1.10.1", "before set one"}}));
  EXPECT_FALSE(SaveFileExists(2));  // given up once the round that sent it is over
  // A save file that still holds lines goes before the queues in later rounds too.
  bench.dir.write("shell/logmon_sendsave_2.out", "4++4.16.1.10.1++left over\n");
  EXPECT_EQ(Round().second, (std::vector<Binding>{{"4.16.1.10.1", "left over"}}));
  EXPECT_FALSE(SaveFileExists(1));
  EXPECT_EQ(Round().second, (std::vector<Binding>{{"4.16.1.10.1", "after set"}}));
  EXPECT_FALSE(SaveFileExists(2));
  EXPECT_EQ(bench.labor.m_nSaveFileSendCnt, 3);
}

}  // namespace
