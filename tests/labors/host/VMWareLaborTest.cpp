// The VMware host labor through its contract: the whole table built from fixture sets (two
// machines; forty, rows 30 and above among them), the three modes, the identifier check, the
// vCPU lookup, the two mode threads (their scripts, their copies, their interval on the clock
// seam, a thread that cannot be created, their stop), the light mode feeding the process
// labor's table, and the full-mode thread copying while performance gathers read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>

#include "ProcessLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "VMWareLaborTestUtil.h"

namespace {

// The inventory scripts a full-mode inventory gather of the two-machine set runs, in order.
const char kInventoryRuns[] =
    "EsxInfoLIN.sh \n"
    "EsxInfoInvLIN1.sh \n"
    "MemCntInfoLIN.sh \n"
    "EsxInfoInvLIN3.sh \n"
    "EsxInfoInvLIN4.sh \n"
    "EsxInfoInvLIN5.sh /vmfs/volumes/ds1/web1/web1.vmx\n"
    "EsxInfoInvLIN5.sh /vmfs/volumes/ds2/aweb1/aweb1.vmx\n"
    "EsxInfoInvLIN2.sh \n"
    "vmnicinfo \n";

TEST(VMWareLabor, TablesOfTheFixtureSets) {
  for (const char* set : {"vmware-esx-2vm", "vmware-esx-40vm"}) {
    SCOPED_TRACE(set);
    ScopedSteppedClock clock;
    VmTree t(set, 2, 1, TestVMWareLabor::kReal);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    // The thread's first pass copies the three performance files; the gather then reads them.
    ASSERT_TRUE(WaitFor([&] { return t.Exists("EsxInfoNicPerf.dat"); }, 10)) << t.Runs();
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    EXPECT_EQ(AllLines(*t.labor), ReadFile(CaseFile(set, "golden.txt")));
    EXPECT_EQ(t.labor->m_nVMEntry, std::string(set) == "vmware-esx-2vm" ? 2 : 40);
  }
}

TEST(VMWareLabor, InventoryRunsItsScriptsInOrderAndThePerformanceGatherTheList) {
  VmTree t("vmware-esx-2vm");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), kInventoryRuns);
  EXPECT_EQ(t.labor->m_nStarts, 1);
  EXPECT_EQ(t.labor->m_nVmThStatusF, 1);
  EXPECT_EQ(t.labor->m_lRctGtrTimeTav, 0);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), std::string(kInventoryRuns) + "VMEntry.sh \n");
  // The inventory values are flag 1, the performance values of this pass flag 3.
  EXPECT_EQ(Flag(*t.labor, "4.30.52.2.1"), 1);
  EXPECT_EQ(Flag(*t.labor, "4.30.52.13.1"), 2);  // the performance files were not laid down
  EXPECT_EQ(t.labor->m_nTotalMem, 16384);
  EXPECT_EQ(t.labor->m_nCpuClock, 2500);
  EXPECT_EQ(t.labor->m_nLogiCpuCnt, 4);
}

TEST(VMWareLabor, ModesOtherThanFullOnlyLog) {
  const struct {
    int flag, esx;
    bool light;
  } cases[] = {{0, 0, false}, {0, 1, false}, {3, 1, false}, {1, 0, false}, {2, 0, false}, {1, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + "/" + std::to_string(c.esx));
    UnitLogCapture log;
    VmTree t("vmware-esx-2vm", c.flag, c.esx);
    for (int gather = 0; gather < 2; ++gather) {
      EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
      EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    }
    const std::string values = "(Tpye:" + std::to_string(c.flag) + ",isESX:" + std::to_string(c.esx) + ")";
    EXPECT_EQ(Count(log.Text(), "INV start failed" + values), 2) << log.Text();
    EXPECT_EQ(Count(log.Text(), "INV(thread) start failed" + values), c.light ? 0 : 2);
    EXPECT_EQ(Count(log.Text(), "LGMode VM Thread Call"), c.light ? 2 : 0);
    EXPECT_EQ(t.labor->m_nStarts, c.light ? 1 : 0);
    EXPECT_EQ(t.Runs(), "");
    EXPECT_EQ(t.labor->fGetVBList()->fGetNodeCnt(), 0);
    EXPECT_EQ(Line(*t.labor, "4.30.1.0"), "4.30.1.0 str \"\"");
  }
}

TEST(VMWareLabor, IdentifierCheck) {
  VmTree t("vmware-esx-2vm");
  ExpectCheckOid(*t.labor, {
      {"4.30.1.0", 0},     {"4.30.17.0", 0},    {"4.30.18.7", 0},    {"4.30.49.0", 0},    {"4.30.50.10", 0},
      {"4.30.51.18", 0},   {"4.30.52.8", 0},    {"4.30.52.19", 0},   {"4.30", 0},         {"4.30.5", 0},
      {"", 0},             {"4.30.18.8", -1},   {"4.30.50.11", -1},  {"4.30.51.19", -1},  {"4.30.52.9", -1},
      {"4.30.52.2.1", -1}, {"4.30.50.0", -1},   {"4.30.0.0", -1},    {"4.31.1.0", -1},
  });
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ExpectCheckOid(*t.labor, {
      {"4.30.1.0", 1}, {"4.30.52.9.1", 1}, {"4.30.52.2.2", 1}, {"4.30.51.20.2", 1}, {"4.30.52.2.3", -1},
      {"4.30.52.9", -1}, {"4.30.18.7.5", -1},
  });
  EXPECT_EQ(t.labor->fSetOID(nullptr, 0, nullptr, nullptr), 0);
}

TEST(VMWareLabor, VcpuCountOfAnIdentifier) {
  VmTree t("vmware-esx-40vm");
  EXPECT_EQ(t.labor->fGetCpuCnt(201), 1);  // before any inventory
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  const struct {
    int id, count;
  } cases[] = {{201, 2}, {204, 1}, {231, 4}, {235, 0}, {240, 1}, {0, 1}, {999, 1}, {-1, 1}};
  for (const auto& c : cases) EXPECT_EQ(t.labor->fGetCpuCnt(c.id), c.count) << c.id;
}

TEST(VMWareLabor, ModeThreadThatCannotBeCreatedIsTriedAgain) {
  for (int flag : {1, 2}) {
    SCOPED_TRACE(flag);
    UnitLogCapture log;
    VmTree t("vmware-esx-2vm", flag, 1, TestVMWareLabor::kFail);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    EXPECT_TRUE(log.Has(std::string(flag == 1 ? "LGMode" : "FullMode") + " VM Thread create failed[11]"))
        << log.Text();
    EXPECT_EQ(t.labor->m_nVmThStatus, 0);
    EXPECT_EQ(t.labor->m_nVmThStatusF, 0);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(t.labor->m_nStarts, 2);
  }
}

// Light mode: the scripts run while VMWare_esxtop.sh is there and not empty; the copies of the
// two console files are made in any case; the "_" files stay; the table stays empty.
TEST(VMWareLabor, LightModeThreadKeepsTheConsoleFilesCurrent) {
  ScopedSteppedClock clock;
  UnitLogCapture log;
  VmTree t("", 1, 1, TestVMWareLabor::kReal);
  t.Case("vmware_proc.dat", "row one\n");
  t.Case("vmware_fs.dat", "volume one\n");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return t.Aproc("vmware_fs.dat") == "volume one\n"; }, 10)) << t.Runs();
  EXPECT_EQ(t.Runs(),
            "VMWare_esxtop.sh \n"
            "VMWare_Proc.sh ../aproc/shell/vmware_proc.dat_\n"
            "VMWare_FS.sh ../aproc/shell/vmware_fs.dat_\n");
  EXPECT_EQ(t.Aproc("vmware_proc.dat"), "row one\n");
  EXPECT_EQ(t.Aproc("vmware_proc.dat_"), "row one\n");
  EXPECT_EQ(t.Aproc("vmware_fs.dat_"), "volume one\n");
  EXPECT_EQ(t.labor->fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_EQ(t.labor->m_nVmThStatus, 1);
  // An empty VMWare_esxtop.sh: no script runs, but the next pass still copies.
  t.tree.script("TAVAgent/bin/shell/LINUX/VMWare_esxtop.sh", "");
  t.tree.dir().write("TAVAgent/aproc/shell/vmware_proc.dat_", "row two\n");
  clock.clock.advance(30);
  ASSERT_TRUE(WaitFor([&] { return t.Aproc("vmware_proc.dat") == "row two\n"; }, 10));
  EXPECT_EQ(Count(t.Runs(), "VMWare_Proc.sh"), 1);
  // A second inventory gather starts no second thread.
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.labor->m_nStarts, 1);
  t.labor.reset();
  EXPECT_TRUE(log.Has("LGMode VM Thread Start"));
  EXPECT_TRUE(log.Has("LGMode VM Thread Stop"));
}

// A process labor told it runs on a VMware host in light mode takes the rows the light-mode
// thread keeps in vmware_proc.dat into its table.
TEST(VMWareLabor, LightModeRowsJoinTheProcessTable) {
  ProcLabor p;  // its run-time tree is the working directory
  const std::string scripts = "TAVAgent/bin/shell/LINUX/";
  p.tree.dir().write("case/vmware_proc.dat", ReadFile(CaseFile("vmware-proc", "vmware_proc.dat")));
  p.tree.script(scripts + "VMWare_esxtop.sh", "#!/bin/sh\nexit 0\n");
  p.tree.script(scripts + "VMWare_Proc.sh", "#!/bin/sh\ncp '" + p.tree.dir().file("case/vmware_proc.dat") + "' \"$1\"\n");
  p.tree.script(scripts + "VMWare_FS.sh", "#!/bin/sh\nexit 0\n");
  CVMWareLabor vmware;
  vmware.fSetVMWareSettings(1, 1, 30, 10);
  ASSERT_EQ(vmware.fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(p.tree.aproc("vmware_proc.dat")).empty(); }, 10));
  CProcessLabor& labor = *p.labor;
  labor.m_nThreadStart = 1;
  labor.fSetVMFlag(1, 1);
  labor.fINVGatherStart(nullptr);
  ASSERT_TRUE(p.Cycle([&] { labor.m_pclPollProc->fMGetProc(-1); }));
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  const std::string table = Value(labor, "4.14.2.0");
  const std::vector<Fields> rows = TableRows(table);
  ASSERT_EQ(rows.size(), 8u);  // the header, 5 processes, the 2 rows of the hypervisor
  for (const char* name : {"vmx-web01", "vmx-db01"}) EXPECT_NE(table.find(name), std::string::npos) << name;
}

// VMWARE_GTR_INTERVAL below 10 acts as 30: the thread's next pass starts 30 seconds of the
// clock seam after the previous one, not before.
TEST(VMWareLabor, ThreadPassesAreThirtySecondsApartWithAnIntervalOfFive) {
  for (int flag : {1, 2}) {
    SCOPED_TRACE(flag);
    DrivenClock clock(false);
    std::atomic<int> sleeps{0};
    clock.onSleep = [&](long) { ++sleeps; };
    VmTree t("vmware-esx-2vm", flag, 1, TestVMWareLabor::kReal);
    t.labor->fSetVMWareSettings(flag, 1, 5, 10);
    const char* script = flag == 1 ? "VMWare_esxtop.sh" : "EsxInfoNicPerf.sh";
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    // The first pass is over once the thread naps.
    ASSERT_TRUE(WaitFor([&] { return Count(t.Runs(), script) == 1 && sleeps > 0; }, 10));
    clock.advance(29);
    // The thread sees the moved clock and naps again, and no second pass starts.
    const int seen = sleeps;
    ASSERT_TRUE(WaitFor([&] { return sleeps >= seen + 3; }, 10));
    EXPECT_EQ(Count(t.Runs(), script), 1);
    clock.advance(1);
    EXPECT_TRUE(WaitFor([&] { return Count(t.Runs(), script) == 2; }, 10));
  }
}

TEST(VMWareLabor, FullModeThreadWithoutItsScriptLogsEachPass) {
  ScopedSteppedClock clock;
  UnitLogCapture log;
  VmTree t("vmware-esx-2vm", 2, 1, TestVMWareLabor::kReal);
  ::unlink((t.tree.bin() + "/shell/LINUX/EsxInfoPerf.sh").c_str());
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return log.Has("./shell/LINUX/EsxInfoPerf.sh file not found"); }, 10));
  clock.clock.advance(30);
  ASSERT_TRUE(WaitFor([&] { return Count(log.Text(), "./shell/LINUX/EsxInfoPerf.sh file not found") == 2; }, 10));
  EXPECT_EQ(Count(t.Runs(), "Perf.sh"), 0);
  EXPECT_FALSE(t.Exists("EsxInfoPerf.dat"));
  // Back in place, the next pass runs the three scripts with the CPU count as the first's
  // argument and copies their files.
  VmTree fresh("vmware-esx-2vm", 2, 1, TestVMWareLabor::kReal);
  ASSERT_EQ(fresh.labor->fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return fresh.Exists("EsxInfoNicPerf.dat"); }, 10));
  const std::string runs = fresh.Runs();
  EXPECT_NE(runs.find("EsxInfoPerf.sh 4\nEsxInfoFSPerf.sh \nEsxInfoNicPerf.sh \n"), std::string::npos) << runs;
  for (const char* f : {"EsxInfoPerf.dat", "EsxInfoFSPerf.dat", "EsxInfoNicPerf.dat"}) {
    EXPECT_EQ(fresh.Aproc(f), ReadFile(fresh.CaseDir() + "/" + f)) << f;
    EXPECT_EQ(fresh.Aproc(std::string(f) + "_"), ReadFile(fresh.CaseDir() + "/" + f)) << f;
  }
}

// With the real clock and a 30-second interval, a stopping labor still ends its thread within
// one short nap.
TEST(VMWareLabor, StopEndsTheThreadWithinANap) {
  UnitLogCapture log;
  VmTree t("vmware-esx-2vm", 2, 1, TestVMWareLabor::kReal);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return t.Exists("EsxInfoNicPerf.dat"); }, 10));
  const auto start = std::chrono::steady_clock::now();
  t.labor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(log.Has("FullMode VM Thread Stop"));
}

// The full-mode thread copies files of two alternating sets as fast as its naps allow while
// the main thread gathers: every gather reads the three files of one set, never two.
TEST(VMWareLabor, FullModeThreadCopiesConcurrentWithPerformanceGathers) {
  DrivenClock clock(true);
  VmTree t("vmware-esx-2vm", 2, 1, TestVMWareLabor::kReal);
  // Set B: every value of the performance files of set A, with the load averages and the
  // datastore and NIC figures changed to mark it.
  const std::string dir = t.CaseDir();
  std::string perf = ReadFile(dir + "/EsxInfoPerf.dat");
  perf.replace(perf.find("LoadAvg1M:0.52"), 14, "LoadAvg1M:9.99");
  std::string fs = ReadFile(dir + "/EsxInfoFSPerf.dat");
  fs.replace(fs.find("69%"), 3, "99%");
  std::string nic = ReadFile(dir + "/EsxInfoNicPerf.dat");
  nic.replace(nic.find("|3.05"), 5, "|9.99");
  t.Case("b/EsxInfoPerf.dat", perf);
  t.Case("b/EsxInfoFSPerf.dat", fs);
  t.Case("b/EsxInfoNicPerf.dat", nic);
  // Each run of a script copies the set its count of runs picks.
  for (const char* f : {"EsxInfoPerf", "EsxInfoFSPerf", "EsxInfoNicPerf"}) {
    t.tree.script(std::string("TAVAgent/bin/shell/LINUX/") + f + ".sh",
                  std::string("#!/bin/sh\nn=$(cat ../aproc/shell/") + f + ".n 2>/dev/null || echo 0)\necho $((n + 1)) > ../aproc/shell/" +
                      f + ".n\nif [ $((n % 2)) -eq 0 ]; then d='" + dir + "'; else d='" + dir + "/b'; fi\ncp \"$d/" + f +
                      ".dat\" ../aproc/shell/" + f + ".dat_\n");
  }
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return t.Exists("EsxInfoNicPerf.dat"); }, 10));
  int a = 0;
  int b = 0;
  for (int i = 0; i < 60 && (a < 3 || b < 3); ++i) {
    g_nRealFlag = 1;
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    g_nRealFlag = 0;
    const std::string marks = Line(*t.labor, "4.30.15.0") + "|" + Line(*t.labor, "4.30.50.9.1") + "|" +
                              Line(*t.labor, "4.30.51.20.1");
    if (marks == "4.30.15.0 float 0.52|4.30.50.9.1 float 69.00|4.30.51.20.1 float 3.05") {
      ++a;
    } else if (marks == "4.30.15.0 float 9.99|4.30.50.9.1 float 99.00|4.30.51.20.1 float 9.99") {
      ++b;
    } else {
      ADD_FAILURE() << "a gather read two sets: " << marks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(a + b, 0);
}

}  // namespace
