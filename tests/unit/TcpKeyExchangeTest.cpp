// The listening side of the key exchange: who is accepted, filed and refused, what a refused
// peer receives, and connections that never send their request.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "messaging/CNClientSocket.h"
#include "support/ManualClock.h"
#include "TcpFixture.h"

namespace {

struct AuthCase {
  const char* name;
  const char* key;
  int pid;
  std::vector<std::string> options;
  int answered;      // 1: an answer arrives; 0: the connection is closed without one
  int error;         // the answer's error status
  char agentId;      // the module-agent session expected afterwards (0: none checked)
  const char* managerKey;  // the manager session expected afterwards (null: none checked)
};
void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class KeyExchange : public TcpUnitTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(KeyExchange, AnswersFilesOrRefuses) {
  const AuthCase& c = GetParam();
  StartMaster(ConnectInManager(kManagerKey1));
  PeerProcess peer(Connect(port, c.key, c.pid, c.options));
  const std::string answer = PumpUntil(peer, c.answered == 1 ? "ANSWER" : "CLOSED");
  ASSERT_FALSE(answer.empty()) << log.Text();
  if (c.answered == 0) {
    // Only the configured records, both down.
    EXPECT_EQ(master.fGetAgentSession()->fGetNodeCnt(), 1);
    ASSERT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 1);
    EXPECT_EQ(master.fGetManagerSession()->fGetHeadNode()->m_nConnectFlag, 0);
    return;
  }
  EXPECT_EQ(Field(answer, "pdu"), "2");
  EXPECT_EQ(Field(answer, "pid"), "2");
  EXPECT_EQ(Field(answer, "req"), "4242");
  EXPECT_EQ(Field(answer, "oid"), "2.1.4.0");
  EXPECT_EQ(Field(answer, "type"), "4");
  EXPECT_EQ(Field(answer, "err"), std::to_string(c.error));
  if (c.error == 1) {
    // A refused peer receives an empty key: the listener's own key is nowhere in the bytes.
    EXPECT_EQ(Field(answer, "key"), "-");
    EXPECT_EQ(Field(answer, "raw").find(Hex(kMasterKey)), std::string::npos);
    EXPECT_FALSE(PumpUntil(peer, "CLOSED").empty());
  } else {
    EXPECT_EQ(Field(answer, "key"), Hex(kMasterKey));
  }
  if (c.agentId != 0) {
    ST_TCPSESSION_LNKLST_* s = master.Agent(c.agentId);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nConnectFlag, 1);
    EXPECT_NE(s->m_pclClientSocket, nullptr);
  }
  if (c.managerKey != nullptr) {
    ST_TCPSESSION_LNKLST_* s = master.Manager(c.managerKey);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nConnectFlag, 1);
    EXPECT_EQ(s->m_nConnectType, 2);
    EXPECT_EQ(s->m_chRemoteProcessID, 1);
    EXPECT_STREQ(s->m_strManagerIP, "127.0.0.1");
    EXPECT_EQ(master.updates, 1);
  }
  if (c.error == 1) {
    for (char id : {0, 1, 2}) EXPECT_EQ(master.Agent(id), nullptr);
    EXPECT_EQ(master.Agent(static_cast<char>(200)), nullptr);
    // Nothing is connected under the key or under the process id it claimed.
    const ST_TCPSESSION_LNKLST_* m = master.Manager(c.key);
    EXPECT_TRUE(m == nullptr || (m->m_nConnectFlag == 0 && m->m_pclClientSocket == nullptr));
    const ST_TCPSESSION_LNKLST_* a = master.Agent(4);
    EXPECT_TRUE(a == nullptr || a->m_nConnectFlag == 0);
    EXPECT_EQ(master.updates, 0);
  }
}

// A configured key followed by more than a key may hold (keys have at most 255 characters).
const std::string kOverLongKey = std::string(kManagerKey1) + std::string(300, 'x');

const AuthCase kAuthCases[] = {
    {"ConfiguredManagerKeyAccepted", kManagerKey1, 1, {}, 1, 0, 0, kManagerKey1},
    {"UnknownKeyRefused", "intruder-key", 1, {}, 1, 1, 0, nullptr},
    {"OverLongKeyStartingWithAConfiguredOneRefused", kOverLongKey.c_str(), 1, {}, 1, 1, 0, nullptr},
    {"AgentKeyFiledAsModuleAgent", kMasterKey, 4, {}, 1, 0, 4, nullptr},
    {"AgentKeyWithNewModuleIdAdded", kMasterKey, 21, {}, 1, 0, 21, nullptr},
    {"AgentKeyClaimingManagerIdRefused", kMasterKey, 1, {}, 1, 1, 0, nullptr},
    {"AgentKeyClaimingIdZeroRefused", kMasterKey, 0, {}, 1, 1, 0, nullptr},
    {"AgentKeyClaimingMasterIdRefused", kMasterKey, 2, {}, 1, 1, 0, nullptr},
    {"AgentKeyClaimingIdAbove127Refused", kMasterKey, 200, {}, 1, 1, 0, nullptr},
    {"ManagerKeyClaimingModuleIdRefused", kManagerKey1, 4, {}, 1, 1, 0, nullptr},
    {"ManagerKeyClaimingIdZeroRefused", kManagerKey1, 0, {}, 1, 1, 0, nullptr},
    {"ManagerKeyClaimingMasterIdRefused", kManagerKey1, 2, {}, 1, 1, 0, nullptr},
    {"Version2ClosedWithoutAnswer", kManagerKey1, 1, {"--version", "2"}, 0, 0, 0, nullptr},
    {"Version0ClosedWithoutAnswer", kManagerKey1, 1, {"--version", "0"}, 0, 0, 0, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Peers, KeyExchange, ::testing::ValuesIn(kAuthCases),
                         [](const ::testing::TestParamInfo<AuthCase>& i) { return std::string(i.param.name); });

}  // namespace

TEST_F(TcpUnitTest, SecondConnectionOfConnectOutManagerIsRefused) {
  // The configured record connects out and is down; a connection in with its key is refused.
  StartMaster(std::string("MANAGER1_KEY=") + kManagerKey1 + "\nMANAGER1_IP=127.0.0.1\nMANAGER1_PORT=" +
              std::to_string(FreePort()) + "\nMANAGER1_CONNECT_TYPE=1\n");
  PeerProcess peer(Connect(port, kManagerKey1, 1));
  const std::string answer = PumpUntil(peer, "ANSWER");
  EXPECT_EQ(Field(answer, "err"), "1");
  EXPECT_EQ(Field(answer, "key"), "-");
  EXPECT_FALSE(PumpUntil(peer, "CLOSED").empty());
  ST_TCPSESSION_LNKLST_* s = master.Manager(kManagerKey1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nConnectType, 1);
  EXPECT_EQ(s->m_nConnectFlag, 0);
  EXPECT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 1);
}

TEST_F(TcpUnitTest, ConnectedInManagerIsClearedWhileAConnectOutManagerIsListed) {
  StartMaster(std::string("MANAGER1_KEY=") + kManagerKey1 + "\nMANAGER1_IP=127.0.0.1\nMANAGER1_PORT=" +
              std::to_string(FreePort()) + "\nMANAGER1_CONNECT_TYPE=1\n" + ConnectInManager(kManagerKey2, 2));
  for (int round = 0; round < 2; ++round) {
    PeerProcess peer(Connect(port, kManagerKey2, 1));
    EXPECT_EQ(Field(PumpUntil(peer, "ANSWER"), "err"), "0");
    EXPECT_FALSE(PumpUntil(peer, "CLOSED").empty());
    // The connection is closed; the manager's record (its settings) stays.
    ST_TCPSESSION_LNKLST_* s = master.Manager(kManagerKey2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nConnectFlag, 0);
    EXPECT_EQ(s->m_pclClientSocket, nullptr);
    EXPECT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 2);
  }
  EXPECT_TRUE(log.Has("fManagerSessionClear remove (IP:127.0.0.1"));
}

TEST_F(TcpUnitTest, ModuleAgentReconnectKeepsItsRecordAndTakesTheNewSocket) {
  StartMaster("");
  PeerProcess first(Connect(port, kMasterKey, 4));
  ASSERT_EQ(Field(PumpUntil(first, "ANSWER"), "err"), "0");
  ST_TCPSESSION_LNKLST_* s = master.Agent(4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nIndex, 1);  // the configured record, filled in
  EXPECT_EQ(master.fGetAgentSession()->fGetNodeCnt(), 1);

  // While the first session takes alive packets, a second connection is refused.
  {
    PeerProcess second(Connect(port, kMasterKey, 4));
    const std::string answer = PumpUntil(second, "ANSWER");
    EXPECT_EQ(Field(answer, "err"), "1");
    EXPECT_EQ(Field(answer, "key"), "-");
  }
  EXPECT_TRUE(log.Has("Agent session is already conected (INDEX:1, PROCESS-ID:4)"));

  // The first peer goes away; once its socket no longer takes a packet, a reconnect replaces it.
  first.Send("close");
  ASSERT_FALSE(first.WaitFor("CLOSED").empty());
  ASSERT_TRUE(WaitUntil([&] { return master.fAliveCheck(4, master.Agent(4)) == 0; }));
  PeerProcess third(Connect(port, kMasterKey, 4));
  const std::string connected = third.WaitFor("CONNECTED");
  ASSERT_EQ(Field(PumpUntil(third, "ANSWER"), "err"), "0");
  s = master.Agent(4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nIndex, 1);
  EXPECT_EQ(s->m_nConnectFlag, 1);
  EXPECT_EQ(master.fGetAgentSession()->fGetNodeCnt(), 1);
  EXPECT_EQ(std::to_string(s->m_pclClientSocket->fGetClientPort()), connected.substr(connected.find(' ') + 1));
  EXPECT_TRUE(log.Has("Old session Update : INDEX - 1, PID - 4"));
}

TEST_F(TcpUnitTest, SilentConnectionWaitsWithoutStallingOthersAndIsClosedAfterFiveLooks) {
  ScopedManualClock clock(1797243072);
  StartMaster(ConnectInManager(kManagerKey1));
  PeerProcess silent(Connect(port, "x", 1, {"--silent"}));
  ASSERT_FALSE(silent.WaitFor("CONNECTED").empty());
  ASSERT_TRUE(WaitUntil([&] {
    master.fSelect();
    return master.fGetPendingAuthCount() == 1;
  }));

  // Another manager is served at once while the silent one waits.
  PeerProcess manager(Connect(port, kManagerKey1, 1));
  // Timed from the peer's connection, not from its interpreter's start, which takes seconds
  // on a loaded machine: well inside the five one-second looks a stalled pass would take.
  ASSERT_FALSE(PumpUntil(manager, "CONNECTED").empty());
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = PumpUntil(manager, "ANSWER");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(Field(answer, "err"), "0");
  EXPECT_EQ(master.fGetPendingAuthCount(), 1);

  // One look a second: the fifth finds nothing, the next closes the connection. The wall
  // clock stepping an hour back and forth between the looks changes nothing.
  for (int second = 1; second <= 4; ++second) {
    clock.clock.stepWall(second % 2 == 1 ? -3600.0 : 3600.0);
    clock.clock.advance(1.0);
    master.fSelect();
    EXPECT_EQ(master.fGetPendingAuthCount(), 1) << second;
  }
  EXPECT_TRUE(log.Has("retry.... 5/5 count"));
  clock.clock.advance(1.0);
  master.fSelect();
  EXPECT_EQ(master.fGetPendingAuthCount(), 0);
  EXPECT_FALSE(silent.WaitFor("CLOSED").empty());
  EXPECT_TRUE(log.Has("Authentication failed : not received authentication request packet"));
  ST_TCPSESSION_LNKLST_* s = master.Manager(kManagerKey1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nConnectFlag, 1);
}

TEST_F(TcpUnitTest, FullWaitingListGivesWayToANewConnection) {
  ScopedManualClock clock(1797243072);
  StartMaster(ConnectInManager(kManagerKey1));
  std::vector<int> silent;
  auto connectOne = [&] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    silent.push_back(fd);
  };
  // One at a time: the listening backlog holds only a few.
  for (int n = 1; n <= D_AUTH_PENDING_MAX; ++n) {
    connectOne();
    ASSERT_TRUE(WaitUntil([&] {
      master.fSelect();
      return master.fGetPendingAuthCount() == n;
    }));
  }

  // While all 32 stay silent, a manager still gets in: the connection that waited longest
  // makes room for it.
  PeerProcess manager(Connect(port, kManagerKey1, 1));
  EXPECT_EQ(Field(PumpUntil(manager, "ANSWER"), "err"), "0");
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 1);
  EXPECT_LE(master.fGetPendingAuthCount(), D_AUTH_PENDING_MAX);

  // Eight more silent connections take the places of the eight that waited longest.
  auto closedByMaster = [](int fd) {
    char byte;
    const ssize_t r = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return r == 0 || (r < 0 && errno == ECONNRESET);
  };
  for (int n = 0; n < 8; ++n) {
    connectOne();
    master.fSelect();
  }
  ASSERT_TRUE(WaitUntil([&] {
    master.fSelect();
    return closedByMaster(silent[7]) && master.fGetPendingAuthCount() == D_AUTH_PENDING_MAX;
  }));
  EXPECT_TRUE(log.Has("waiting connections full(32), the oldest closed"));
  for (size_t n = 0; n < 7; ++n) EXPECT_TRUE(closedByMaster(silent[n])) << n;
  for (size_t n = 9; n < silent.size(); ++n) EXPECT_FALSE(closedByMaster(silent[n])) << n;
  for (int fd : silent) ::close(fd);
}
