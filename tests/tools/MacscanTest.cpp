// The interface address probe: its options and address choice as tables, then the program in
// a network namespace of its own with veth pairs of chosen addresses and MACs, each row beside
// `ip -o link` and `ip -o -4 addr`, and 150 interfaces listed whole.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/macscan/Macscan.h"
#include "ToolTest.h"

namespace {

using tooltest::Lines;
using tooltest::Sh;

const std::string kProgram = ORV_MACSCAN_PROGRAM;

MacscanOptions Parse(std::vector<std::string> words) {
  std::vector<char*> argv{const_cast<char*>("macscan")};
  for (std::string& w : words) argv.push_back(&w[0]);
  MacscanOptions options;
  fgMacscanOptions(static_cast<int>(argv.size()), argv.data(), &options);
  return options;
}

TEST(MacscanOptionsTable, ChoiceByPrefixes) {
  const std::vector<std::string> addrs = {"192.168.1.5", "172.16.0.3", "10.0.0.7", "192.168.2.9"};
  std::vector<std::string> many;
  for (int i = 0; i < 45; ++i) many.push_back("10.0." + std::to_string(i) + ".1");
  std::string deny = "-netdeny=";
  for (int i = 0; i < 44; ++i) deny += "10.0." + std::to_string(i) + ".,";
  struct Case {
    std::vector<std::string> args;
    const std::vector<std::string>* addrs;
    const char* chosen;
  } cases[] = {
      {{"-net=10.,192.168."}, &addrs, "10.0.0.7"},
      {{"-net=192.168.", "-netdeny=192.168.1."}, &addrs, "192.168.2.9"},
      {{"-net=1", "-netdeny=19"}, &addrs, "172.16.0.3"},  // "1" begins 10. and 172. as well
      {{"-netdeny=10."}, &addrs, ""},                       // nothing is a candidate without -net=
      {{"-net=10.", "-net=172."}, &addrs, "172.16.0.3"},    // a later -net= replaces
      {{"-net=1", "-netdeny=172.,192.", "-netdeny=10."}, &addrs, "172.16.0.3"},  // 10. over slot 1
      {{"-net=8."}, &addrs, ""},
      {{"-net=,,192.168.2."}, &addrs, "192.168.2.9"},  // empty prefixes are passed over
      {{"-net=10.0.", deny}, &many, "10.0.44.1"},      // more than 40 candidates and deny entries
  };
  for (const Case& c : cases) {
    const MacscanOptions options = Parse(c.args);
    EXPECT_TRUE(options.ipMode) << c.args[0];
    EXPECT_EQ(fgMacscanChoose(*c.addrs, options), c.chosen) << c.args[0];
  }
  EXPECT_FALSE(Parse({"-allx", "other"}).ipMode);
  EXPECT_TRUE(Parse({"-allx"}).all);  // known by its leading text
}

// One interface of the namespace as `ip` shows it.
struct IpInterface {
  int index;
  std::string name;
  std::string mac;   // upper-case hex without separators
  std::string addr;  // its IPv4 address
};

// The non-loopback interfaces that hold an IPv4 address, in index order, from the outputs of
// `ip -o link` and `ip -o -4 addr`.
std::vector<IpInterface> FromIp(const std::string& links, const std::string& addrs) {
  std::vector<IpInterface> out;
  for (const std::string& line : Lines(addrs)) {
    std::istringstream in(line);
    std::string index, name, inet, cidr;
    in >> index >> name >> inet >> cidr;
    if (name == "lo" || inet != "inet") continue;
    out.push_back({std::stoi(index), name, "", cidr.substr(0, cidr.find('/'))});
  }
  for (const std::string& line : Lines(links)) {
    const size_t at = line.find("link/ether ");
    if (at == std::string::npos) continue;
    const int index = std::stoi(line);
    std::string mac = line.substr(at + 11, 17);
    mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
    std::transform(mac.begin(), mac.end(), mac.begin(), ::toupper);
    for (IpInterface& i : out) {
      if (i.index == index) i.mac = mac;
    }
  }
  std::sort(out.begin(), out.end(), [](const IpInterface& a, const IpInterface& b) { return a.index < b.index; });
  return out;
}

// Runs a set-up of the namespace and then macscan with each row's words, every output to
// row<N>.out and `ip`'s views to links.txt and addrs.txt. False when no namespace can be made.
bool RunInNamespace(const TempDir& tmp, const std::string& setup, const std::vector<std::string>& rows) {
  std::string script = "set -e\nip link set lo up\n" + setup + "\nip -o link > links.txt\nip -o -4 addr > addrs.txt\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    script += "'" + kProgram + "' " + rows[i] + " > row" + std::to_string(i) + ".out; echo $? > row" +
              std::to_string(i) + ".rc\n";
  }
  tmp.write("run.sh", script);
  return Sh("cd '" + tmp.path() + "' && unshare -n -m sh run.sh 2> setup.err") == 0;
}

std::string Joined(const std::vector<IpInterface>& list, std::string IpInterface::*field) {
  std::string out;
  for (const IpInterface& i : list) out += i.*field + "\n";
  return out;
}

TEST(MacscanNamespace, OptionRowsBesideIp) {
  TempDir tmp;
  const std::string setup =
      "ip link add p0 type veth peer name eth0\nip link add p1 type veth peer name eth1\n"
      "ip link set eth0 address 00:11:22:aa:bb:cc\nip link set p0 address 00:11:22:aa:bb:01\n"
      "ip link set eth1 address 00:11:22:aa:bb:dd\nip link set p1 address 02:00:00:00:00:0f\n"
      "ip addr add 192.168.1.5/24 dev eth0\nip addr add 172.16.0.3/16 dev p0\n"
      "ip addr add 10.0.0.7/8 dev eth1\nip addr add 192.168.2.9/24 dev p1\n"
      "for i in eth0 p0 eth1 p1; do ip link set $i up; done";
  const std::vector<std::string> rows = {"",
                                         "-all",
                                         "-net=10.,192.168.",
                                         "-net=192.168. -netdeny=192.168.1.",
                                         "-net=1 -netdeny=19",
                                         "-all -net=10.",
                                         "-netdeny=10.",
                                         "-net=1 -netdeny=172.,192. -netdeny=10."};
  if (!RunInNamespace(tmp, setup, rows)) {
    GTEST_SKIP() << "no network namespace with veth pairs here: " << ReadFile(tmp.file("setup.err"));
  }
  const std::vector<IpInterface> ip = FromIp(ReadFile(tmp.file("links.txt")), ReadFile(tmp.file("addrs.txt")));
  ASSERT_EQ(ip.size(), 4u) << ReadFile(tmp.file("addrs.txt"));
  ASSERT_EQ(ip[0].name, "eth0");
  const std::string expected[] = {
      ip[0].mac + "\n", Joined(ip, &IpInterface::mac), "10.0.0.7\n", "192.168.2.9\n", "172.16.0.3\n",
      Joined(ip, &IpInterface::addr), "", "172.16.0.3\n"};
  EXPECT_EQ(ip[0].mac, "001122AABBCC");
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ReadFile(tmp.file("row" + std::to_string(i) + ".rc")), "0\n") << rows[i];
    EXPECT_EQ(ReadFile(tmp.file("row" + std::to_string(i) + ".out")), expected[i]) << rows[i];
  }
}

// More interfaces than 4,000 bytes of list hold: all of them are listed.
TEST(MacscanNamespace, HundredFiftyInterfacesListedWhole) {
  TempDir tmp;
  std::string batch;
  for (int i = 0; i < 75; ++i) {
    const std::string n = std::to_string(i);
    batch += "link add va" + n + " type veth peer name vb" + n + "\naddr add 10.9." + n + ".1/24 dev va" + n +
             "\naddr add 10.8." + n + ".1/24 dev vb" + n + "\n";
  }
  tmp.write("batch.txt", batch);
  if (!RunInNamespace(tmp, "ip -batch batch.txt", {"-all", "-all -net=10."})) {
    GTEST_SKIP() << "no network namespace with veth pairs here: " << ReadFile(tmp.file("setup.err"));
  }
  const std::vector<IpInterface> ip = FromIp(ReadFile(tmp.file("links.txt")), ReadFile(tmp.file("addrs.txt")));
  ASSERT_EQ(ip.size(), 150u);
  EXPECT_EQ(ReadFile(tmp.file("row0.out")), Joined(ip, &IpInterface::mac));
  EXPECT_EQ(ReadFile(tmp.file("row1.out")), Joined(ip, &IpInterface::addr));
}

}  // namespace
