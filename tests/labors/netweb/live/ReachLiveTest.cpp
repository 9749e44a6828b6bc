// Live checks of the ping and TCP connect labors with the shipped scripts and timed runner,
// side by side with ping and a Python connect: 127.0.0.1 reachable, a closed port, a listener of
// the test's own, and a silent address that a bridge with a static neighbour entry makes inside
// the test's own network namespace. Traffic goes only to 127.0.0.1 and to the namespace's own addresses.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "ReachTestUtil.h"
#include "labors/netweb/CConnectLabor.h"
#include "labors/netweb/CIcmpPingLabor.h"
#include "metrics/MetricTestUtil.h"
#include "support/NetNamespace.h"

namespace {

const std::string kDist = std::string(ORV_SOURCE_DIR) + "/dist/tree/";

bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// The float a labor serves for oid; -999 when it serves none.
double Float(CLaborAbstract& labor, const std::string& oid) {
  const std::string line = Line(labor, oid);
  const size_t at = line.find(" float ");
  return at == std::string::npos ? -999 : std::atof(line.c_str() + at + 7);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A run-time tree with the shipped timed runner and both check scripts, and the two labors
// checking as often as they can.
class ReachLive : public ::testing::Test {
 protected:
  ReachLive() {
    m_tree.Exec("TAVAgent/bin/shell/n_icmp_ping.sh", ReadText(kDist + "TAVAgent/bin/shell/n_icmp_ping.sh"));
    m_tree.Exec("TAVAgent/bin/shell/LINUX/Chk_connect.sh", ReadText(kDist + "TAVAgent/bin/shell/LINUX/Chk_connect.sh"));
  }
  std::unique_ptr<CIcmpPingLabor> Pinger() {
    std::unique_ptr<CIcmpPingLabor> labor(new CIcmpPingLabor());
    labor->fSetNapUs(10000);
    labor->fSetGtrTime(0);
    return labor;
  }
  std::unique_ptr<CConnectLabor> Connector() {
    std::unique_ptr<CConnectLabor> labor(new CConnectLabor());
    labor->fSetNapUs(10000);
    labor->fSetGtrTime(0);
    labor->fSetTAVMinimumTime(1);
    return labor;
  }
  // Adds connect target 1 and waits for its first published status; false after 30 s.
  bool Connect(CConnectLabor& labor, const std::string& addr, int port) {
    Set(labor, {{"4.19.1.1.1", U32, "1"}, {"4.19.1.2.1", STR, addr}, {"4.19.1.3.1", U32, std::to_string(port)}});
    return WaitFor(
        [&] {
          labor.fTAVGatherStart(nullptr);
          const std::string s = Line(labor, "4.19.1.6.1");
          return s != "4.19.1.6.1 u32 2" && s != "4.19.1.6.1 null";
        },
        30);
  }
  // The next freshly collected connect time of target 1 (ms).
  double NextConnectMs(CConnectLabor& labor) {
    labor.fTAVGatherStart(nullptr);
    const double before = Float(labor, "4.19.1.4.1");
    WaitFor(
        [&] {
          labor.fTAVGatherStart(nullptr);
          return Float(labor, "4.19.1.4.1") != before;
        },
        10);
    return Float(labor, "4.19.1.4.1");
  }

  ReachSettings m_settings{100, 5};
  ReachTree m_tree;
};

TEST_F(ReachLive, LoopbackAnswersPingWithinFiveMsOfPing) {
  if (!HaveTool("ping")) GTEST_SKIP() << "ping (iputils-ping) is not installed";
  auto labor = Pinger();
  ASSERT_EQ(Set(*labor, {{"4.20.1.1.1", U32, "1"}, {"4.20.1.2.1", STR, "127.0.0.1"}}).result, 1);
  ASSERT_TRUE(CopyUntil(*labor, "4.20.1.5.1 u32 1")) << Line(*labor, "4.20.1.5.1");
  const double ours = Float(*labor, "4.20.1.3.1");
  const std::string out = Capture("LC_ALL=C ping -n -c 1 127.0.0.1");
  const size_t at = out.find("time=");
  ASSERT_NE(at, std::string::npos) << out;
  const double theirs = std::atof(out.c_str() + at + 5);
  EXPECT_NEAR(ours, theirs, 5.0);
  ExpectLines(*labor, "4.20.1.4.1 bool 1\n");
}

TEST_F(ReachLive, ClosedPortFailsAndAListenerConnectsBesidePython) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  auto closed = Connector();
  // A port just freed: nothing listens there.
  const int port = std::atoi(Capture("python3 -c \"import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); "
                                     "print(s.getsockname()[1])\"")
                                 .c_str());
  ASSERT_TRUE(Connect(*closed, "127.0.0.1", port));
  ExpectLines(*closed, "4.19.1.4.1 float -1.00\n4.19.1.5.1 bool 0\n4.19.1.6.1 u32 0\n");
  closed.reset();

  // A listener of the test's own; the kernel completes the connections into its backlog.
  const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(lfd, 0);
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(::listen(lfd, 128), 0);
  ASSERT_EQ(::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const int open = ntohs(sa.sin_port);
  auto labor = Connector();
  ASSERT_TRUE(Connect(*labor, "127.0.0.1", open));
  ExpectLines(*labor, "4.19.1.5.1 bool 1\n4.19.1.6.1 u32 1\n");
  std::vector<double> ours;
  std::vector<double> python;
  for (int i = 0; i < 3; ++i) {
    ours.push_back(NextConnectMs(*labor));
    python.push_back(std::atof(Capture("python3 -c \"import socket,time\nt=time.perf_counter(); "
                                       "c=socket.create_connection(('127.0.0.1'," +
                                       std::to_string(open) + ")); print((time.perf_counter()-t)*1000)\"")
                                   .c_str()));
  }
  EXPECT_NEAR(Median(ours), Median(python), 50.0);
  labor.reset();
  ::close(lfd);
}

// In a namespace of its own, 192.0.2.2 sits on a bridge without ports behind a static
// neighbour entry: nothing answers, so ping gets no reply and connect times out.
TEST_F(ReachLive, SilentAddressIsUnreachableNotUnknown) {
  if (!HaveTool("ping") || !HaveTool("ip")) GTEST_SKIP() << "ping or ip is not installed";
  if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace: " << std::strerror(errno);
  ASSERT_TRUE(LoopbackUp());
  ASSERT_EQ(std::system("ip link add br0 type bridge && ip addr add 192.0.2.1/24 dev br0 && ip link set br0 up && "
                        "ip neigh replace 192.0.2.2 lladdr 02:00:00:00:00:02 nud permanent dev br0"),
            0);
  g_nConnectLaborWaitTime = 1;  // the ping script's wait
  auto pinger = Pinger();
  ASSERT_EQ(Set(*pinger, {{"4.20.1.1.1", U32, "1"}, {"4.20.1.2.1", STR, "192.0.2.2"}}).result, 1);
  ASSERT_TRUE(CopyUntil(*pinger, "4.20.1.5.1 u32 0")) << Line(*pinger, "4.20.1.5.1");
  ExpectLines(*pinger, "4.20.1.3.1 float -1.00\n4.20.1.4.1 bool 0\n");
  pinger.reset();
  g_nConnectLaborWaitTime = 5;  // the runner's default limit; the script gives up a second before
  auto labor = Connector();
  ASSERT_TRUE(Connect(*labor, "192.0.2.2", 80));
  ExpectLines(*labor, "4.19.1.4.1 float -1.00\n4.19.1.5.1 bool 0\n4.19.1.6.1 u32 0\n");
}

}  // namespace
