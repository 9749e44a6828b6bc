// The network interface labor "4.6" in its direct setting: the inventory from socket requests
// on the interfaces of a network namespace made for the test (veth pairs, a tap device, two
// 15-character names, two addresses on one interface, one without IPv4, one down, one with a
// /0 mask) checked against ip, the table text byte for byte, the card list and the hypervisor
// NICs, and the direct gather's per-minute figures, caps and sums on a counter fixture.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IdentityTestUtil.h"
#include "InterfaceLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "support/InterfaceCase.h"

namespace {

using iflabor::IfLabor;
using iflabor::OwnNetns;

const std::string F = "\x03\x1f~";
const std::string R = "\x03\x1f|";

std::map<std::string, ifcase::IpLink> IpLinks() {
  return ifcase::ParseIp(Capture("ip -o link"), Capture("ip -o -4 addr"));
}

bool LayCase() { return OwnNetns::Run(ifcase::kLayCase); }

TEST(InterfaceLabor, InventoryAgreesWithIp) {
  OwnNetns ns;
  if (!ns.ok()) GTEST_SKIP() << "needs root and ip to make a network namespace";
  ASSERT_TRUE(LayCase());
  IfLabor t;
  t.tree.dir().write("TAVAgent/aproc/shell/networkcard.dat",
                     "00:03.0|Intel Corporation 82540EM Gigabit Ethernet Controller\nno bar on this line\n"
                     "00:04.0||orvveth1234567a\n");
  UnitLogCapture log;
  CInterfaceInfoLabor& labor = t.Make();
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  const auto ip = IpLinks();
  // One row per interface with IPv4, loopback and the address-less one left out, in the
  // kernel's order; the two long names stay two rows.
  std::vector<std::string> names;
  for (int n = 1;; ++n) {
    const std::string line = Line(labor, "4.6.2.2." + std::to_string(n));
    if (line.find(" str \"") == std::string::npos || line.find("null") != std::string::npos) break;
    names.push_back(line.substr(line.find('"') + 1, line.size() - line.find('"') - 2));
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"orvmask0", "orvtap0", "orvveth1234567a", "orvveth1234567b"}));
  std::string table = kInterfaceTableHead;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const ifcase::IpLink& l = ip.at(names[i]);
    const std::string first = l.addrs.at(0);
    const std::string addr = first.substr(0, first.find('/'));
    const std::string mask = ifcase::PrefixMask(std::stoi(first.substr(first.find('/') + 1)));
    const std::string band = names[i].rfind("orvtap", 0) == 0 ? "0" : "10000000";
    ExpectLines(labor, "4.6.2.1." + n + " u32 " + n + "\n4.6.2.3." + n + " bool " + (l.up ? "1" : "0") +
                           "\n4.6.2.4." + n + " str \"" + l.mac + "\"\n4.6.2.5." + n + " str \"" + addr +
                           "\"\n4.6.2.6." + n + " str \"" + mask + "\"\n4.6.2.7." + n + " str \"Ethernet\"\n4.6.2.8." +
                           n + " u32 " + band + "\n4.6.2.9." + n + " u32 " + std::to_string(l.mtu) + "\n4.6.2.25." +
                           n + " u32 2\n4.6.2.11." + n + " bool 1\n4.6.2.12." + n + " str \"\"\n");
    if (mask == "0.0.0.0") continue;  // items, but no line in the text
    table += R + n + F + names[i] + F + (l.up ? "1" : "0") + F + l.mac + F + addr + F + mask + F + "Ethernet" + F +
             (band == "0" ? "-" : band) + F + std::to_string(l.mtu) + F + "2" + F + "1" + F;
  }
  EXPECT_EQ(Line(labor, "4.6.4.0"), "4.6.4.0 str \"" + Visible(table.c_str(), static_cast<int>(table.size())) + "\"");
  // The cards: lines with a '|', the name after the bars.
  ExpectLines(labor,
              "4.6.1.1.1 u32 1\n4.6.1.2.1 str \"Intel Corporation 82540EM Gigabit Ethernet Controller\"\n"
              "4.6.1.1.2 u32 2\n4.6.1.2.2 str \"orvveth1234567a\"\n4.6.1.1.3 null\n");
  ExpectLines(labor, "4.6.3.1.0 str \"\"\n4.6.3.8.0 str \"\"\n4.6.5.1.0 str \"\"\n4.6.5.2.0 str \"\"\n");
  ExpectCheckOid(labor, {{"4.6.2.10", -1}, {"4.6.7.0", 0}, {"4.6.3", 0}, {"4.6.2.2.1", 1}, {"4.7.1.0", -1}});
  EXPECT_TRUE(log.Has("INV end [4]"));
}

// Counters of the case's interfaces written as /proc/net/dev under a host root.
std::string NetDev(unsigned long long aBytes, unsigned long long aPkts, unsigned long long bBytes,
                   unsigned long long bPkts) {
  auto row = [](const char* name, unsigned long long bytes, unsigned long long pkts) {
    return std::string(name) + ": " + std::to_string(bytes) + " " + std::to_string(pkts) + " 0 0 0 0 0 0 " +
           std::to_string(bytes) + " " + std::to_string(pkts) + " 0 0 0 0 0 0\n";
  };
  return "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
         "carrier compressed\n" +
         row("    lo", 0, 0) + row("orvveth1234567a", aBytes, aPkts) + row("orvveth1234567b", bBytes, bPkts) +
         row("orvtap0", 0, 0) + row("orvcard", 100, 100);
}

// Per-minute figures, the caps (packets above 1e9 a minute, utilisation above 100) and the
// sums, on counters the test writes; a card named like an interface takes no traffic.
TEST(InterfaceLabor, DirectGatherFiguresCapsAndSums) {
  OwnNetns ns;
  if (!ns.ok()) GTEST_SKIP() << "needs root and ip to make a network namespace";
  ASSERT_TRUE(LayCase());
  ScopedManualClock clock;
  TempDir root;
  root.write("proc/net/dev", NetDev(0, 0, 0, 0));
  // 1000 kbit/s for the first veth end, so 125000 bytes a second fill it.
  IfLabor t(0,
            "#!/bin/sh\necho 'ZARVSC|orvveth1234567a|1000|1'\necho 'ZARVSC|orvveth1234567b|10000000|1'\n");
  t.tree.dir().write("TAVAgent/aproc/shell/networkcard.dat", "00:04.0|orvveth1234567b\n");
  CInterfaceInfoLabor& labor = t.Make();
  labor.fSetRoot(root.path().c_str());
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  std::map<std::string, std::string> row;
  for (int n = 1; n <= 4; ++n) {
    const std::string line = Line(labor, "4.6.2.2." + std::to_string(n));
    row[line.substr(line.find('"') + 1, line.size() - line.find('"') - 2)] = std::to_string(n);
  }
  const std::string a = row.at("orvveth1234567a");
  const std::string b = row.at("orvveth1234567b");
  const std::string tap = row.at("orvtap0");
  // The first gather lays down the counters and waits a second; the next one reads 10 s on.
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  // a: 6000 bytes and 60 packets a second each way (4.8% of 1000 kbit/s); b: 2e7
  // packets a second, 1.2e9 a minute: past the cap.
  root.write("proc/net/dev", NetDev(60000, 600, 20000000ULL * 10, 200000000ULL));
  clock.clock.advance(10);
  labor.fSetTAVMinimumTime(5);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.6.2.11." + a + " bool 1\n4.6.2.12." + a + " float 3600.00\n4.6.2.13." + a +
                         " float 3600.00\n4.6.2.14." + a + " float 351.56\n4.6.2.15." + a + " float 351.56\n4.6.2.16." +
                         a + " float 0.00\n4.6.2.20." + a + " float 0.00\n4.6.2.22." + a + " float 4.80\n4.6.2.23." +
                         a + " float 4.80\n4.6.2.24." + a + " float 4.80\n");
  ExpectLines(labor, "4.6.2.12." + b + " str \"\"\n4.6.2.13." + b + " str \"\"\n4.6.2.14." + b +
                         " float 1171875.00\n4.6.2.11." + tap + " bool 0\n4.6.2.3." + tap + " bool 0\n");
  // Sums over the stored figures of the rows; rows counted: the three interfaces read.
  ExpectLines(labor, "4.6.3.1.0 float 3600.00\n4.6.3.2.0 float 3600.00\n4.6.3.3.0 float 1172226.50\n"
                     "4.6.3.8.0 u32 3\n");
  // Utilisation past 100: a's counters jump by twenty seconds' worth of its bandwidth.
  root.write("proc/net/dev", NetDev(60000 + 2512500, 1200, 20000000ULL * 10, 200000000ULL));
  clock.clock.advance(10);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.6.2.22." + a + " str \"\"\n4.6.2.23." + a + " str \"\"\n4.6.2.12." + a + " float 3600.00\n");
  // Without counters the gather fails and the items keep their values.
  root.write("proc/net/dev", "");
  clock.clock.advance(10);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), -1);
}

// The edge cases of the hypervisor NICs and the NFS call count, in a namespace with only the
// loopback: a listing line adds an interface; the count is published with VARKE_PERF 1, and
// is an empty item when the script prints nothing.
TEST(InterfaceLabor, HypervisorNicAndNfsCallCases) {
  OwnNetns ns;
  if (!ns.ok()) GTEST_SKIP() << "needs root and ip to make a network namespace";
  struct Case {
    const char* name;
    const char* nfsOut;  // what ./shell/NFSCall.sh prints
    const char* expected;
  } cases[] = {
      {"count", "5123 extra\n", "4.6.5.1.0 u32 5123"},
      {"empty output", "", "4.6.5.1.0 str \"\""},
      {"not a number", "none\n", "4.6.5.1.0 str \"\""},
  };
  for (const Case& c : cases) {
    IfLabor t;
    t.tree.script("TAVAgent/bin/shell/NFSCall.sh", std::string("#!/bin/sh\nprintf '") + c.nfsOut + "'\n");
    t.tree.dir().write("TAVAgent/aproc/shell/vmnicinfo.dat", "vmnic0,00:50:56:aa:bb:cc,1500,1000\n\n");
    TempDir root;  // counters of one interface, so that the gathers succeed
    root.write("proc/net/dev", NetDev(0, 0, 0, 0));
    CInterfaceInfoLabor& labor = t.Make();
    labor.fSetRoot(root.path().c_str());
    labor.fSetSettings(1, 1, 1);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1) << c.name;
    ExpectLines(labor, "4.6.2.2.1 str \"vmnic0\"\n4.6.2.3.1 bool 1\n4.6.2.4.1 str \"00:50:56:aa:bb:cc\"\n"
                       "4.6.2.5.1 str \"\"\n4.6.2.6.1 str \"\"\n4.6.2.7.1 str \"\"\n4.6.2.8.1 u32 1000\n"
                       "4.6.2.9.1 u32 1500\n4.6.2.25.1 u32 2\n4.6.2.2.2 null\n");
    EXPECT_EQ(labor.m_pclLogicalInterfaceList->fGetHeadNode()->m_strDecript, std::string("vmnic0:00:50:56:aa:bb:cc"));
    ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10)) << c.name;
    ASSERT_TRUE(WaitFor(
        [&] {
          labor.m_lRctGtrTimeTav = 0;
          labor.fTAVGatherStart(nullptr);
          return Line(labor, "4.6.5.1.0") == c.expected;
        },
        10))
        << c.name << ": " << Line(labor, "4.6.5.1.0");
  }
}

}  // namespace

TEST(InterfaceScripts, CardListFromLspci) {
  ScriptTree t;
  t.Command("lspci", "[ \"$1 $2\" = \"-mm -nn\" ] || exit 2\ncat <<'E'\n"
                     "00:00.0 \"Host bridge [0600]\" \"Example Corp. [8086]\" \"440FX [1237]\" -r02 \"\" \"\"\n"
                     "00:03.0 \"Ethernet controller [0200]\" \"Intel Corporation [8086]\" \"82540EM Gigabit [100e]\" -r03\n"
                     "3b:00.1 \"Network controller [0280]\" \"Vendor, Inc. [14e4]\" \"Wi-Fi 6 [43a0]\"\n"
                     "E\n");
  t.tree.dir().write("TAVAgent/aproc/shell/networkcard.dat", "old|card\n");
  EXPECT_EQ(t.Run("./shell/LINUX/NICInfoLinux.sh"), "");
  EXPECT_EQ(ReadFile(t.tree.aproc("networkcard.dat")),
            "00:03.0|Intel Corporation 82540EM Gigabit\n3b:00.1|Vendor, Inc. Wi-Fi 6\n");
  t.Command("lspci", "exit 1\n");
  EXPECT_EQ(t.Run("./shell/LINUX/NICInfoLinux.sh"), "");
  EXPECT_EQ(ReadFile(t.tree.aproc("networkcard.dat")), "");
  EXPECT_EQ(Capture("ls ../aproc/shell"), "networkcard.dat\n");  // no temporary left
}

TEST(InterfaceScripts, NfsCallCountFromProc) {
  ScriptTree t;
  struct Case {
    const char* file;  // null: no /proc/net/rpc/nfs
    const char* out;
  } cases[] = {
      {"net 0 0 0 0\nrpc 8841 2 8843\nproc3 22 0 1\n", "8841\n"},
      {"net 0 0 0 0\n", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    TempDir root;
    if (c.file != nullptr) root.write("proc/net/rpc/nfs", c.file);
    EXPECT_EQ(t.Run("./shell/NFSCall.sh", root.path()), c.out) << (c.file != nullptr ? c.file : "none");
  }
}

// The pure pieces: hypervisor NIC lines, card lines and table rows.
TEST(InterfaceLaborText, VmnicLines) {
  struct Case {
    const char* line;
    int ok;
    const char* name;
    const char* mac;
    int mtu, band;
  } cases[] = {
      {"vmnic0,00:50:56:aa:bb:cc,1500,1000\n", 1, "vmnic0", "00:50:56:aa:bb:cc", 1500, 1000},
      {"vmnic1\n", 1, "vmnic1", "", 0, 0},
      {"\n", 0, "", "", 0, 0},
      {"averyveryverylongnicname,m,1,2", 1, "averyveryverylo", "m", 1, 2},
  };
  for (const Case& c : cases) {
    char name[16];
    char mac[32];
    int mtu = -1;
    int band = -1;
    EXPECT_EQ(fgParseVmnicLine(c.line, name, mac, &mtu, &band), c.ok) << c.line;
    if (c.ok != 1) continue;
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(mac, c.mac);
    EXPECT_EQ(mtu, c.mtu);
    EXPECT_EQ(band, c.band);
  }
}

TEST(InterfaceLaborText, CardNames) {
  EXPECT_STREQ(fgCardName("00:03.0|Intel 82540EM"), "Intel 82540EM");
  EXPECT_STREQ(fgCardName("00:03.0|||eth"), "eth");
  EXPECT_STREQ(fgCardName("00:03.0|"), "");
  EXPECT_EQ(fgCardName("no bar"), nullptr);
}

TEST(InterfaceLaborText, RowWritesDashForMissingValues) {
  ST_INTFACE_INFO node{};
  std::strcpy(node.m_strNAME, "eth0");
  std::strcpy(node.m_strMac, "UNKNOWN");
  std::strcpy(node.m_strIPAddress, "10.0.0.1");
  std::strcpy(node.m_strNetMask, "UNKNOWN");
  std::strcpy(node.m_strType, "Ethernet");
  node.m_chMStat = 2;
  node.m_nDuplexType = 2;
  std::string out;
  fgAppendInterfaceRow(&out, 3, node, 0);
  EXPECT_EQ(Visible(out.c_str(), static_cast<int>(out.size())), "<|>3<~>eth0<~>-<~>-<~>10.0.0.1<~>-<~>Ethernet<~>-<~>-<~>2<~>-<~>");
  node.m_chMStat = 1;
  node.m_nBand = 1000;
  node.m_nMTU = 9000;
  out.clear();
  fgAppendInterfaceRow(&out, 1, node, 1);
  EXPECT_EQ(Visible(out.c_str(), static_cast<int>(out.size())),
            "<|>1<~>eth0<~>1<~>-<~>10.0.0.1<~>-<~>Ethernet<~>1000<~>9000<~>2<~>1<~>");
}
