// The interface inventory of gathrix in a network namespace of its own (run by
// tests/support/nsrun.sh: veth pair orvt0/orvt1 up, lo up): its two tables beside what
// `ip -o -4 addr show`, /sys/class/net/*/address, `ip -o link` and `ethtool` say, the
// loopback, alias, include-name and 0.0.0.0 filters, 1,100 addresses, and the row orders.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/InterfaceCase.h"
#include "tools/GathrixTree.h"

namespace {

using gathrixtest::Bytes;
using gathrixtest::GathrixTree;
using gathrixtest::ShOut;

// One address line of `ip -o -4 addr show`: device, address, prefix length, label.
struct IpAddr {
  std::string dev;
  std::string addr;
  int len = 0;
  std::string label;
};

std::vector<IpAddr> IpAddrs() {
  std::vector<IpAddr> out;
  std::istringstream in(ShOut("ip -o -4 addr show"));
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('\\'));
    std::istringstream w(line);
    std::vector<std::string> t;
    for (std::string x; w >> x;) t.push_back(x);
    if (t.size() < 5 || t[2] != "inet") continue;
    IpAddr a;
    a.dev = t[1];
    a.addr = t[3].substr(0, t[3].find('/'));
    a.len = std::stoi(t[3].substr(t[3].find('/') + 1));
    a.label = t.back();
    out.push_back(a);
  }
  return out;
}

// What ethtool says of a device: speed in Mbit/s ("0" when unknown) and duplex in lower case.
std::pair<std::string, std::string> Ethtool(const std::string& dev) {
  const std::string text = ShOut("ethtool " + dev + " 2> /dev/null");
  std::string speed = "0";
  std::string duplex = "unknown";
  const size_t s = text.find("Speed: ");
  if (s != std::string::npos && std::isdigit(static_cast<unsigned char>(text[s + 7]))) {
    speed = std::to_string(std::atol(text.c_str() + s + 7));
  }
  const size_t d = text.find("Duplex: ");
  if (d != std::string::npos) {
    duplex = text.substr(d + 8, text.find('\n', d) - d - 8);
    std::transform(duplex.begin(), duplex.end(), duplex.begin(), ::tolower);
    if (duplex != "full" && duplex != "half") duplex = "unknown";
  }
  return {speed, duplex};
}

// The two full-gather files the peers describe, for the labels that keep(label) accepts:
// loopback left out, one row per label in byte order with its last listed address and the
// mask of its first (the kernel answers a label's mask from its first address). The interface
// script names devices, not alias labels: an alias row has bandwidth "0" and no duplex.
std::pair<std::string, std::string> PeerFiles(const std::function<bool(const std::string&)>& keep) {
  const auto links = ifcase::ParseIp(ShOut("ip -o link"), "");
  std::map<std::string, std::vector<std::string>> rows;
  std::map<std::string, std::string> macs;
  std::map<std::string, std::pair<std::string, std::string>> eths;
  for (const IpAddr& a : IpAddrs()) {
    if (a.dev == "lo" || a.addr == "0.0.0.0" || !keep(a.label)) continue;
    const auto& link = links.at(a.dev);
    auto it = rows.find(a.label);
    if (it != rows.end()) {
      it->second[3] = a.addr;
      continue;
    }
    if (macs.count(a.dev) == 0) {
      macs[a.dev] = ShOut("cat /sys/class/net/" + a.dev + "/address | tr -d '\\n'");
      eths[a.dev] = Ethtool(a.dev);
    }
    const auto eth = a.label == a.dev ? eths[a.dev] : std::make_pair(std::string("0"), std::string());
    const std::string& mac = macs[a.dev];
    rows[a.label] = {a.label, link.up ? "1" : "0", mac, a.addr, ifcase::PrefixMask(a.len), "Ethernet",
                     eth.first, std::to_string(link.mtu), "N/S", eth.second};
  }
  std::string first = "ZARVInterface|INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC";
  std::string second = "ZARVInterface|INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC~DUPLEX";
  int index = 0;
  for (const auto& kv : rows) {
    std::string row = "^" + std::to_string(++index) + "~";
    for (size_t i = 0; i < 9; ++i) row += kv.second[i] + "~";
    first += row;
    second += row + kv.second[9] + "~";
  }
  return {Bytes(first + "\n"), Bytes(second + "\n")};
}

// The name-gather files for names in the given order.
std::pair<std::string, std::string> NameFiles(const std::vector<std::string>& names) {
  std::string first = "ZARVInterface|INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC";
  std::string second = "ZARVInterface|INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC~DUPLEX";
  int index = 0;
  for (const std::string& n : names) {
    const std::string row = "^" + std::to_string(++index) + "~" + n + "~-~-~-~-~-~-~-~-~";
    first += row;
    second += row + "-~";
  }
  return {Bytes(first + "\n"), Bytes(second + "\n")};
}

class GathrixInterfaceNs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("ORV_NS_DIR"), nullptr) << "run under tests/support/nsrun.sh";
    ASSERT_EQ(tooltest::Sh("ip -batch - <<'EOF'\n"
                           "addr add 192.0.2.1/24 dev orvt0\n"
                           "addr add 192.0.2.2/24 dev orvt0 label orvt0:1\n"
                           "addr add 198.51.100.1/25 dev orvt1\n"
                           "link add orvx1 type veth peer name orvx0\n"
                           "addr add 203.0.113.1/24 dev orvx0\n"
                           "link add xveth0 type veth peer name xveth1\n"
                           "addr add 203.0.113.9/24 dev xveth0\n"
                           "link set orvx1 up\nlink set orvx0 up\nlink set xveth0 up\n"
                           "EOF"),
              0);
  }
  void TearDown() override {
    tooltest::Sh("ip link del orvx1 2> /dev/null; ip link del xveth0 2> /dev/null; ip addr flush dev orvt0; "
                 "ip addr flush dev orvt1");
  }
  // Runs gathrix 3 <type> with the shipped interface script and the configuration lines.
  std::pair<std::string, std::string> Gather(const std::string& conf, int type) {
    GathrixTree tree(conf);
    tree.Shipped("InterfaceInfoGather.sh");
    EXPECT_EQ(tree.Run("3 " + std::to_string(type)), 0);
    return {ReadFile(tree.shell("InterfaceINVStrInfo.dat")), ReadFile(tree.shell("InterfaceINVNewStrInfo.dat"))};
  }
};

TEST_F(GathrixInterfaceNs, FullGatherMatchesIpSysAndEthtool) {
  const auto peers = PeerFiles([](const std::string&) { return true; });
  for (int type : {2, 3}) {
    const auto files = Gather("", type);
    EXPECT_EQ(files.first, peers.first) << type;
    EXPECT_EQ(files.second, peers.second) << type;
  }
  EXPECT_EQ(peers.first.find(Bytes("~lo~")), std::string::npos);
  EXPECT_NE(peers.first.find(Bytes("~orvt0:1~")), std::string::npos);
  EXPECT_NE(peers.second.find(Bytes("~10000~1500~N/S~full~")), std::string::npos) << "veth speed and duplex";
}

TEST_F(GathrixInterfaceNs, AliasAndIncludeSettings) {
  struct Case {
    const char* conf;
    std::function<bool(const std::string&)> keep;
  } cases[] = {
      {"NETWORK_EXT_GATHER=0\n", [](const std::string& l) { return l.find(':') == std::string::npos; }},
      {"NETWORK_EXT_GATHER=1\n", [](const std::string&) { return true; }},
      {"INCLUDE_NETWORK_NAME=orvt\n", [](const std::string& l) { return l.rfind("orvt", 0) == 0; }},
      {"INCLUDE_NETWORK_NAME=orvt0,orvx\nNETWORK_EXT_GATHER=0\n",
       [](const std::string& l) { return l == "orvt0" || l.rfind("orvx", 0) == 0; }},
      {"INCLUDE_NETWORK_NAME=nothing,\n", [](const std::string&) { return true; }},
  };
  for (const Case& c : cases) {
    const auto files = Gather(c.conf, 2);
    const auto peers = PeerFiles(c.keep);
    EXPECT_EQ(files.first, peers.first) << c.conf;
    EXPECT_EQ(files.second, peers.second) << c.conf;
  }
}

// The name gather keeps the kernel's order (orvt1 was made before orvt0, so it comes first),
// lists a name once, and leaves out lo and an interface whose only address is 0.0.0.0.
TEST_F(GathrixInterfaceNs, NameGatherKeepsKernelOrder) {
  ASSERT_EQ(tooltest::Sh("ip addr add 192.0.2.9/24 dev orvt0 && ip addr add 0.0.0.0/32 dev xveth1 && "
                         "ip link set xveth1 up"),
            0);
  std::vector<std::string> names;
  for (const IpAddr& a : IpAddrs()) {
    if (a.dev != "lo" && a.addr != "0.0.0.0" && std::find(names.begin(), names.end(), a.label) == names.end()) {
      names.push_back(a.label);
    }
  }
  ASSERT_EQ(names.front(), "orvt1");
  const auto files = Gather("", 1);
  EXPECT_EQ(files, NameFiles(names));
  // The full gather sorts by name and shows orvt0's last listed address.
  const auto full = Gather("", 2);
  EXPECT_EQ(full, PeerFiles([](const std::string&) { return true; }));
  EXPECT_NE(full.first.find(Bytes("~orvt0~1~")), std::string::npos);
  EXPECT_NE(full.first.find(Bytes("~192.0.2.9~255.255.255.0~")), std::string::npos);
  EXPECT_EQ(full.first.find("xveth1"), std::string::npos);
}

// More addresses than the kernel's answer held in the old fixed buffer: every one is listed.
TEST_F(GathrixInterfaceNs, ThousandOneHundredAddressesAllListed) {
  std::string batch;
  for (int i = 0; i < 1100; ++i) {
    batch += "addr add 10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1/24 dev orvt1 label orvt1:" +
             std::to_string(i) + "\n";
  }
  TempDir tmp;
  ASSERT_EQ(tooltest::Sh("ip -batch '" + tmp.write("batch", batch) + "'"), 0);
  const auto full = Gather("INCLUDE_NETWORK_NAME=orvt1:\n", 2);
  EXPECT_EQ(full, PeerFiles([](const std::string& l) { return l.rfind("orvt1:", 0) == 0; }));
  EXPECT_NE(full.first.find(Bytes("^1100~")), std::string::npos);
  std::vector<std::string> names;
  for (int i = 0; i < 1100; ++i) names.push_back("orvt1:" + std::to_string(i));
  EXPECT_EQ(Gather("INCLUDE_NETWORK_NAME=orvt1:\n", 1), NameFiles(names));
}

}  // namespace
