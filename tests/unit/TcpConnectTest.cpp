// The connecting side: connect passes over the manager and agent lists, the first manager's
// fallback addresses, and the key exchange of a connection this side opened.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "common/Clock.h"
#include "messaging/CNClientSocket.h"
#include "support/ManualClock.h"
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

// A listening socket on 127.0.0.1 that nobody serves: connects to it complete, nothing answers.
int SilentListener(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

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

// A manager that takes the connection but never answers the key exchange holds up no pass:
// the connect pass waits one poll at most, the read passes look once a second, and the fifth
// look without an answer gives up. The wall clock's steps change nothing.
TEST_F(TcpUnitTest, ConnectOutWhoseAnswerNeverComesHoldsUpNoPass) {
  ScopedManualClock clock(1797243072);
  int listenPort = 0;
  const int silent = SilentListener(&listenPort);
  ASSERT_GE(silent, 0);
  ASSERT_EQ(master.Start(tmp, MasterConf(), ConnectOutManager(kManagerKey1, listenPort)), 1);

  auto timed = [](const std::function<int()>& call, double* ms) {
    const auto start = std::chrono::steady_clock::now();
    const int r = call();
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r;
  };
  double ms = 0;
  EXPECT_EQ(timed([&] { return master.fConnectManager(); }, &ms), 0);
  EXPECT_LT(ms, 1000.0);  // one poll (200 ms), never the 5 s of a waiting key exchange
  EXPECT_TRUE(log.Has("Authentication request packet send success"));
  for (int second = 1; second <= 4; ++second) {
    clock.clock.stepWall(second % 2 == 1 ? -3600.0 : 3600.0);
    clock.clock.advance(1.0);
    EXPECT_EQ(timed([&] { return master.fRecvAll(); }, &ms), 0);
    EXPECT_LT(ms, 100.0);
    EXPECT_TRUE(log.Has("retry.... " + std::to_string(second) + "/5 count")) << second;
  }
  EXPECT_FALSE(log.Has("not received authentication reply packet"));
  clock.clock.advance(1.0);
  master.fRecvAll();
  EXPECT_TRUE(log.Has("Authentication failed : not received authentication reply packet"));
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 0);
  EXPECT_EQ(master.updates, 0);
  // The next connect pass starts again.
  EXPECT_EQ(master.fConnectManager(), 0);
  EXPECT_EQ(Count(log.Text(), "Authentication request packet send success"), 2);
  ::close(silent);
}

// A manager that answers only after the connect pass gave up waiting is connected by a read
// pass.
TEST_F(TcpUnitTest, LateAnswerIsTakenByAReadPass) {
  int listenPort = 0;
  const int late = SilentListener(&listenPort);
  ASSERT_GE(late, 0);
  ASSERT_EQ(master.Start(tmp, MasterConf(), ConnectOutManager(kManagerKey1, listenPort)), 1);
  EXPECT_EQ(master.fConnectManager(), 0);
  // Now the manager reads the request and answers with its key.
  const int fd = ::accept(late, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  CNClientSocket side;
  ASSERT_EQ(side.fSetSocketFd(fd), 1);
  CQapData* got = nullptr;
  ASSERT_GT(side.fRcvData(&got, 2000), 0);
  std::unique_ptr<CQapData> request(got);
  CQapData answer;
  answer.setVersion(1);
  answer.setProcessID(1);
  answer.setPduType(D_PDU_AUTH);
  answer.setRequestID(request->getRequestID());
  answer.set_vb("2.1.4.0", D_VB_OCTETSTRING, kManagerKey1);
  ASSERT_GT(side.fSendData(&answer), 0);
  ASSERT_TRUE(WaitUntil([&] {
    master.fWaitSessions(50);
    master.fRecvAll();
    return master.Manager(kManagerKey1)->m_nConnectFlag == 1;
  }));
  EXPECT_EQ(master.updates, 1);
  EXPECT_EQ(master.fGetEventConnectTime(), static_cast<int>(master.Manager(kManagerKey1)->m_nConnectTime));
  ::close(late);
}
