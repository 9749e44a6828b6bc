// The master's manager sessions end to end. With CPU_STR_GATHER 1 the master asks the manager it
// connects to for the connect target and the distribution list: the manager's answers (and only
// those with the request id it was asked with) move the master to another manager, whose key it
// adopts, and give it two distribution managers that it falls back to in list order. Without
// CPU_STR_GATHER a manager deleting its own session gets its answer before the session closes.
#include <functional>
#include <map>
#include <string>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;

class ManagerSessions : public AgentPair {
 protected:
  // A manager that listens for the master (its port in port), answering with its own key.
  struct Listener {
    explicit Listener(const char* key) : peer({"listen", key, "1"}) {
      const std::string line = peer.WaitFor("PORT");
      port = line.empty() ? 0 : std::stoi(line.substr(5));
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    PeerProcess peer;
    int port = 0;
  };

  // The master tries its connects every 2 seconds instead of every 30.
  void QuickConnects() {
    const std::string path = Home("Orvane") + "conf/MasterAgent.conf";
    std::string text = ReadFile(path);
    const std::string from = "CONNECT_TRY_TIME=30\n";
    text.replace(text.find(from), from.size(), "CONNECT_TRY_TIME=2\n");
    m_dir.write("tree/Orvane/conf/MasterAgent.conf", text);
  }
  // The request line of the master's connect to listener, "" when none came within a minute.
  static std::string Connected(Listener& listener) { return listener.peer.WaitFor("REQUEST", 60); }
};

TEST_F(ManagerSessions, ManagerMovesTheMasterToAnotherManagerAndGivesItFallbacks) {
  WriteConfs("CHECK_INTERVAL=-1\nCPU_STR_GATHER=1\n", "", "", "FALSE");
  QuickConnects();
  Listener a("pair-manager-a-key");
  Listener b("pair-manager-b-key");
  Listener first("pair-distb-one-key");
  Listener second("pair-distb-two-key");
  ASSERT_TRUE(a.port > 0 && b.port > 0 && first.port > 0 && second.port > 0);
  // Manager A alone, which the master connects to.
  m_dir.write("tree/Orvane/conf/ManagerInfo.conf",
              "# the current manager\nMANAGER1_KEY=pair-manager-a-key\nMANAGER1_IP=127.0.0.1\nMANAGER1_PORT=" +
                  std::to_string(a.port) +
                  "\nMANAGER1_AGENT_IP=127.0.0.1\nMANAGER1_ID=1\nMANAGER1_CONNECT_TYPE=1\nMANAGER1_EVENT_FLAG=1\n");
  StartMaster(true);
  const std::string request = Connected(a);
  ASSERT_FALSE(request.empty()) << MasterLog();
  EXPECT_EQ(Field(request, "key"), Hex(e2e::kMasterKey));

  // The fresh session is asked for both items. The master asks again while it lacks an answer,
  // each time under a new request id: A answers the latest request it has seen of the item,
  // once more for a newer one that crossed its answer.
  std::map<std::string, std::string> latest;  // item -> request id
  auto readRequests = [&](int seconds) {
    for (std::string line = a.peer.WaitFor("PKT", seconds); !line.empty(); line = a.peer.WaitFor("PKT", 1)) {
      EXPECT_EQ(Field(line, "pdu"), "3") << line;
      latest[Field(line, "oid")] = Field(line, "req");
    }
  };
  auto answer = [&](const std::string& item, const std::string& value, const std::function<bool()>& taken) {
    for (int round = 0; round < 5; ++round) {
      a.peer.Send("respond 2 " + latest[item] + " 0 " + item + " 4 " + value);
      if (WaitUntil(taken, 5)) return true;
      readRequests(1);
    }
    return false;
  };
  while (latest.count("2.3.3.0") == 0 || latest.count("2.3.2.0") == 0) {
    const size_t seen = latest.size();
    readRequests(60);
    if (latest.size() == seen) break;
  }
  ASSERT_TRUE(latest.count("2.3.3.0") == 1 && latest.count("2.3.2.0") == 1) << MasterLog();

  // Answers under a request id never sent are refused; the real answers are taken.
  const std::string list = first.Address() + "~" + second.Address();
  a.peer.Send("respond 2 " + std::to_string(std::stoul(latest["2.3.2.0"]) + 1000) +
              " 0 2.3.2.0 4 127.0.0.1:1~127.0.0.1:2");
  a.peer.Send("respond 2 " + std::to_string(std::stoul(latest["2.3.3.0"]) + 1000) + " 0 2.3.3.0 4 127.0.0.1:3");
  ASSERT_TRUE(WaitUntil([&] { return MasterLog().find("2.3.3.0 is no answer to the request sent") != std::string::npos; },
                        30))
      << MasterLog();
  EXPECT_NE(MasterLog().find("2.3.2.0 is no answer to the request sent"), std::string::npos);
  EXPECT_EQ(ReadFile(Home("Orvane") + "conf/DistbManagerList.conf"), "");
  EXPECT_EQ(MasterLog().find("QUORIX_IP_PORT [127.0.0.1:3]"), std::string::npos);
  ASSERT_TRUE(answer("2.3.2.0", list, [&] { return ReadFile(Home("Orvane") + "conf/DistbManagerList.conf") == list; }))
      << MasterLog();
  ASSERT_TRUE(answer("2.3.3.0", b.Address(),
                     [&] { return MasterLog().find("QUORIX_IP_PORT [" + b.Address() + "]") != std::string::npos; }))
      << MasterLog();

  // The master leaves A for B, presenting its own key, and adopts B's.
  EXPECT_FALSE(a.peer.WaitFor("CLOSED", 60).empty()) << MasterLog();
  const std::string toB = Connected(b);
  ASSERT_FALSE(toB.empty()) << MasterLog();
  EXPECT_EQ(Field(toB, "key"), Hex(e2e::kMasterKey));
  ASSERT_TRUE(WaitUntil([&] { return ManagerInfo().find("MANAGER1_KEY=pair-manager-b-key\n") != std::string::npos; },
                        30))
      << ManagerInfo() << MasterLog();
  const std::string managers = ManagerInfo();
  EXPECT_NE(managers.find("MANAGER1_PORT=" + std::to_string(b.port) + "\n"), std::string::npos) << managers;
  EXPECT_EQ(managers.find("pair-manager-a-key"), std::string::npos) << managers;
  EXPECT_EQ(managers.find("_KEY=1\n"), std::string::npos) << managers;

  // B goes away: the master reaches the distribution managers, in the list's order.
  b.peer.Finish();
  const std::string toFirst = Connected(first);
  ASSERT_FALSE(toFirst.empty()) << MasterLog();
  EXPECT_EQ(Field(toFirst, "key"), Hex(e2e::kMasterKey));
  first.peer.Finish();
  ASSERT_FALSE(Connected(second).empty()) << MasterLog();
  EXPECT_EQ(ReadFile(Home("Orvane") + "conf/DistbManagerList.conf"), list);
  second.peer.Finish();
  EXPECT_EQ(StopMaster(90), 0) << MasterLog();
}

TEST_F(ManagerSessions, ManagerDeletingItsOwnSessionIsAnsweredFirst) {
  WriteConfs("CHECK_INTERVAL=-1\n", "", "", "FALSE");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  const std::string reply = Set(*manager, "2.3.1.1.1 5 -");
  ASSERT_FALSE(reply.empty()) << MasterLog();
  EXPECT_EQ(Field(reply, "pdu"), "7");
  EXPECT_EQ(Field(reply, "err"), "0") << reply;
  EXPECT_FALSE(manager->WaitFor("CLOSED", 30).empty()) << MasterLog();
  EXPECT_TRUE(WaitUntil([&] { return ManagerInfo().find(e2e::kManagerKey) == std::string::npos; }, 30))
      << ManagerInfo();
  // The key deleted lets its manager in no more.
  auto again = Manager(e2e::kManagerKey, &answer);
  EXPECT_EQ(Field(answer, "err"), "1") << answer;
  EXPECT_EQ(StopMaster(90), 0) << MasterLog();
}

}  // namespace
