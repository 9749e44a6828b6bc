// Live check of the network interface labor: a veth pair between two network namespaces made
// for the test under steady UDP traffic both ways; the labor's per-minute packets and bytes of
// the interface against the deltas of its /sys statistics over the same interval. The host's
// own interfaces are never touched.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "HostLaborTestUtil.h"
#include "labors/host/CInterfaceInfoLabor.h"
#include "metrics/live/NetnsTraffic.h"

using namespace netns;

namespace {

// A mount namespace of this thread's own with /sys mounted anew, so /sys shows the network
// namespace the thread is in; the old mount namespace again at the end.
class OwnSys {
 public:
  OwnSys() : m_nOld(open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
    m_bOk = m_nOld >= 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
  }
  ~OwnSys() {
    if (m_nOld >= 0) {
      if (setns(m_nOld, CLONE_NEWNS) != 0) std::abort();
      close(m_nOld);
    }
  }
  bool ok() const { return m_bOk; }

 private:
  int m_nOld;
  bool m_bOk;
};

unsigned long long Stat(const std::string& name) {
  return std::stoull(ReadFile("/sys/class/net/va/statistics/" + name));
}

void Side(const char* what, double ours, double sys) {
  std::printf("%-10s labor %14.2f  /sys %14.2f\n", what, ours, sys);
  EXPECT_LE(std::fabs(ours - sys), sys * 0.02) << what;
}

float FloatOf(CLaborAbstract& labor, const std::string& oid) {
  const std::string line = Line(labor, oid);
  const size_t at = line.find(" float ");
  return at == std::string::npos ? -1.0f : std::stof(line.substr(at + 7));
}

}  // namespace

TEST(InterfaceLaborLive, PerMinuteTrafficAgainstSysStatistics) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!HaveTool("ip")) GTEST_SKIP() << "ip is not installed (Debian package iproute2)";
  NetnsPair ns;
  if (!ns.ok()) GTEST_SKIP() << "no network namespace can be made here";
  ASSERT_TRUE(VethBetween(ns, "192.0.2.1", "192.0.2.2"));
  ASSERT_EQ(Quiet("ip -n " + ns.a + " link set lo up"), 0);

  SettingsReset settings;
  RunTree tree;
  NetnsScripts(tree, ns);
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());

  int fdB = -1;
  std::unique_ptr<Sender> fromB;
  {
    ScopedNetns inNsB(ns.b);
    ASSERT_TRUE(inNsB.ok());
    fdB = UdpSocket("192.0.2.2", 35039);
    ASSERT_GE(fdB, 0);
    fromB.reset(new Sender(fdB, "192.0.2.1", 35039, 2500, 600));
  }
  ScopedNetns inNsA(ns.a);
  ASSERT_TRUE(inNsA.ok());
  OwnSys sys;
  ASSERT_TRUE(sys.ok());
  int fdA = UdpSocket("192.0.2.1", 35039);
  ASSERT_GE(fdA, 0);
  Drain drain({fdA, fdB});
  Sender fromA(fdA, "192.0.2.2", 35039, 4000, 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (drain.count.load() < 2000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(drain.count.load(), 2000) << "no traffic over the veth pair";

  CInterfaceInfoLabor labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.6.2.2.1 str \"va\"\n4.6.2.5.1 str \"192.0.2.1\"\n4.6.2.8.1 u32 10000000\n4.6.2.2.2 null\n");
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);  // lays down the counters, waits, gathers
  const auto t0 = std::chrono::steady_clock::now();
  const unsigned long long rp0 = Stat("rx_packets"), tp0 = Stat("tx_packets"), rb0 = Stat("rx_bytes"),
                           tb0 = Stat("tx_bytes");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const unsigned long long rp1 = Stat("rx_packets"), tp1 = Stat("tx_packets"), rb1 = Stat("rx_bytes"),
                           tb1 = Stat("tx_bytes");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  labor.m_lRctGtrTimeTav = 0;
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  const double perMinute = 60.0 / seconds;
  Side("INPKT", FloatOf(labor, "4.6.2.12.1"), static_cast<double>(rp1 - rp0) * perMinute);
  Side("OUTPKT", FloatOf(labor, "4.6.2.13.1"), static_cast<double>(tp1 - tp0) * perMinute);
  Side("INKB", FloatOf(labor, "4.6.2.14.1"), static_cast<double>(rb1 - rb0) * perMinute / 1024);
  Side("OUTKB", FloatOf(labor, "4.6.2.15.1"), static_cast<double>(tb1 - tb0) * perMinute / 1024);
  EXPECT_EQ(Line(labor, "4.6.2.11.1"), "4.6.2.11.1 bool 1");
  fromA.stop();
  fromB->stop();
}
