// The command words of the TCP manager unit: what each records and returns, sending for other
// units, and the command lock shared by a sending thread and the reading thread.
#include <atomic>
#include <thread>

#include "TcpRelayFixture.h"

struct WordCase {
  const char* name;
  const char* words;
  int result;
  const char* recorded;  // the results on the message
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class CommandWord : public TcpRelayTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(CommandWord, RecordsAndReturns) {
  const WordCase& c = GetParam();
  StartRelayMaster(ConnectInManager(kManagerKey1));
  std::string results;
  EXPECT_EQ(Command(master, c.words, &results), c.result);
  EXPECT_EQ(results, c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandWord,
    ::testing::Values(WordCase{"ConnectWithoutToken", "CONNECT", -1, "FAIL"},
                      WordCase{"ConnectUnknown", "CONNECT|NOBODY", -1, "FAIL"},
                      WordCase{"ConnectAgentNothingToDo", "CONNECT|AGENT", 0, "OK"},
                      WordCase{"UnknownWord", "HELLO", -1, "FAIL"},
                      WordCase{"WordsAreCaseSensitive", "rcv|ALL", -1, "FAIL"},
                      WordCase{"ReceiveWithoutToken", "RCV", -1, "FAIL"},
                      WordCase{"ReceiveAllNothingWaits", "RCV|ALL", 0, "OK"},
                      WordCase{"ReceiveSessionNotThere", "RCV|SESSION_ID|9", 0, "OK"},
                      WordCase{"SendUnknownToken", "SEND|SOMEWHERE", -1, "FAIL"},
                      WordCase{"SendWithoutPacket", "SEND", -1, "FAIL"},
                      WordCase{"SendToAgentDown", "SEND|AGENT_ID|4", -1, "FAIL"},
                      WordCase{"SendToManagerKeyNotConnected", "SEND|MANAGER_KEY|manager-one-key", -1, "FAIL"},
                      WordCase{"DisconnectUnknownSession", "DISCONNECT|SESSION_ID|9", -1, "FAIL"},
                      WordCase{"DisconnectWithoutToken", "DISCONNECT", -1, "FAIL"},
                      WordCase{"IsAliveAgentDown", "ISALIVE|AGENT|4", 0, "FAIL"},
                      WordCase{"SessionDropWithoutToken", "SESSNDROP", -1, "FAIL"},
                      WordCase{"RefreshAgents", "REFRESH|AGENT", 2, "OK"},
                      WordCase{"RefreshUnknown", "REFRESH|MANAGER", -1, "FAIL"},
                      WordCase{"AliveCheckAppends", "SCHECK", 0, "OK"}),
    [](const ::testing::TestParamInfo<WordCase>& i) { return std::string(i.param.name); });

TEST_F(TcpRelayTest, NullMessageIsRefused) {
  ASSERT_EQ(master.Start(tmp, RelayConf(), ""), 1);
  EXPECT_EQ(master.fSetEvent(nullptr), -1);
  EXPECT_TRUE(log.Has("thread setevent arg error : VorMsg is null"));
}

TEST_F(TcpRelayTest, AliveCheckAndBindAppendWithoutClearing) {
  ASSERT_EQ(master.Start(tmp, RelayConf(), ""), 1);
  CVorMsg msg;
  msg.fSetCommand("SCHECK", "TMU");
  master.fEventListen(&msg);
  msg.fSetCommand("SCHECK", "TMU");
  master.fEventListen(&msg);
  msg.fSetCommand("BIND", "TMU");
  EXPECT_EQ(master.fEventListen(&msg), 1);
  EXPECT_STREQ(msg.fGetResult(1), "OK");
  EXPECT_STREQ(msg.fGetResult(2), "OK");
  EXPECT_STREQ(msg.fGetResult(3), "OK");
  EXPECT_EQ(msg.fGetResult(4), nullptr);
}

TEST_F(TcpRelayTest, SendByAgentIdAndByManagerKeyReachTheirSessions) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  auto four = Join(kMasterKey, 4);
  std::string results;
  auto packet = Packet(4, D_PDU_GET, 31);
  EXPECT_EQ(Command(master, "SEND|AGENT_ID|4", &results, packet.get()), 1);
  EXPECT_EQ(results, "OK");
  EXPECT_EQ(Field(four->WaitFor("PKT"), "req"), "31");
  auto event = Packet(1, D_PDU_EVENT, 32);
  EXPECT_EQ(Command(master, std::string("SEND|MANAGER_KEY|") + kManagerKey1, &results, event.get()), 1);
  EXPECT_EQ(results, "OK");
  EXPECT_EQ(Field(manager->WaitFor("PKT"), "req"), "32");
}

TEST_F(TcpRelayTest, ModuleAgentSendWhileTheMasterSessionIsDownFails) {
  TestTcpUnit agent(false);
  ASSERT_EQ(agent.Start(tmp, MasterConf(), ""), 1);
  std::string results;
  auto packet = Packet(1, D_PDU_EVENT, 41);
  EXPECT_EQ(Command(agent, "SEND|AGENT_ID|2", &results, packet.get()), -1);
  EXPECT_EQ(results, "FAIL");
}

// A labor thread sends while the main thread reads; both go through the one lock.
TEST_F(TcpRelayTest, LaborThreadSendsWhileTheMainThreadReads) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  std::atomic<int> sent{0};
  std::thread labor([&] {
    for (unsigned int n = 0; n < 50; ++n) {
      auto event = Packet(1, D_PDU_EVENT, 1000 + n);
      if (Command(master, std::string("SEND|MANAGER_KEY|") + kManagerKey1, nullptr, event.get()) == 1) ++sent;
    }
  });
  for (int n = 0; n < 20; ++n) Command(master, "RCV|ALL");
  labor.join();
  EXPECT_EQ(sent.load(), 50);
  for (unsigned int n = 0; n < 50; ++n) {
    EXPECT_EQ(Field(manager->WaitFor("PKT"), "req"), std::to_string(1000 + n));
  }
}
