// Alive checks against live peers: the echo, the peer's own check, the count-out of a silent
// manager, the close of a silent module agent, and the listening port's bind retries.
#include <poll.h>

#include "messaging/CNClientSocket.h"
#include "support/ManualClock.h"
#include "TcpFixture.h"

class TcpAlive : public TcpUnitTest {
 protected:
  ST_TCPSESSION_LNKLST_* AcceptManager(PeerProcess& peer) {
    EXPECT_EQ(Field(PumpUntil(peer, "ANSWER"), "err"), "0");
    return master.Manager(kManagerKey1);
  }
};

TEST_F(TcpAlive, EchoOfTheCheckResetsTheCount) {
  StartMaster(ConnectInManager(kManagerKey1));
  PeerProcess peer(Connect(port, kManagerKey1, 1));
  ST_TCPSESSION_LNKLST_* s = AcceptManager(peer);
  ASSERT_NE(s, nullptr);

  EXPECT_EQ(master.fSessionAliveRequest(), 1);
  EXPECT_EQ(s->m_nAliveResponseCheck, 1);
  EXPECT_EQ(s->m_nAliveResponseCheckCount, 1);
  const std::string alive = peer.WaitFor("ALIVE");
  EXPECT_EQ(Field(alive, "pid"), "2");
  EXPECT_EQ(Field(alive, "pdu"), "1");
  EXPECT_EQ(Field(alive, "vbs"), "0");
  ASSERT_TRUE(WaitUntil([&] { return master.ReadAlive() > 0; }));
  EXPECT_EQ(s->m_nAliveResponseCheck, 2);

  EXPECT_EQ(master.fSessionAliveRequest(), 1);
  EXPECT_EQ(s->m_nAliveResponseCheckCount, 0);
  EXPECT_EQ(s->m_nAliveResponseCheck, 1);
  EXPECT_EQ(s->m_nConnectFlag, 1);
}

TEST_F(TcpAlive, PeersOwnCheckIsEchoedAndCountsAsAnAnswer) {
  StartMaster(ConnectInManager(kManagerKey1));
  PeerProcess peer(Connect(port, kManagerKey1, 1, {"--no-echo"}));
  ST_TCPSESSION_LNKLST_* s = AcceptManager(peer);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(master.fSessionAliveRequest(), 1);
  ASSERT_FALSE(peer.WaitFor("ALIVE").empty());

  peer.Send("ping");
  ASSERT_TRUE(WaitUntil([&] { return master.ReadAlive() > 0; }));
  // The peer's packet comes back as it was sent: its own process id and request id.
  const std::string echo = peer.WaitFor("ALIVE");
  EXPECT_EQ(Field(echo, "pid"), "1");
  EXPECT_EQ(Field(echo, "req"), "1001");
  EXPECT_EQ(s->m_nAliveResponseCheck, 2);
  EXPECT_TRUE(log.Has("Response to request from Manager session2"));
}

TEST_F(TcpAlive, SilentManagerIsClosedAtTheLimitAndKeepsItsRecord) {
  StartMaster(ConnectInManager(kManagerKey1));
  PeerProcess peer(Connect(port, kManagerKey1, 1, {"--no-echo"}));
  ST_TCPSESSION_LNKLST_* s = AcceptManager(peer);
  ASSERT_NE(s, nullptr);
  const int updates = master.updates;
  for (int check = 1; check < g_nAliveCheckMaxCount; ++check) {
    EXPECT_EQ(master.fSessionAliveRequest(), 1);
    EXPECT_EQ(s->m_nConnectFlag, 1) << check;
    EXPECT_EQ(s->m_nAliveResponseCheckCount, check);
  }
  EXPECT_EQ(master.fSessionAliveRequest(), 0);
  EXPECT_EQ(s->m_nConnectFlag, 0);
  EXPECT_EQ(s->m_pclClientSocket, nullptr);
  EXPECT_EQ(s->m_nAliveResponseCheckCount, 0);
  EXPECT_FALSE(peer.WaitFor("CLOSED").empty());
  EXPECT_EQ(master.updates, updates);

  // A connected-in manager that is down keeps its record for its next key exchange.
  EXPECT_EQ(master.fSessionAliveRequest(), 0);
  EXPECT_EQ(master.Manager(kManagerKey1), s);
  EXPECT_EQ(master.updates, updates);
}

TEST_F(TcpAlive, FailedAlivePacketBringsTheCloseOneCheckNearer) {
  g_nAliveCheckMaxCount = 4;
  StartMaster(ConnectInManager(kManagerKey1));
  PeerProcess peer(Connect(port, kManagerKey1, 1, {"--no-echo"}));
  ST_TCPSESSION_LNKLST_* s = AcceptManager(peer);
  ASSERT_NE(s, nullptr);
  peer.Send("close");
  ASSERT_FALSE(peer.WaitFor("CLOSED").empty());
  // The first packet after the peer left is taken by the kernel; the connection then resets.
  EXPECT_EQ(master.fSessionAliveRequest(), 1);
  ASSERT_TRUE(WaitUntil([&] {
    pollfd p = {s->m_pclClientSocket->fGetSocketFd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }));
  EXPECT_EQ(master.fSessionAliveRequest(), 0);  // fails: counts 2 and 3
  EXPECT_EQ(s->m_nAliveResponseCheckCount, 3);
  EXPECT_EQ(master.fSessionAliveRequest(), 0);  // the third check closes it, not the fourth
  EXPECT_EQ(s->m_nConnectFlag, 0);
  EXPECT_TRUE(log.Has("sending failed : "));
}

struct AgentCase {
  const char* name;
  bool echo;
  int connectedAfterSecondCheck;
  int sentAtSecondCheck;
};
void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

class AgentAlive : public TcpUnitTest, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(AgentAlive, ModuleAgentIsClosedAtTheFirstCheckSinceItWasSilent) {
  const AgentCase& c = GetParam();
  StartMaster("");
  PeerProcess peer(Connect(port, kMasterKey, 4, c.echo ? std::vector<std::string>{} : std::vector<std::string>{"--no-echo"}));
  ASSERT_EQ(Field(PumpUntil(peer, "ANSWER"), "err"), "0");
  ST_TCPSESSION_LNKLST_* s = master.Agent(4);
  ASSERT_NE(s, nullptr);

  // Accepting counted as life: the first check only sends.
  EXPECT_EQ(master.fSessionAliveRequest(), 1);
  EXPECT_EQ(s->m_nAliveCheck, 0);
  ASSERT_FALSE(peer.WaitFor("ALIVE").empty());
  if (c.echo) {
    ASSERT_TRUE(WaitUntil([&] { return master.ReadAlive() > 0; }));
  }

  EXPECT_EQ(master.fSessionAliveRequest(), c.sentAtSecondCheck);
  EXPECT_EQ(s->m_nConnectFlag, c.connectedAfterSecondCheck);
  if (!c.echo) {
    EXPECT_FALSE(peer.WaitFor("CLOSED").empty());
  }
  EXPECT_NE(master.Agent(4), nullptr);  // reset, still listed
}

const AgentCase kAgentCases[] = {
    {"EchoingAgentStays", true, 1, 1},
    {"SilentAgentIsClosed", false, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Agents, AgentAlive, ::testing::ValuesIn(kAgentCases),
                         [](const ::testing::TestParamInfo<AgentCase>& i) { return std::string(i.param.name); });

namespace {

// A test clock whose n-th schedule sleep lets a peer go.
class ReleasingClock : public ManualClock {
 public:
  ReleasingClock(long long start, int releaseAt, PeerProcess* peer)
      : ManualClock(start), m_releaseAt(releaseAt), m_peer(peer) {}
  void sleepUs(long us) override {
    ManualClock::sleepUs(us);
    if (++sleeps == m_releaseAt) m_peer->Finish();
  }
  int sleeps = 0;

 private:
  int m_releaseAt;
  PeerProcess* m_peer;
};

struct ClockGuard {
  explicit ClockGuard(CClockSource* c) { fgClockSet(c); }
  ~ClockGuard() { fgClockSet(nullptr); }
};

}  // namespace

struct BindCase {
  const char* name;
  int releaseAt;    // the sleep after which the port is free (0: never)
  int result;
  int sleeps;
};
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

class BindRetry : public TcpUnitTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindRetry, RetriesOnceASecond) {
  const BindCase& c = GetParam();
  PeerProcess holder({"hold", std::to_string(port)});
  ASSERT_FALSE(holder.WaitFor("READY").empty());
  ReleasingClock clock(1797243072, c.releaseAt, &holder);
  ClockGuard guard(&clock);
  ASSERT_EQ(master.Start(tmp, MasterConf(), ""), 1);
  EXPECT_EQ(master.fBind(), c.result);
  EXPECT_EQ(clock.sleeps, c.sleeps);
  EXPECT_TRUE(log.Has(c.result == 1 ? "binding success." : "binding failed."));
  EXPECT_EQ(master.fGetErrorCode(), 98);
}

const BindCase kBindCases[] = {
    {"NineFailedAttemptsGiveUpAfterEightSeconds", 0, -1, 8},
    {"SucceedsOnTheThirdAttempt", 2, 1, 2},
};
INSTANTIATE_TEST_SUITE_P(Ports, BindRetry, ::testing::ValuesIn(kBindCases),
                         [](const ::testing::TestParamInfo<BindCase>& i) { return std::string(i.param.name); });
