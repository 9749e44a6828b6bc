// The hypervisor labors' gather scripts: the libvirt one live against libvirt's test driver
// (compared with what virsh itself lists, and read by the labor), the RHEV and XenServer ones
// with stand-in commands that answer in those hypervisors' formats, and all three on a host
// without their commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "VirtTestUtil.h"
#include "metrics/MetricTestUtil.h"
#include "common/Clock.h"
#include "labors/host/virt/CLIBVirtLabor.h"
#include "labors/host/virt/CRHEVLabor.h"

namespace {

// Sets an environment variable for the test's lifetime.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
      m_had = true;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The rows of a virsh table: the lines after its line of dashes, cut at the columns where the
// header's names begin (the last column runs to the end of the line).
std::vector<std::vector<std::string>> VirshRows(const std::string& out) {
  std::istringstream in(out);
  std::string line, header;
  std::vector<size_t> starts;
  std::vector<std::vector<std::string>> rows;
  bool body = false;
  while (std::getline(in, line)) {
    if (!body) {
      if (line.find_first_not_of('-') == std::string::npos && !line.empty()) {
        for (size_t i = 0; i < header.size(); ++i) {
          if (header[i] != ' ' && (i == 0 || header[i - 1] == ' ')) starts.push_back(i);
        }
        body = true;
      } else {
        header = line;
      }
      continue;
    }
    if (Trim(line).empty()) continue;
    std::vector<std::string> cells;
    for (size_t c = 0; c < starts.size(); ++c) {
      const size_t from = starts[c] < line.size() ? starts[c] : line.size();
      const size_t to = c + 1 < starts.size() ? std::min(starts[c + 1], line.size()) : line.size();
      cells.push_back(Trim(line.substr(from, to - from)));
    }
    rows.push_back(cells);
  }
  return rows;
}

std::string Shown(const std::string& text) { return Visible(text.data(), static_cast<int>(text.size())); }

// Expects the four tables (in Visible form) in the named files and an empty error file.
void ExpectTables(const VirtTree& tree, const char* const (&files)[4], const std::string (&tables)[4],
                  const char* error) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Shown(tree.Text(files[i])), tables[i]) << files[i];
  EXPECT_TRUE(tree.Exists(error));
  EXPECT_EQ(tree.Text(error), "");
}

bool HaveVirsh() { return std::system("command -v virsh > /dev/null 2>&1") == 0; }

TEST(VirtScripts, LibvirtTablesHoldWhatVirshListsAndTheLaborReadsThem) {
  if (!HaveVirsh()) GTEST_SKIP() << "virsh (libvirt-clients) is not installed";
  VirtTree tree;
  SettingsReset settings;
  tree.ShipScript("vminfo_libvirt_start.sh");
  const std::string uri = "test://" + VirtFixture("libvirt-node/node.xml");
  EnvGuard env("LIBVIRT_DEFAULT_URI", uri);
  const std::string virsh = "LC_ALL=C virsh -r ";

  // What virsh shows, row by row.
  std::string vms = Row({"VM_NAME", "ID", "UUID", "STATE", "VCPU_CNT", "MEMORY_KB"}, true);
  std::string disks = Row({"VM_NAME", "TYPE", "DEVICE", "TARGET", "SOURCE"}, true);
  std::string drives = disks;
  std::string nics = Row({"VM_NAME", "INTERFACE", "TYPE", "SOURCE", "MODEL", "MAC"}, true);
  const std::map<std::string, std::vector<std::string>> known = {
      {"web01", {"6695eb01-f6a4-8304-79aa-97f2502e193f", "2", "1048576"}},
      {"db 02", {"11111111-2222-3333-4444-555555555555", "4", "2097152"}}};
  const auto listed = VirshRows(Capture(virsh + "list --all"));
  ASSERT_EQ(listed.size(), 2u);
  int diskRows = 0, driveRows = 0, nicRows = 0;
  for (const auto& r : listed) {
    ASSERT_EQ(r.size(), 3u);
    const std::string& name = r[1];
    ASSERT_EQ(known.count(name), 1u) << name;
    const auto& k = known.at(name);
    vms += Row({name.c_str(), r[0].c_str(), k[0].c_str(), r[2].c_str(), k[1].c_str(), k[2].c_str()});
    for (const auto& d : VirshRows(Capture(virsh + "domblklist '" + name + "' --details"))) {
      const std::string row = Row({name.c_str(), d[0].c_str(), d[1].c_str(), d[2].c_str(), d[3].c_str()});
      if (d[1] == "disk") {
        disks += row;
        ++diskRows;
      } else if (d[1] == "cdrom" || d[1] == "floppy") {
        drives += row;
        ++driveRows;
      }
    }
    for (const auto& n : VirshRows(Capture(virsh + "domiflist '" + name + "'"))) {
      nics += Row({name.c_str(), n[0].c_str(), n[1].c_str(), n[2].c_str(), n[3].c_str(), n[4].c_str()});
      ++nicRows;
    }
  }
  EXPECT_EQ(diskRows, 1);
  EXPECT_EQ(driveRows, 1);
  EXPECT_EQ(nicRows, 1);

  ASSERT_EQ(tree.Run(DistShell("vminfo_libvirt_start.sh")), 0) << tree.RunOutput();
  ExpectTables(tree, {"vm_libvirt.dat", "vdisk_libvirt.dat", "vdrv_libvirt.dat", "vnwt_libvirt.dat"},
               {vms, disks, drives, nics}, "LIBVirt_Gather_err");

  // The labor runs the shipped script itself (the file is missing) through the timed runner.
  tree.Remove("vm_libvirt.dat");
  CLIBVirtLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(labor, "4.49.1.0"), "4.49.1.0 str \"" + vms + "\"");
  EXPECT_EQ(Line(labor, "4.49.2.0"), "4.49.2.0 str \"" + disks + "\"");
  EXPECT_EQ(Line(labor, "4.49.3.0"), "4.49.3.0 str \"" + nics + "\"");
  EXPECT_EQ(Line(labor, "4.49.4.0"), "4.49.4.0 str \"" + drives + "\"");

  // A URI that does not connect: the error text, the files as they were, the items kept.
  EnvGuard broken("LIBVIRT_DEFAULT_URI", "test:///" + tree.dir().file("no-such-node.xml"));
  tree.SetMtime("vm_libvirt.dat", fgClockNow() - 60);
  g_nRealFlag = 1;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  g_nRealFlag = 0;
  EXPECT_NE(tree.Text("LIBVirt_Gather_err").find("failed to connect"), std::string::npos)
      << tree.Text("LIBVirt_Gather_err");
  EXPECT_EQ(Shown(tree.Text("vm_libvirt.dat")), vms);
  EXPECT_EQ(Line(labor, "4.49.1.0"), "4.49.1.0 str \"" + vms + "\"");
}

// The texts vminfo_start.sh makes of the vdsm fixture.
const std::string kRhevVm = Row({"VM_NAME", "VMID", "STATUS", "VCPU_CNT", "MEMORY_MB"}, true) +
                            Row({"rhel8-app", "5c8a1b7e-2f4d-4c1a-9e3b-7d6f0a2b4c8e", "Up", "4", "8192"}) +
                            Row({"win2019", "0e4d2c1b-9a8f-4e7d-8c6b-5a4f3e2d1c0b", "Down", "2", "4096"});
const std::string kRhevDiskHeader = Row({"VM_NAME", "DEVICE", "TARGET", "INTERFACE", "FORMAT", "PATH"}, true);
const std::string kRhevDisk =
    kRhevDiskHeader +
    Row({"rhel8-app", "disk", "vda", "virtio", "cow", "/rhev/data-center/mnt/blockSD/a1/images/b2/c3"});
const std::string kRhevDrive = kRhevDiskHeader + Row({"rhel8-app", "cdrom", "sdc", "sata", "raw", "-"});
const std::string kRhevNic = Row({"VM_NAME", "NAME", "NETWORK", "MODEL", "MAC"}, true) +
                             Row({"rhel8-app", "vnet0", "ovirtmgmt", "virtio", "56:6f:1a:2b:00:01"});

TEST(VirtScripts, RhevTablesFromTheHostAgentsVmList) {
  VirtTree tree;
  tree.Command("vdsm-client", "#!/bin/sh\n[ \"$*\" = 'Host getVMFullList' ] || exit 9\ncat '" +
                                  VirtFixture("rhev-vdsm/getVMFullList.json") + "'\n");
  ASSERT_EQ(tree.Run(DistShell("vminfo_start.sh")), 0) << tree.RunOutput();
  ExpectTables(tree, {"vm.dat", "vdisk.dat", "vdrv.dat", "vnwt.dat"}, {kRhevVm, kRhevDisk, kRhevDrive, kRhevNic},
               "RHEV_Gather_err");
  // The fixture files the end-to-end test serves are this output.
  EXPECT_EQ(tree.Text("vm.dat"), ReadFile(VirtFixture("rhev-vdsm/vm.dat")));

  // The agent does not answer: its error text, the tables as they were.
  tree.Command("vdsm-client", "#!/bin/sh\necho 'Connection to localhost:54321 refused' >&2\nexit 1\n");
  EXPECT_EQ(tree.Run(DistShell("vminfo_start.sh")), 1);
  EXPECT_EQ(tree.Text("RHEV_Gather_err"), "Connection to localhost:54321 refused\n");
  EXPECT_EQ(Shown(tree.Text("vm.dat")), kRhevVm);

  // An answer that is not JSON: the parser's complaint, the tables as they were.
  tree.Command("vdsm-client", "#!/bin/sh\necho 'not json'\n");
  EXPECT_EQ(tree.Run(DistShell("vminfo_start.sh")), 1);
  EXPECT_NE(tree.Text("RHEV_Gather_err").find("JSON"), std::string::npos) << tree.Text("RHEV_Gather_err");
  EXPECT_EQ(Shown(tree.Text("vnwt.dat")), kRhevNic);
}

TEST(VirtScripts, XenServerLinesFromXentopAndXe) {
  VirtTree tree;
  tree.Command("xe", "#!/bin/sh\ncase \"$1\" in\n  host-cpu-list) echo cpu0 ;;\n  vm-list) cat '" +
                         VirtFixture("xen-host/xe-vm-list.txt") + "' ;;\n  vif-list) cat '" +
                         VirtFixture("xen-host/xe-vif-list.txt") + "' ;;\n  *) exit 9 ;;\nesac\n");
  tree.Command("xentop", "#!/bin/sh\n[ \"$*\" = '-b -i 1 -f' ] || exit 9\ncat '" + VirtFixture("xen-host/xentop.txt") +
                             "'\n");
  ASSERT_EQ(tree.Run(DistShell("xenserver_info_gather.sh")), 0) << tree.RunOutput();
  const std::string expected =
      "1, 0a1b2c3d-0000-4000-8000-000000000000, -----r, 8, 3.2, 4194304, 25.0, 0, -, 0, 0, 0, 0, 0, 0, "
      "20221231T23:00:00Z, -, Domain-0\n"
      "2, 9f1e0c6a-52c4-4b6e-9d1e-0c3a1b2d4e5f, --b---, 2, 0.5, 2097152, 12.5, 1, "
      "5a:11:22:33:44:55/5a:11:22:33:44:66, 111, 222, 2, 0, 33, 44, 20230105T10:20:30Z, 20230101T08:00:00Z, web 01\n";
  EXPECT_EQ(tree.Text("vm-perf.dat"), expected);
  EXPECT_EQ(tree.Text("vm-perf.dat"), ReadFile(VirtFixture("xen-host/vm-perf.dat")));
  EXPECT_TRUE(tree.Exists("xe_host-cpu-list.err"));
  EXPECT_EQ(tree.Text("xe_host-cpu-list.err"), "");

  // The pool does not answer: xe's error text, the lines as they were.
  tree.Command("xe", "#!/bin/sh\necho 'Error: Connection refused (calling connect )' >&2\nexit 1\n");
  EXPECT_EQ(tree.Run(DistShell("xenserver_info_gather.sh")), 1);
  EXPECT_EQ(tree.Text("xe_host-cpu-list.err"), "Error: Connection refused (calling connect )\n");
  EXPECT_EQ(tree.Text("vm-perf.dat"), expected);
}

TEST(VirtScripts, MissingCommandIsReportedInTheErrorFile) {
  struct Case {
    const char* script;
    const char* error;
    const char* data;
    const char* text;
  } cases[] = {
      {"vminfo_libvirt_start.sh", "LIBVirt_Gather_err", "vm_libvirt.dat", "virsh not found\n"},
      {"vminfo_start.sh", "RHEV_Gather_err", "vm.dat", "vdsm-client not found\n"},
      {"xenserver_info_gather.sh", "xe_host-cpu-list.err", "vm-perf.dat", "xe not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    VirtTree tree;
    tree.LinkCommands({"sh", "mv", "rm", "cat", "tr", "grep", "awk", "python3"});
    tree.Put(c.data, "earlier output");
    EXPECT_EQ(tree.Run(DistShell(c.script), true), 1) << tree.RunOutput();
    EXPECT_EQ(tree.Text(c.error), c.text);
    EXPECT_EQ(tree.Text(c.data), "earlier output");
  }
  // xentop is asked for after xe.
  VirtTree tree;
  tree.LinkCommands({"sh", "mv", "rm", "cat"});
  tree.Command("xe", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(tree.Run(DistShell("xenserver_info_gather.sh"), true), 1);
  EXPECT_EQ(tree.Text("xe_host-cpu-list.err"), "xentop not found\n");
}

TEST(VirtScripts, LaborKeepsItsTextsWhenTheHostHasNoHypervisorCommand) {
  VirtTree tree;
  SettingsReset settings;
  tree.ShipScript("vminfo_start.sh");
  tree.LinkCommands({"sh", "mv", "rm", "cat", "timeout"});
  // A good read first.
  tree.Put("vm.dat", ReadFile(VirtFixture("rhev-vdsm/vm.dat")));
  tree.Put("vdisk.dat", ReadFile(VirtFixture("rhev-vdsm/vdisk.dat")));
  tree.Put("vnwt.dat", ReadFile(VirtFixture("rhev-vdsm/vnwt.dat")));
  tree.Put("vdrv.dat", ReadFile(VirtFixture("rhev-vdsm/vdrv.dat")));
  tree.Put("RHEV_Gather_err", "");
  CRHEVLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  const std::string vm = "4.47.1.0 str \"" + kRhevVm + "\"";
  ASSERT_EQ(Line(labor, "4.47.1.0"), vm);

  // Stale: the script runs on a host without vdsm-client and says so; the gather reads nothing.
  tree.SetMtime("vm.dat", fgClockNow() - 51);
  tree.Put("vdisk.dat", "a disk text that is not read", fgClockNow() + 3);
  {
    EnvGuard path("PATH", tree.dir().file("path"));
    EXPECT_EQ(labor.fGatherRHEV(), -1);
  }
  EXPECT_EQ(tree.Text("RHEV_Gather_err"), "vdsm-client not found\n");
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(labor, "4.47.1.0"), vm);
  EXPECT_EQ(Line(labor, "4.47.2.0"), "4.47.2.0 str \"" + kRhevDisk + "\"");
}

}  // namespace
