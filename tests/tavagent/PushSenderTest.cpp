// The push sender: records go out as push packets over one kept connection, records without a
// target or text are dropped, and a new target or a closed receiver brings a new connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTestUtil.h"
#include "messaging/CRSocket.h"
#include "tavagent/CDMainLoop.h"
#include "tavagent/CPushSender.h"
#include "tavagent/PushTarget.h"

namespace {

// A listening socket on 127.0.0.1 with a kernel-chosen port.
class Listener {
 public:
  Listener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_fd, 4) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "listener: " << std::strerror(errno);
    }
    m_port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(m_fd); }
  int port() const { return m_port; }
  // The next connection, or -1 when none comes within waitMs.
  int Accept(int waitMs = 2000) const {
    struct pollfd p {m_fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// Reads exactly n bytes within 2 seconds; fewer when the peer closes or time runs out.
std::string ReadN(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    struct pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) break;
    char buf[4096];
    const ssize_t r = ::read(fd, buf, std::min(sizeof(buf), n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// One push packet read from fd: payload and time, after checking the fixed header fields.
struct Pushed {
  std::string text;
  uint32_t time = 0;
};
Pushed ReadPacket(int fd) {
  Pushed p;
  const std::string head = ReadN(fd, 12);
  if (head.size() != 12) {
    ADD_FAILURE() << "no packet header";
    return p;
  }
  EXPECT_EQ(head.substr(0, 2), "XQ");
  EXPECT_EQ(head[2], 4) << "process id of the module agent";
  EXPECT_EQ(head[11], 0);
  p.time = Be32(head, 7);
  p.text = ReadN(fd, Be32(head, 3));
  return p;
}

MessageQData* Item(const char* text, time_t t) {
  auto* item = new MessageQData;
  if (text != nullptr) {
    item->m_pstrCollectData = new char[std::strlen(text) + 1];
    std::strcpy(item->m_pstrCollectData, text);
  }
  item->m_nCollectTime = t;
  return item;
}

class PushSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fgSetPushTarget("", 0);
    g_nConnectState = 0;
    m_sender.m_pcQueue = &m_queue;
  }
  void TearDown() override {
    fgSetPushTarget("", 0);
    g_nPushManagerNewFlag = 0;
    g_nConnectState = 0;
  }
  int Send(const char* text, int t = 1700000000) {
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    return m_sender.fSendRealData(&m_socket, copy.data(), t);
  }

  UnitLogCapture m_log;
  Queue<MessageQData*> m_queue;
  CPushSender m_sender;
  CRClientSocket m_socket;
};

TEST_F(PushSenderTest, QueuedRecordsGoOutInOrderOverOneConnection) {
  Listener rx;
  fgSetPushTarget("127.0.0.1", rx.port());
  m_queue.push(Item("cpu 1", 1700000001));
  m_queue.push(nullptr);
  m_queue.push(Item(nullptr, 1700000002));
  m_queue.push(Item("cpu 2 with a longer text", 1700000003));
  EXPECT_EQ(m_sender.fSendQueued(&m_socket), 4);
  EXPECT_EQ(m_queue.getCount(), 0);

  const int conn = rx.Accept();
  ASSERT_GE(conn, 0);
  Pushed a = ReadPacket(conn);
  Pushed b = ReadPacket(conn);
  EXPECT_EQ(a.text, "cpu 1");
  EXPECT_EQ(a.time, 1700000001u);
  EXPECT_EQ(b.text, "cpu 2 with a longer text");
  EXPECT_EQ(b.time, 1700000003u);
  EXPECT_EQ(rx.Accept(200), -1) << "one connection serves every record";
  EXPECT_EQ(g_nConnectState.load(), 1);
  EXPECT_TRUE(m_log.Has("l_pclMsgQData===NULL"));
  EXPECT_TRUE(m_log.Has("l_pstrCollectData == NULL"));
  ::close(conn);
}

// The sender thread's step sleeps in the queue's wait while it is empty (no wake-ups to look)
// and sends a record as soon as one is queued, with those queued behind it.
TEST_F(PushSenderTest, NextRecordIsWaitedForThenSent) {
  Listener rx;
  fgSetPushTarget("127.0.0.1", rx.port());
  int taken = -1;
  std::thread sender([&] { taken = m_sender.fSendNext(&m_socket); });
  m_queue.push(Item("late record", 1700000004));
  sender.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(m_queue.getCount(), 0);
  const int conn = rx.Accept();
  ASSERT_GE(conn, 0);
  EXPECT_EQ(ReadPacket(conn).text, "late record");
  ::close(conn);
}

TEST_F(PushSenderTest, TargetAddressMustBeDottedIPv4) {
  struct Case {
    const char* ip;
    int expected;
  };
  Listener rx;
  fgSetPushTarget("127.0.0.1", rx.port());
  ASSERT_EQ(Send("open"), 1);
  const int conn = rx.Accept();
  ASSERT_GE(conn, 0);
  // The address is written in place without the new-target flag, so a valid one is sent over
  // the open connection and no traffic leaves this machine; a short one like "1.2.3.4" counts.
  const Case cases[] = {{"1.2.3.4", 1}, {"127.0.0.1", 1}, {"", -1}, {"localhost", -1}, {"300.1.2.3", -1},
                        {"1.2.3", -1}, {"1.2.3.4 ", -1}};
  for (const Case& c : cases) {
    std::snprintf(g_strPushManagerIP, sizeof(g_strPushManagerIP), "%s", c.ip);
    EXPECT_EQ(Send("rec"), c.expected) << c.ip;
  }
  ::close(conn);
}

TEST_F(PushSenderTest, EmptyTextIsDropped) {
  fgSetPushTarget("127.0.0.1", 9);
  EXPECT_EQ(Send(""), -1);
  EXPECT_EQ(m_sender.fSendRealData(&m_socket, nullptr, 0), -1);
  EXPECT_TRUE(m_log.Has("fSendRealData data odd"));
  EXPECT_FALSE(m_log.Has("push fConnect try")) << "no connect for a record that is dropped";
}

TEST_F(PushSenderTest, WithoutTargetEveryTenthDropIsLogged) {
  for (int i = 0; i < 25; ++i) EXPECT_EQ(Send("rec"), -1);
  EXPECT_EQ(CountOf(m_log.Text(), "ManagerIP not ready"), 3u);  // records 1, 11 and 21
}

TEST_F(PushSenderTest, UnreachableReceiverDropsTheRecord) {
  int port;
  {
    Listener gone;
    port = gone.port();
  }
  fgSetPushTarget("127.0.0.1", port);
  EXPECT_EQ(Send("rec"), 0);
  EXPECT_EQ(g_nConnectState.load(), 0);
  EXPECT_TRUE(m_log.Has("push connect failed(127.0.0.1:" + std::to_string(port) + ")"));
  EXPECT_TRUE(m_log.Has("fSendRealData fConnect failed"));
}

TEST_F(PushSenderTest, NewTargetClosesOldConnectionAndConnectsToIt) {
  Listener a;
  Listener b;
  fgSetPushTarget("127.0.0.1", a.port());
  EXPECT_EQ(Send("to a"), 1);
  const int ca = a.Accept();
  ASSERT_GE(ca, 0);
  EXPECT_EQ(ReadPacket(ca).text, "to a");

  fgSetPushTarget("127.0.0.1", b.port());
  EXPECT_EQ(Send("to b"), 1);
  const int cb = b.Accept();
  ASSERT_GE(cb, 0);
  EXPECT_EQ(ReadPacket(cb).text, "to b");
  EXPECT_EQ(ReadN(ca, 1), "") << "the old connection is closed";
  EXPECT_EQ(g_nPushManagerNewFlag.load(), 0);
  ::close(ca);
  ::close(cb);
}

TEST_F(PushSenderTest, ClosedReceiverIsReconnectedAfterTheFailedSend) {
  Listener rx;
  fgSetPushTarget("127.0.0.1", rx.port());
  EXPECT_EQ(Send("first"), 1);
  const int c1 = rx.Accept();
  ASSERT_GE(c1, 0);
  ::close(c1);
  // The kernel may take one more send before the reset comes back; the first that fails ends
  // the connection.
  int failedAt = -1;
  for (int i = 0; i < 50 && failedAt < 0; ++i) {
    if (Send("lost") == 0) failedAt = i;
    else ::usleep(10000);
  }
  ASSERT_GE(failedAt, 0);
  EXPECT_TRUE(m_log.Has("fSendRealData fSendData failed"));
  EXPECT_EQ(g_nConnectState.load(), 0);
  EXPECT_EQ(Send("again"), 1);
  const int c2 = rx.Accept();
  ASSERT_GE(c2, 0);
  EXPECT_EQ(ReadPacket(c2).text, "again");
  ::close(c2);
}

}  // namespace

namespace {

// The started thread takes queued records and sends them. It runs for the rest of its
// process, so it runs in a child of its own, which reports through its exit status.
TEST(PushSenderThread, StartedThreadSendsQueuedRecords) {
  EXPECT_EXIT(
      {
        Listener rx;
        fgSetPushTarget("127.0.0.1", rx.port());
        auto* sender = new CPushSender();
        if (CDMainLoop::fStartPushSender(sender) != 1 || sender->m_pcQueue == nullptr) ::_exit(2);
        sender->m_pcQueue->push(Item("from the thread", 1700000005));
        const int conn = rx.Accept();
        if (conn < 0) ::_exit(3);
        const Pushed p = ReadPacket(conn);
        ::_exit(p.text == "from the thread" && p.time == 1700000005u ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
