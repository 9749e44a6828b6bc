// The hypervisor scripts of the VMware labor (dist/), run in a run-time tree: on this host,
// which has no ESX commands, each writes nothing and exits 1 with one line on standard error;
// with stand-ins of the ESX commands (vmware, hvinfo, vdf, esxtop) first on the PATH and of the
// console probes in bin, each writes its file in the grammar the labor reads, and the labor
// builds its table from what they leave.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "IdentityTestUtil.h"
#include "VMWareLaborTestUtil.h"

namespace {

const char* const kScripts[] = {"VMWare_check.sh",   "EsxInfoLIN.sh",     "EsxInfoInvLIN1.sh", "EsxInfoInvLIN2.sh",
                                "EsxInfoInvLIN3.sh", "EsxInfoInvLIN4.sh", "EsxInfoInvLIN5.sh", "VMEntry.sh",
                                "EsxInfoPerf.sh",    "EsxInfoFSPerf.sh",  "EsxInfoNicPerf.sh", "VMWare_esxtop.sh",
                                "VMWare_Proc.sh",    "VMWare_FS.sh"};

// An esxtop batch sample: the heading and one sample, a NIC port and a machine's port.
const char kEsxtopSample[] =
    "\"(PDH-CSV 4.0) (UTC)(0)\",\"\\\\esx01\\Network Port(vSwitch0:33554433:vmnic0)\\Packets Transmitted/sec\","
    "\"\\\\esx01\\Network Port(vSwitch0:33554433:vmnic0)\\Packets Received/sec\","
    "\"\\\\esx01\\Network Port(vSwitch0:33554433:vmnic0)\\MBits Transmitted/sec\","
    "\"\\\\esx01\\Network Port(vSwitch0:33554433:vmnic0)\\MBits Received/sec\","
    "\"\\\\esx01\\Network Port(vSwitch0:33554433:vmnic0)\\% Outbound Packets Dropped\","
    "\"\\\\esx01\\Network Port(vSwitch0:33554433:vmnic0)\\% Received Packets Dropped\","
    "\"\\\\esx01\\Network Port(vSwitch0:33554434:web1)\\Packets Transmitted/sec\"\n"
    "\"01/01/2024 00:00:00\",\"1500\",\"2200\",\"12\",\"18.5\",\"0\",\"0.1\",\"99\"\n";

// The shipped scripts in a run-time tree, a case folder of the two-machine set, and stand-ins
// of the ESX commands in cmd/ and of the console probes in bin.
struct ShippedTree {
  ShippedTree() {
    for (const char* s : kScripts) {
      tree.script(std::string("TAVAgent/bin/shell/LINUX/") + s,
                  ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/" + s));
    }
    tree.dir().write("cmd/.keep", "");
    fixture = CaseFile("vmware-esx-2vm", "");
  }
  // Puts the stand-ins of the ESX commands and the probes in place.
  void EsxCommands() const {
    Command("vmware", "[ \"$1\" = -v ] && echo 'VMware ESX Server 3.5.0 build-123630'\n");
    Command("hvinfo", "case $1 in 1) cat '" + fixture + "EsxInfoInv1.dat' ;; 3) cat '" + fixture +
                          "EsxInfoInv3.dat' ;; esac\n");
    Command("vdf", "echo 'Filesystem 1K-blocks Used Available Use% Mounted on'\n"
                   "echo '/dev/sda2 5036316 2099456 2680964 44% /'\n"
                   "awk '{ print }' '" + fixture + "EsxInfoInv2.dat'\n");
    tree.dir().write("esxtop.csv", kEsxtopSample);
    Command("esxtop", "cat '" + tree.dir().file("esxtop.csv") + "'\n");
    tree.script("TAVAgent/bin/hvperf", "#!/bin/sh\necho \"hvperf $*\" >> ../aproc/shell/runs\ncat '" + fixture +
                                           "EsxInfoPerf.dat'\n");
    tree.script("TAVAgent/bin/vmprocperf", "#!/bin/sh\nprintf 'row1\\nrow2\\n'\n");
  }
  void Command(const std::string& name, const std::string& body) const { tree.script("cmd/" + name, "#!/bin/sh\n" + body); }
  // Runs a script of the tree from bin with cmd/ first on the PATH; its exit status, its
  // standard error in *err.
  int Run(const std::string& line, std::string* err, const std::string& root = "") const {
    const std::string errFile = tree.dir().file("err.txt");
    const int rc = std::system(("cd '" + tree.bin() + "' && PATH='" + tree.dir().file("cmd") +
                                "':/usr/bin:/bin ORV_HOST_ROOT='" + root + "' " + line + " 2> '" + errFile + "'")
                                   .c_str());
    *err = ReadFile(errFile);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The files in aproc/shell, their names joined by blanks.
  std::string Left() const {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(tree.aproc(""))) {
      if (e.path().filename() != ".keep") names += e.path().filename().string() + " ";
    }
    return names;
  }

  RunTree tree;
  std::string fixture;  // the two-machine set's folder, with a trailing "/"
};

TEST(VMWareScripts, WithoutTheHypervisorCommandsEachWritesNothingAndSaysWhy) {
  ShippedTree t;
  t.tree.dir().write("TAVAgent/aproc/shell/VMWare_check.dat", "Esxtop\n");  // an earlier answer
  for (const char* s : kScripts) {
    SCOPED_TRACE(s);
    std::string err;
    const std::string arg = std::string(s) == "EsxInfoPerf.sh" ? " 4" : std::string(s).find("VMWare_") == 0 ? " x.dat" : "";
    EXPECT_EQ(t.Run(std::string("./shell/LINUX/") + s + (std::string(s) == "VMWare_check.sh" ? "" : arg), &err), 1);
    EXPECT_EQ(Count(err, "\n"), 1) << err;
    EXPECT_NE(err.find("not found"), std::string::npos) << err;
  }
  EXPECT_EQ(t.Left(), "");
}

TEST(VMWareScripts, WithTheHypervisorCommandsEachWritesItsFile) {
  ShippedTree t;
  t.EsxCommands();
  const std::string vmx = "vmfs/volumes/ds1/db(1)/db(1).vmx";
  TempDir root;
  root.write(vmx, "displayName = \"db(1)\"\n  ethernet0.generatedAddress = \"00:50:56:aa:00:09\"\n");
  t.tree.dir().write("TAVAgent/aproc/shell/vmnicinfo.dat", "vmnic0,00:1a:64:c2:d4:f0,1500,1000000\n");
  const struct {
    const char* line;
    const char* file;
    std::string text;
  } cases[] = {
      {"./shell/LINUX/VMWare_check.sh", "VMWare_check.dat", "Esxtop\n"},
      {"./shell/LINUX/EsxInfoLIN.sh", "EsxInfo.dat", "VMware ESX Server 3.5.0 build-123630\n"},
      {"./shell/LINUX/EsxInfoInvLIN1.sh", "EsxInfoInv1.dat", ReadFile(t.fixture + "EsxInfoInv1.dat")},
      {"./shell/LINUX/EsxInfoInvLIN3.sh", "EsxInfoInv3.dat", ReadFile(t.fixture + "EsxInfoInv3.dat")},
      {"./shell/LINUX/VMEntry.sh", "VMEntry.dat", ReadFile(t.fixture + "VMEntry.dat")},
      {"./shell/LINUX/EsxInfoInvLIN4.sh", "EsxInfoInv4.dat", "path=\"ds1\"\n"},
      {"./shell/LINUX/EsxInfoInvLIN2.sh", "EsxInfoInv2.dat", ReadFile(t.fixture + "EsxInfoInv2.dat")},
      {"./shell/LINUX/EsxInfoFSPerf.sh", "EsxInfoFSPerf.dat_", ReadFile(t.fixture + "EsxInfoInv2.dat")},
      {"./shell/LINUX/VMWare_FS.sh ../aproc/shell/vmware_fs.dat_", "vmware_fs.dat_",
       ReadFile(t.fixture + "EsxInfoInv2.dat")},
      {"./shell/LINUX/EsxInfoInvLIN5.sh '/vmfs/volumes/ds1/db\\(1\\)/db\\(1\\).vmx'", "EsxInfoInv5.dat",
       "ethernet0.generatedAddress=\"00:50:56:aa:00:09\"\n"},
      {"./shell/LINUX/EsxInfoPerf.sh 4", "EsxInfoPerf.dat_", ReadFile(t.fixture + "EsxInfoPerf.dat")},
      {"./shell/LINUX/EsxInfoNicPerf.sh", "EsxInfoNicPerf.dat_",
       "vmnic0|1500.00|2200.00|12.00|18.50|0.00|0.00|0.00|0.00|1000.00|1051.14|0.00|0.10|3.05\n"},
      {"./shell/LINUX/VMWare_esxtop.sh", "vmware_esx.dat", kEsxtopSample},
      {"./shell/LINUX/VMWare_Proc.sh ../aproc/shell/vmware_proc.dat_", "vmware_proc.dat_", "row1\nrow2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string err;
    EXPECT_EQ(t.Run(c.line, &err, root.path()), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile(t.tree.aproc(c.file)), c.text);
  }
  EXPECT_EQ(ReadFile(t.tree.aproc("runs")), "hvperf 4\n");
  // Wrong calls are refused.
  std::string err;
  EXPECT_EQ(t.Run("./shell/LINUX/EsxInfoPerf.sh 'x;y'", &err), 2);
  EXPECT_EQ(t.Run("./shell/LINUX/VMWare_FS.sh", &err), 2);
  EXPECT_EQ(t.Run("./shell/LINUX/EsxInfoInvLIN5.sh /vmfs/volumes/none.vmx", &err, root.path()), 1);
  EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
}

// The labor on the shipped scripts: the table it builds from what they leave.
TEST(VMWareScripts, LaborBuildsItsTableFromWhatTheyLeave) {
  ShippedTree t;
  t.EsxCommands();
  t.tree.script("TAVAgent/bin/shell/LINUX/vmnicinfo", "#!/bin/sh\ncat '" + t.fixture + "vmnicinfo.dat'\n");
  t.tree.script("TAVAgent/bin/shell/LINUX/MemCntInfoLIN.sh",
                "#!/bin/sh\ncp '" + t.fixture + "MemCntInfo.dat' ../aproc/shell/MemCntInfo.dat\n");
  ScopedPathFront path(t.tree.dir().file("cmd"));
  ScopedChdir cwd(t.tree.bin());
  SettingsReset settings;
  ::setenv("ORV_HOST_ROOT", t.fixture.c_str(), 1);
  {
    CVMWareLabor labor;
    labor.fSetHostRoot(t.fixture.c_str());
    labor.fSetVMWareSettings(2, 1, 30, 10);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    const std::string golden = ReadFile(t.fixture + "golden.txt");
    std::string inventory;
    for (size_t at = 0; at < golden.size();) {
      const size_t end = golden.find('\n', at);
      const std::string line = golden.substr(at, end - at + 1);
      at = end + 1;
      const std::string oid = line.substr(0, line.find(' '));
      if (Flag(labor, oid) != 2) inventory += line;
    }
    EXPECT_EQ(LinesLike(labor, inventory), inventory);
    EXPECT_NE(inventory.find("4.30.52.9.2 str \"00:50:56:aa:00:02\""), std::string::npos);
  }
  ::unsetenv("ORV_HOST_ROOT");
}

}  // namespace
