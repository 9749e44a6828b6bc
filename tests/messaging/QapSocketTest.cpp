// QAP socket base: framing and header checks against the Python peer, send-time byte, send
// attempts, time-outs, buffer settings, errors without a socket, the dumps that never show
// a key or a SET value, and the memory a large message holds on the session stream.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "HeapInUse.h"
#include "SocketTestUtil.h"
#include "common/CVellLog.h"
#include "messaging/SocketDump.h"
#include "messaging/SocketMemory.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

using namespace sockettest;
using orvtest::HeapInUse;

namespace {

class QapSocket : public SocketSettingsTest {};

struct FramingCase {
  const char* name;
  int result;            // fRcvData's return
  int code;              // error code on failure (0: not checked)
  const char* text;      // part of the error text on failure, "" when not checked
  int bindings;          // on success
};

class QapSocketFraming : public QapSocket, public ::testing::WithParamInterface<FramingCase> {};

// Sends a key exchange, a SET and a GET, each with one OCTET_STRING value, to the echo peer
// and receives them back.
void SendKeySetAndGet(CNClientSocket& s) {
  struct Sent {
    char pdu;
    const char* oid;
    const char* value;
  };
  // The key items are hidden in any message, such as the answer to a read of them: the
  // master's, and a manager's by session index (one arc, and two in base 128).
  for (const Sent& m : {Sent{D_PDU_AUTH, "2.1.4.0", "KEYSECRET"}, Sent{D_PDU_SET, "4.1.1.0", "SETSECRET"},
                        Sent{D_PDU_GET, "4.1.1.0", "shown"}, Sent{D_PDU_RESPONSE, "2.1.4.0", "READSECRET"},
                        Sent{D_PDU_RESPONSE, "2.3.1.3.7", "MGRSECRET"},
                        Sent{D_PDU_RESPONSE, "2.3.1.3.200", "MGRSECRET"}}) {
    CQapData out;
    out.setVersion(1);
    out.setPduType(m.pdu);
    out.set_vb(m.oid, D_VB_OCTETSTRING, m.value);
    EXPECT_EQ(s.fSendData(&out), out.getTotalLength());
    CQapData* raw = nullptr;
    EXPECT_EQ(RcvWithin(s, &raw), out.getTotalLength());
    delete raw;
  }
  // The answer to a SET echoes the values set: sent under CSocketDumpHidden, it is dumped by
  // its header only. Its echo is left unread (a received answer carries no such mark).
  CQapData answer;
  answer.setVersion(1);
  answer.setPduType(D_PDU_RESPONSE);
  answer.set_vb("2.13.2.0", D_VB_OCTETSTRING, "ANSSECRET");
  CSocketDumpHidden hidden;
  EXPECT_EQ(s.fSendData(&answer), answer.getTotalLength());
}

// Neither a key nor a SET value, as text or as dumped bytes.
void ExpectNoSecret(const std::string& text) {
  for (const char* secret : {"KEYSECRET", "SETSECRET", "READSECRET", "MGRSECRET", "ANSSECRET", "53 45 43 52 45 54"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

}  // namespace

TEST_P(QapSocketFraming, PeerMessageIsTakenOrRefused) {
  const FramingCase& c = GetParam();
  PyPeer peer(std::string("listen ") + c.name);
  ASSERT_GT(peer.port(), 0);
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  CQapData* raw = reinterpret_cast<CQapData*>(&s);  // any non-null value: it must be replaced
  const int rc = RcvWithin(s, &raw);
  std::unique_ptr<CQapData> msg(raw);
  EXPECT_EQ(rc, c.result) << s.fGetErrorMsg();
  if (c.result < 0) {
    EXPECT_EQ(msg, nullptr);
    if (c.code != 0) {
      EXPECT_EQ(s.fGetErrorCode(), c.code);
    }
    EXPECT_NE(std::string(s.fGetErrorMsg()).find(c.text), std::string::npos) << s.fGetErrorMsg();
  } else {
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->getTotalLength(), c.result);
    EXPECT_EQ(msg->getVBLength(), c.bindings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QapSocketFraming,
    ::testing::Values(
        FramingCase{"header_only", 22, 0, "", 0},
        FramingCase{"version0", -1, 100, "QapHead version is error : [0]", 0},
        FramingCase{"error_status_get", -1, 0, "QapHead error status is error(pdu type[3], error status[2]", 0},
        FramingCase{"error_status_response", 32, 0, "", 1},
        FramingCase{"exact_max", 20 * 1048576, 0, "", 1},
        FramingCase{"one_over_max", -1, 0, "Receiving data size(20971521) is overflow", 0},
        FramingCase{"below_header", -1, -1, "Receiving data size(10)", 0},
        FramingCase{"close_mid_body", -1, 0, "", 0},
        FramingCase{"late_body", -1, 0, "", 0},
        FramingCase{"chunked", 336, 0, "", 1}),
    [](const ::testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

TEST_F(QapSocket, GetFromPeerDecodesItsBinding) {
  PyPeer peer("listen get");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  CQapData* raw = nullptr;
  ASSERT_EQ(RcvWithin(s, &raw), 33);
  std::unique_ptr<CQapData> msg(raw);
  EXPECT_EQ(msg->getPduType(), D_PDU_GET);
  EXPECT_EQ(msg->getRequestID(), 7u);
  char oid[128], value[64];
  EXPECT_EQ(msg->get_vb(0, oid, sizeof(oid), value, sizeof(value)), D_VB_INTEGER);
  EXPECT_STREQ(oid, "4.3.24.0");
  EXPECT_STREQ(value, "5");
}

TEST_F(QapSocket, SilentPeerGivesNothingAfterThePollTime) {
  PyPeer peer("listen echo");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  CQapData* raw = GetMessage();  // replaced by null
  std::unique_ptr<CQapData> keep(raw);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.fRcvData(&raw), 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(raw, nullptr);
  EXPECT_GE(ms.count(), 190);
  EXPECT_LT(ms.count(), 1000);
}

// The send-time byte is the low byte of the sending second; a protected message carries 0
// there. Reserved byte 0 is the protection mark as the message holds it.
TEST_F(QapSocket, SendStampsTheSendTimeByte) {
  struct Row {
    int encMode;
    unsigned char byte18;
    unsigned char byte19;
  };
  const long long now = 1700000123LL;  // low byte 0x7B
  for (const Row& row : {Row{0, 0x12, 0x7B}, Row{1, 0xFF, 0x00}}) {
    ScopedManualClock clock(now);
    g_nPacketEncMode = row.encMode;
    PyPeer peer("listen echo");
    CNClientSocket s;
    ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
    std::unique_ptr<CQapData> out(GetMessage());
    const char reserved[4] = {0x12, 0x34, 0x56, 0x78};
    out->setReserved(reserved);
    ASSERT_EQ(s.fSendData(out.get()), out->getTotalLength());
    CQapData* raw = nullptr;
    ASSERT_EQ(RcvWithin(s, &raw), out->getTotalLength()) << s.fGetErrorMsg();
    std::unique_ptr<CQapData> back(raw);
    char r[4];
    back->getReserved(r);
    EXPECT_EQ(static_cast<unsigned char>(r[0]), row.byte18);
    EXPECT_EQ(static_cast<unsigned char>(r[1]), row.byte19);
    char oid[64], value[16];
    EXPECT_EQ(back->get_vb(0, oid, sizeof(oid), value, sizeof(value)), D_VB_INTEGER);
    EXPECT_STREQ(value, "5");
    g_nPacketEncMode = 0;
  }
}

TEST_F(QapSocket, SendToAResetPeerFailsWithoutSigpipe) {
  PyPeer peer("listen reset");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  std::unique_ptr<CQapData> out(GetMessage());
  int rc = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (rc >= 0 && std::chrono::steady_clock::now() < deadline) {
    rc = s.fSendData(out.get());
    usleep(2000);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(s.fGetErrorCode() == EPIPE || s.fGetErrorCode() == ECONNRESET) << s.fGetErrorMsg();
  // Once the reset was reported, a send meets a closed pipe: an error, and no signal.
  EXPECT_EQ(s.fSendData(out.get()), -1);
  EXPECT_EQ(s.fGetErrorCode(), EPIPE) << s.fGetErrorMsg();
}

// The try count bounds sends that move nothing, not the number of chunks: with 5 tries (read
// as 20) of 1000 bytes, messages of many thousand chunks up to the 20 MiB limit go out whole;
// one byte above the limit is refused before its first byte, and the stream stays in step.
TEST_F(QapSocket, LargeMessagesGoOutWholeInManySmallSends) {
  g_nSendTryCount = 5;
  g_nSendMaxBytes = 1000;
  PyPeer peer("listen echo");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  unsigned int id = 1;
  for (const int size : {20001, 1048576, 2621440, 10485760, D_QAP_MAX_MESSAGE}) {
    std::unique_ptr<CQapData> out(MessageOfSize(size, ++id));
    ASSERT_NE(out, nullptr) << size;
    EXPECT_EQ(s.fSendData(out.get()), size) << s.fGetErrorMsg();
    CQapData* raw = nullptr;
    ASSERT_EQ(RcvWithin(s, &raw, 30), size) << s.fGetErrorMsg();
    std::unique_ptr<CQapData> back(raw);
    EXPECT_EQ(back->getRequestID(), id);
    // The bindings arrive byte for byte (the header carries each side's send time).
    EXPECT_EQ(std::memcmp(back->getData() + D_QAP_HEADER_SIZE, out->getData() + D_QAP_HEADER_SIZE,
                          static_cast<size_t>(size - D_QAP_HEADER_SIZE)),
              0)
        << size;
  }
  std::unique_ptr<CQapData> over(MessageOfSize(D_QAP_MAX_MESSAGE + 1));
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(s.fSendData(over.get()), -1);
  EXPECT_EQ(s.fGetErrorCode(), -1);
  EXPECT_NE(std::string(s.fGetErrorMsg()).find("over the message limit"), std::string::npos) << s.fGetErrorMsg();
  std::unique_ptr<CQapData> small(GetMessage());
  ASSERT_EQ(s.fSendData(small.get()), small->getTotalLength());
  CQapData* raw = nullptr;
  ASSERT_EQ(RcvWithin(s, &raw), small->getTotalLength()) << s.fGetErrorMsg();
  delete raw;
}

TEST_F(QapSocket, StreamHoldsALargeMessageOnceAndGivesItsRoomBack) {
  PyPeer peer("listen echo");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  fgSocketGiveBackMemory();
  for (const int size : {10485760, 20001}) {
    std::unique_ptr<CQapData> out(MessageOfSize(size, 7));
    ASSERT_NE(out, nullptr) << size;
    ASSERT_EQ(s.fSendData(out.get()), size) << s.fGetErrorMsg();
    out->makePacket();  // the sent message holds its bytes once, as before the count starts
    const size_t before = HeapInUse();
    CQapData* raw = nullptr;
    int rc = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((rc = s.fRcvStream(&raw, D_RCV_NO_FILE_LOOK, fgClockMonoUs())) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{s.fGetSocketFd(), POLLIN, 0};
      poll(&p, 1, 100);
    }
    ASSERT_EQ(rc, 1) << s.fGetErrorMsg();
    std::unique_ptr<CQapData> back(raw);
    ASSERT_EQ(back->getTotalLength(), size);
    EXPECT_EQ(std::memcmp(back->getData() + D_QAP_HEADER_SIZE, out->getData() + D_QAP_HEADER_SIZE,
                          static_cast<size_t>(size - D_QAP_HEADER_SIZE)),
              0);
    // While it is held: its bytes once, four bytes of binding room per ten bytes, one read.
    EXPECT_LT(HeapInUse() - before, static_cast<size_t>(size) * 3 / 2 + 262144) << size;
    back.reset();
    // Once it is gone the session keeps no more than a little room for the next one.
    EXPECT_LT(HeapInUse(), before + 1048576 + 65536) << size;
    // After a large one the loop's pass gives free memory back to the system, once.
    EXPECT_EQ(fgSocketGiveBackMemory(), size >= static_cast<int>(D_SOCKET_LARGE_MESSAGE) ? 1 : 0) << size;
    EXPECT_EQ(fgSocketGiveBackMemory(), 0) << size;
  }
}

namespace {

// What the kernel reports for an option of a fresh stream socket, after setting it to `set`
// when that is above 0.
int PlainSocketBuf(int option, int set) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (set > 0) (void)setsockopt(fd, SOL_SOCKET, option, &set, sizeof(set));
  int size = -1;
  socklen_t len = sizeof(size);
  (void)getsockopt(fd, SOL_SOCKET, option, &size, &len);
  close(fd);
  return size;
}

int SocketBuf(int fd, int option) {
  int size = -1;
  socklen_t len = sizeof(size);
  EXPECT_EQ(getsockopt(fd, SOL_SOCKET, option, &size, &len), 0);
  return size;
}

}  // namespace

// The settings are the least buffer sizes: a smaller kernel buffer is raised to them, a
// larger one is left to the kernel, which keeps sizing it to the connection (a buffer set to
// a fixed small size holds one segment of a large message at a time, each waiting for the
// peer's delayed acknowledgement).
TEST_F(QapSocket, BufferSizeSettingsAreTheLeastSizes) {
  struct Option {
    const char* name;
    int option;
    int* setting;
  };
  for (const Option& o : {Option{"send", SO_SNDBUF, &g_nLowSendBufSize}, Option{"receive", SO_RCVBUF, &g_nLowRcvBufSize}}) {
    const int kernel = PlainSocketBuf(o.option, 0);
    ASSERT_GT(kernel, 0);
    struct Row {
      int setting;
      int expected;
    };
    const int above = kernel + 10000;
    for (const Row& row : {Row{-1, kernel}, Row{0, kernel >= 10240 ? kernel : PlainSocketBuf(o.option, 10240)},
                           Row{kernel, kernel}, Row{kernel / 2, kernel}, Row{above, PlainSocketBuf(o.option, above)}}) {
      *o.setting = row.setting;
      CNSocket s;
      ASSERT_EQ(s.fSetSocketFd(), 1) << s.fGetErrorMsg();
      EXPECT_EQ(SocketBuf(s.fGetSocketFd(), o.option), row.expected) << o.name << " setting " << row.setting;
      EXPECT_GT(SocketBuf(s.fGetSocketFd(), o.option), kernel - 1) << o.name << " setting " << row.setting;
    }
    *o.setting = 10240;
  }
  // An accepted connection keeps the buffers the kernel gave it with the default settings.
  int port = -1;
  const int lfd = LoopbackSocket(1, &port);
  ASSERT_GT(port, 0);
  const int cfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(cfd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  const int afd = accept(lfd, nullptr, nullptr);
  ASSERT_GT(afd, 0);
  const int sendBefore = SocketBuf(afd, SO_SNDBUF);
  const int rcvBefore = SocketBuf(afd, SO_RCVBUF);
  CNSocket session;
  ASSERT_EQ(session.fSetSocketFd(afd), 1) << session.fGetErrorMsg();
  EXPECT_EQ(SocketBuf(afd, SO_SNDBUF), sendBefore);
  EXPECT_EQ(SocketBuf(afd, SO_RCVBUF), rcvBefore);
  close(cfd);
  close(lfd);
  // The other options of a new socket object.
  CNSocket s;
  ASSERT_EQ(s.fSetSocketFd(), 1) << s.fGetErrorMsg();
  EXPECT_EQ(fcntl(s.fGetSocketFd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  struct linger lg;
  socklen_t len = sizeof(lg);
  ASSERT_EQ(getsockopt(s.fGetSocketFd(), SOL_SOCKET, SO_LINGER, &lg, &len), 0);
  EXPECT_EQ(lg.l_onoff, 1);
  EXPECT_EQ(lg.l_linger, 0);
  struct timeval tv;
  len = sizeof(tv);
  ASSERT_EQ(getsockopt(s.fGetSocketFd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, g_nSocketAlarmTime);
}

TEST_F(QapSocket, OperationsWithoutASocket) {
  CNSocket s;
  char buf[32] = {0};
  EXPECT_EQ(s.fSendData(nullptr), 0);
  EXPECT_EQ(s.fSendBytes(buf, 0), 0);
  EXPECT_EQ(s.fSendBytes(buf, 10), -1);
  EXPECT_EQ(s.fRcvBytes(buf, 0, 0), 0);
  EXPECT_EQ(s.fRcvBytes(buf, 22, 0), -1);
  CQapData* raw = nullptr;
  EXPECT_EQ(s.fRcvData(&raw), -1);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(s.fSetSocketFd(0), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "[-1] Input socket number invalid.");
  EXPECT_EQ(s.fSGetClientPort(0), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "get client port fail : input socket fd(0) error");
  EXPECT_EQ(s.fSGetLocalPort(-3), -1);
  EXPECT_STREQ(s.fGetErrorMsg(), "get local port fail : input socket fd(-3) error");
  EXPECT_EQ(s.fCloseSocketFd(), 1);
  std::unique_ptr<CQapData> small(new CQapData());
  EXPECT_EQ(s.fSendData(small.get()), -1);  // 22 bytes are a message; no socket to send on
}

TEST_F(QapSocket, Ipv6ModeIsRefusedWithoutASocket) {
  g_nIPv6Flag = 1;
  CNClientSocket s;
  EXPECT_EQ(s.fSetSocketFd(), -1);
  EXPECT_EQ(s.fGetSocketFd(), 0);
  EXPECT_NE(std::string(s.fGetErrorMsg()).find("SOCKET_IPV6_FLAG 1 is not supported"), std::string::npos);
  EXPECT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), 9), -1);
  EXPECT_EQ(s.fGetSocketFd(), 0);
}

// Print mode dumps the messages sent and received, but a key exchange and a SET only by their
// header: neither the key nor the value to write reaches standard error.
TEST_F(QapSocket, PrintModeNeverShowsAKeyOrASetValue) {
  TempDir tmp;
  const std::string errFile = tmp.file("stderr.txt");
  PyPeer peer("listen echo");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();

  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  g_nPrint = 1;
  SendKeySetAndGet(s);
  g_nPrint = 0;
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);

  const std::string err = ReadFile(errFile);
  EXPECT_NE(err.find("shown"), std::string::npos);         // the dumps are on
  EXPECT_NE(err.find("73 68 6F 77 6E"), std::string::npos);  // "shown" in the byte dump
  ExpectNoSecret(err);
  EXPECT_NE(err.find("    PDU Type : 2"), std::string::npos);  // headers still shown
  EXPECT_NE(err.find("    PDU Type : 8"), std::string::npos);
  EXPECT_NE(err.find("    PDU Type : 7"), std::string::npos);
  EXPECT_NE(err.find("OID[001/001] : 2.1.4.0 \nVALUE TYPE : 0x04(OCTET_STRING) \n    LENGTH : 10 \n      DATA : (not shown)"),
            std::string::npos);
  EXPECT_NE(err.find("OID[001/001] : 2.3.1.3.200 \nVALUE TYPE : 0x04(OCTET_STRING) \n    LENGTH : 9 \n      DATA : (not shown)"),
            std::string::npos);
}

// Debug logging of the TCP module logs the bytes and bindings of every message, but a key
// exchange and a SET only by their header.
TEST_F(QapSocket, DebugLogNeverShowsAKeyOrASetValue) {
  TempDir tmp;
  auto log = std::make_unique<CVellLog>(1, "SOCK", 7);
  log->fSetLogPath((tmp.path() + "/").c_str());
  PyPeer peer("listen echo");
  CNClientSocket s;
  ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
  g_pclVellLog = log.get();
  CVellLog::fSetLogModeBit("DEBUG");
  SendKeySetAndGet(s);
  g_pclVellLog = nullptr;
  CVellLog::fSetLogModeBit(nullptr);
  log.reset();

  std::string text;
  if (DIR* d = opendir(tmp.path().c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') text += ReadFile(tmp.file(e->d_name));
    }
    closedir(d);
  }
  EXPECT_NE(text.find("73 68 6F 77 6E"), std::string::npos);  // "shown" in the byte dump
  EXPECT_NE(text.find("RECEIVED DATA - VB count : 1"), std::string::npos);
  EXPECT_NE(text.find("PDU Type : 8"), std::string::npos);
  ExpectNoSecret(text);
}

// A peer that stops reading, or stops in the middle of a message, holds a call for at most
// the alarm time; the bound is the socket's own, so no signal is involved.
TEST_F(QapSocket, BlockedCallsEndAfterTheAlarmTime) {
  g_nSocketAlarmTime = 1;
  {
    PyPeer peer("listen stall");
    CNClientSocket s;
    ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
    std::unique_ptr<CQapData> big(MessageOfSize(8 * 1048576));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.fSendData(big.get()), -1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Only the calls that moved nothing count: 20 of them, each waiting its 1 s.
    EXPECT_EQ(s.fGetErrorCode(), -1) << s.fGetErrorMsg();
    EXPECT_STREQ(s.fGetErrorMsg(), "send try count over");
    EXPECT_GE(ms.count(), 19000);
    EXPECT_LT(ms.count(), 30000);
  }
  {
    PyPeer peer("listen stall_mid_body");
    CNClientSocket s;
    ASSERT_EQ(s.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << s.fGetErrorMsg();
    CQapData* raw = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RcvWithin(s, &raw), -1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(s.fGetErrorCode(), EAGAIN) << s.fGetErrorMsg();
    EXPECT_GE(ms.count(), 900);
    EXPECT_LT(ms.count(), 3500);  // the recv that took the 10 bytes, then one that took none
  }
}
