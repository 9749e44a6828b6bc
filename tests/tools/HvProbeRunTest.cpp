// The hypervisor probes run as programs in a temporary run-time tree: hvperf with a stand-in
// esxtop first on PATH, vmprocperf over the sample it leaves, vmnicinfo with stand-in scripts,
// and vmnicinfo through the shipped scripts over veth adapters in a network namespace.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "common/CommonUtil.h"
#include "support/TempDir.h"

namespace {

using tooltest::Sh;

const std::string kFixtures = ORV_SOURCE_DIR "/tests/fixtures/hypervisor/";
const std::string kLinuxScripts = ORV_SOURCE_DIR "/dist/tree/TAVAgent/bin/shell/LINUX/";

// A run-time tree with the monitoring agent's bin and sample folders and the shipped runner.
struct ProbeTree {
  TempDir dir;
  std::string bin = dir.file("TAVAgent/bin");
  std::string shell = dir.file("TAVAgent/aproc/shell");
  std::string scripts = dir.file("TAVAgent/bin/shell/LINUX");
  std::string stubs = dir.file("stubs");

  ProbeTree() {
    EXPECT_EQ(Sh("mkdir -p " + fgShellWord(bin) + " " + fgShellWord(shell) + " " + fgShellWord(scripts) + " " +
                 fgShellWord(stubs) + " " + fgShellWord(dir.file("utils/ETC"))),
              0);
    EXPECT_EQ(Sh("cp " + fgShellWord(ORV_SOURCE_DIR "/dist/tree/utils/ETC/Runto") + " " +
                 fgShellWord(dir.file("utils/ETC/Runto"))),
              0);
  }

  // Runs the program line from bin with the stand-ins first on PATH: its exit status, its
  // standard output in *out.
  int Run(const std::string& line, std::string* out) const {
    const std::string outFile = dir.file("run.out");
    const int rc = Sh("cd " + fgShellWord(bin) + " && PATH=" + fgShellWord(stubs) + ":\"$PATH\" " + line + " > " +
                      fgShellWord(outFile) + " 2> " + fgShellWord(dir.file("run.err")));
    *out = ReadFile(outFile);
    return rc;
  }
};

const char* const kHvPerfTwoCpus =
    "Overcommit1M:0.11\nOvercommit5M:0.22\nOvercommit15M:0.33\nLoadAvg1M:1.50\nLoadAvg5M:2.50\nLoadAvg15M:3.50\n"
    "Physical Cpu(0):11.12\nPhysical Cpu(1):21.50\nPhysical Cpu(_Total):26.16\n"
    "COSusr:1.25\nCOSsys:2.25\nCOSidle:95.75\nCOSwait:0.50\nCOScontext:123.00\n"
    "PMEMtotal:65536.00\nPMEMcos:800.00\nPMEMvmk:301.00\nPMEMother:40001.00\nPMEMfree:19999.00\n"
    "COSfree:99.00\nCOSswapR:0.01\nSWAPread:0.02\n"
    "\"\\\\esx1\\Network Port(vSwitch0:16777217:vmnic0)\\Packets Transmitted/sec\"|12.50\n"
    "\"\\\\esx1\\Network Port(vSwitch0:16777218:vmnic1)\\Packets Transmitted/sec\"|7.00\n"
    "\"\\\\esx1\\Group Cpu(1:idle)\\% Idle\"|390.00\n"
    "\"\\\\esx1\\Group Memory(1001:web01)\\Touched MBytes\"|512.00\n"
    "MEMCTLmax:901.00\n";

TEST(HvPerfRun, TakesTheSampleFromEsxtopAndPrintsItsCounters) {
  ProbeTree t;
  const std::string sample = kFixtures + "esxtop-two-samples/vmware_esx.dat";
  tooltest::Script(t.dir, "stubs/esxtop",
                   "#!/bin/sh\necho \"$@\" > " + fgShellWord(t.dir.file("esxtop.args")) + "\ncat " +
                       fgShellWord(sample) + "\n");
  std::string out;
  EXPECT_EQ(t.Run(fgShellWord(ORV_HVPERF) + " 2", &out), 0);
  EXPECT_EQ(out, kHvPerfTwoCpus);
  EXPECT_EQ(ReadFile(t.dir.file("esxtop.args")), "-n2 -d2\n");
  EXPECT_EQ(ReadFile(t.shell + "/vmware_esx.dat"), ReadFile(sample));
  // A count beyond any host still prints every CPU the sample has.
  EXPECT_EQ(t.Run(fgShellWord(ORV_HVPERF) + " 4000000000", &out), 0);
  EXPECT_NE(out.find("Physical Cpu(2):31.00\nPhysical Cpu(3):41.00\nPhysical Cpu(_Total):26.16\n"), std::string::npos)
      << out;
}

TEST(HvPerfRun, MessagesForAMissingArgumentSampleOrLine) {
  const struct {
    const char* name;
    const char* esxtopFixture;  // null: no esxtop on PATH
    bool sampleFolder;
    const char* args;
    const char* expected;
  } cases[] = {
      {"no argument", "esxtop-two-samples", true, "", "Usage : ./hvperf ($LogiCpuCnt)\n"},
      {"header and one sample", "esxtop-one-sample", true, " 4", "line1 or line2 is null!!\n"},
      {"no esxtop", nullptr, true, " 4", "line1 or line2 is null!!\n"},
      {"no sample folder", "esxtop-two-samples", false, " 4", "file not found!!\n"},
  };
  for (const auto& c : cases) {
    ProbeTree t;
    if (c.esxtopFixture != nullptr) {
      tooltest::Script(t.dir, "stubs/esxtop",
                       "#!/bin/sh\ncat " + fgShellWord(kFixtures + c.esxtopFixture + "/vmware_esx.dat") + "\n");
    }
    if (!c.sampleFolder) {
      ASSERT_EQ(Sh("rmdir " + fgShellWord(t.shell)), 0);
    }
    std::string out;
    EXPECT_EQ(t.Run(fgShellWord(ORV_HVPERF) + c.args, &out), 255) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(VmProcPerfRun, PrintsTheGroupsOfTheSampleOverTheCpuCount) {
  ProbeTree t;
  ASSERT_EQ(Sh("cp " + fgShellWord(kFixtures + "esxtop-two-samples/vmware_esx.dat") + " " + fgShellWord(t.shell)), 0);
  // The count script writes the logical CPU count plus one into the file it is given.
  tooltest::Script(t.dir, "TAVAgent/bin/shell/LINUX/VMWare_CpuCnt.sh",
                   "#!/bin/sh\necho \"$@\" > " + fgShellWord(t.dir.file("cpucnt.args")) + "\necho 9 > \"$1\"\n");
  std::string out;
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMPROCPERF), &out), 0);
  const std::string sep = "\x03\x1f~";
  EXPECT_EQ(out, "1" + sep + "1001" + sep + "web01" + sep + "25.00" + sep + "12.50" + sep + "524288" + sep + "524288" +
                     sep + "R" + sep + "0" + sep + "1" + sep + "root" + sep + "0" + sep + "0" + sep + "\n" + "2" + sep +
                     "1003" + sep + "app01" + sep + "1.00" + sep + "150.00" + sep + "0" + sep + "0" + sep + "R" + sep +
                     "0" + sep + "1" + sep + "root" + sep + "0" + sep + "0" + sep + "\n");
  EXPECT_EQ(ReadFile(t.dir.file("cpucnt.args")), "../aproc/shell/vmware_cpucnt.dat\n");
}

TEST(VmProcPerfRun, WithoutCountScriptOrSample) {
  ProbeTree t;
  ASSERT_EQ(Sh("cp " + fgShellWord(kFixtures + "esxtop-two-samples/vmware_esx.dat") + " " + fgShellWord(t.shell)), 0);
  std::string out;
  // No count script: the message, then the rows over one CPU.
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMPROCPERF), &out), 0);
  const std::vector<std::string> lines = tooltest::Lines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0], "[VMWARE:PROC] file not found [../aproc/shell/vmware_cpucnt.dat]");
  EXPECT_EQ(lines[1].substr(0, 28), "1\x03\x1f~1001\x03\x1f~web01\x03\x1f~200.00\x03\x1f~");
  // A sample of one data line: status 255 and no rows.
  ASSERT_EQ(Sh("cp " + fgShellWord(kFixtures + "esxtop-one-sample/vmware_esx.dat") + " " + fgShellWord(t.shell)), 0);
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMPROCPERF), &out), 255);
  EXPECT_EQ(out, "[VMWARE:PROC] file not found [../aproc/shell/vmware_cpucnt.dat]\n");
  ASSERT_EQ(Sh("rm " + fgShellWord(t.shell + "/vmware_esx.dat")), 0);
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMPROCPERF), &out), 255);
}

TEST(VmNicInfoRun, PassesAdapterNamesAsArgumentsNeverThroughAShell) {
  ProbeTree t;
  tooltest::Script(t.dir, "TAVAgent/bin/shell/LINUX/ifconfig.sh",
                   "#!/bin/sh\ncp " + fgShellWord(kFixtures + "ifconfig-vmnics/ifconfig.dat") + " \"$1\"\n");
  tooltest::Script(t.dir, "TAVAgent/bin/shell/LINUX/vmnicinfobw.sh",
                   "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> " + fgShellWord(t.dir.file("bw.args")) +
                       "\necho 'bw on stderr' >&2\necho 1000Mb/s > \"$2\"\n");
  std::string out;
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMNICINFO), &out), 0);
  EXPECT_EQ(out, "vmnic0,00:50:56:01:02:03,1500,1000000\nvmnic$X;>pwn,00:50:56:04:05:06,9000,1000000\n");
  EXPECT_EQ(ReadFile(t.dir.file("bw.args")),
            "vmnic0|../aproc/shell/vmnicinfobw.dat\nvmnic$X;>pwn|../aproc/shell/vmnicinfobw.dat\n");
  EXPECT_FALSE(tooltest::Exists(t.bin + "/pwn"));
  EXPECT_EQ(ReadFile(t.dir.file("run.err")), "");
}

TEST(VmNicInfoRun, SpeedOfAFailedScriptIsZeroNotTheLastAdapters) {
  ProbeTree t;
  tooltest::Script(t.dir, "TAVAgent/bin/shell/LINUX/ifconfig.sh",
                   "#!/bin/sh\ncp " + fgShellWord(kFixtures + "ifconfig-vmnics/ifconfig.dat") + " \"$1\"\n");
  // Writes a speed for vmnic0 only.
  tooltest::Script(t.dir, "TAVAgent/bin/shell/LINUX/vmnicinfobw.sh",
                   "#!/bin/sh\n[ \"$1\" = vmnic0 ] || exit 1\necho '10 Gb/s' > \"$2\"\n");
  std::string out;
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMNICINFO), &out), 0);
  EXPECT_EQ(out, "vmnic0,00:50:56:01:02:03,1500,10000000\nvmnic$X;>pwn,00:50:56:04:05:06,9000,0\n");
}

TEST(VmNicInfoRun, WithoutListingSaysFileNotFound) {
  ProbeTree t;
  std::string out;
  EXPECT_EQ(t.Run(fgShellWord(ORV_VMNICINFO), &out), 0);
  EXPECT_EQ(out, "file not found\n");
}

TEST(VmNicInfoRun, ListsVethAdaptersOfANamespaceThroughTheShippedScripts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for unshare -n -m";
  if (Sh("unshare -n -m true 2>/dev/null") != 0) GTEST_SKIP() << "unshare -n -m is not allowed here";
  if (Sh("command -v ethtool > /dev/null") != 0) GTEST_SKIP() << "ethtool is not installed (scripts/install-deps.sh)";
  ProbeTree t;
  for (const char* script : {"ifconfig.sh", "vmnicinfobw.sh"}) {
    ASSERT_EQ(Sh("cp " + fgShellWord(kLinuxScripts + script) + " " + fgShellWord(t.scripts)), 0);
  }
  const std::string out = t.dir.file("out/");
  ASSERT_EQ(Sh("mkdir -p " + fgShellWord(out)), 0);
  const std::string inner =
      "set -e\nmount -t sysfs sysfs /sys\nip link add vmnic0 type veth peer name vmnic1\n"
      "ip link set vmnic1 mtu 9000\nip link set vmnic0 up\nip link set vmnic1 up\n"
      "ip -o link > " + fgShellWord(out + "links") + "\n"
      "ethtool vmnic0 > " + fgShellWord(out + "eth0") + "\nethtool vmnic1 > " + fgShellWord(out + "eth1") + "\n"
      "cd " + fgShellWord(t.bin) + "\n" + fgShellWord(ORV_VMNICINFO) + " > " + fgShellWord(out + "nic") + "\n";
  const std::string innerFile = t.dir.write("inner.sh", inner);
  ASSERT_EQ(Sh("unshare -n -m sh " + fgShellWord(innerFile)), 0);

  const std::string links = ReadFile(out + "links");
  std::string expected;
  for (const std::string name : {"vmnic0", "vmnic1"}) {
    std::string link;
    for (const std::string& line : tooltest::Lines(links)) {
      if (line.find(": " + name + "@") != std::string::npos) link = line;
    }
    const std::string eth = ReadFile(out + (name == "vmnic0" ? "eth0" : "eth1"));
    const size_t at = eth.find("Speed: ");
    ASSERT_NE(at, std::string::npos) << eth;
    const long mbps = std::strtol(eth.c_str() + at + 7, nullptr, 10);
    EXPECT_EQ(mbps, 10000) << eth;
    expected += name + "," + tooltest::WordAfter(link, "link/ether") + "," + tooltest::WordAfter(link, "mtu") + "," +
                std::to_string(mbps * 1000) + "\n";
  }
  EXPECT_NE(expected.find("vmnic1,"), std::string::npos);
  EXPECT_NE(expected.find(",9000,10000000\n"), std::string::npos) << expected;
  EXPECT_EQ(ReadFile(out + "nic"), expected) << links;
}

}  // namespace

namespace {

TEST(VmNicInfoScripts, SpeedScriptWritesMbPerSecondOrUnknown) {
  TempDir dir;
  dir.write("root/sys/class/net/vmnic0/speed", "1000\n");
  dir.write("root/sys/class/net/vmnic1/speed", "-1\n");
  const std::string script = fgShellWord(kLinuxScripts + "vmnicinfobw.sh");
  const std::string env = "ORV_HOST_ROOT=" + fgShellWord(dir.file("root")) + " ";
  const std::string file = dir.file("bw.dat");
  const struct {
    const char* name;
    int rc;
    const char* text;
  } cases[] = {{"vmnic0", 0, "1000Mb/s\n"}, {"vmnic1", 0, "Unknown!\n"}, {"vmnic9", 0, "Unknown!\n"},
               {"../vmnic0", 2, ""},        {"..", 2, ""},             {"", 2, ""}};
  for (const auto& c : cases) {
    Sh("rm -f " + fgShellWord(file));
    EXPECT_EQ(Sh(env + script + " " + fgShellWord(c.name) + " " + fgShellWord(file) + " 2>/dev/null"), c.rc) << c.name;
    EXPECT_EQ(ReadFile(file), c.text) << c.name;
  }
}

}  // namespace
