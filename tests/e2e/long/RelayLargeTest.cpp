// The installed master relaying messages of the largest size (long: a 20 MiB request and its
// 20 MiB answer under the sanitizers): a manager's request reaches a module agent whole, the
// agent's answer reaches the manager whole, and the sessions go on.
#include <string>

#include "AgentPair.h"
#include "messaging/SocketSettings.h"

namespace {

class RelayLarge : public e2e::AgentPair {};

TEST_F(RelayLarge, MessagesOfTheLargestSizeCrossTheMasterWholeEachWay) {
  WriteConfs("CHECK_INTERVAL=-1\n", "", "", "FALSE");  // no monitoring agent: the peer is the module agent
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  PeerProcess agent({"connect", std::to_string(m_port), e2e::kMasterKey, "6"});
  const std::string joined = agent.WaitFor("ANSWER", 10);
  ASSERT_EQ(Field(joined, "err"), "0") << joined << MasterLog();

  // The value size that makes the message exactly the largest one allowed (the length fields
  // take four bytes from 16 MiB on).
  const size_t probe = size_t{17} << 20;
  const size_t size = D_QAP_MAX_MESSAGE - (static_cast<size_t>(PeerSendTotal(probe)) - probe);
  ASSERT_EQ(PeerSendTotal(size), D_QAP_MAX_MESSAGE);
  const std::string total = std::to_string(D_QAP_MAX_MESSAGE);

  manager->Send("send 6 3 901 0 1 -1 " + std::to_string(size));
  const std::string request = agent.WaitFor("PKT", 120);
  ASSERT_FALSE(request.empty()) << MasterLog();
  EXPECT_EQ(Field(request, "req"), "901");
  EXPECT_EQ(Field(request, "total"), total);
  agent.Send("send 1 7 901 " + Field(request, "mgr") + " 1 -1 " + std::to_string(size));
  const std::string reply = manager->WaitFor("PKT", 120);
  ASSERT_FALSE(reply.empty()) << MasterLog();
  EXPECT_EQ(Field(reply, "req"), "901");
  EXPECT_EQ(Field(reply, "pdu"), "7");
  EXPECT_EQ(Field(reply, "total"), total);

  // Both sessions are still up: a small request and its answer cross as well.
  manager->Send("send 6 3 902 0");
  const std::string small = agent.WaitFor("PKT", 30);
  EXPECT_EQ(Field(small, "req"), "902") << MasterLog();
  agent.Send("send 1 7 902 " + Field(small, "mgr"));
  EXPECT_EQ(Field(manager->WaitFor("PKT", 30), "req"), "902") << MasterLog();
  agent.Finish();
  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

}  // namespace
