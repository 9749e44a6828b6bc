// The ping and TCP connect labors end to end through the master: a manager sets a ping target
// 127.0.0.1 and reads it reachable, has an option given as an address refused, and sets a
// connect target at the master's own port, which reads connected once collected (the connect
// labor's gather interval shortened through the gather settings labor).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::HexNumber;
using e2e::Output;
using e2e::Seen;
using e2e::Vbs;

class PairReach : public AgentPair {
 protected:
  // A SET of "OID TYPE VALUE..." to the monitoring agent; the answer line.
  std::string SetAgent(PeerProcess& peer, const std::string& bindings) {
    const int req = ++m_req;
    peer.Send("set 4 " + std::to_string(req) + " 0 " + bindings);
    return Answer(peer, req, 30);
  }
  // GETs oid every half second until it reads as the unsigned value, for up to seconds.
  bool ReadsNumber(PeerProcess& peer, const std::string& oid, unsigned long long value, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<Seen> got = Vbs(Get(peer, 4, oid));
      if (got.size() == 1 && got[0].hex != "-" && !got[0].hex.empty() && HexNumber(got[0].hex) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
};

TEST_F(PairReach, PingAndConnectTargetsThroughTheMaster) {
  if (Output("command -v ping").empty()) GTEST_SKIP() << "ping (iputils-ping) is not installed";
  WriteConfs("CHECK_INTERVAL=-1\n", "");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  const std::string set = SetAgent(*manager, "4.20.1.1.1 66 1 4.20.1.2.1 4 127.0.0.1");
  EXPECT_EQ(Field(set, "err"), "0") << set;
  EXPECT_EQ(Vbs(set).size(), 2u) << set;
  EXPECT_EQ(Field(SetAgent(*manager, "4.20.1.2.2 4 -f"), "err"), "8");
  EXPECT_TRUE(ReadsNumber(*manager, "4.20.1.5.1", 1, 60)) << AgentLog();
  // Nothing was added for the refused index.
  const std::vector<Seen> refused = Vbs(Get(*manager, 4, "4.20.1.5.2"));
  EXPECT_TRUE(refused.empty() || refused[0].hex == "-" || refused[0].hex.empty());

  // A gather interval of 5 s for the connect labor, set as managers do, so its cycles come
  // within seconds instead of the default minute.
  const std::string interval = SetAgent(*manager, "4.32.3.0 4 4.19~5");
  EXPECT_EQ(Field(interval, "err"), "0") << interval;
  const std::string connect =
      SetAgent(*manager, "4.19.1.1.1 66 1 4.19.1.2.1 4 127.0.0.1 4.19.1.3.1 66 " + std::to_string(m_port));
  EXPECT_EQ(Field(connect, "err"), "0") << connect;
  EXPECT_TRUE(ReadsNumber(*manager, "4.19.1.6.1", 2, 10));
  EXPECT_TRUE(ReadsNumber(*manager, "4.19.1.6.1", 1, 60)) << AgentLog();
  EXPECT_EQ(StopMaster(60), 0);
}

}  // namespace
