// Client and server sockets: connecting (refused, silent peer, bad settings), the address and
// port setters, listening, polling for and accepting sessions, and a message round trip.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "SocketTestUtil.h"

using namespace sockettest;

namespace {

class ClientServer : public SocketSettingsTest {};

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A listening server on a free port and a client connected to it, accepted into `session`.
struct Pair {
  CNServerSocket server;
  CNClientSocket client;
  CNClientSocket session;
  int port = 0;

  void Open() {
    port = FreePort();
    ASSERT_EQ(server.fSetServerPort(port), 1);
    ASSERT_EQ(server.fBinding(), 1) << server.fGetErrorMsg();
    ASSERT_EQ(client.fConnect(const_cast<char*>("127.0.0.1"), port), 1) << client.fGetErrorMsg();
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; ++i) rc = server.fSelect(&session);
    ASSERT_EQ(rc, 1) << server.fGetErrorMsg();
  }
};

}  // namespace

TEST_F(ClientServer, ConnectToAClosedPortFailsAtOnce) {
  CNClientSocket s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), FreePort()), -1);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(s.fGetErrorCode(), ECONNREFUSED);
  EXPECT_EQ(std::string(s.fGetErrorMsg()), "[" + std::to_string(ECONNREFUSED) + "] " + std::strerror(ECONNREFUSED));
  EXPECT_GT(s.fGetSocketFd(), 0);  // the socket stays until the owner deletes the object
}

// A listener whose queue is full drops new handshakes: the connect gives up after 5 seconds.
TEST_F(ClientServer, ConnectToASilentPeerGivesUpAfterFiveSeconds) {
  int port = -1;
  const int lfd = LoopbackSocket(0, &port);
  ASSERT_GT(port, 0);
  // Fill the accept queue (never accepted).
  CNClientSocket filler;
  ASSERT_EQ(filler.fConnect(const_cast<char*>("127.0.0.1"), port), 1) << filler.fGetErrorMsg();
  CNClientSocket s;
  const auto start = std::chrono::steady_clock::now();
  const int rc = s.fConnect(const_cast<char*>("127.0.0.1"), port);
  const long long ms = MsSince(start);
  close(lfd);
  if (rc == 1) GTEST_SKIP() << "this kernel completed a handshake past a full accept queue";
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(s.fGetErrorCode(), ETIMEDOUT) << s.fGetErrorMsg();
  EXPECT_GE(ms, 4900);
  EXPECT_LT(ms, 7000);
}

TEST_F(ClientServer, ConnectWithoutPortOrAddressCreatesNoSocket) {
  CNClientSocket s;
  EXPECT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), 0), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "[-1] Connect port is not setting.");
  EXPECT_EQ(s.fGetSocketFd(), 0);
  EXPECT_EQ(s.fConnect(nullptr, 80), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "[-1] Connect IP is NULL.");
  EXPECT_EQ(s.fGetSocketFd(), 0);
  EXPECT_EQ(s.fConnect(const_cast<char*>("1234567890.234567"), 80), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "[-1] Connect IP is not setting.");
}

TEST_F(ClientServer, ConnectAddressSetter) {
  struct Row {
    const char* text;
    int result;
  };
  const std::string colon39 = "fe80:" + std::string(34, '1');
  const std::string colon40 = colon39 + "1";
  const Row rows[] = {
      {"127.0.0.1", 1},
      {"255.255.255.255", 1},   // 15 characters
      {"255.255.255.2555", -1},  // 16 without ":"
      {colon39.c_str(), 1},
      {colon40.c_str(), -1},     // does not fit the field
      {nullptr, -1},
  };
  for (const Row& row : rows) {
    CNClientSocket s;
    EXPECT_EQ(s.fSetConnectIP(const_cast<char*>(row.text)), row.result) << (row.text ? row.text : "null");
    if (row.result == 1) {
      EXPECT_STREQ(s.fGetConnectIP(), row.text);
    } else {
      EXPECT_EQ(s.fGetConnectIP(), nullptr);
      EXPECT_EQ(std::string(s.fGetErrorMsg()).rfind("[-1] Input server IP error : ", 0), 0u);
    }
  }
}

TEST_F(ClientServer, PortSetters) {
  CNClientSocket c;
  EXPECT_EQ(c.fSetConnectPort(0), -1);
  EXPECT_STREQ(c.fGetErrorMsg(), "[-1] Input client connect port error : 0");
  EXPECT_EQ(c.fSetConnectPort(70000), 1);
  EXPECT_EQ(c.fGetConnectPort(), 70000);
  CNServerSocket s;
  EXPECT_EQ(s.fSetServerPort(-2), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "[-1] Input server listen port error : -2");
  EXPECT_EQ(s.fGetServerPort(), 0);
  EXPECT_EQ(s.fBinding(), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "[-1] Server port is not setting.");
  EXPECT_EQ(s.fSetServerPort(70000), 1);  // no upper bound here
  EXPECT_EQ(s.fGetServerIP(), nullptr);
}

TEST_F(ClientServer, SelectWithNothingPendingWaitsTwentyMilliseconds) {
  CNServerSocket server;
  ASSERT_EQ(server.fSetServerPort(FreePort()), 1);
  ASSERT_EQ(server.fBinding(), 1) << server.fGetErrorMsg();
  CNClientSocket session;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.fSelect(&session), 0);
  const long long ms = MsSince(start);
  EXPECT_GE(ms, 19);
  EXPECT_LT(ms, 500);
  EXPECT_EQ(session.fGetSocketFd(), 0);
  // A wait of 0 only looks.
  const auto look = std::chrono::steady_clock::now();
  EXPECT_EQ(server.fSelect(&session, 0), 0);
  EXPECT_LT(MsSince(look), 19);
  CNServerSocket unbound;
  EXPECT_EQ(unbound.fSelect(&session), -1);
  EXPECT_EQ(unbound.fAccept(&session), -1);
}

TEST_F(ClientServer, AcceptedSessionSeesThePeersPorts) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(p.Open());
  EXPECT_EQ(p.session.fGetClientPort(), p.client.fGetLocalPort());
  EXPECT_EQ(p.session.fGetLocalPort(), p.port);
  EXPECT_EQ(p.client.fGetClientPort(), p.port);
  char ip[16];
  EXPECT_STREQ(p.session.fGetClientIP(ip), "127.0.0.1");
  EXPECT_STREQ(p.session.fHostaddr(ip), "127.0.0.1");
  EXPECT_EQ(fcntl(p.session.fGetSocketFd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  int keep = 0;
  socklen_t len = sizeof(keep);
  ASSERT_EQ(getsockopt(p.session.fGetSocketFd(), SOL_SOCKET, SO_KEEPALIVE, &keep, &len), 0);
  EXPECT_EQ(keep, 1);
  // Small messages are not held back waiting for the peer's acknowledgement, on both ends.
  for (const CNClientSocket* end : {&p.session, &p.client}) {
    int nodelay = 0;
    len = sizeof(nodelay);
    ASSERT_EQ(getsockopt(end->fGetSocketFd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
  }
  CNClientSocket none;
  EXPECT_EQ(none.fGetClientPort(), -1);
  EXPECT_STREQ(none.fGetErrorMsg(), "get client port fail : socket fd(0) error");
  EXPECT_EQ(none.fGetClientIP(ip), nullptr);
  EXPECT_STREQ(none.fGetErrorMsg(), "get client ip fail : socket fd(0) error");
}

TEST_F(ClientServer, MessagesTravelBothWays) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(p.Open());
  std::unique_ptr<CQapData> get(GetMessage("4.3.24.0", "-129"));
  ASSERT_EQ(p.client.fSendData(get.get()), get->getTotalLength());
  CQapData* raw = nullptr;
  ASSERT_EQ(RcvWithin(p.session, &raw), get->getTotalLength()) << p.session.fGetErrorMsg();
  std::unique_ptr<CQapData> in(raw);
  EXPECT_EQ(in->getRequestID(), get->getRequestID());
  char oid[64], value[16];
  EXPECT_EQ(in->get_vb(0, oid, sizeof(oid), value, sizeof(value)), D_VB_INTEGER);
  EXPECT_STREQ(value, "-129");
  // Larger than both socket buffers together: read while it is written.
  std::unique_ptr<CQapData> big(MessageOfSize(300000, 42));
  CQapData* bigIn = nullptr;
  int received = 0;
  std::thread reader([&] { received = RcvWithin(p.client, &bigIn); });
  EXPECT_EQ(p.session.fSendData(big.get()), 300000) << p.session.fGetErrorMsg();
  reader.join();
  EXPECT_EQ(received, 300000) << p.client.fGetErrorMsg();
  ASSERT_NE(bigIn, nullptr);
  EXPECT_EQ(bigIn->getRequestID(), 42u);
  delete bigIn;
}

TEST_F(ClientServer, SecondBindOnAPortInUseFails) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(p.Open());
  CNServerSocket again;
  ASSERT_EQ(again.fSetServerPort(p.port), 1);
  EXPECT_EQ(again.fBinding(), -1);
  EXPECT_EQ(std::string(again.fGetErrorMsg()),
            "[" + std::to_string(EADDRINUSE) + "] " + std::strerror(EADDRINUSE) + ".");
}
