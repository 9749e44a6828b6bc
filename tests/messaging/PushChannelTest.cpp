// Push channel: packet layout, address and port rules, sends to a receiver on 127.0.0.1 that
// parses the packets, a receiver that stops reading, and the rate of the failure log line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CVellLog.h"
#include "common/LogMode.h"
#include "messaging/CRSocket.h"
#include "messaging/CRealData.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "ProtectionTestUtil.h"

namespace {

using orvtest::Hex;

// The receiver script, running until its connection ends; its lines are read back.
class Receiver {
 public:
  explicit Receiver(const std::string& args) {
    const std::string cmd = "python3 " ORV_SOURCE_DIR "/tests/messaging/push_receiver.py " + args;
    m_pipe = ::popen(cmd.c_str(), "r");
    const std::string first = Line();
    if (first.rfind("PORT ", 0) == 0) m_port = std::stoi(first.substr(5));
  }
  ~Receiver() {
    if (m_pipe != nullptr) ::pclose(m_pipe);
  }
  int port() const { return m_port; }
  // The next line without its newline; empty at the end.
  std::string Line() {
    char buf[1 << 16];
    std::string line;
    while (m_pipe != nullptr && std::fgets(buf, sizeof(buf), m_pipe) != nullptr) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        return line;
      }
    }
    return line;
  }

 private:
  FILE* m_pipe = nullptr;
  int m_port = 0;
};

// Restores the push settings a test changes.
class PushTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_nUdpSendMaxBytes = 102400;
    g_nUdpSendTryCount = 1000;
    g_nUdpRcvMaxBytes = 102400;
  }
};

struct PacketCase {
  const char* name;
  int length;
  int time;
  char pid;
};
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class PacketLayout : public ::testing::TestWithParam<PacketCase> {};

TEST_P(PacketLayout, HeaderCarriesLengthAndTimeBigEndianAndAZeroReservedByte) {
  const PacketCase& c = GetParam();
  std::string payload(static_cast<size_t>(c.length), 'v');
  for (size_t i = 0; i < payload.size(); i += 7) payload[i] = static_cast<char>(i & 0xFF);
  CRealData data;
  EXPECT_EQ(data.setData(payload.data(), c.length), c.length);
  data.setSysTime(c.time);
  data.setProcessID(c.pid);
  data.setReserved(0x55);
  data.setEncryptionMode(1);
  const char* packet = data.makePacket();
  ASSERT_NE(packet, nullptr);
  ASSERT_EQ(data.getTotalLength(), 12 + c.length);
  const auto* b = reinterpret_cast<const unsigned char*>(packet);
  EXPECT_EQ(b[0], 'X');
  EXPECT_EQ(b[1], 'Q');
  EXPECT_EQ(b[2], static_cast<unsigned char>(c.pid));
  const unsigned len = static_cast<unsigned>(c.length);
  const unsigned t = static_cast<unsigned>(c.time);
  const unsigned char want[8] = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                                 static_cast<unsigned char>(len >> 8),  static_cast<unsigned char>(len),
                                 static_cast<unsigned char>(t >> 24),   static_cast<unsigned char>(t >> 16),
                                 static_cast<unsigned char>(t >> 8),    static_cast<unsigned char>(t)};
  EXPECT_EQ(std::memcmp(b + 3, want, 8), 0);
  EXPECT_EQ(b[11], 0);
  EXPECT_EQ(data.getReserved(), 0);
  EXPECT_EQ(std::string(packet + 12, static_cast<size_t>(c.length)), payload);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PacketLayout,
                         ::testing::Values(PacketCase{"OneByte", 1, 0, 4}, PacketCase{"Byte127", 127, 1797243072, 4},
                                           PacketCase{"Byte256", 256, 0x7FFFFFFF, 4},
                                           PacketCase{"Over64K", 70000, 0x01020304, static_cast<char>(0xFF)}),
                         [](const ::testing::TestParamInfo<PacketCase>& i) { return std::string(i.param.name); });

TEST_F(PushTest, EmptyPayloadBuildsNoPacketAndSendsNothing) {
  CRealData data;
  EXPECT_EQ(data.setData("", 0), 0);
  EXPECT_EQ(data.makePacket(), nullptr);
  CRClientSocket sock;
  ASSERT_EQ(sock.fSetSocketFd(), 1);
  EXPECT_EQ(sock.fSendData(&data), 0);
  EXPECT_EQ(sock.fSendData(nullptr), 0);
  EXPECT_EQ(sock.fSendBytes("x", 0), 0);
}

struct AddressCase {
  const char* address;
  bool valid;
};

TEST_F(PushTest, ReceiverAddressMustBeDottedIPv4) {
  // Port 0 stops every call right after the address check, so no connection is tried.
  const AddressCase cases[] = {{"1.2.3.4", true},      {"10.2.3.4", true},   {"255.255.255.255", true},
                               {"1.2.3", false},       {"1.2.3.4.5", false}, {"256.1.1.1", false},
                               {"host.example", false}, {"", false},          {"::1", false}};
  for (const AddressCase& c : cases) {
    CRClientSocket sock;
    EXPECT_EQ(sock.fConnect(c.address, 0), -1) << c.address;
    EXPECT_EQ(std::strcmp(sock.fGetErrorMsg(), "[-1] Connect IP is invalid.") != 0, c.valid) << c.address;
    EXPECT_EQ(sock.fGetSocketFd(), 0) << c.address;
  }
  CRClientSocket sock;
  EXPECT_EQ(sock.fConnect(nullptr, 80), -1);
  EXPECT_STREQ(sock.fGetErrorMsg(), "[-1] Connect IP is NULL.");
}

TEST_F(PushTest, PortAndAddressSetters) {
  CRClientSocket sock;
  EXPECT_EQ(sock.fSetConnectPort(0), -1);
  EXPECT_EQ(sock.fGetConnectPort(), 0);
  EXPECT_EQ(sock.fSetConnectPort(31001), 1);
  EXPECT_EQ(sock.fGetConnectPort(), 31001);
  EXPECT_EQ(sock.fSetConnectIP("123.123.123.1234"), -1);  // 16 characters
  EXPECT_EQ(sock.fGetConnectIP(), nullptr);
  EXPECT_EQ(sock.fSetConnectIP("255.255.255.255"), 1);
  EXPECT_STREQ(sock.fGetConnectIP(), "255.255.255.255");
  const std::string longV6 = "fe80:" + std::string(80, '1');
  EXPECT_EQ(sock.fSetConnectIP(longV6.c_str()), 1);
  EXPECT_EQ(std::string(sock.fGetConnectIP()), longV6.substr(0, 63));
}

TEST_F(PushTest, ConnectToAClosedPortFails) {
  // Bind a port and close it again, so nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  socklen_t len = sizeof(a);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(probe);
  CRClientSocket sock;
  EXPECT_EQ(sock.fConnect("127.0.0.1", ntohs(a.sin_port)), -1);
  EXPECT_EQ(sock.fGetErrorCode(), ECONNREFUSED);
}

TEST_F(PushTest, ReceiverParsesEveryPacketInOrder) {
  g_nUdpSendMaxBytes = 4096;  // a large packet goes out in many calls
  Receiver rx("read");
  ASSERT_GT(rx.port(), 0);
  CRClientSocket sock;
  ASSERT_EQ(sock.fConnect("127.0.0.1", rx.port()), 1);
  EXPECT_EQ(sock.fIsReadyForSending(), 1);

  std::string big(300000, 'b');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('0' + (i / 1000) % 10);
  const std::vector<std::pair<int, std::string>> sent = {
      {1797243072, "4.3\x03\x1f^1\x03\x1f]"}, {1797243077, "x"}, {1797243082, big}};
  for (const auto& p : sent) {
    CRealData data;
    data.setSysTime(p.first);
    data.setProcessID(4);
    data.setData(p.second.data(), static_cast<int>(p.second.size()));
    ASSERT_NE(data.makePacket(), nullptr);
    EXPECT_EQ(sock.fSendData(&data), 12 + static_cast<int>(p.second.size()));
  }
  // Read the receiver's lines before closing: linger 0 resets the connection, which would
  // drop what the receiver has not read yet.
  for (const auto& p : sent) {
    std::ostringstream want;
    want << "XQ 4 " << p.second.size() << " " << p.first << " 0 " << Hex(p.second);
    EXPECT_EQ(rx.Line(), want.str());
  }
  sock.fCloseSocketFd();
  EXPECT_EQ(rx.Line(), "END 0");
}

TEST_F(PushTest, ReceiverThatStopsReadingFailsTheSendWithinItsBound) {
  g_nUdpSendMaxBytes = 4096;  // small socket buffers on our side
  Receiver rx("stall 4096");  // and on the receiver's
  ASSERT_GT(rx.port(), 0);
  CRClientSocket sock;
  ASSERT_EQ(sock.fConnect("127.0.0.1", rx.port()), 1);

  const std::string payload(8000, 'p');
  CRealData data;
  data.setProcessID(4);
  data.setData(payload.data(), static_cast<int>(payload.size()));
  ASSERT_NE(data.makePacket(), nullptr);
  int result = 0;
  int packets = 0;
  const auto start = std::chrono::steady_clock::now();
  auto failStart = start;
  for (; packets < 1000 && result >= 0; ++packets) {
    failStart = std::chrono::steady_clock::now();
    result = sock.fSendData(&data);
  }
  const auto end = std::chrono::steady_clock::now();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sock.fGetErrorCode(), ETIMEDOUT);
  // The failing packet waited its 5 seconds for room, and not much longer.
  const double failing = std::chrono::duration<double>(end - failStart).count();
  EXPECT_GE(failing, 4.5);
  EXPECT_LE(failing, 7.0);
  EXPECT_LT(packets, 1000);
  sock.fCloseSocketFd();
  EXPECT_EQ(rx.Line(), "END");
}

TEST_F(PushTest, FailureLineIsLoggedAtTheFirstAndEveryTwentiethFailure) {
  ScopedManualClock clock(1797243072LL);  // 14 December 2026
  TempDir tmp;
  auto log = std::make_unique<CVellLog>(2, "PUSH", 7);
  log->fSetLogPath((tmp.path() + "/").c_str());
  g_pclVellLog = log.get();
  const std::string file = tmp.file("20261214_PUSH.log");
  auto count = [&] {
    const std::string text = ReadFile(file);
    int n = 0;
    for (size_t p = text.find("push send failed"); p != std::string::npos; p = text.find("push send failed", p + 1)) ++n;
    return n;
  };

  CRClientSocket sock;
  ASSERT_EQ(sock.fSetSocketFd(), 1);  // never connected: every send fails at once
  CRealData data;
  data.setData("v", 1);
  ASSERT_NE(data.makePacket(), nullptr);
  const int expected[] = {1, 1, 2, 3, 3, 4, 5};  // after 1, 19, 20, 21, 39, 40, 41 failures
  const int after[] = {1, 19, 20, 21, 39, 40, 41};
  int done = 0;
  for (size_t i = 0; i < sizeof(after) / sizeof(after[0]); ++i) {
    for (; done < after[i]; ++done) EXPECT_EQ(sock.fSendData(&data), -1);
    EXPECT_EQ(count(), expected[i]) << "after " << after[i] << " failures";
  }
  g_pclVellLog = nullptr;
}

TEST_F(PushTest, NonPositiveReceiveSettingIsFixedWhenASocketIsBuilt) {
  g_nUdpRcvMaxBytes = 0;
  CRSocket sock;
  EXPECT_EQ(g_nUdpRcvMaxBytes, 10240);
  EXPECT_EQ(sock.fSetSocketFd(0), -1);
  EXPECT_STREQ(sock.fGetErrorMsg(), "[-1] Input socket number invalid.");
}

}  // namespace
