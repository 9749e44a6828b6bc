// Live checks of the socket and route tables in a network namespace of the test's own: with
// known sockets open, each socket table source lists the rows `ss -tuna` (and, for the script
// source, `netstat -antu`) lists; with routes on a bridge, the route table lists the rows of
// `route -n` and of `ip -4 route show table main`. Each skips, saying why, when its tool or the
// namespace is missing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "LiveTree.h"
#include "labors/netweb/CNetstatLabor.h"
#include "labors/netweb/CRouterLabor.h"
#include "labors/netweb/NetwebSettings.h"
#include "metrics/MetricTestUtil.h"
#include "support/NetNamespace.h"
#include "support/TableRows.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows of the table a labor serves for oid, without the header; empty when none.
Rows ServedRows(CLaborAbstract& labor, const char* oid) {
  CVBList::Guard holdMain(*labor.fGetVBList());
  ST_VB_LNKLST_* rec = nullptr;
  if (labor.fCheckOID(const_cast<char*>(oid), &rec) != 1 || rec == nullptr) return {};
  const char* v = rec->m_nLength >= 128 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue;
  Rows rows = TableRows(std::string(v, static_cast<size_t>(rec->m_nLength)));
  rows.erase(rows.begin());
  return rows;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ---- sockets ----

// An address in one spelling: brackets and an IPv4-mapped prefix dropped, every wildcard "*".
std::string Address(std::string a) {
  if (a.size() >= 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
  if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) a = a.substr(7);
  return a == "0.0.0.0" || a == "::" ? "*" : a;
}

// A state in one spelling: the tools' names for the same states mapped onto the table's.
std::string State(std::string s) {
  if (s == "UNCONN" || s == "-" || s.empty()) return "-";
  std::replace(s.begin(), s.end(), '-', '_');
  if (s == "ESTAB") return "ESTABLISHED";
  if (s == "SYN_RECEIVED") return "SYN_RECV";
  if (s == "CLOSED") return "CLOSE";
  return s;
}

// "proto local-address local-port foreign-address foreign-port state" of one socket, the
// protocol without its family ("tcp", "udp").
std::string SocketRow(const std::string& proto, const std::string& local, const std::string& foreign,
                      const std::string& state) {
  auto endpoint = [](const std::string& e) {
    const size_t colon = e.rfind(':');
    const std::string port = e.substr(colon + 1);
    return Address(e.substr(0, colon)) + " " + (port == "*" ? "0" : port);
  };
  return proto.substr(0, 3) + " " + endpoint(local) + " " + endpoint(foreign) + " " + State(state);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> SsRows() {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(Capture("LC_ALL=C ss -tuna"))) {
    const std::vector<std::string> w = Words(line);
    if (w.size() >= 6 && (w[0] == "tcp" || w[0] == "udp")) rows.push_back(SocketRow(w[0], w[4], w[5], w[1]));
  }
  return Sorted(rows);
}

std::vector<std::string> NetstatRows() {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(Capture("LC_ALL=C netstat -antu"))) {
    const std::vector<std::string> w = Words(line);
    if (w.size() >= 5 && (w[0].rfind("tcp", 0) == 0 || w[0].rfind("udp", 0) == 0)) {
      rows.push_back(SocketRow(w[0], w[3], w[4], w.size() > 5 ? w[5] : ""));
    }
  }
  return Sorted(rows);
}

std::vector<std::string> TableSocketRows(const Rows& table) {
  std::vector<std::string> rows;
  for (const std::vector<std::string>& r : table) {
    if (r.size() != 7) continue;
    std::string proto = r[1].substr(0, 3);
    std::transform(proto.begin(), proto.end(), proto.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rows.push_back(SocketRow(proto, r[2] + ":" + r[3], r[4] + ":" + r[5], r[6]));
  }
  return Sorted(rows);
}

// The sockets the comparison knows: TCP listeners on 0.0.0.0:22, 127.0.0.1:7 and the dual-stack
// [::]:8080, an IPv4 client connected to that listener (its accepted end is IPv4-mapped) and a
// UDP socket on port 68. Closed on destruction.
class KnownSockets {
 public:
  KnownSockets() {
    m_nOk = Listen4(INADDR_ANY, 22) && Listen4(htonl(INADDR_LOOPBACK), 7) && Listen6(8080) && Connect() && Udp68();
  }
  ~KnownSockets() {
    for (int fd : m_vFds) close(fd);
  }
  bool ok() const { return m_nOk; }
  // The client's own port.
  int clientPort() const { return m_nClientPort; }

 private:
  bool Keep(int fd) {
    if (fd >= 0) m_vFds.push_back(fd);
    return fd >= 0;
  }
  bool Listen4(in_addr_t addr, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!Keep(fd)) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && listen(fd, 4) == 0;
  }
  bool Listen6(int port) {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!Keep(fd)) return false;
    int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_any;
    sa.sin6_port = htons(static_cast<uint16_t>(port));
    m_nListen6 = fd;
    return bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && listen(fd, 4) == 0;
  }
  bool Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!Keep(fd)) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(8080);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) return false;
    socklen_t len = sizeof(sa);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    m_nClientPort = ntohs(sa.sin_port);
    return Keep(accept4(m_nListen6, nullptr, nullptr, SOCK_CLOEXEC));
  }
  bool Udp68() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!Keep(fd)) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = INADDR_ANY;
    sa.sin_port = htons(68);
    return bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
  }

  std::vector<int> m_vFds;
  int m_nListen6 = -1;
  int m_nClientPort = 0;
  bool m_nOk = false;
};

class SocketTableLive : public ::testing::TestWithParam<int> {
 protected:
  ~SocketTableLive() override { g_nNetstatGatherApi = 0; }
};

// The table the labor's thread builds from the source (0 script, 1 kernel files).
Rows SocketTable(int api) {
  g_nNetstatGatherApi = api;
  DrivenClock clock(true);
  ShippedTree shipped("vellnet.sh");
  ScopedChdir cwd(shipped.tree.bin());
  CNetstatLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 30));
  return ServedRows(labor, "4.12.2.0");
}

TEST_P(SocketTableLive, SourceListsTheRowsOfSsInAFreshNamespace) {
  const int api = GetParam();
  if (!HaveTool("ss") || !HaveTool("netstat")) GTEST_SKIP() << "ss (iproute2) or netstat (net-tools) is not installed";
  if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace: " << std::strerror(errno);
  ASSERT_TRUE(LoopbackUp());
  KnownSockets sockets;
  ASSERT_TRUE(sockets.ok()) << std::strerror(errno);
  const std::string client = std::to_string(sockets.clientPort());

  const std::vector<std::string> table = TableSocketRows(SocketTable(api));
  const std::vector<std::string> expected = Sorted({"tcp * 22 * 0 LISTEN", "tcp 127.0.0.1 7 * 0 LISTEN",
                                                   "tcp * 8080 * 0 LISTEN",
                                                   "tcp 127.0.0.1 " + client + " 127.0.0.1 8080 ESTABLISHED",
                                                   "tcp 127.0.0.1 8080 127.0.0.1 " + client + " ESTABLISHED",
                                                   "udp * 68 * 0 -"});
  EXPECT_EQ(table, expected);
  EXPECT_EQ(table, SsRows());
  if (api == 0) {
    EXPECT_EQ(table, NetstatRows());
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SocketTableLive, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "Script" : "KernelFiles"; });

// ---- routes ----

// The dotted mask of a prefix length.
std::string Mask(int prefix) {
  const uint32_t bits = prefix == 0 ? 0 : ~0u << (32 - prefix);
  in_addr a{};
  a.s_addr = htonl(bits);
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, text, sizeof(text));
}

// "destination gateway flags interface netmask", the table's columns in the route output's order.
std::vector<std::string> RouteNRows() {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(Capture("LC_ALL=C route -n"))) {
    const std::vector<std::string> w = Words(line);
    if (w.size() == 8 && w[0] != "Destination") rows.push_back(w[0] + " " + w[1] + " " + w[3] + " " + w[7] + " " + w[2]);
  }
  return rows;
}

// The same columns from `ip -4 route show table main`: gateway "0.0.0.0" without "via", flags U,
// G with a gateway, H for a host route.
std::vector<std::string> IpRouteRows() {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(Capture("LC_ALL=C ip -4 route show table main"))) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    std::string dest = w[0] == "default" ? "0.0.0.0/0" : w[0];
    if (dest.find('/') == std::string::npos) dest += "/32";
    const int prefix = std::atoi(dest.c_str() + dest.find('/') + 1);
    std::string gateway = "0.0.0.0";
    std::string dev = "-";
    for (size_t i = 1; i + 1 < w.size(); ++i) {
      if (w[i] == "via") gateway = w[i + 1];
      if (w[i] == "dev") dev = w[i + 1];
    }
    const std::string flags = std::string("U") + (gateway != "0.0.0.0" ? "G" : "") + (prefix == 32 ? "H" : "");
    rows.push_back(dest.substr(0, dest.find('/')) + " " + gateway + " " + flags + " " + dev + " " + Mask(prefix));
  }
  return Sorted(rows);
}

TEST(RouteTableLive, RoutesOnABridgeEqualRouteAndIp) {
  if (!HaveTool("route") || !HaveTool("ip")) GTEST_SKIP() << "route (net-tools) or ip (iproute2) is not installed";
  if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace: " << std::strerror(errno);
  ASSERT_TRUE(LoopbackUp());
  ASSERT_EQ(std::system("ip link add br0 type bridge && ip addr add 10.9.0.1/24 dev br0 && ip link set br0 up && "
                        "ip route add default via 10.9.0.254 && ip route add 10.10.0.0/16 via 10.9.0.2 && "
                        "ip route add 10.11.0.5 via 10.9.0.3 && ip route add 192.168.77.0/24 dev br0 metric 5"),
            0);
  DrivenClock clock(true);
  ShippedTree shipped("Router.sh");
  ScopedChdir cwd(shipped.tree.bin());
  CRouterLabor labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  std::vector<std::string> table;
  int index = 0;
  for (const std::vector<std::string>& r : ServedRows(labor, "4.44.1.0")) {
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0], std::to_string(++index));
    table.push_back(r[1] + " " + r[2] + " " + r[3] + " " + r[4] + " " + r[5]);
  }
  EXPECT_EQ(table, RouteNRows());
  EXPECT_EQ(Sorted(table), IpRouteRows());
  EXPECT_EQ(Sorted(table), Sorted({"0.0.0.0 10.9.0.254 UG br0 0.0.0.0", "10.9.0.0 0.0.0.0 U br0 255.255.255.0",
                                   "10.10.0.0 10.9.0.2 UG br0 255.255.0.0", "10.11.0.5 10.9.0.3 UGH br0 255.255.255.255",
                                   "192.168.77.0 0.0.0.0 U br0 255.255.255.0"}));
}

}  // namespace
