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
#include "NetnsTraffic.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/MetricGlobals.h"
#include "metrics/NetDevIter.h"
#include "support/TableRows.h"

namespace {

using namespace netns;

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
  ASSERT_TRUE(VethBetween(ns, "10.235.35.1", "10.235.35.2"));

  // The reader's scripts run under a timed runner that enters namespace A, so they see its
  // /sys; the reader itself runs on this thread inside A.
  RunTree tree;
  NetnsScripts(tree, ns);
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
