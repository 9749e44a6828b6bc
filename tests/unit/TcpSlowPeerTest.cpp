// Peers that are slow or stop: a message that comes in pieces is completed across passes
// while other sessions are served, a message that stops growing and a peer that stops reading
// fail their own session after SOCKET_ALARM_TIME, and connections that trickle a request
// delay no manager. No pass waits for any of them.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QapClient.h"
#include "SocketRoom.h"
#include "support/ManualClock.h"
#include "TcpRelayFixture.h"

namespace {

// A GET for the master itself (process id 2) as bytes on the wire.
std::string GetBytes(unsigned int req) {
  CQapData get;
  get.setVersion(1);
  get.setProcessID(2);
  get.setPduType(D_PDU_GET);
  get.setRequestID(req);
  get.set_vb("2.1.1.0", D_VB_NULL, "");
  const char* bytes = get.makePacket();
  return std::string(bytes, static_cast<size_t>(get.getTotalLength()));
}

}  // namespace

class TcpSlowPeer : public TcpRelayTest {
 protected:
  void TearDown() override {
    g_nSocketAlarmTime = 5;
    TcpRelayTest::TearDown();
  }
  // A master pass as the loop runs it (accept, then read), timed: the longest pass so far.
  void Pass() {
    const auto start = std::chrono::steady_clock::now();
    master.fSelect();
    Command(master, "RCV|ALL");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > longest) longest = ms;
  }
  // A manager that has exchanged keys.
  std::unique_ptr<QapClient> Manager(const char* key) {
    auto client = std::make_unique<QapClient>();
    EXPECT_EQ(client->Connect(port, key, 1), 1);
    EXPECT_EQ(client->Answer([&] { Pass(); }), 0);
    return client;
  }
  // Sends a GET for the master and runs passes until its answer came; its request id, 0.
  unsigned int Ask(QapClient& client, unsigned int req) {
    if (client.SendRaw(GetBytes(req)) != 1) return 0;
    std::unique_ptr<CQapData> answer(client.Read([&] { Pass(); }));
    return answer != nullptr ? answer->getRequestID() : 0;
  }

  double longest = 0;  // milliseconds
};

TEST_F(TcpSlowPeer, MessageInPiecesIsCompletedAcrossPassesWhileOthersAreServed) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 1) + ConnectInManager(kManagerKey2, 2));
  auto slow = Manager(kManagerKey1);
  auto fast = Manager(kManagerKey2);
  const std::string request = GetBytes(700);
  // 15 bytes, then one byte a round: the rest of the header, then the binding.
  ASSERT_EQ(slow->SendRaw(request.substr(0, 15)), 1);
  size_t at = 15;
  longest = 0;
  for (unsigned int round = 1; at < request.size(); ++round) {
    EXPECT_EQ(Ask(*fast, round), round);
    ASSERT_EQ(slow->SendRaw(request.substr(at++, 1)), 1);
  }
  // The slow manager's request, whole at last, is answered.
  std::unique_ptr<CQapData> answer(slow->Read([&] { Pass(); }));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getRequestID(), 700u);
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 1);
  // No pass waited for the slow one (a wait for the rest of a message took 200 ms or more).
  EXPECT_LT(longest, 150.0);
}

TEST_F(TcpSlowPeer, MessageThatStopsGrowingFailsItsSessionAfterTheAlarmTime) {
  ScopedManualClock clock(1700000000);
  StartRelayMaster(ConnectInManager(kManagerKey1, 1) + ConnectInManager(kManagerKey2, 2));
  auto slow = Manager(kManagerKey1);
  auto other = Manager(kManagerKey2);
  ASSERT_EQ(slow->SendRaw(GetBytes(701).substr(0, 10)), 1);
  ASSERT_TRUE(WaitUntil([&] {
    Pass();
    return master.Manager(kManagerKey1)->m_pclClientSocket->fRcvPartial();
  }));
  clock.clock.advance(4.9);
  Pass();
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 1);
  // A wall clock set back changes nothing; the time limit counts on the monotonic clock.
  clock.clock.stepWall(-3600);
  clock.clock.advance(0.2);
  Pass();
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 0);
  EXPECT_TRUE(log.Has("receive fail : [11]"));
  EXPECT_TRUE(log.Has("Session receive failed (PROCESS-ID:1, IP:127.0.0.1"));
  // The other manager never noticed.
  EXPECT_EQ(Ask(*other, 702), 702u);
  EXPECT_EQ(master.Manager(kManagerKey2)->m_nConnectFlag, 1);
}

TEST_F(TcpSlowPeer, ManagerThatStopsReadingDelaysNobodyAndIsClosedAfterTheAlarmTime) {
  ScopedManualClock clock(1700000000);
  StartRelayMaster(ConnectInManager(kManagerKey1, 1) + ConnectInManager(kManagerKey2, 2));
  auto stuck = Manager(kManagerKey1);  // never reads again
  auto other = Manager(kManagerKey2);
  auto four = Join(kMasterKey, 4);
  // The agent answers manager 1 with far more than its socket takes.
  const size_t packets = MoreThanASocketHolds() / 60000 + 1;
  four->Send("send 1 7 800 " + std::to_string(master.Manager(kManagerKey1)->m_nIndex) + " " +
             std::to_string(packets) + " -1 60000");
  // Every byte of them is past the agent's session: in the master's output for manager 1, in
  // its socket, or in the manager's.
  const size_t total = packets * static_cast<size_t>(PeerSendTotal(60000));
  ASSERT_TRUE(WaitUntil([&] {
    Pass();
    int sending = 0;
    int arrived = 0;
    if (::ioctl(master.Manager(kManagerKey1)->m_pclClientSocket->fGetSocketFd(), SIOCOUTQ, &sending) != 0 ||
        ::ioctl(stuck->socket()->fGetSocketFd(), SIOCINQ, &arrived) != 0) {
      return false;
    }
    return master.Manager(kManagerKey1)->m_pclClientSocket->fSendWaitingBytes() + static_cast<size_t>(sending) +
               static_cast<size_t>(arrived) >= total;
  }));
  EXPECT_GT(master.Manager(kManagerKey1)->m_pclClientSocket->fSendWaitingBytes(), static_cast<size_t>(200000));
  longest = 0;
  for (unsigned int req = 801; req < 806; ++req) EXPECT_EQ(Ask(*other, req), req);
  EXPECT_LT(longest, 150.0);
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 1);
  // Nothing went for as long as one send may block: the session is closed.
  clock.clock.advance(5.5);
  Pass();
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 0);
  EXPECT_TRUE(log.Has("SEND FAILED (PROCESS-ID:1, IP:127.0.0.1"));
  EXPECT_EQ(Ask(*other, 806), 806u);
}

TEST_F(TcpSlowPeer, ConnectionsThatTrickleTheirRequestDelayNoManager) {
  ScopedManualClock clock(1700000000);
  StartRelayMaster(ConnectInManager(kManagerKey1, 1));
  std::vector<int> strangers;
  for (int n = 0; n < 40; ++n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::send(fd, "\x01\x00\x00", 3, MSG_NOSIGNAL), 3);  // a header begun
    strangers.push_back(fd);
    Pass();
  }
  longest = 0;
  for (int round = 0; round < 3; ++round) {
    for (int fd : strangers) ::send(fd, "\x00", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    auto manager = Manager(kManagerKey1);
    EXPECT_EQ(Ask(*manager, 900 + static_cast<unsigned int>(round)), 900u + static_cast<unsigned int>(round));
    manager->Close();
  }
  EXPECT_LT(longest, 150.0);
  for (int fd : strangers) ::close(fd);
}
