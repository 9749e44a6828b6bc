// gathrix with the shipped gather scripts over fixture trees (this machine's, 512 CPUs, 4,096
// disks, a Fibre Channel card), and its CPU and disk rows beside lscpu and lsblk on this host.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GathrixTree.h"
#include "ToolTest.h"

namespace {

using gathrixtest::Bytes;
using gathrixtest::GathrixTree;
using gathrixtest::kFixtures;

const char kCpuHead[] = "ZARVCPU|NAME~VENDOR~MODEL~TYPE~SPEED~PHYSICALCPU~PHYSICALCORE~LOGICALCORE~HYPERTHREADING~FPU~";

// The rows of a table file (the text after each row separator; the header first).
std::vector<std::string> Rows(const std::string& file) {
  std::vector<std::string> rows;
  const std::string sep = "\x03\x1f\x7c";
  size_t at = 0;
  for (;;) {
    const size_t next = file.find(sep, at);
    rows.push_back(file.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return rows;
    at = next + sep.size();
  }
}

std::string CpuRows(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "^CPU" + std::to_string(i) + "~-~-~-~-~-~-~-~-~-~";
  return out;
}

// Runs gathrix with the shipped scripts on a fixture root.
int RunOn(const GathrixTree& tree, const std::string& root, const std::string& args) {
  for (const char* s : {"cpuprobe.sh", "DiskInfoGather.sh", "HBAInfoGather.sh", "InterfaceInfoGather.sh"}) {
    tree.Shipped(s);
  }
  return tree.Run(args, nullptr, nullptr, "ORV_HOST_ROOT='" + root + "'");
}

TEST(GathrixScripts, FixtureTrees) {
  struct Case {
    const char* name;
    const char* fixture;
    const char* args;
    const char* file;
    std::string bytes;
  } cases[] = {
      {"this machine's CPUs", "host", "1 2", "CpuINVStrInfo.dat",
       std::string(kCpuHead) + "^CPUS~AuthenticAMD~AMD EPYC~x86_64~2445.414~1~8~8~no~yes~" + CpuRows(8) + "\n"},
      {"this machine's disk, all", "host", "2 2", "DiskINVStrInfo.dat",
       "ZARVDISK|INDEX~DISKNAME~VENDORMODEL~TYPE~TOTALSIZE~^1~vda~0x1af4~disk~274877906944~\n"},
      {"this machine's disk, names", "host", "2 1", "DiskINVStrInfo.dat",
       "ZARVDISK|INDEX~DISKNAME~VENDOR~TYPE~TOTALSIZE~^1~vda~-~-~-~\n"},
      {"this machine's disk, name check", "host", "2 3", "DiskINVStrInfo.dat",
       "ZARVDISK|INDEX~DISKNAME~VENDOR~TYPE~TOTALSIZE~vda\n"},
      {"no HBA: cards", "host", "4 1", "HBACardINVStrInfo.dat",
       "ZARVHBACARD|INDEX~NAME~MODEL~MODEL_DESC~VEN_ID~SERIALNO~PORT_CNT~PORT_WWN_LIST~\n"},
      {"no HBA: ports", "host", "4 1", "HBAPortINVStrInfo.dat",
       "ZARVHBAPORT|INDEX~PORT_WWN~NAME~NODE_WWN~TYPE~SPEED~SUPPORTED_SPEED~\n"},
      {"FC card", "fc", "4 2", "HBACardINVStrInfo.dat",
       "ZARVHBACARD|INDEX~NAME~MODEL~MODEL_DESC~VEN_ID~SERIALNO~PORT_CNT~PORT_WWN_LIST~"
       "^1~host3~QLE2562~PCI-Express Dual Channel 8Gb Fibre Channel HBA~1077~RFC0912M01234~1~2100001b32a1b2c3~"
       "^2~host4~QLE2562~PCI-Express Dual Channel 8Gb Fibre Channel HBA~1077~RFC0912M01234~1~2100001b32a1b2c4~\n"},
      {"FC ports", "fc", "4 2", "HBAPortINVStrInfo.dat",
       "ZARVHBAPORT|INDEX~PORT_WWN~NAME~NODE_WWN~TYPE~SPEED~SUPPORTED_SPEED~"
       "^1~2100001b32a1b2c3~host3~2000001b32a1b2c3~NPort (fabric via point-to-point)~8 Gbit~2 Gbit, 4 Gbit, 8 Gbit~"
       "^2~2100001b32a1b2c4~host4~2000001b32a1b2c4~Unknown~unknown~2 Gbit, 4 Gbit, 8 Gbit~\n"},
  };
  for (const Case& c : cases) {
    GathrixTree tree;
    ASSERT_EQ(RunOn(tree, kFixtures + c.fixture, c.args), 0) << c.name;
    EXPECT_EQ(ReadFile(tree.shell(c.file)), Bytes(c.bytes)) << c.name;
  }
}

// 2 packages x 128 cores x 2 threads: cores are distinct (package, core) pairs.
TEST(GathrixScripts, FiveHundredTwelveCpus) {
  GathrixTree tree;
  gathrixtest::ScratchDir root;
  gathrixtest::MakeCpuTree(root, "root", 2, 128, 2);
  ASSERT_EQ(RunOn(tree, root.file("root"), "1 2"), 0);
  EXPECT_EQ(ReadFile(tree.shell("CpuINVStrInfo.dat")),
            Bytes(std::string(kCpuHead) +
                  "^CPUS~GenuineIntel~Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz~x86_64~2300.000~2~256~512~yes~yes~" +
                  CpuRows(512) + "\n"));
}

TEST(GathrixScripts, FourThousandNinetySixDisks) {
  GathrixTree tree;
  const int n = 4096;
  gathrixtest::ScratchDir root;
  gathrixtest::MakeDiskTree(root, "root", n);
  ASSERT_EQ(RunOn(tree, root.file("root"), "2 2"), 0);
  std::vector<std::pair<std::string, int>> disks;
  for (int i = 0; i < n; ++i) disks.emplace_back(gathrixtest::DiskName(i), i);
  std::sort(disks.begin(), disks.end());  // the kernel's folder, read in name order
  std::string want = "ZARVDISK|INDEX~DISKNAME~VENDORMODEL~TYPE~TOTALSIZE~";
  for (size_t k = 0; k < disks.size(); ++k) {
    want += "^" + std::to_string(k + 1) + "~" + disks[k].first + "~ATA Disk " + std::to_string(disks[k].second) +
            "~disk~" + std::to_string((1000ULL + disks[k].second) * 512) + "~";
  }
  EXPECT_EQ(ReadFile(tree.shell("DiskINVStrInfo.dat")), Bytes(want + "\n"));
  ASSERT_EQ(RunOn(tree, root.file("root"), "2 3"), 0);
  std::string names = "ZARVDISK|INDEX~DISKNAME~VENDOR~TYPE~TOTALSIZE~";
  for (const auto& d : disks) names += d.first;
  EXPECT_EQ(ReadFile(tree.shell("DiskINVStrInfo.dat")), Bytes(names + "\n"));
}

// "Key:   value" lines of lscpu.
std::map<std::string, std::string> Lscpu() {
  std::map<std::string, std::string> out;
  std::istringstream in(gathrixtest::ShOut("LC_ALL=C lscpu"));
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t v = line.find_first_not_of(" \t", colon + 1);
    out[line.substr(0, colon)] = v == std::string::npos ? "" : line.substr(v);
  }
  return out;
}

TEST(GathrixPeers, CpuSummaryMatchesLscpu) {
  if (tooltest::Sh("command -v lscpu > /dev/null") != 0) GTEST_SKIP() << "no lscpu (util-linux)";
  GathrixTree tree;
  tree.Shipped("cpuprobe.sh");
  ASSERT_EQ(tree.Run("1 2"), 0);
  const std::vector<std::string> rows = Rows(ReadFile(tree.shell("CpuINVStrInfo.dat")));
  ASSERT_GE(rows.size(), 3u);
  std::vector<std::string> f;
  std::istringstream in(rows[1]);
  for (std::string x; std::getline(in, x, '\x03');) f.push_back(x.empty() ? x : x.substr(x[0] == '\x1f' ? 2 : 0));
  // f: "CPUS", vendor, model, type, speed, physical CPUs, cores, logical, HT, FPU, ""
  ASSERT_GE(f.size(), 10u) << rows[1];
  auto l = Lscpu();
  const int sockets = std::stoi(l["Socket(s)"]);
  const int perSocket = std::stoi(l["Core(s) per socket"]);
  const int threads = std::stoi(l["Thread(s) per core"]);
  EXPECT_EQ(f[0], "CPUS");
  EXPECT_EQ(f[1], l["Vendor ID"]);
  EXPECT_EQ(f[2], l["Model name"]);
  EXPECT_EQ(f[3], l["Architecture"]);
  EXPECT_EQ(f[5], std::to_string(sockets));
  EXPECT_EQ(f[6], std::to_string(sockets * perSocket));
  EXPECT_EQ(f[7], l["CPU(s)"]);
  EXPECT_EQ(f[7], gathrixtest::ShOut("grep -c ^processor /proc/cpuinfo | tr -d '\\n'"));
  EXPECT_EQ(f[8], threads > 1 ? "yes" : "no");
  EXPECT_EQ(rows.size(), 2u + std::stoul(f[7]));
}

TEST(GathrixPeers, DiskRowsMatchLsblk) {
  if (tooltest::Sh("command -v lsblk > /dev/null") != 0) GTEST_SKIP() << "no lsblk (util-linux)";
  GathrixTree tree;
  tree.Shipped("DiskInfoGather.sh");
  ASSERT_EQ(tree.Run("2 2"), 0);
  // lsblk's whole disks, as "name size vendor model type" with blanks squeezed, leaving out the
  // devices the script does not count as disks.
  const std::string want = gathrixtest::ShOut(
      "lsblk -d -b -n -P -o NAME,SIZE,VENDOR,MODEL,TYPE | "
      "sed -E 's/NAME=\"([^\"]*)\" SIZE=\"([^\"]*)\" VENDOR=\"([^\"]*)\" MODEL=\"([^\"]*)\" TYPE=\"([^\"]*)\"/\\1|\\3 \\4|\\5|\\2/' | "
      "grep -Ev '^(loop|ram|zram|dm-)' | sed -E 's/ +/ /g; s/\\| /|/; s/ \\|/|/; s/\\|\\|/|-|/' | sort");
  std::string got;
  const std::vector<std::string> rows = Rows(ReadFile(tree.shell("DiskINVStrInfo.dat")));
  std::vector<std::string> lines;
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> f;
    std::istringstream in(rows[i]);
    for (std::string x; std::getline(in, x, '\x03');) f.push_back(x.substr(x.empty() || x[0] != '\x1f' ? 0 : 2));
    ASSERT_GE(f.size(), 5u);
    std::string type = f[3] == "rom" ? "rom" : "disk";
    lines.push_back(f[1] + "|" + f[2] + "|" + type + "|" + f[4]);
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& l : lines) got += l + "\n";
  EXPECT_EQ(got, want);
}

}  // namespace
