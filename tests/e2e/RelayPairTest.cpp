// The installed pair relaying for module agents: agent-key peers of ids on both sides of 27
// each ask the monitoring agent through the master and get its answer back.
#include <memory>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

class RelayPair : public e2e::AgentPair {};

TEST_F(RelayPair, ModuleAgentsOfEveryIdGetTheMonitoringAgentsAnswer) {
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_FALSE(answer.empty()) << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  for (const int id : {5, 27, 28, 60, 127}) {
    SCOPED_TRACE(id);
    PeerProcess agent({"connect", std::to_string(m_port), e2e::kMasterKey, std::to_string(id)});
    const std::string joined = agent.WaitFor("ANSWER", 10);
    ASSERT_EQ(Field(joined, "err"), "0") << joined << MasterLog();
    const std::string got = Get(agent, 4, "4.3.10.0");
    ASSERT_FALSE(got.empty()) << MasterLog() << AgentLog();
    EXPECT_EQ(Field(got, "err"), "0") << got;
    EXPECT_EQ(Field(got, "pdu"), "7");
    EXPECT_EQ(Field(got, "pid"), std::to_string(id));
    EXPECT_EQ(Field(got, "oid"), "4.3.10.0");
    agent.Finish();
  }
  EXPECT_EQ(MasterLog().find("not found manager session"), std::string::npos);
  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

}  // namespace
