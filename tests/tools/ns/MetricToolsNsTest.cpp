// Interface figures in a network namespace of their own (run by tests/support/nsrun.sh: veth
// pair orvt0/orvt1 up): frames sent from orvt0 to orvt1 between two passes, the master
// agent's network reader and statrix's network section against the counters `ip -s link`
// shows before and after, and the link speed and type against `ethtool`.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/Poll.h"
#include "metrics/MetricTestUtil.h"
#include "metrics/NetDevIter.h"
#include "orvane/metrics/MasterNwt.h"
#include "support/TempDir.h"

namespace {

struct Counters {
  unsigned long long rxBytes = 0, rxPackets = 0, txBytes = 0, txPackets = 0;
};

// The RX and TX byte and packet counters of `ip -s link show dev <dev>`.
Counters IpCounters(const std::string& dev) {
  Counters c;
  std::istringstream in(Capture("ip -s link show dev " + dev));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string head;
    w >> head;
    if (head != "RX:" && head != "TX:") continue;
    std::string numbers;
    if (!std::getline(in, numbers)) break;
    std::istringstream v(numbers);
    unsigned long long bytes = 0, packets = 0;
    v >> bytes >> packets;
    if (head == "RX:") {
      c.rxBytes = bytes;
      c.rxPackets = packets;
    } else {
      c.txBytes = bytes;
      c.txPackets = packets;
    }
  }
  return c;
}

// Sends count Ethernet frames of 1000 bytes out of orvt0 (they arrive on orvt1). True when
// every frame went out.
bool SendFrames(int count) {
  const int s = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (s < 0) return false;
  struct sockaddr_ll addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sll_family = AF_PACKET;
  addr.sll_ifindex = static_cast<int>(if_nametoindex("orvt0"));
  addr.sll_halen = ETH_ALEN;
  std::memset(addr.sll_addr, 0xff, ETH_ALEN);
  unsigned char frame[1000];
  std::memset(frame, 0, sizeof(frame));
  std::memset(frame, 0xff, 6);
  const unsigned char src[6] = {0x02, 0, 0, 0, 0, 0x01};
  std::memcpy(frame + 6, src, 6);
  frame[12] = 0x88;  // a local experimental ether type
  frame[13] = 0xb5;
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    if (sendto(s, frame, sizeof(frame), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ==
        static_cast<ssize_t>(sizeof(frame))) {
      ++sent;
    }
  }
  close(s);
  return sent == count;
}

// Within 2 % of the expected count, or within floor of it.
bool Near(double got, double expected, double floor) {
  const double d = got > expected ? got - expected : expected - got;
  return d <= expected * 0.02 || d <= floor;
}

// The test runs in the bin folder of a run-time tree.
struct AgentHome {
  RunTree tree;
  ScopedChdir cd{tree.bin()};
};

}  // namespace

TEST(MasterNwtNs, AgainstIpAndEthtool) {
  AgentHome home;
  // The speed ethtool gives the veth pair, and the link type.
  const std::string eth = Capture("ethtool orvt0 2> /dev/null");
  const size_t at = eth.find("Speed: ");
  ASSERT_NE(at, std::string::npos) << eth;
  const long mbps = std::atol(eth.c_str() + at + 7);
  EXPECT_EQ(orvmaster::fGetSpeed("orvt0"), orvmaster::fgSpeedCode(mbps));
  char type[NETINFO_TYPE_SIZE] = {};
  ASSERT_EQ(orvmaster::get_net_type("orvt0", type), 1);
  EXPECT_STREQ(type, "Ethernet 10/100Mbps");

  // The bandwidth script's answer comes from a stand-in that writes its result file.
  std::vector<std::string> keys;
  orvmaster::CMM_NWT_Info r;
  r.fSetRunner([&](const char* key, const char*) {
    keys.push_back(key);
    for (const char* dev : {"orvt0", "orvt1"}) {
      home.tree.dir().write(std::string("TAVAgent/aproc/shell/BandWidth_") + dev + ".dat", "10000Mb\n");
    }
    return 0;
  });
  const Counters before0 = IpCounters("orvt0"), before1 = IpCounters("orvt1");
  ASSERT_NE(r.fMGetNetworkStat(1.0), nullptr);
  ASSERT_TRUE(SendFrames(500));
  ASSERT_NE(r.fMGetNetworkStat(1.0), nullptr);
  const Counters after0 = IpCounters("orvt0"), after1 = IpCounters("orvt1");
  EXPECT_EQ(r.fMGetNNetworkStat(), 2);
  ASSERT_FALSE(keys.empty());  // veth is neither 10, 100 nor 1000 Mb/s
  ST_NETTRAFF out0{}, in1{};
  while (ST_NETTRAFF* n = r.fMGetNetworkStatNext()) {
    if (std::strcmp(n->l_strIfName, "orvt0") == 0) out0 = *n;
    if (std::strcmp(n->l_strIfName, "orvt1") == 0) in1 = *n;
  }
  EXPECT_TRUE(Near(out0.l_dOutByte, static_cast<double>(after0.txBytes - before0.txBytes), 2000)) << out0.l_dOutByte;
  EXPECT_TRUE(Near(out0.l_dOutPkt, static_cast<double>(after0.txPackets - before0.txPackets), 5)) << out0.l_dOutPkt;
  EXPECT_TRUE(Near(in1.l_dInByte, static_cast<double>(after1.rxBytes - before1.rxBytes), 2000)) << in1.l_dInByte;
  EXPECT_TRUE(Near(in1.l_dInPkt, static_cast<double>(after1.rxPackets - before1.rxPackets), 5)) << in1.l_dInPkt;
  // The port rate against the script's 10000 Mb/s.
  EXPECT_NEAR(out0.l_dPortRate, out0.l_dOutByte / (1e10 / 8.0) * 100.0, 1e-9);
}

// statrix 6 1 2: the second pass's rows against the counters before and after the run, the
// frames sent while it pauses between its two passes.
TEST(StatrixNs, InterfacesAgainstIp) {
  TempDir tmp;
  const Counters before0 = IpCounters("orvt0"), before1 = IpCounters("orvt1");
  const std::string err = tmp.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tmp.path().c_str()) != 0) _exit(126);
    if (freopen(err.c_str(), "w", stderr) == nullptr || freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(ORV_STATRIX, ORV_STATRIX, "6", "1", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(err).find("InterfaceName|") != std::string::npos; }, 30));
  ASSERT_TRUE(SendFrames(500));
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30));
  const Counters after0 = IpCounters("orvt0"), after1 = IpCounters("orvt1");
  const std::string text = ReadFile(err);
  const size_t second = text.find("////////////////[ 2 ]");
  ASSERT_NE(second, std::string::npos) << text;
  std::istringstream in(text.substr(second));
  double outBytes = -1, inBytes = -1;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (f.size() != 16) continue;
    // number|name|link|inpkt|outpkt|inbyte|outbyte|...
    if (f[1] == "orvt0") outBytes = std::stod(f[6]);
    if (f[1] == "orvt1") inBytes = std::stod(f[5]);
  }
  EXPECT_TRUE(Near(outBytes, static_cast<double>(after0.txBytes - before0.txBytes), 2000)) << text;
  EXPECT_TRUE(Near(inBytes, static_cast<double>(after1.rxBytes - before1.rxBytes), 2000)) << text;
}
