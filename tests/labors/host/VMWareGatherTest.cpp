// The VMware labor's two gathers, case by case: the inventory files' grammars and their edge
// cases (memory size, CPU counts, product line, the virtual machine sequence, storage names,
// .vmx paths and the script's argument, datastore tokens, NIC lines), then the performance
// files' (per-CPU lines, memory usage, negative and out-of-range values, NIC records,
// datastore tokens, the virtual machine list), the gather's schedule and a missing file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "UnitLogCapture.h"
#include "VMWareLaborTestUtil.h"
#include "unit/UnitFlags.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Files;
typedef std::vector<std::pair<std::string, int>> Flags;

struct InvCase {
  const char* name;
  Files files;            // case files (what the stand-ins copy); the others are missing
  std::string expected;   // "oid type value" lines
  Flags flags;            // gather flags of items
  const char* logged;     // a piece of the log, or null
  const char* ran;        // a piece of the stand-ins' runs, or null
  int totalMem;           // m_nTotalMem, or -1
};

const char kMachine[] =
    "VMID:12\nPOWER:poweredOff\nBOOTTIME:x\nVMNAME:web01\nPATH:[ds1] web01/web01.vmx\nMEMALLOC:2048\n"
    "CPUALLOC:2\nGUESTNAME:linux\n";

// One machine named name on datastore ds1 whose .vmx file exists.
Files MachineNamed(const std::string& name) {
  return {{"EsxInfoInv3.dat", "VMID:7\nPOWER:poweredOn\nBOOTTIME:b\nVMNAME:" + name + "\nPATH:[ds1] " + name + "/" + name +
                                  ".vmx\nMEMALLOC:1\nCPUALLOC:1\nGUESTNAME:g\n"},
          {"vmfs/volumes/ds1/" + name + "/" + name + ".vmx", "ethernet0.generatedAddress=\"00:50:56:00:00:07\"\n"}};
}

TEST(VMWareInventory, FilesCaseByCase) {
  std::vector<InvCase> cases = {
      {"a memory size of 8 GiB", {{"EsxInfoInv1.dat", "MemSize:8589934592\n"}}, "4.30.20.0 u32 8192\n", {}, nullptr,
       nullptr, 8192},
      {"a memory size of 0", {{"EsxInfoInv1.dat", "MemSize:0\n"}}, "4.30.20.0 u32 0\n", {{"4.30.20.0", 1}}, nullptr,
       nullptr, 1},
      {"a memory size below a MB", {{"EsxInfoInv1.dat", "MemSize:1048575\n"}}, "4.30.20.0 u32 0\n", {}, nullptr,
       nullptr, 1},
      {"a negative memory size", {{"EsxInfoInv1.dat", "MemSize:-5\n"}}, "4.30.20.0 str \"\"\n", {{"4.30.20.0", 0}},
       nullptr, nullptr, 1},
      {"no logical CPU", {{"EsxInfoInv1.dat", "LOGICPU:0\n"}}, "4.30.6.0 str \"\"\n4.30.18.1.1 null\n4.30.18.7.1 null\n",
       {{"4.30.6.0", 0}}, nullptr, nullptr, -1},
      {"no hardware file",
       {},
       "4.30.3.0 str \"\"\n4.30.5.0 u32 1\n4.30.6.0 u32 1\n4.30.18.1.1 u32 1\n4.30.18.2.1 str \"CPU1\"\n"
       "4.30.18.3.1 str \"\"\n4.30.18.6.1 str \"\"\n4.30.18.7.1 str \"\"\n4.30.18.1.2 null\n4.30.20.0 u32 0\n",
       {{"4.30.3.0", 1}, {"4.30.18.6.1", 0}, {"4.30.18.7.1", 2}},
       "VMWare CPU Gtr ../aproc/shell/EsxInfoInv1.dat file not found", nullptr, 1},
      {"more logical CPUs than any host has", {{"EsxInfoInv1.dat", "LOGICPU:100000\n"}},
       "4.30.6.0 u32 100000\n4.30.18.1.4096 u32 4096\n4.30.18.1.4097 null\n", {}, "LOGICPU 100000 above 4096: 4096 CPU rows",
       nullptr, -1},
      {"keywords, lines without a colon, counts below 1",
       {{"EsxInfoInv1.dat", "vendorid:AuthenticAMD\nVENDOR Acme\nmodel:Opteron\nTYPE: x86\nCLOCK:0\nPHYCPU:-2\n"
                            "MODEL:UNKNOWN\n"}},
       "4.30.3.0 str \"\"\n4.30.4.0 str \"\"\n4.30.5.0 str \"\"\n4.30.18.3.1 str \" x86\"\n"
       "4.30.18.4.1 str \"Opteron\"\n4.30.18.5.1 str \"AuthenticAMD\"\n4.30.18.6.1 str \"\"\n",
       {{"4.30.3.0", 1}, {"4.30.4.0", 0}, {"4.30.5.0", 0}}, nullptr, nullptr, -1},
      {"a product line", {{"EsxInfo.dat", "VMware ESX 4\nsecond\n"}}, "4.30.1.0 str \"VMware ESX Server\"\n"
       "4.30.2.0 str \"VMware ESX 4\"\n", {}, "ProcName [VMware ESX Server] ProcVer [VMware ESX 4]", nullptr, -1},
      {"a product line without its newline", {{"EsxInfo.dat", "3.5.0"}}, "4.30.2.0 str \"3.5.0\"\n", {}, nullptr,
       nullptr, -1},
      {"an empty product line", {{"EsxInfo.dat", "\n"}}, "4.30.2.0 str \"\"\n", {{"4.30.2.0", 0}}, nullptr, nullptr, -1},
      {"no product file", {}, "4.30.2.0 str \"\"\n", {{"4.30.2.0", 0}}, "ProcVer [UNKNOWN]", nullptr, -1},
      {"the eight lines of a machine",
       {{"EsxInfoInv3.dat", kMachine},
        {"vmfs/volumes/ds1/web01/web01.vmx", "ethernet0.present=\"TRUE\"\nethernet0.generatedAddress=\"00:50:56:01:02:03\"\n"}},
       "4.30.52.1.1 u32 1\n4.30.52.2.1 str \"web01\"\n4.30.52.3.1 str \"linux\"\n4.30.52.4.1 u32 12\n"
       "4.30.52.5.1 str \"[ds1] web01/web01.vmx\"\n4.30.52.6.1 u32 2\n4.30.52.7.1 u32 0\n4.30.52.8.1 u32 2048\n"
       "4.30.52.9.1 str \"00:50:56:01:02:03\"\n4.30.52.10.1 bool 0\n4.30.52.11.1 str \"x\"\n4.30.52.12.1 str \"\"\n"
       "4.30.52.1.2 null\n",
       {{"4.30.52.12.1", 2}, {"4.30.52.19.1", 2}}, "GetStorageName [Q/ds1]",
       "EsxInfoInvLIN5.sh /vmfs/volumes/ds1/web01/web01.vmx\n", -1},
      {"a blank after each colon",
       {{"EsxInfoInv3.dat", "VMID: 12\nPOWER: poweredOff\nBOOTTIME: x\nVMNAME: web01\nPATH: [ds1] web01/web01.vmx\n"
                            "MEMALLOC: 2048\nCPUALLOC: 2\nGUESTNAME: linux\n"}},
       "4.30.52.2.1 str \" web01\"\n4.30.52.4.1 u32 12\n4.30.52.9.1 str \"\"\n4.30.52.10.1 bool 0\n",
       {{"4.30.52.9.1", 0}}, "VMMacGtr /vmfs/volumes/ds1/ web01/ web01.vmx file not found", nullptr, -1},
      {"parentheses in a name", MachineNamed("db(1)"), "4.30.52.2.1 str \"db(1)\"\n4.30.52.9.1 str \"\"\n",
       {{"4.30.52.9.1", 1}}, "VMMac ../aproc/shell/EsxInfoInv5.dat file not found",
       "EsxInfoInvLIN5.sh /vmfs/volumes/ds1/db\\(1\\)/db\\(1\\).vmx\n", -1},
      {"a quote and a dollar in a name", MachineNamed("we'b$HOME;x"),
       "4.30.52.9.1 str \"00:50:56:00:00:07\"\n", {}, nullptr, "EsxInfoInvLIN5.sh /vmfs/volumes/ds1/we'b$HOME;x/we'b$HOME;x.vmx\n", -1},
      {"lines out of order wait for their turn",
       {{"EsxInfoInv3.dat", "VMID:1\nPOWER:poweredOn\nVMNAME:early\nBOOTTIME:b\nVMID:2\nVMNAME:late\nPATH:[d] p\n"
                            "MEMALLOC:1\nCPUALLOC:1\nGUESTNAME:g\nVMID:3\nPOWER:poweredOn\n"}},
       "4.30.52.2.1 str \"late\"\n4.30.52.4.1 u32 2\n4.30.52.11.1 str \"b\"\n4.30.52.1.2 null\n", {}, nullptr, nullptr, -1},
      {"texts of the previous machine carry over",
       {{"EsxInfoInv3.dat", "VMID:1\nPOWER:poweredOff\nBOOTTIME:boot1\nVMNAME:one\nPATH:[d] one\nMEMALLOC:64\n"
                            "CPUALLOC:1\nGUESTNAME:guest1\nVMID:2\nPOWER:suspended\nBOOTTIME\nVMNAME:two\nPATH:[d] two\n"
                            "MEMALLOC:128\nCPUALLOC:2\nGUESTNAME\n"}},
       "4.30.52.10.1 bool 0\n4.30.52.10.2 bool 1\n4.30.52.11.2 str \"boot1\"\n4.30.52.3.2 str \"guest1\"\n"
       "4.30.52.8.2 u32 128\n",
       {}, nullptr, nullptr, -1},
      {"the storage name file serves a path line without a colon",
       {{"EsxInfoInv4.dat", "other=\"x\"\npath=\"ds9\"\n"},
        {"EsxInfoInv3.dat", "VMID:1\nPOWER:on\nBOOTTIME:b\nVMNAME:n\nPATH [x] y\nMEMALLOC:1\nCPUALLOC:1\nGUESTNAME:g\n"}},
       "4.30.52.5.1 str \"\"\n", {}, "VMMacGtr /vmfs/volumes/ds9/n/n.vmx file not found", nullptr, -1},
      {"a storage name line with a blank before its quote gives an empty name",
       {{"EsxInfoInv4.dat", "path = \"ds9\"\n"},
        {"EsxInfoInv3.dat", "VMID:1\nPOWER:on\nBOOTTIME:b\nVMNAME:n\nPATH [x] y\nMEMALLOC:1\nCPUALLOC:1\nGUESTNAME:g\n"}},
       "", {}, "VMMacGtr /vmfs/volumes//n/n.vmx file not found", nullptr, -1},
      {"a path without brackets clears the storage name",
       {{"EsxInfoInv4.dat", "path=\"ds9\"\n"},
        {"EsxInfoInv3.dat", "VMID:1\nPOWER:on\nBOOTTIME:b\nVMNAME:n\nPATH:n/n.vmx\nMEMALLOC:1\nCPUALLOC:1\nGUESTNAME:g\n"}},
       "4.30.52.5.1 str \"n/n.vmx\"\n", {}, "VMMacGtr /vmfs/volumes//n/n.vmx file not found", nullptr, -1},
      {"a heading of seven words shifts the volumes",
       {{"EsxInfoInv2.dat", "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                            "/vmfs/volumes/47a1c3e2-5d1f0a2c 100 50 50 50% /vmfs/volumes/ds1\n"}},
       "4.30.50.2.1 str \"Mounted\"\n4.30.50.3.1 str \"\"\n4.30.50.5.1 u64 1\n4.30.50.2.2 str \"50%\"\n"
       "4.30.50.5.2 u64 0\n4.30.50.4.2 str \"vmfs\"\n4.30.50.1.3 null\n",
       {{"4.30.50.6.2", 2}}, nullptr, nullptr, -1},
      {"a short or foreign device keeps the previous volume path",
       {{"EsxInfoInv2.dat", "/vmfs/volumes/aaaaaaaaaaaa 10 5 5 50% /vmfs/volumes/a\n/dev/sda1 20 10 10 50% /boot\n"}},
       "4.30.50.3.1 str \"/vmfs/volumes/aaaaaaaaaaaa\"\n4.30.50.3.2 str \"/vmfs/volumes/aaaaaaaaaaaa\"\n"
       "4.30.50.2.2 str \"/boot\"\n4.30.50.5.2 u64 20\n",
       {}, nullptr, nullptr, -1},
      {"a NIC line of five or more fields",
       {{"vmnicinfo.dat", "vmnic0,00:11:22:33:44:55,1500,1000000,extra,more\n"}},
       "4.30.51.1.1 u32 1\n4.30.51.2.1 str \"vmnic0\"\n4.30.51.3.1 bool 1\n4.30.51.4.1 str \"00:11:22:33:44:55\"\n"
       "4.30.51.5.1 u32 1000000\n4.30.51.6.1 u32 1500\n4.30.51.7.1 str \"\"\n4.30.51.1.2 null\n",
       {{"4.30.51.20.1", 2}}, "VMWARE NIC Add(vmnic0,1500,1000000,00:11:22:33:44:55)", nullptr, -1},
      {"NIC lines of fewer than four fields",
       {{"vmnicinfo.dat", "vmnic2,00:11:22:33:44:66\nvmnic3\n"}},
       "4.30.51.4.1 str \"00:11:22:33:44:66\"\n4.30.51.5.1 str \"\"\n4.30.51.6.1 str \"\"\n4.30.51.2.2 str \"vmnic3\"\n"
       "4.30.51.4.2 str \"\"\n4.30.51.5.2 str \"\"\n",
       {{"4.30.51.5.1", 0}, {"4.30.51.6.1", 0}, {"4.30.51.4.2", 1}}, nullptr, nullptr, -1},
      {"runs of commas and a leading one, negative numbers",
       {{"vmnicinfo.dat", ",,00:aa,,9000,100\nvmnic1,b,-1,-5\n"}},
       "4.30.51.2.1 str \"\"\n4.30.51.4.1 str \"00:aa\"\n4.30.51.5.1 u32 100\n4.30.51.6.1 u32 9000\n"
       "4.30.51.5.2 str \"\"\n4.30.51.6.2 str \"\"\n",
       {{"4.30.51.2.1", 1}}, nullptr, nullptr, -1},
      {"the probe's message and empty lines name no NIC",
       {{"vmnicinfo.dat", "file not found\n\nvmnic0,a,1500,10\n"}},
       "4.30.51.2.1 str \"vmnic0\"\n4.30.51.1.2 null\n", {}, "VMWARE NIC line skipped(file not found)", nullptr, -1},
  };
  for (const InvCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    VmTree t;
    for (const auto& f : c.files) t.Case(f.first, f.second);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, c.expected);
    for (const auto& f : c.flags) EXPECT_EQ(Flag(*t.labor, f.first), f.second) << f.first;
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    }
    if (c.ran != nullptr) {
      EXPECT_NE(t.Runs().find(c.ran), std::string::npos) << t.Runs();
    }
    if (c.totalMem >= 0) {
      EXPECT_EQ(t.labor->m_nTotalMem, c.totalMem);
    }
  }
}

TEST(VMWareInventory, EveryMachineKeepsItsVcpuCount) {
  VmTree t;
  t.Case("EsxInfoInv3.dat", kMachine);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.labor->fGetCpuCnt(12), 2);
  EXPECT_EQ(t.labor->fGetCpuCnt(0), 1);
  EXPECT_EQ(t.labor->m_nVMEntry, 1);
}

// A run of the address script that leaves no file must not give the machine the address the
// previous machine's run left.
TEST(VMWareInventory, FailedAddressRunLeavesNoOtherMachinesAddress) {
  VmTree t;
  t.Case("EsxInfoInv3.dat", std::string(kMachine) +
                                "VMID:13\nPOWER:poweredOn\nBOOTTIME:y\nVMNAME:web02\nPATH:[ds1] web02/web02.vmx\n"
                                "MEMALLOC:1\nCPUALLOC:1\nGUESTNAME:linux\n");
  t.Case("vmfs/volumes/ds1/web01/web01.vmx", "ethernet0.generatedAddress=\"00:50:56:01:02:03\"\n");
  t.Case("vmfs/volumes/ds1/web02/web02.vmx/.keep", "");  // a folder: the stand-in copies nothing
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.30.52.9.1"), "4.30.52.9.1 str \"00:50:56:01:02:03\"");
  EXPECT_EQ(Line(*t.labor, "4.30.52.9.2"), "4.30.52.9.2 str \"\"");
  EXPECT_EQ(Flag(*t.labor, "4.30.52.9.2"), 1);
}

struct PerfCase {
  const char* name;
  Files files;           // replacing the two-machine set's files (written before the inventory)
  std::string expected;  // "oid type value" lines after one performance gather
  const char* logged;
};

TEST(VMWarePerformance, FilesCaseByCase) {
  const std::string nic13 = "|1|2|3|4|5|6|7|8|9|10|";
  std::vector<PerfCase> cases = {
      {"CPU 3 of four", {{"EsxInfoPerf.dat", "Physical Cpu(3):12.5\n"}},
       "4.30.18.7.4 float 12.50\n4.30.18.7.1 float 0.00\n4.30.15.0 float 0.00\n4.30.7.0 float 0.00\n"
       "4.30.8.0 float 100.00\n", nullptr},
      {"CPU 3 of three",
       {{"EsxInfoPerf.dat", "Physical Cpu(3):12.5\n"},
        {"EsxInfoInv1.dat", "LOGICPU:3\nMemSize:17179869184\n"}},
       "4.30.18.7.3 float 0.00\n4.30.18.7.4 null\n", nullptr},
      {"a CPU number written with a leading zero, and the total",
       {{"EsxInfoPerf.dat", "Physical Cpu(03):5\nPhysical Cpu(_Total):33.5\n"}},
       "4.30.18.7.4 float 0.00\n4.30.7.0 float 33.50\n4.30.8.0 float 66.50\n", nullptr},
      {"free memory before the total", {{"EsxInfoPerf.dat", "PMEMfree:100\nPMEMtotal:1000\n"}},
       "4.30.21.0 str \"\"\n4.30.22.0 str \"\"\n4.30.23.0 u32 100\n", nullptr},
      {"a total of 0", {{"EsxInfoPerf.dat", "PMEMtotal:0\nPMEMfree:0\n"}},
       "4.30.21.0 str \"\"\n4.30.22.0 u32 0\n", nullptr},
      {"no free memory line", {{"EsxInfoPerf.dat", "PMEMtotal:1000\n"}},
       "4.30.21.0 str \"\"\n4.30.22.0 u32 0\n4.30.23.0 u32 0\n", nullptr},
      {"memory usage", {{"EsxInfoPerf.dat", "PMEMtotal:1000\nPMEMfree:250\n"}},
       "4.30.21.0 float 75.00\n4.30.22.0 u32 750\n4.30.23.0 u32 250\n", nullptr},
      {"negative values",
       {{"EsxInfoPerf.dat", "LoadAvg1M:-1\nCOScontext:-5\nPhysical Cpu(_Total):120\nCOSidle:101\n"}},
       "4.30.15.0 str \"\"\n4.30.14.0 str \"\"\n4.30.7.0 float 120.00\n4.30.8.0 str \"\"\n4.30.9.0 str \"\"\n"
       "4.30.12.0 float 101.00\n", nullptr},
      {"a later line replaces an earlier one", {{"EsxInfoPerf.dat", "COSusr:1\nCOSusr:2.5\n"}},
       "4.30.10.0 float 2.50\n", nullptr},
      {"a count beyond 2^32-1", {{"EsxInfoPerf.dat", "PMEMcos:5000000000\n"}}, "4.30.24.0 u32 4294967295\n", nullptr},
      {"lines without their mark",
       {{"EsxInfoPerf.dat", "COSusr 5\n\"\\\\h\\Group Cpu(112:web1)\\% Idle\" 350\n"}},
       "4.30.10.0 float 0.00\n4.30.52.13.1 str \"\"\n", nullptr},
      {"an idle figure outside a Group Cpu counter",
       {{"EsxInfoPerf.dat", "\"\\\\h\\Other(112:web1)\\% Idle\"|350\n"}}, "4.30.52.13.1 str \"\"\n", nullptr},
      {"figures of a listed machine with no row, and of one left unlisted",
       {{"VMEntry.dat", "112\n\n113 aweb1\n"},
        {"EsxInfoPerf.dat", "\"\\\\h\\Group Cpu(112:web1)\\% Idle\"|350\n\"\\\\h\\Group Cpu(112:UNKNOWN)\\% Idle\"|350\n"
                            "\"\\\\h\\Group Cpu(113:aweb1)\\% Idle\"|150\n"}},
       "4.30.52.13.1 str \"\"\n4.30.52.13.2 float 75.00\n4.30.52.12.2 float 25.00\n", nullptr},
      {"machines beyond the inventory's rows are not listed",
       {{"VMEntry.dat", "200 other\n201 another\n112 web1\n"},
        {"EsxInfoPerf.dat", "\"\\\\h\\Group Memory(112:web1)\\Touched MBytes\"|512\n"}},
       "4.30.52.15.1 str \"\"\n", nullptr},
      {"touched memory",
       {{"EsxInfoPerf.dat", "\"\\\\h\\Group Memory(113:aweb1)\\Touched MBytes\"|4096.9\n"}},
       "4.30.52.15.2 u32 4096\n4.30.52.14.2 float 25.00\n", nullptr},
      {"NIC shares above 100 and negative values are empty",
       {{"EsxInfoNicPerf.dat", "vmnic0" + nic13 + "11|12|101\nvmnic1" + nic13 + "-1|100|100\n"}},
       "4.30.51.7.1 bool 1\n4.30.51.8.1 float 1.00\n4.30.51.17.1 float 10.00\n4.30.51.18.1 float 11.00\n"
       "4.30.51.19.1 float 12.00\n4.30.51.20.1 str \"\"\n4.30.51.18.2 str \"\"\n4.30.51.19.2 float 100.00\n"
       "4.30.51.20.2 float 100.00\n", nullptr},
      {"NIC lines too short, without vmnic, and two records in one line",
       {{"EsxInfoNicPerf.dat", "vmnic0|1|2\nnic9" + nic13 + "11|12|13\n|vmnic0" + nic13 + "11|12|13\nvmnic0" + nic13 +
                                   "11|12|13|vmnic1" + nic13 + "11|12|14|x|vmnic9\n"}},
       "4.30.51.7.1 bool 1\n4.30.51.20.1 float 13.00\n4.30.51.20.2 float 14.00\n", nullptr},
      {"a heading of seven words shifts the volumes",
       {{"EsxInfoFSPerf.dat", "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                              "/vmfs/volumes/47a1c3e2-5d1f0a2c-9c7e-001a64c2d4f0 1 1 1 1% /vmfs/volumes/ds1\n"}},
       "4.30.50.5.1 u64 143130624\n4.30.50.6.1 str \"\"\n4.30.50.9.1 str \"\"\n", nullptr},
      {"more used than the total, an unknown volume",
       {{"EsxInfoFSPerf.dat", "/vmfs/volumes/x 100 150 0 150% /vmfs/volumes/ds1\n/vmfs/volumes/y 5 5 5 5% /vmfs/volumes/ds9\n"}},
       "4.30.50.5.1 u64 100\n4.30.50.6.1 u64 150\n4.30.50.8.1 u64 0\n4.30.50.7.1 u64 0\n4.30.50.9.1 float 150.00\n"
       "4.30.50.6.2 str \"\"\n", nullptr},
      {"no list of machines",
       {{"VMEntry.dat", ""}}, "4.30.52.13.1 str \"\"\n4.30.7.0 float 20.13\n", nullptr},
  };
  for (const PerfCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    VmTree t("vmware-esx-2vm");
    for (const auto& f : c.files) t.Case(f.first, f.second);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    t.PerfFiles();
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, c.expected);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    }
  }
}

// A missing performance file writes no host or machine item: they keep their values; the
// datastore and NIC figures are still written.
TEST(VMWarePerformance, MissingFileKeepsTheValuesItWouldWrite) {
  UnitLogCapture log;
  VmTree t("vmware-esx-2vm");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  t.PerfFiles();
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ::unlink(t.tree.aproc("EsxInfoPerf.dat").c_str());
  t.tree.dir().write("TAVAgent/aproc/shell/EsxInfoFSPerf.dat",
                     "/vmfs/volumes/x 100 40 60 40% /vmfs/volumes/ds1\n");
  g_nRealFlag = 1;
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.30.7.0 float 20.13\n4.30.52.13.1 float 87.50\n4.30.50.9.1 float 40.00\n");
  EXPECT_TRUE(log.Has("TAV ../aproc/shell/EsxInfoPerf.dat file not found ")) << log.Text();
  ::unlink(t.tree.aproc("VMEntry.dat").c_str());
  t.tree.script("TAVAgent/bin/shell/LINUX/VMEntry.sh", "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_TRUE(log.Has("../aproc/shell/VMEntry.dat file not found")) << log.Text();
}

// The gather runs at once after an inventory gather and for a real-time request, and otherwise
// once the performance minimum time less one second has passed.
TEST(VMWarePerformance, RunsOncePerMinimumTime) {
  ScopedSteppedClock clock;
  VmTree t("vmware-esx-2vm");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  t.PerfFiles();
  auto lists = [&] { return Count(t.Runs(), "VMEntry.sh"); };
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(lists(), 1);
  EXPECT_EQ(t.labor->m_lRctGtrTimeTav, clock.clock.seconds());
  clock.clock.advance(8);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(lists(), 1);
  g_nRealFlag = 1;
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  g_nRealFlag = 0;
  EXPECT_EQ(lists(), 2);
  clock.clock.advance(9);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(lists(), 3);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(lists(), 4);
}

}  // namespace
