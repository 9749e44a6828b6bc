// The connecting side: connect passes over the manager and agent lists, the first manager's
// fallback addresses, and the key exchange of a connection this side opened.
#include "common/Clock.h"
#include "TcpFixture.h"

namespace {

// A manager that listens for the master's connection; the peer prints its port first.
struct Listener {
  explicit Listener(std::vector<std::string> options = {}, const char* key = kManagerKey1, const char* pid = "1")
      : peer(Args(key, pid, std::move(options))) {
    const std::string line = peer.WaitFor("PORT");
    port = line.empty() ? 0 : std::stoi(line.substr(5));
  }
  static std::vector<std::string> Args(const char* key, const char* pid, std::vector<std::string> options) {
    std::vector<std::string> args = {"listen", key, pid};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
  PeerProcess peer;
  int port = 0;
};

std::string ConnectOutManager(const char* key, int port, int n = 1) {
  const std::string m = "MANAGER" + std::to_string(n);
  return m + "_KEY=" + key + "\n" + m + "_IP=127.0.0.1\n" + m + "_PORT=" + std::to_string(port) + "\n" + m +
         "_CONNECT_TYPE=1\n" + m + "_ID=1\n";
}

struct ConnectCase {
  const char* name;
  std::vector<std::string> options;
  int connected;
  const char* keyAfter;  // the key the session has afterwards
  const char* logged;
};
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectManager : public TcpUnitTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectManager, ChecksTheAnswer) {
  const ConnectCase& c = GetParam();
  Listener manager(c.options);
  ASSERT_GT(manager.port, 0);
  ASSERT_EQ(master.Start(tmp, MasterConf(), ConnectOutManager(kManagerKey1, manager.port)), 1);
  const time_t before = fgClockNow();
  EXPECT_EQ(master.fConnectManager(), c.connected);

  // The request carries the master's own key, process id and a request id of now.
  const std::string request = manager.peer.WaitFor("REQUEST");
  EXPECT_EQ(Field(request, "ver"), "1");
  EXPECT_EQ(Field(request, "pid"), "2");
  EXPECT_EQ(Field(request, "pdu"), "2");
  EXPECT_GE(std::stoll(Field(request, "req")), static_cast<long long>(before));
  EXPECT_EQ(Field(request, "key"), Hex(kMasterKey));

  ST_TCPSESSION_LNKLST_* s = master.Manager(c.keyAfter);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nConnectFlag, c.connected);
  EXPECT_EQ(s->m_pclClientSocket != nullptr, c.connected == 1);
  EXPECT_EQ(master.fGetEventConnectTime(), c.connected == 1 ? static_cast<int>(s->m_nConnectTime) : -1);
  EXPECT_EQ(master.updates, c.connected == 1 ? (std::string(c.keyAfter) == kManagerKey1 ? 1 : 2) : 0);
  EXPECT_TRUE(log.Has(c.logged)) << log.Text();
}

const ConnectCase kConnectCases[] = {
    {"Accepted", {}, 1, kManagerKey1, "Authentication success (INDEX:1, PROCESS-ID:1, IP:127.0.0.1"},
    {"OtherKeyIsAdopted", {"--answer-key", kManagerKey2}, 1, kManagerKey2, "received key differs from the session key"},
    {"RefusalFailsAtTheReceive", {"--err", "1"}, 0, kManagerKey1, "receive failed : "},
    {"OtherRequestIdFails", {"--req-delta", "1"}, 0, kManagerKey1, "is not equal send request-id"},
    {"Version0FailsAtTheReceive", {"--version", "0"}, 0, kManagerKey1, "receive failed : "},
};
INSTANTIATE_TEST_SUITE_P(Answers, ConnectManager, ::testing::ValuesIn(kConnectCases),
                         [](const ::testing::TestParamInfo<ConnectCase>& i) { return std::string(i.param.name); });

}  // namespace

TEST_F(TcpUnitTest, ConnectPassThatConnectsNothingLeavesTheTableAlone) {
  const int closed = FreePort();
  ASSERT_EQ(master.Start(tmp, MasterConf(),
                         ConnectOutManager(kManagerKey1, closed) + "MANAGER2_KEY=" + kManagerKey2 +
                             "\nMANAGER2_CONNECT_TYPE=1\n"),
            1);
  EXPECT_EQ(master.fConnectManager(), 0);
  EXPECT_EQ(master.updates, 0);
  EXPECT_TRUE(log.Has("Manager(127.0.0.1, " + std::to_string(closed) + ") connect failed : [111]"));
  EXPECT_TRUE(log.Has("Not found manager ip (INDEX:2, PROCESS-ID:1)"));
  EXPECT_EQ(master.fGetEventConnectTime(), -1);
}

TEST_F(TcpUnitTest, ModuleAgentConnectsToTheMaster) {
  Listener masterPeer({}, kMasterKey, "2");
  port = masterPeer.port;
  TestTcpUnit agent(false);
  ASSERT_EQ(agent.Start(tmp, MasterConf(), ""), 1);
  EXPECT_EQ(agent.fConnectAgent(), 1);
  const std::string request = masterPeer.peer.WaitFor("REQUEST");
  EXPECT_EQ(Field(request, "pid"), "4");
  EXPECT_EQ(Field(request, "key"), Hex(kMasterKey));
  ST_TCPSESSION_LNKLST_* s = agent.Agent(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nConnectFlag, 1);
  EXPECT_EQ(s->m_nAliveCheck, 1);
  // A connected session is not connected again.
  EXPECT_EQ(agent.fConnectAgent(), 0);
  EXPECT_EQ(agent.updates, 1);
}

TEST_F(TcpUnitTest, FirstManagerIsReachedThroughAFallbackAddress) {
  Listener fallback;
  const int closed = FreePort();
  ASSERT_EQ(master.Start(tmp, MasterConf(), ConnectOutManager(kManagerKey1, closed)), 1);
  master.AddSession(master.fGetDistbManagerSession(), 1, 1, "fallback-1", 1, 0);
  master.fGetDistbManagerSession()->fGetHeadNode()->m_nManagerPort = fallback.port;
  EXPECT_EQ(master.fConnectDistbManager(), 1);
  ST_TCPSESSION_LNKLST_* head = master.fGetManagerSession()->fGetHeadNode();
  EXPECT_EQ(head->m_nConnectFlag, 1);
  EXPECT_EQ(head->m_nManagerPort, fallback.port);
  EXPECT_EQ(master.updates, 1);
  EXPECT_TRUE(log.Has("Set Managerlistinfo [127.0.0.1:" + std::to_string(fallback.port) + "]"));
  EXPECT_TRUE(log.Has("fAuthRequest Success"));
  // Connected now: nothing more to do.
  EXPECT_EQ(master.fConnectDistbManager(), 0);
}

TEST_F(TcpUnitTest, ConnectRelearnsThisSidesAddressWhenAsked) {
  Listener manager;
  ASSERT_EQ(master.Start(tmp, MasterConf(),
                         ConnectOutManager(kManagerKey1, manager.port) + "MANAGER1_AGENT_IP=10.9.9.9\n"),
            1);
  master.SetChangeIpUpdate(1);
  EXPECT_EQ(master.fConnectManager(), 1);
  EXPECT_STREQ(master.Manager(kManagerKey1)->m_strAgentIP, "127.0.0.1");
  EXPECT_EQ(master.updates, 2);  // the address, then the pass
  EXPECT_TRUE(log.Has("CONNECT : changeIP LocalIP 127.0.0.1, ori_srcIP 10.9.9.9"));
}
