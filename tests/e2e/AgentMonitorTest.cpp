// The agent monitor labor "2.2" end to end: a manager on 127.0.0.1 walks the monitoring
// agent's slot (alive, connect time), stops it with the pair "2.2.2.1.0" = "4" and
// "2.2.2.2.0" = "FALSE" (its stop command runs, MasterAgent.conf says FALSE, and the alive-file
// watch drops it at once, so it is not restarted), then starts it again with "TRUE" and sees
// its new connection.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::HexNumber;
using e2e::Running;
using e2e::Seen;
using e2e::Vbs;

class AgentMonitorPair : public AgentPair {
 protected:
  // The monitoring agent's alive item and connect time as a WALK of "2.2.1.9" and
  // "2.2.1.10" answers them: its slot's two bindings, or none.
  bool Slot(PeerProcess& peer, Seen* alive, Seen* since) {
    const std::string got = Get(peer, 2, "2.2.1.9 2.2.1.10", 10, 5);
    bool a = false;
    bool s = false;
    for (const Seen& vb : Vbs(got)) {
      if (vb.oid == "2.2.1.9.1") a = (*alive = vb, true);
      if (vb.oid == "2.2.1.10.1") s = (*since = vb, true);
    }
    return a && s;
  }
  // Walks the slot, two seconds apart for up to the seconds, until its connect time is a
  // time later than after (0: any); that time, or 0.
  unsigned long long ConnectedSince(PeerProcess& peer, unsigned long long after, int seconds, Seen* alive) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      Seen since;
      if (Slot(peer, alive, &since) && since.type == "67" && since.hex != "-") {
        const unsigned long long t = HexNumber(since.hex);
        if (t > after) return t;
      }
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return 0;
  }
  std::string MasterConf() const { return ReadFile(Home("Orvane") + "conf/MasterAgent.conf"); }
  // How often piece stands in the master's log.
  int LogCount(const std::string& piece) const {
    const std::string log = MasterLog();
    int n = 0;
    for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(AgentMonitorPair, ManagerStopsAndStartsTheMonitoringAgent) {
  WriteConfs("CHECK_INTERVAL=2\n", "");
  const time_t started = std::time(nullptr);
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog();
  const int agent = AgentPid();
  ASSERT_TRUE(Running(agent));

  // The slot of agent 4: alive, and the time its session came up.
  Seen alive;
  const unsigned long long first = ConnectedSince(*manager, 0, 30, &alive);
  ASSERT_NE(first, 0u) << MasterLog();
  EXPECT_EQ(alive.type, "1");
  EXPECT_NE(alive.hex, "00");
  EXPECT_GE(first, static_cast<unsigned long long>(started));
  EXPECT_LE(first, static_cast<unsigned long long>(std::time(nullptr)));

  // Stopped through its stop command; the alive-file watch lets it go at once.
  const auto asked = std::chrono::steady_clock::now();
  std::string set = Set(*manager, "2.2.2.1.0 4 4 2.2.2.2.0 4 FALSE", 40);
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(35));
  EXPECT_NE(MasterConf().find("\nMODULE1_AGENT_AUTO_RUN=FALSE\n"), std::string::npos) << MasterConf();
  EXPECT_TRUE(WaitUntil([&] { return !Running(agent); }, 30)) << MasterLog();
  const std::string removed = "SaveProcCheckInfo agent list remove : AgentID[4], AgentName[" + m_name + "].";
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = MasterLog();
        const size_t at = log.find(removed);
        return at != std::string::npos && log.find("process checked", at) != std::string::npos;
      },
      30))
      << MasterLog();
  // No watch pass looked at it after that, and nothing started it again.
  const std::string log = MasterLog();
  EXPECT_EQ(log.find(m_name + " checking count", log.find(removed)), std::string::npos) << log;
  EXPECT_TRUE(AgentPid() == agent || AgentPid() == 0);
  EXPECT_FALSE(Running(AgentPid()));

  // Started again: a new process, watched again, and its new connection shows.
  const int adds = LogCount("AgentID[4], AgentName[" + m_name + "].");
  set = Set(*manager, "2.2.2.2.0 4 TRUE 2.2.2.1.0 4 4", 40);
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  EXPECT_NE(MasterConf().find("\nMODULE1_AGENT_AUTO_RUN=TRUE\n"), std::string::npos) << MasterConf();
  ASSERT_TRUE(WaitUntil([&] { return AgentPid() != agent && Running(AgentPid()); }, 30)) << MasterLog();
  EXPECT_TRUE(WaitUntil([&] { return LogCount("AgentID[4], AgentName[" + m_name + "].") > adds; }, 30));
  const unsigned long long again = ConnectedSince(*manager, first, 90, &alive);
  EXPECT_GT(again, first) << MasterLog();
  EXPECT_EQ(alive.type, "1");
  EXPECT_NE(alive.hex, "00");

  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
  manager->Finish();
}

}  // namespace
