// The interface scripts shipped in dist/ on fixture /sys trees (names a shell would take
// apart among them), and the network reader running them on this host.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "NetTestUtil.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/MetricGlobals.h"

namespace {

std::string DistScript(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/" + name;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The text in single quotes for a shell line.
std::string Q(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

const char kOdd[] = "a'b$(touch x);`id`";

// A /sys/class/net tree: each interface with its speed and duplex files (an empty text: no
// file).
void AddNic(TempDir& root, const std::string& name, const std::string& speed, const std::string& duplex) {
  root.write("sys/class/net/" + name + "/address", "3c:fd:fe:a1:b2:c0\n");
  if (!speed.empty()) root.write("sys/class/net/" + name + "/speed", speed + "\n");
  if (!duplex.empty()) root.write("sys/class/net/" + name + "/duplex", duplex + "\n");
}

}  // namespace

TEST(NetScripts, BandwidthDuplexAndNameListsOnAFixtureTree) {
  TempDir root;
  TempDir work;
  AddNic(root, "eth0", "10000", "full");
  AddNic(root, "eth1", "1000", "half");
  AddNic(root, "veth0", "-1", "unknown");  // a link that is down
  AddNic(root, "lo", "", "");              // reading fails
  AddNic(root, "ib0", "65535", "");
  AddNic(root, ".hidden", "100", "full");
  AddNic(root, kOdd, "25000", "full");
  const std::string env = "cd " + Q(work.path()) + " && ORV_HOST_ROOT=" + Q(root.path()) + " sh ";
  EXPECT_EQ(SortedLines(Capture(env + Q(DistScript("ifname_bandwidth_duplex.sh")))),
            SortedLines(std::string("ZARVSC|eth0|10000000|1\nZARVSC|eth1|1000000|2\nZARVSC|veth0|0|1\n") +
                        "ZARVSC|lo|0|1\nZARVSC|ib0|0|1\nZARVSC|.hidden|100000|1\nZARVSC|" + kOdd + "|25000000|1\n"));
  EXPECT_EQ(SortedLines(Capture(env + Q(DistScript("IFName.sh")))),
            SortedLines(std::string("eth0\neth1\nveth0\nlo\nib0\n.hidden\n") + kOdd + "\n"));
  EXPECT_NE(access(work.file("x").c_str(), F_OK), 0);

  // The reader takes every line of the shipped script.
  for (const std::string& line : SortedLines(Capture(env + Q(DistScript("ifname_bandwidth_duplex.sh"))))) {
    char name[32];
    long band = 0;
    int duplex = 0;
    EXPECT_EQ(fgParseBandwidthLine(line.c_str(), name, sizeof(name), &band, &duplex), 1) << line;
  }
}

TEST(NetScripts, BandwidthAndDuplexOfOneInterface) {
  TempDir root;
  TempDir work;
  AddNic(root, "eth0", "10000", "full");
  AddNic(root, "eth1", "100", "half");
  AddNic(root, "veth0", "-1", "unknown");
  AddNic(root, kOdd, "25000", "half");
  const std::string env = "cd " + Q(work.path()) + " && ORV_HOST_ROOT=" + Q(root.path()) + " sh ";
  struct Case {
    std::string name;
    int status;
    std::string speed, duplex;
  } cases[] = {
      {"eth0", 0, "10000Mb\n", "Full\n"}, {"eth1", 0, "100Mb\n", "Half\n"}, {"veth0", 0, "", "Unknown\n"},
      {"eth9", 0, "", "Unknown\n"},       {kOdd, 0, "25000Mb\n", "Half\n"}, {"../../etc", 1, "", "Unknown\n"},
      {"", 1, "", "Unknown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = work.file("bw.dat");
    int rc = std::system((env + Q(DistScript("BandWidth.sh")) + " " + Q(c.name) + " " + Q(out)).c_str());
    EXPECT_EQ(WEXITSTATUS(rc), c.status);
    EXPECT_EQ(ReadFile(out), c.speed);
    const std::string tmp = work.file("dup.tmp");
    const std::string res = work.file("dup.dat");
    ASSERT_EQ(
        std::system(
            (env + Q(DistScript("NICDuplexInfoLinux.sh")) + " " + Q(c.name) + " " + Q(tmp) + " " + Q(res)).c_str()),
        0);
    EXPECT_EQ(ReadFile(res), c.duplex);
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);  // moved over the result
  }
  EXPECT_NE(access(work.file("x").c_str(), F_OK), 0);
}

TEST(NetScripts, ReaderRunsTheShippedScriptsOnThisHost) {
  RunTree tree;
  for (const char* name : {"ifname_bandwidth_duplex.sh", "IFName.sh", "BandWidth.sh", "NICDuplexInfoLinux.sh"}) {
    tree.script(std::string("TAVAgent/bin/shell/LINUX/") + name, ReadFile(DistScript(name)));
  }
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  const std::vector<std::string> names = SortedLines(Capture("ls -A /sys/class/net"));
  ASSERT_FALSE(names.empty());
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    ScopedSetting f(&g_nLinuxBandwidthFlag, flag);
    CMM_NWT_Info nwt;
    // Every interface of the host is listed, with or without a speed.
    EXPECT_EQ(nwt.fGetBandwidthList()->fGetNodeCnt(), static_cast<long>(names.size()));
    for (const std::string& n : names) EXPECT_NE(nwt.fGetBandwidthList()->fGetNode(n.c_str()), nullptr) << n;
  }
  char text[16] = "";
  int rc = fGetDuplex(names[0].c_str(), text);
  EXPECT_TRUE(rc == -1 || std::string(text).find(" Duplex") != std::string::npos) << text;
  std::printf("interfaces: %zu, duplex of %s: %s\n", names.size(), names[0].c_str(), rc == 1 ? text : "unknown");
}
