// Status sender zib_status_sender: its settings, the packets a manager gets over TCP and UDP on
// the test clock, the run's 50-second limit and the midnight purge of its day logs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PyPeer.h"
#include "common/CaughtSignals.h"
#include "ToolTest.h"
#include "ZibTest.h"
#include "support/ManualClock.h"
#include "tools/zib_status_sender/ZibStatus.h"

using namespace zibstatus;
using zibtest::Conf;
using zibtest::PacketHex;
using zibtest::Utils;

namespace {

// 2023-11-14 22:13:20 UTC (ctest runs the tests with TZ=UTC).
constexpr long long kStart = 1700000000;

// Runs the sender in process: settings, packets, the run.
void RunSender(const Utils& u) {
  fgZibInit(u.base);
  fgZibLog("start\n");
  fgZibReadConf(u.base);
  fgZibBuildPackets();
  EXPECT_EQ(fgZibRun(), 0);
}

// A clock whose monotonic time moves on by a second at every read, so waits on a silent peer
// run out in a few real polls.
class TickingClock : public ManualClock {
 public:
  using ManualClock::ManualClock;
  long long monoUs() override {
    advance(1.0);
    return ManualClock::monoUs();
  }
};

}  // namespace

TEST(ZibStatusConf, SettingsAreReadIntoTheirFields) {
  const std::string longId(200, 'a');
  struct Row {
    const char* name;
    std::string conf;
    const char* protocol;
    const char* ip;
    int port;
    std::string id;
  } rows[] = {
      {"all keys", "PROTOCOL=UDP\nIP=10.1.2.3\nPORT=4000\nAGENT_ID=agent-7\n", "UDP", "10.1.2.3", 4000, "agent-7"},
      {"no port", "PROTOCOL=TCP\nIP=10.1.2.3\nAGENT_ID=x\n", "TCP", "10.1.2.3", kZibDefaultPort, "x"},
      {"missing file", "", "TCP", "", kZibDefaultPort, ""},
      {"long lines cut to fields", "AGENT_ID=" + longId + "\nPROTOCOL=" + std::string(40, 'T') + "\nPORT=5\n",
       "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", "", 5, longId.substr(0, 127)},
      {"other lines ignored", "# PORT=1\nXIP=1.1.1.1\nIP=2.2.2.2\n", "TCP", "2.2.2.2", kZibDefaultPort, ""},
  };
  for (const Row& r : rows) {
    Utils u(r.conf);
    fgZibInit(u.base);
    EXPECT_EQ(fgZibReadConf(u.base), r.conf.empty() ? -1 : 1) << r.name;
    EXPECT_STREQ(g_strProtocol, r.protocol) << r.name;
    EXPECT_STREQ(g_strManagerIP, r.ip) << r.name;
    EXPECT_EQ(g_nPort, r.port) << r.name;
    EXPECT_EQ(std::string(g_strAgentID), r.id) << r.name;
    if (r.conf.empty()) {
      EXPECT_NE(u.log().find("zib_status.conf open failed (No such file or directory)"), std::string::npos);
    }
  }
}

TEST(ZibStatusConf, NullStandsForTheWorkingFolderUpToZibStatusDir) {
  TempDir tmp;
  tmp.write("utils/zib_status.d/log/.keep", "");
  std::string base;
  const std::string cwd = tmp.file("utils/zib_status.d/log");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(fgZibBase("NULL", &base), 1);
  EXPECT_EQ(base, tmp.file("utils/"));
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  EXPECT_EQ(fgZibBase("NULL", &base), 0);
  ASSERT_EQ(::chdir(old), 0);
  // The program prints its usage then, as without an argument.
  for (const std::vector<std::string>& args : {std::vector<std::string>{ORV_ZIB_STATUS_SENDER},
                                               std::vector<std::string>{ORV_ZIB_STATUS_SENDER, "NULL"}}) {
    std::string err;
    EXPECT_EQ(tooltest::Run(args, tmp.path(), tmp, &err), 0);
    EXPECT_EQ(err, "/path/zib_status_sender /path\n");
  }
}

TEST(ZibStatusRun, TcpSendsTwoStatusPacketsAndCloseOnOneConnection) {
  TempDir peerDir;
  PyPeer manager(peerDir, "tests/tools/zib_manager.py", {});
  Utils u(Conf("TCP", manager.port, "agent12345"));
  ScopedManualClock clock(kStart);
  RunSender(u);
  ASSERT_TRUE(manager.awaitLines(3));
  const std::string status = PacketHex("agent12345", static_cast<uint32_t>(kStart));
  EXPECT_EQ(status.size(), 44u);  // 22 bytes, data length 0 0 0 10
  EXPECT_EQ(manager.record(),
            (std::vector<std::string>{"1 " + status, "1 " + status, "1 " + PacketHex("Close", static_cast<uint32_t>(kStart))}));
  // The second packet goes 30 seconds after the first.
  const std::string log = u.log();
  EXPECT_NE(log.find("[22:13:20]-[TCP] send=1, Manager=127.0.0.1:" + std::to_string(manager.port) + ", ID=agent12345\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("[22:13:50]-[TCP] send=1"), std::string::npos) << log;
  EXPECT_NE(log.find("-end\n"), std::string::npos);
}

TEST(ZibStatusRun, UdpSendsTwoStatusPacketsWithoutClose) {
  TempDir peerDir;
  PyPeer manager(peerDir, "tests/tools/zib_manager.py", {"--udp"});
  Utils u(Conf("UDP", manager.port, "id9"));
  ScopedManualClock clock(kStart);
  RunSender(u);
  ASSERT_TRUE(manager.awaitLines(2));
  const std::string status = PacketHex("id9", static_cast<uint32_t>(kStart));
  EXPECT_EQ(manager.record(), (std::vector<std::string>{"0 " + status, "0 " + status}));
  const std::string log = u.log();
  EXPECT_NE(log.find("[22:13:20]-[UDP] send=1"), std::string::npos) << log;
  EXPECT_NE(log.find("[22:13:50]-[UDP] send=1"), std::string::npos) << log;
}

TEST(ZibStatusRun, SilentManagerEndsTheRunAtTheLimit) {
  // A listener whose accept queue is full: the kernel drops further connection requests, so
  // the sender's connects are never answered.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  Utils u(Conf("TCP", ntohs(sa.sin_port), "agent"));
  TickingClock clock(kStart);
  fgClockSet(&clock);
  RunSender(u);
  fgClockSet(nullptr);
  EXPECT_TRUE(fgZibEnded());
  const std::string log = u.log();
  EXPECT_NE(log.find("TCP connect continue\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-process time out\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("-end\n"), std::string::npos) << log;
  ::close(filler);
  ::close(listener);
}

TEST(ZibStatusPurge, MidnightRunKeepsSixDaysAndRemovesEight) {
  // 2023-11-15 00:02:00 UTC; seven days before is 2023-11-08.
  struct Row {
    const char* name;
    long long now;
    std::vector<std::string> kept;
  } rows[] = {
      {"00:02", 1700006520, {"20231107", "20231109_zib_status.log", "notes.txt", "old_zib_status.log"}},
      {"00:05", 1700006700,
       {"20231107", "20231107_zib_status.log", "20231109_zib_status.log", "notes.txt", "old_zib_status.log"}},
  };
  for (const Row& r : rows) {
    Utils u("");
    for (const char* f : {"20231107_zib_status.log", "20231109_zib_status.log", "notes.txt", "20231107",
                          "old_zib_status.log"}) {
      u.tmp.write(std::string("zib_status.d/log/") + f, "x");
    }
    ::unlink(u.tmp.file("zib_status.d/log/.keep").c_str());
    ScopedManualClock clock(r.now);
    fgZibInit(u.base);
    fgOldLogDel();
    EXPECT_EQ(tooltest::Names(u.tmp.file("zib_status.d/log")), r.kept) << r.name;
  }
}

TEST(ZibStatusRun, NotedSignalsAreLoggedByTheRun) {
  Utils u("");
  fgZibInit(u.base);
  fgSignalRecord(SIGHUP);
  fgSignalRecord(SIGUSR1);
  fgZibLog("next\n");
  const std::string log = u.log();
  EXPECT_NE(log.find("-signal SIGHUP"), std::string::npos) << log;
  EXPECT_NE(log.find("-signal number=10"), std::string::npos) << log;
  EXPECT_LT(log.find("-signal SIGHUP"), log.find("-next\n"));
}
