// Moving queued log events into a round's message: queue 2 and queue 1 in turn, the message's
// character-set byte, the per-round bound with the rest kept in order, dropped empty events.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "LogLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogEventSend.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapSettings.h"
#include "messaging/QapTypes.h"
#include "support/TempDir.h"

namespace {

class LogEventSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fClearLogEventQueues();
    g_nUtf8LogMonitorOn = 1;
    g_nLogEncodeQapFlag = 1;
    g_nEnvLocale.store(79);
    g_nLogMonitorEventLimitFileSize = 100000;
  }
  void TearDown() override {
    g_nUtf8LogMonitorOn = m_utf8;
    g_nLogEncodeQapFlag = m_qap;
    g_nEnvLocale.store(m_locale);
    g_nLogMonitorEventLimitFileSize = m_limit;
    fClearLogEventQueues();
  }

 private:
  int m_utf8 = g_nUtf8LogMonitorOn;
  int m_qap = g_nLogEncodeQapFlag;
  int m_locale = g_nEnvLocale.load();
  int m_limit = g_nLogMonitorEventLimitFileSize;
};

TEST_F(LogEventSendTest, QueuesTakeTurnsQueueTwoFirst) {
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "agent set one", 79, 1, 10));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.2", "own set", 4, 2, 20));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "agent set two", 79, 1, 30));
  CLogEventSend send;
  EXPECT_EQ(3, send.fPendingCount());
  EXPECT_EQ(2, send.fNextQueueNo());
  CQapData first;
  EXPECT_EQ(1, send.fMoveQueueToMessage(&first));
  EXPECT_EQ((std::vector<Binding>{{"4.16.1.10.2", "own set"}}), Bindings(first));
  EXPECT_EQ(4, first.getPacketCharSet());
  EXPECT_EQ(0, g_nSendWaitFlag.load());
  CQapData second;
  EXPECT_EQ(2, send.fMoveQueueToMessage(&second));
  EXPECT_EQ((std::vector<Binding>{{"4.16.1.10.1", "agent set one"}, {"4.16.1.10.1", "agent set two"}}),
            Bindings(second));
  EXPECT_EQ(0, send.fPendingCount());
  CQapData empty;
  EXPECT_EQ(0, send.fMoveQueueToMessage(&empty));
  EXPECT_EQ(0, empty.getVBLength());
}

TEST_F(LogEventSendTest, RoundBoundKeepsTheRestInOrder) {
  const std::string oid = "4.16.1.10.7";  // 11 bytes
  auto text = [](int n) { return "line " + std::to_string(n) + std::string(84, 'x'); };  // 90 bytes
  for (int n = 0; n < 5; ++n) ASSERT_EQ(1, fQapSetVb(oid.c_str(), text(n).c_str(), 79, 7, 100 * (n + 1)));
  CLogEventSend send;
  CQapData none;
  EXPECT_EQ(0, send.fMoveQueueToMessage(&none, 250));  // queue 2's turn: empty
  std::vector<std::string> got;
  for (int round = 0; round < 4 && got.size() < 7; ++round) {
    CQapData msg;
    const int made = send.fMoveQueueToMessage(&msg, 250);
    EXPECT_LE(made, 2);  // two bindings of 101 bytes fit in 250, a third does not
    for (const auto& b : Bindings(msg)) got.push_back(b.second);
    if (round == 0) {
      EXPECT_EQ(3, send.fPendingCount());
      // Pushed after the kept ones: they go after them.
      ASSERT_EQ(1, fQapSetVb(oid.c_str(), text(5).c_str(), 79, 7, 600));
      ASSERT_EQ(1, fQapSetVb(oid.c_str(), text(6).c_str(), 79, 7, 700));
    }
    CQapData other;
    EXPECT_EQ(0, send.fMoveQueueToMessage(&other, 250));  // queue 2's turn again
  }
  std::vector<std::string> want;
  for (int n = 0; n < 7; ++n) want.push_back(text(n));
  EXPECT_EQ(want, got);
  EXPECT_EQ(0, send.fPendingCount());
}

TEST_F(LogEventSendTest, AnEventLargerThanTheBoundStillGoes) {
  const std::string big(4000, 'b');
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", big.c_str(), 79, 1, 4001));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "small", 79, 1, 4007));
  CLogEventSend send;
  CQapData skip;
  send.fMoveQueueToMessage(&skip, 100);
  CQapData msg;
  EXPECT_EQ(1, send.fMoveQueueToMessage(&msg, 100));
  EXPECT_EQ(big, Bindings(msg).at(0).second);
  EXPECT_EQ(1, send.fPendingCount());
}

TEST_F(LogEventSendTest, EventsWithoutIdentifierOrTextAreDropped) {
  auto* bad = new MessageQLog();
  g_pcLog1Queue->push(bad);
  auto* noText = new MessageQLog();
  noText->m_pstrOID = new char[12];
  std::snprintf(noText->m_pstrOID, 12, "4.16.1.10.1");
  g_pcLog1Queue->push(noText);
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "kept", 79, 1, 5));
  CLogEventSend send;
  CQapData skip;
  send.fMoveQueueToMessage(&skip);
  CQapData msg;
  EXPECT_EQ(1, send.fMoveQueueToMessage(&msg));
  EXPECT_EQ((std::vector<Binding>{{"4.16.1.10.1", "kept"}}), Bindings(msg));
  EXPECT_EQ(0, send.fPendingCount());
}

TEST_F(LogEventSendTest, QueuesAppendToSaveFiles) {
  TempDir dir;
  dir.write("logmon_sendsave_1.out", "-1++4.16.1.10.9++earlier\n");
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "agent set", 79, 1, 10));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.2", "3\x03\x1f|own set", 4, 2, 20));
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "a++b", 79, 1, 30));
  CLogEventSend send;
  EXPECT_EQ(3, send.fLogThreadResultFileSave(dir.path()));
  EXPECT_EQ("-1++4.16.1.10.9++earlier\n-1++4.16.1.10.1++agent set\n-1++4.16.1.10.1++a++b\n",
            ReadFile(dir.file("logmon_sendsave_1.out")));
  EXPECT_EQ("4++4.16.1.10.2++3\x03\x1f|own set\n", ReadFile(dir.file("logmon_sendsave_2.out")));
  EXPECT_EQ(0, send.fPendingCount());
  EXPECT_EQ(0, g_nSendWaitFlag.load());
  EXPECT_EQ(0, send.fLogThreadResultFileSave(dir.path()));  // nothing queued: files untouched
  EXPECT_EQ("4++4.16.1.10.2++3\x03\x1f|own set\n", ReadFile(dir.file("logmon_sendsave_2.out")));
}

TEST_F(LogEventSendTest, SaveFileTakesNoEventOnceAtItsLimit) {
  // Each line "-1++4.16.1.10.1++event N" and its line feed is 25 bytes.
  struct {
    const char* name;
    std::string before;
    int limit;
    int wantSaved;
  } cases[] = {
      {"at the limit", std::string(100, 'x') + "\n", 100, 0},
      {"reached by the round", "", 60, 3},  // 0, 25 and 50 are below 60; 75 is not
      {"far below", "", 100000, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    TempDir dir;
    if (!c.before.empty()) dir.write("logmon_sendsave_1.out", c.before);
    g_nLogMonitorEventLimitFileSize = c.limit;
    for (int n = 0; n < 5; ++n) {
      ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", ("event " + std::to_string(n)).c_str(), 79, 1, n));
    }
    CLogEventSend send;
    EXPECT_EQ(c.wantSaved, send.fLogThreadResultFileSave(dir.path()));
    std::string want = c.before;
    for (int n = 0; n < c.wantSaved; ++n) want += "-1++4.16.1.10.1++event " + std::to_string(n) + "\n";
    EXPECT_EQ(want, ReadFile(dir.file("logmon_sendsave_1.out")));
    EXPECT_EQ(0, send.fPendingCount());
    EXPECT_EQ(c.wantSaved < 5, log.Has("fFile1SaveSecondResult save skip size"));
  }
}

TEST_F(LogEventSendTest, UnwritableSaveFolderDropsTheEventsWithAnError) {
  UnitLogCapture log;
  TempDir dir;
  ASSERT_EQ(1, fQapSetVb("4.16.1.10.1", "lost", 79, 1, 1));
  CLogEventSend send;
  EXPECT_EQ(0, send.fLogThreadResultFileSave(dir.file("missing")));
  EXPECT_EQ(0, send.fPendingCount());
  EXPECT_TRUE(log.Has("save logmon_sendsave.out fail ["));
}

bool TempDirHas(const TempDir& dir, const std::string& name) { return ::access(dir.file(name).c_str(), F_OK) == 0; }

// Sends the next save file's turn and gives up what an earlier turn sent, as rounds do.
std::vector<Binding> FileRound(CLogEventSend& send, const std::string& dir, size_t maxBytes, int* charSet = nullptr) {
  send.fGiveUpSentSaveLines(dir);
  CQapData msg;
  const int made = send.fMoveSaveFileToMessage(&msg, dir, maxBytes);
  EXPECT_EQ(made, msg.getVBLength());
  if (charSet != nullptr) *charSet = msg.getPacketCharSet();
  return Bindings(msg);
}

TEST_F(LogEventSendTest, SaveFilesAreSentInTurnAndGivenUpAtTheNextRound) {
  TempDir dir;
  dir.write("logmon_sendsave_2.out", "4++4.16.1.10.2++euc one\n\n4++4.16.1.10.2++euc two\n");
  dir.write("logmon_sendsave_1.out", "-1++4.16.1.10.1++cut++here\nno fields\n-1++4.16.1.10.1++last");
  CLogEventSend send;
  int charSet = 0;
  EXPECT_EQ((std::vector<Binding>{{"4.16.1.10.2", "euc one"}, {"4.16.1.10.2", "euc two"}}),
            FileRound(send, dir.path(), D_LOG_ROUND_EVENT_BYTES, &charSet));
  EXPECT_EQ(4, charSet);
  EXPECT_EQ(0, g_nSendWaitFlag.load());
  // Sent but not given up: a restart now would send them again.
  EXPECT_FALSE(ReadFile(dir.file("logmon_sendsave_2.out")).empty());
  EXPECT_EQ((std::vector<Binding>{{"4.16.1.10.1", "cut"}, {"4.16.1.10.1", "last"}}),
            FileRound(send, dir.path(), D_LOG_ROUND_EVENT_BYTES));
  EXPECT_FALSE(TempDirHas(dir, "logmon_sendsave_2.out"));
  EXPECT_TRUE(TempDirHas(dir, "logmon_sendsave_1.out"));
  EXPECT_EQ(0, send.fSaveFilesPending(dir.path()));  // all of it sent
  send.fGiveUpSentSaveLines(dir.path());
  EXPECT_FALSE(TempDirHas(dir, "logmon_sendsave_1.out"));
  EXPECT_EQ(0, send.fSaveFilesPending(dir.path()));
}

TEST_F(LogEventSendTest, SaveFileBoundKeepsTheRestForLaterRounds) {
  TempDir dir;
  std::string content;
  std::vector<Binding> want;
  for (int n = 0; n < 5; ++n) {
    const std::string text = "line " + std::to_string(n) + std::string(84, 'x');  // 101 bytes with the oid
    content += "-1++4.16.1.10.7++" + text + "\n";
    want.emplace_back("4.16.1.10.7", text);
  }
  dir.write("logmon_sendsave_1.out", content);
  CLogEventSend send;
  std::vector<Binding> got;
  EXPECT_TRUE(FileRound(send, dir.path(), 250).empty());  // file 2's turn: none
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(1, send.fSaveFilesPending(dir.path()));
    const auto sent = FileRound(send, dir.path(), 250);
    EXPECT_EQ(round < 2 ? 2u : 1u, sent.size());
    got.insert(got.end(), sent.begin(), sent.end());
    EXPECT_TRUE(FileRound(send, dir.path(), 250).empty());  // file 2's turn gives up file 1's lines
    const size_t left = 5 - got.size();
    if (left > 0) {
      EXPECT_EQ(content.substr(content.size() - left * (content.size() / 5)), ReadFile(dir.file("logmon_sendsave_1.out")));
    }
  }
  EXPECT_EQ(want, got);
  EXPECT_FALSE(TempDirHas(dir, "logmon_sendsave_1.out"));
  EXPECT_EQ(0, send.fSaveFilesPending(dir.path()));
}

TEST_F(LogEventSendTest, OldSaveFileIsRemovedUnsent) {
  UnitLogCapture log;
  TempDir dir;
  const std::string path = dir.write("logmon_sendsave_2.out", "4++4.16.1.10.2++stale\n");
  struct timeval old[2];
  ::gettimeofday(&old[0], nullptr);
  old[0].tv_sec -= g_nLogMonitorOldFileTimeDiff + 10;
  old[1] = old[0];
  ASSERT_EQ(0, ::utimes(path.c_str(), old));
  CLogEventSend send;
  EXPECT_TRUE(FileRound(send, dir.path(), D_LOG_ROUND_EVENT_BYTES).empty());
  EXPECT_FALSE(TempDirHas(dir, "logmon_sendsave_2.out"));
  EXPECT_TRUE(log.Has("old tav file send skip ["));
}

TEST_F(LogEventSendTest, MovedEventsReleaseTheirRowsOffsetOnlyAfterTheirRound) {
  TempDir dir;
  CLogOffsetHold hold;
  CLogEventSend send;
  send.fSetHold(&hold);
  for (int n = 0; n < 3; ++n) {
    hold.fHold(7, 0, 100 * n, 100 * n + 90);
    ASSERT_EQ(1, fQapSetVb("4.16.1.10.7", ("event " + std::to_string(n)).c_str(), 79, 7, 100 * n + 90));
  }
  CQapData skip;
  send.fMoveQueueToMessage(&skip, 10);  // queue 2's turn
  hold.fNextRound();
  CQapData msg;
  EXPECT_EQ(1, send.fMoveQueueToMessage(&msg, 10));  // one event per round
  EXPECT_EQ(0u, hold.fLimit(7, 0, 1000));                // in a message not out yet
  hold.fNextRound();
  EXPECT_EQ(100u, hold.fLimit(7, 0, 1000));              // out; the kept two still hold
  // Saved to a file: released at once.
  EXPECT_EQ(2, send.fLogThreadResultFileSave(dir.path()));
  EXPECT_EQ(1000u, hold.fLimit(7, 0, 1000));
  EXPECT_EQ(0, hold.fHeldCount(7));
}

}  // namespace
