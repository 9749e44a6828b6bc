// The user-event labor against the real evsend: the loopback socket, events through the round
// in order, the start-up test, refusals on the wire, the full queue, CHECK and SET.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/FreeUdpPort.h"
#include "support/TempDir.h"
#include "labors/filemon/CUserEventLabor.h"
#include "labors/filemon/UserEventGlobals.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

extern char** environ;

namespace {

using Bindings = std::vector<std::pair<std::string, std::string>>;

// Runs evsend with args; its exit status (1: the agent confirmed the event).
int EvSend(int port, const std::vector<std::string>& args) {
  std::vector<std::string> words = {ORV_EVSEND, "-port", std::to_string(port)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bindings Read(const CQapData& msg) {
  Bindings out;
  for (int i = 0; i < msg.getVBLength(); ++i) {
    char oid[128] = {};
    char value[2048] = {};
    msg.get_vb(i, oid, sizeof(oid), value, sizeof(value));
    out.emplace_back(oid, value);
  }
  return out;
}

template <typename F>
bool WaitFor(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class UserEventLaborTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nEvsendFirstFlag = 2;
    g_nFilteringFlag = 0;
    port = FreeUdpPort();
    ASSERT_EQ(labor.fSetUDPPort(port), 1);
    ASSERT_EQ(labor.fUserEventMonitoringThStart(), 1);
  }
  void TearDown() override { g_nFilteringFlag = 0; }

  // One round as the gather unit runs it, its minimum time passed.
  Bindings Round() {
    CQapData msg;
    labor.m_lRctGtrTimeTav = 0;
    EXPECT_EQ(labor.fTAVGatherStart(&msg), 1);
    return Read(msg);
  }

  std::string Value(const char* oid) {
    ST_VB_LNKLST_* rec = nullptr;
    if (labor.fCheckOID(const_cast<char*>(oid), &rec) != 1) return "<none>";
    const char* v = rec->m_nLength > 127 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue;
    return std::string(v, static_cast<size_t>(rec->m_nLength));
  }

  int port = 0;
  CUserEventLabor labor;
};

TEST_F(UserEventLaborTest, SocketIsBoundToLoopbackOnly) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::getsockname(labor.fGetSocket(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(addr.sin_port), port);
}

TEST_F(UserEventLaborTest, EventsReachTheRoundInArrivalOrderWithTheirTails) {
  ASSERT_EQ(EvSend(port, {"-phone=010|020", "-nodeid=web1", "first", "3", "disk full\r"}), 1);
  ASSERT_EQ(EvSend(port, {"-nodeid=db2", "second", "0", "back"}), 1);
  ASSERT_EQ(EvSend(port, {"third", "1", "plain"}), 1);
  const Bindings got = Round();
  const Bindings want = {{"4.27.1.0", "first"},      {"4.27.2.0", "3"},       {"4.27.3.0", "[MAJOR]disk full"},
                         {"4.27.4.0", "010|020"},    {"4.27.5.0", "web1"},    {"4.27.1.0", "second"},
                         {"4.27.2.0", "0"},          {"4.27.3.0", "[NORMAL]back"}, {"4.27.5.0", "db2"},
                         {"4.27.1.0", "third"},      {"4.27.2.0", "1"},       {"4.27.3.0", "[INFO]plain"}};
  EXPECT_EQ(got, want);
  // The answer table holds the round's last event; its missing tails answer no value.
  EXPECT_EQ(Value("4.27.1.0"), "third");
  EXPECT_EQ(Value("4.27.3.0"), "[INFO]plain");
  ST_VB_LNKLST_* rec = nullptr;
  ASSERT_EQ(labor.fCheckOID(const_cast<char*>("4.27.4.0"), &rec), 1);
  EXPECT_EQ(rec->m_nGtrFlag, 2);
  EXPECT_TRUE(Round().empty());
}

TEST_F(UserEventLaborTest, LevelWordsAreLeftOutWhenTheFlagIsSet) {
  labor.m_nLevelMessageFlag = 1;
  ASSERT_EQ(EvSend(port, {"id", "4", "text"}), 1);
  const Bindings got = Round();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].second, "text");
}

TEST_F(UserEventLaborTest, StartupTestDropsOnlyItsOwnEvent) {
  TempDir bin;
  ASSERT_EQ(::symlink(ORV_EVSEND, bin.file("evsend").c_str()), 0);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  g_nEvsendFirstFlag = 0;
  // A real event that comes before the test's own is sent; the test's event is not.
  ASSERT_EQ(EvSend(port, {"real", "2", "evsend test"}), 1);
  const Bindings got = Round();
  ::setenv("PATH", oldPath.c_str(), 1);
  const Bindings want = {{"4.27.1.0", "real"}, {"4.27.2.0", "2"}, {"4.27.3.0", "[MINOR]evsend test"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(g_nEvsendFirstFlag, 2);
  // From then on the same event is an ordinary one.
  ASSERT_EQ(EvSend(port, {"evsendtest", "0", "evsend test"}), 1);
  EXPECT_EQ(Round().size(), 3u);
}

// A raw sender: sends datagrams and reads the answers it gets within a short wait.
struct RawSender {
  RawSender() { fd = ::socket(AF_INET, SOCK_DGRAM, 0); }
  ~RawSender() { ::close(fd); }
  void Send(int port, const std::string& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // (length, result) of the next answer, or (-1, -1) when none comes within waitMs.
  std::pair<int, int> Answer(int waitMs) const {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) return {-1, -1};
    char b[64];
    if (::recv(fd, b, sizeof(b), 0) != 12) return {-1, -1};
    uint32_t marker = 0;
    int32_t length = 0, result = 0;
    std::memcpy(&marker, b, 4);
    std::memcpy(&length, b + 4, 4);
    std::memcpy(&result, b + 8, 4);
    if (marker != 0x0FFF0F0F) return {-1, -1};
    return {length, result};
  }
  int fd;
};

std::string RawHeader(uint32_t marker, int32_t length, uint32_t level) {
  std::string h(42, '\0');
  std::memcpy(&h[0], &marker, 4);
  std::memcpy(&h[4], &length, 4);
  std::memcpy(&h[8], "raw", 3);
  std::memcpy(&h[38], &level, 4);
  return h;
}

TEST_F(UserEventLaborTest, BadHeadersAndShortTextsAreRefusedOnTheWire) {
  RawSender s;
  s.Send(port, RawHeader(0x12345678, 4, 0));
  EXPECT_EQ(s.Answer(400).first, -1);
  s.Send(port, RawHeader(0x0F0F0F0F, 4, 6));
  EXPECT_EQ(s.Answer(5000), std::make_pair(4, 0));
  s.Send(port, RawHeader(0x0F0F0F0F, 70000, 1));
  EXPECT_EQ(s.Answer(5000), std::make_pair(70000, 0));
  s.Send(port, RawHeader(0x0F0F0F0F, 8, 1));
  s.Send(port, "short");
  EXPECT_EQ(s.Answer(5000), std::make_pair(8, 0));
  s.Send(port, RawHeader(0x0F0F0F0F, 4, 1));
  s.Send(port, "longer than four");
  EXPECT_EQ(s.Answer(5000), std::make_pair(4, 1));
  const Bindings got = Round();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].second, "[INFO]long");
}

// The idle receiver waits for a datagram without a time limit; a rebind and the stop still
// reach it at once (a rebind waits for the receiver to give the socket up).
TEST_F(UserEventLaborTest, IdleReceiverGivesUpItsSocketForARebindAndEndsAtTheStop) {
  ASSERT_EQ(EvSend(port, {"before", "1", "on the first port"}), 1);
  const int second = FreeUdpPort();
  ASSERT_EQ(labor.fSetUDPPort(second), 1);
  ASSERT_EQ(EvSend(second, {"after", "1", "on the second port"}), 1);
  const Bindings got = Round();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].second, "before");
  EXPECT_EQ(got[3].second, "after");
  EXPECT_EQ(labor.fUserEventMonitoringThStop(), 1);  // joins the receiver out of its wait
  EXPECT_EQ(g_nUserEventCloseWait.load(), 0);
}

TEST_F(UserEventLaborTest, FullQueueRefusesTheEvent) {
  for (int i = 0; i < CUserEventList::kMaxCount; ++i) {
    _ST_USEREVENT_INFO rec;
    std::strcpy(rec.m_strEventID, "fill");
    ASSERT_EQ(labor.m_clEventList.fAddNode(std::move(rec)), 1);
  }
  EXPECT_EQ(EvSend(port, {"late", "1", "no room"}), 0);
  EXPECT_EQ(labor.m_clEventList.fGetNodeCnt(), static_cast<size_t>(CUserEventList::kMaxCount));
  EXPECT_EQ(Round().size(), static_cast<size_t>(3 * CUserEventList::kMaxCount));
  EXPECT_EQ(EvSend(port, {"late", "1", "room again"}), 1);
}

TEST_F(UserEventLaborTest, RepeatedTextPassesTheFilterOnce) {
  g_nFilteringFlag = 1;
  ASSERT_EQ(EvSend(port, {"a", "1", "same"}), 1);
  ASSERT_EQ(EvSend(port, {"b", "1", "same"}), 1);
  const Bindings got = Round();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, "a");
  EXPECT_EQ(Value("4.27.1.0"), "b");
}

TEST(UserEventLaborCheckTest, CheckAnswersKnownItemsAndTheirLeadingParts) {
  CUserEventLabor labor;
  const std::pair<const char*, int> cases[] = {{"4.27.6.0", 0}, {"4.27.1.0", 0}, {"4.27.5", 0}, {"4.27", 0},
                                               {"4.27.7.0", -1}, {"4.27.6.0.1", -1}, {"4.28.1.0", -1}};
  for (const auto& c : cases) {
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(1);
    EXPECT_EQ(labor.fCheckOID(const_cast<char*>(c.first), &rec), c.second) << c.first;
    EXPECT_EQ(rec, nullptr);
  }
}

// The self-test thread sleeps to the second in which its next test is due (the first second
// more than a cycle after the last test), and while the test is off until a SET wakes it.
TEST(UserEventLaborCheckTest, SelfTestSleepsToTheSecondItsNextTestIsDue) {
  const struct {
    const char* name;
    long long last;
    int cycle;
    long long nowUs;
    long long expected;
  } cases[] = {
      {"off", 1000, -1, 1000500000, D_USEREVENT_SELFTEST_IDLE_US},
      {"zero is off", 1000, 0, 1000500000, D_USEREVENT_SELFTEST_IDLE_US},
      {"just tested", 1000, 30, 1000500000, 30500000},
      {"a microsecond before", 1000, 30, 1030999999, 1},
      {"due", 1000, 30, 1031000000, 0},
      {"overdue", 1000, 30, 1090000000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fgSelfTestNapUs(c.last, c.cycle, c.nowUs), c.expected);
    if (c.expected == 0 && c.cycle > 0) {
      EXPECT_GT(c.nowUs / 1000000 - c.last, c.cycle);  // the loop's own rule holds then
    }
  }
}

TEST(UserEventLaborCheckTest, SetTakesOnlyAnIntegerCycle) {
  struct Case {
    const char* oid;
    char type;
    const char* value;
    int result;
    int count;
    int cycle;
    int echoed;
  };
  const Case cases[] = {{"4.27.6.0", D_VB_INTEGER, "60", 1, 1, 60, 1},
                        {"4.27.6.0", D_VB_OCTETSTRING, "60", 0, 0, -1, 1},
                        {"4.27.6.0", D_VB_NULL, "", 0, 0, -1, 1},
                        {"4.27.1.0", D_VB_OCTETSTRING, "x", 0, 1, -1, 0}};
  for (const Case& c : cases) {
    CUserEventLabor labor;
    labor.m_nSendCycleTime = 30;
    CQapData request;
    request.setPduType(D_PDU_SET);
    request.set_vb(c.oid, c.type, c.value);
    CQapData reply;
    int count = -5;
    EXPECT_EQ(labor.fSetOID(&request, 0, &count, &reply), c.result) << c.oid << " " << int(c.type);
    EXPECT_EQ(count, c.count) << c.oid;
    EXPECT_EQ(labor.m_nSendCycleTime.load(), c.cycle) << c.oid;
    EXPECT_EQ(reply.getVBLength(), c.echoed) << c.oid;
  }
  CUserEventLabor labor;
  CQapData response;
  response.setPduType(D_PDU_RESPONSE);
  int count = 0;
  CQapData reply;
  EXPECT_EQ(labor.fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, &reply), -1);
}

}  // namespace
