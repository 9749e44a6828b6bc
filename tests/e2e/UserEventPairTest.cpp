// User events end to end: evsend hands two events to the monitoring agent's port on 127.0.0.1
// and the manager receives them through the master as EVENT bindings, in order.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Output;
using e2e::Seen;
using e2e::Vbs;

class PairUserEvent : public AgentPair {
 protected:
  void TearDown() override {
    if (!m_oldPath.empty()) ::setenv("PATH", m_oldPath.c_str(), 1);
    AgentPair::TearDown();
  }
  // Puts evsend on the search path the agents inherit, for the agent's start-up test.
  void EvsendOnPath() {
    m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string bin = m_dir.file("evsend-bin");
    m_dir.write("evsend-bin/.keep", "");
    ASSERT_EQ(::symlink(ORV_EVSEND, (bin + "/evsend").c_str()), 0);
    ::setenv("PATH", (bin + ":" + m_oldPath).c_str(), 1);
  }
  std::string m_oldPath;
};

// The user-event port written into the agent's configuration.
int ConfiguredPort(const std::string& conf) {
  const std::string key = "USEREVENT_UDP_PORT=";
  const size_t at = conf.find(key);
  return at == std::string::npos ? 0 : std::atoi(conf.c_str() + at + key.size());
}

TEST_F(PairUserEvent, TwoEventsReachTheManagerInOrder) {
  EvsendOnPath();
  WriteConfs("", "");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();
  const int port = ConfiguredPort(ReadFile(Home("TAVAgent") + "conf/TAVAgent.conf"));
  ASSERT_GT(port, 0);
  // Bound on loopback only.
  const std::string local = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(WaitUntil([&] { return Output("ss -Hulpn").find(local) != std::string::npos; }, 20))
      << Output("ss -Hulpn");

  ASSERT_EQ(std::system((std::string(ORV_EVSEND) + " -port " + std::to_string(port) +
                         " -phone=0101 ev-one 2 'first text' 2>/dev/null")
                            .c_str()),
            256);
  ASSERT_EQ(std::system((std::string(ORV_EVSEND) + " -port " + std::to_string(port) +
                         " -nodeid=web7 ev-two 4 'second text' 2>/dev/null")
                            .c_str()),
            256);

  std::vector<std::string> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (got.size() < 10 && std::chrono::steady_clock::now() < deadline) {
    const std::string line = manager->WaitFor("PKT", 2);
    if (line.empty() || Field(line, "pdu") != "9") continue;
    for (const Seen& s : Vbs(line)) {
      if (s.oid.compare(0, 5, "4.27.") == 0) got.push_back(s.oid + " " + s.type + " " + s.hex);
    }
  }
  const std::vector<std::string> want = {"4.27.1.0 4 " + Hex("ev-one"),      "4.27.2.0 66 " + NumberHex(2),
                                         "4.27.3.0 4 " + Hex("[MINOR]first text"), "4.27.4.0 4 " + Hex("0101"),
                                         "4.27.1.0 4 " + Hex("ev-two"),      "4.27.2.0 66 " + NumberHex(4),
                                         "4.27.3.0 4 " + Hex("[CRITICAL]second text"), "4.27.5.0 4 " + Hex("web7")};
  EXPECT_EQ(got, want) << AgentLog();
}

}  // namespace
