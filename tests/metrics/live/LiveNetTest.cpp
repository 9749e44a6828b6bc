// Live check of the network interface reader: a veth pair between two network namespaces made
// for the test (10000 Mbit/s, full duplex) under steady UDP traffic both ways, the reader's
// row of the interface against sar -n DEV,EDEV over the same interval, printed side by side;
// then the interface is set down. The host's own interfaces are never touched.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../NetTestUtil.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/MetricGlobals.h"
#include "metrics/NetDevIter.h"
#include "support/TableRows.h"

namespace {

bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

int Quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Two named network namespaces, deleted at the end.
class NetnsPair {
 public:
  NetnsPair() {
    const std::string id = std::to_string(getpid());
    a = "orvnet35a" + id;
    b = "orvnet35b" + id;
    m_bOk = Quiet("ip netns add " + a) == 0;
    m_bOk = Quiet("ip netns add " + b) == 0 && m_bOk;
  }
  ~NetnsPair() {
    Quiet("ip netns del " + a);
    Quiet("ip netns del " + b);
  }
  bool ok() const { return m_bOk; }
  std::string a, b;

 private:
  bool m_bOk;
};

// This thread (the process's main thread, so /proc/self/net follows it) in a named network
// namespace until the end of the scope, or until leave().
class ScopedNetns {
 public:
  explicit ScopedNetns(const std::string& name) : m_nOld(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    m_bOk = m_nOld >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~ScopedNetns() { leave(); }
  void leave() {
    if (m_nOld >= 0) {
      if (setns(m_nOld, CLONE_NEWNET) != 0) std::abort();
      close(m_nOld);
      m_nOld = -1;
    }
  }
  bool ok() const { return m_bOk; }

 private:
  int m_nOld;
  bool m_bOk;
};

int UdpSocket(const char* addr, int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr, &sa.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends datagrams of a size to an address at a steady rate from the socket until stopped.
class Sender {
 public:
  Sender(int fd, const char* to, int port, int perSecond, size_t size) : m_nFd(fd) {
    m_stTo.sin_family = AF_INET;
    m_stTo.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to, &m_stTo.sin_addr);
    m_clThread = std::thread([this, perSecond, size] {
      std::vector<char> payload(size, 'x');
      const auto start = std::chrono::steady_clock::now();
      long long sent = 0;
      while (!m_bStop.load()) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long due = static_cast<long long>(elapsed * perSecond);
        for (; sent < due && !m_bStop.load(); ++sent) {
          sendto(m_nFd, payload.data(), payload.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_stTo),
                 sizeof(m_stTo));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Sender() { stop(); }
  void stop() {
    m_bStop = true;
    if (m_clThread.joinable()) m_clThread.join();
  }

 private:
  int m_nFd;
  sockaddr_in m_stTo{};
  std::atomic<bool> m_bStop{false};
  std::thread m_clThread;
};

// Reads and drops what arrives on the sockets until stopped; counts the datagrams.
class Drain {
 public:
  explicit Drain(std::vector<int> fds) : m_vFds(std::move(fds)) {
    m_clThread = std::thread([this] {
      std::vector<pollfd> p;
      for (int fd : m_vFds) p.push_back({fd, POLLIN, 0});
      char buf[2048];
      while (!m_bStop.load()) {
        if (poll(p.data(), p.size(), 50) <= 0) continue;
        for (const pollfd& e : p) {
          if ((e.revents & POLLIN) != 0 && recv(e.fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) ++count;
        }
      }
    });
  }
  ~Drain() {
    m_bStop = true;
    if (m_clThread.joinable()) m_clThread.join();
  }
  std::atomic<long> count{0};

 private:
  std::vector<int> m_vFds;
  std::atomic<bool> m_bStop{false};
  std::thread m_clThread;
};

// The figures of one interface in sar's "Average:" lines, by column name.
std::map<std::string, double> SarAverages(const std::string& out, const std::string& iface) {
  std::map<std::string, double> values;
  std::vector<std::string> head;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    if (w.size() < 2 || w[0] != "Average:") continue;
    if (w[1] == "IFACE") {
      head = w;
    } else if (w[1] == iface && head.size() == w.size()) {
      for (size_t i = 2; i < w.size(); ++i) values[head[i]] = std::atof(w[i].c_str());
    }
  }
  return values;
}

// The fields of the table row of an interface; empty when it has none.
std::vector<std::string> RowOf(const char* table, const std::string& iface) {
  if (table == nullptr) return {};
  const std::vector<std::vector<std::string>> rows = TableRows(table);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() == 16 && rows[i][1] == iface) return rows[i];
  }
  return {};
}

void Side(const char* what, double ours, double theirs, double tol) {
  std::printf("%-12s reader %12.2f  sar %12.2f  (tolerance %.2f)\n", what, ours, theirs, tol);
  EXPECT_LE(std::fabs(ours - theirs), tol) << what;
}

}  // namespace

TEST(LiveNet, VethUnderSteadyTrafficAgainstSar) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!HaveTool("ip")) GTEST_SKIP() << "ip is not installed (Debian package iproute2)";
  if (!HaveTool("sar")) GTEST_SKIP() << "sar is not installed (Debian package sysstat)";
  NetnsPair ns;
  if (!ns.ok()) GTEST_SKIP() << "no network namespace can be made here";
  const std::string inA = "ip -n " + ns.a + " ";
  const std::string inB = "ip -n " + ns.b + " ";
  ASSERT_EQ(Quiet(inA + "link add va type veth peer name vb netns " + ns.b), 0);
  ASSERT_EQ(Quiet(inA + "addr add 10.235.35.1/24 dev va"), 0);
  ASSERT_EQ(Quiet(inB + "addr add 10.235.35.2/24 dev vb"), 0);
  ASSERT_EQ(Quiet(inA + "link set va up"), 0);
  ASSERT_EQ(Quiet(inB + "link set vb up"), 0);

  // The reader's scripts run under a timed runner that enters namespace A, so they see its
  // /sys; the reader itself runs on this thread inside A.
  RunTree tree;
  tree.script("utils/ETC/Runto", "#!/bin/sh\nshift\nexec ip netns exec " + ns.a + " \"$@\"\n");
  tree.script("TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh",
              ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh"));
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());

  // Traffic: 4000 datagrams of 1000 bytes a second from A to B, 2500 of 600 bytes from B to A.
  int fdB = -1;
  std::unique_ptr<Sender> fromB;
  {
    ScopedNetns inNsB(ns.b);
    ASSERT_TRUE(inNsB.ok());
    fdB = UdpSocket("10.235.35.2", 35035);
    ASSERT_GE(fdB, 0);
    fromB.reset(new Sender(fdB, "10.235.35.1", 35035, 2500, 600));  // the thread lives in B
  }
  ScopedNetns inNsA(ns.a);
  ASSERT_TRUE(inNsA.ok());
  int fdA = UdpSocket("10.235.35.1", 35035);
  ASSERT_GE(fdA, 0);
  Drain drain({fdA, fdB});
  Sender fromA(fdA, "10.235.35.2", 35035, 4000, 1000);
  // Traffic flows once the neighbours know each other.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (drain.count.load() < 2000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(drain.count.load(), 2000) << "no traffic over the veth pair";

  ScopedSetting str(&g_nInterfaceStrType, 1);
  CMM_NWT_Info nwt;
  unsigned long speed = 0;
  int duplex = 0;
  nwt.fReturnBand("va", &speed, &duplex);
  std::printf("va: %lu kbit/s, duplex code %d\n", speed, duplex);
  EXPECT_EQ(speed, 10000000u);
  EXPECT_EQ(duplex, 1);
  EXPECT_EQ(nwt.fMGetQuorixNetworkStat(0), nullptr);  // lays down the counters
  const std::string out = Capture("ip netns exec " + ns.a + " env LC_ALL=C sar -n DEV,EDEV 1 2 2>&1");
  ASSERT_NE(nwt.fMGetQuorixNetworkStat(0), nullptr);
  std::vector<std::string> row = RowOf(nwt.fGetStrInterfaceTAV(), "va");
  ASSERT_EQ(row.size(), 16u) << nwt.fGetStrInterfaceTAV();
  std::map<std::string, double> sar = SarAverages(out, "va");
  ASSERT_TRUE(sar.count("rxpck/s") == 1 && sar.count("rxerr/s") == 1) << out;
  std::printf("reader interval %.2f s, sar 2 x 1 s\n", nwt.fGetElapsed());
  auto num = [&](int i) { return std::atof(row[static_cast<size_t>(i)].c_str()); };
  auto pct = [](double v) { return std::max(v * 0.05, 0.05); };
  EXPECT_EQ(row[2], "1");
  Side("INPKT", num(3), sar["rxpck/s"], pct(sar["rxpck/s"]));
  Side("OUTPKT", num(4), sar["txpck/s"], pct(sar["txpck/s"]));
  Side("INBYTE", num(5), sar["rxkB/s"], pct(sar["rxkB/s"]));
  Side("OUTBYTE", num(6), sar["txkB/s"], pct(sar["txkB/s"]));
  Side("INERR", num(7), sar["rxerr/s"], pct(sar["rxerr/s"]));
  Side("OUTERR", num(8), sar["txerr/s"], pct(sar["txerr/s"]));
  Side("COLLISION", num(11), sar["coll/s"], pct(sar["coll/s"]));
  Side("RATE", num(13), sar["%ifutil"], 0.5);
  // Both directions carry traffic, A to B at 4000 datagrams a second.
  EXPECT_GT(num(3), 1000.0);
  EXPECT_GT(num(4), 3000.0);

  fromA.stop();
  fromB->stop();
  ASSERT_EQ(Quiet(inA + "link set va down"), 0);
  ASSERT_NE(nwt.fMGetQuorixNetworkStat(0), nullptr);
  row = RowOf(nwt.fGetStrInterfaceTAV(), "va");
  ASSERT_EQ(row.size(), 16u);
  EXPECT_EQ(row[2], "0");
  EXPECT_EQ(nwt.fGetLinkAlive("va"), 0);
  fgNetInfoPoll().fSetHostRoot("");
  ASSERT_EQ(init_netinfo(), 0);
  char name[16];
  char link[16];
  std::string seen;
  while (get_next_netinfo(name, link, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
    seen += std::string(name) + "=" + link + " ";
  }
  fin_netinfo();
  std::printf("after link down: %s\n", seen.c_str());
  EXPECT_NE(seen.find("va=LINKDOWN "), std::string::npos) << seen;
  close(fdA);
  close(fdB);
}
