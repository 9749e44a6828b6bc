// CPU reader on fixture roots: shares, table string, push fragment, kernel layouts, CPUs
// going offline, the interrupt rate, the physical CPU count and the inventory file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetricTestUtil.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/MetricGlobals.h"

namespace {
const std::string F = "\x03\x1f~";
const std::string R = "\x03\x1f|";

std::string Row(const std::string& name, const char* used, const char* user, const char* sys, const char* wio,
                const char* idle) {
  return R + name + F + used + F + user + F + sys + F + wio + F + idle + F;
}
const std::string kHeader = "NAME" + F + "USED" + F + "USER" + F + "SYSTEM" + F + "IOWAIT" + F + "IDLE" + F;

// Sets the process-wide table setting and I/O-wait rule for one test.
struct ScopedCpuFlags {
  ScopedCpuFlags(int strType, int usedInWio) {
    g_nCpuStrType = strType;
    g_nCpuUsedInWIO = usedInWio;
  }
  ~ScopedCpuFlags() {
    g_nCpuStrType = 0;
    g_nCpuUsedInWIO = 1;
  }
};

std::vector<unsigned long long> RowOf(const unsigned long long* row) { return {row, row + 5}; }
}  // namespace

TEST(CpuReader, TableSampleSkipsTheFirstAndNamesRowsByCpuNumber) {
  ScopedCpuFlags flags(1, 1);
  CMM_CPU_Info cpu;
  cpu.fSetOsVersion(5, 4, 0);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t0").c_str());
  EXPECT_EQ(cpu.fMGetCpu(), nullptr);  // since boot: not used
  EXPECT_EQ(cpu.fGetCpuTAVCnt(), 0);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
  unsigned long long* rows = cpu.fMGetCpu();
  ASSERT_NE(rows, nullptr);
  // Host: user 300, system 100, idle 500, I/O wait 100 ticks of 1000.
  EXPECT_EQ(RowOf(rows), (std::vector<unsigned long long>{100, 300, 500, 100, 0}));
  EXPECT_EQ(cpu.fMGetCpuSys(), 100u);
  EXPECT_EQ(cpu.fMGetCpuUser(), 300u);
  EXPECT_EQ(cpu.fMGetCpuIdle(), 500u);
  EXPECT_EQ(cpu.fMGetCpuWio(), 100u);
  EXPECT_EQ(cpu.fMGetNCpu(), 3);
  EXPECT_FLOAT_EQ(cpu.fGetLogicalCpuCnt(), 3.0f);
  EXPECT_FLOAT_EQ(cpu.fGetUtilization(), 50.0f);
  // cpu3 is compared with its own previous counters, not with cpu2's (which were larger).
  EXPECT_EQ(RowOf(cpu.fMGetCpuNext()), (std::vector<unsigned long long>{100, 300, 500, 100, 0}));
  EXPECT_EQ(RowOf(cpu.fMGetCpuNext()), (std::vector<unsigned long long>{91, 455, 364, 91, 0}));
  EXPECT_EQ(RowOf(cpu.fMGetCpuNext()), (std::vector<unsigned long long>{54, 270, 541, 135, 0}));
  EXPECT_EQ(cpu.fMGetCpuNext(), nullptr);
  EXPECT_EQ(cpu.fGetCpuTAVCnt(), 4);
  EXPECT_EQ(std::string(cpu.fGetStrCpuTAV()),
            kHeader + Row("CPUS", "50.00", "30.00", "10.00", "10.00", "50.00") +
                Row("CPU1", "50.00", "30.00", "10.00", "10.00", "50.00") +
                Row("CPU2", "63.60", "45.50", "9.10", "9.10", "36.40") +
                Row("CPU4", "45.90", "27.00", "5.40", "13.50", "54.10"));
}

TEST(CpuReader, UsedExcludesIoWaitWhenSoSet) {
  ScopedCpuFlags flags(1, 0);
  CMM_CPU_Info cpu;
  cpu.fSetOsVersion(6, 1, 0);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t0").c_str());
  cpu.fMGetCpu();
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
  ASSERT_NE(cpu.fMGetCpu(), nullptr);
  EXPECT_FLOAT_EQ(cpu.fGetUtilization(), 40.0f);
}

TEST(CpuReader, EveryKernelFrom26TakesTheLongLine) {
  struct Case {
    int major, minor, extra;
    unsigned long long host[5];
  } cases[] = {
      {6, 1, 0, {100, 300, 500, 100, 0}},
      {5, 4, 0, {100, 300, 500, 100, 0}},
      {4, 4, 0, {100, 300, 500, 100, 0}},
      {3, 10, 0, {100, 300, 500, 100, 0}},
      {2, 6, 32, {100, 300, 500, 100, 0}},
      // The short line has no I/O wait: its 100 ticks are left out of the total of 900.
      {2, 4, 21, {111, 333, 556, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    CMM_CPU_Info cpu;
    cpu.fSetOsVersion(c.major, c.minor, c.extra);
    cpu.fSetHostRoot(FixtureRoot("cpu-offline-t0").c_str());
    ASSERT_NE(cpu.fMGetCpu(), nullptr);  // outside the table setting the first sample counts
    cpu.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
    unsigned long long* rows = cpu.fMGetCpu();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(RowOf(rows), std::vector<unsigned long long>(c.host, c.host + 5));
  }
}

TEST(CpuReader, OldKernelLayoutReadsShortLines) {
  CMM_CPU_Info cpu;
  cpu.fSetOsVersion(2, 4, 21);
  cpu.fSetHostRoot(FixtureRoot("linux-2.4-t0").c_str());
  cpu.fMGetCpu();
  cpu.fSetHostRoot(FixtureRoot("linux-2.4-t1").c_str());
  unsigned long long* rows = cpu.fMGetCpu();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(RowOf(rows), (std::vector<unsigned long long>{100, 300, 600, 0, 0}));
  EXPECT_EQ(cpu.fMGetNCpu(), 2);
}

TEST(CpuReader, CounterGoingDownPutsItsRowOutOfRange) {
  ScopedCpuFlags flags(1, 1);
  TempDir dir;
  CMM_CPU_Info cpu;
  cpu.fSetOsVersion(6, 1, 0);
  cpu.fSetHostRoot(dir.path().c_str());
  dir.write("proc/stat", "cpu  200 0 20 200 0\ncpu0 100 0 10 100 0\ncpu1 100 0 10 100 0\n");
  cpu.fMGetCpu();
  // cpu0's user counter goes back; cpu1's idle counter goes back.
  dir.write("proc/stat", "cpu  200 0 40 400 0\ncpu0 90 0 20 110 0\ncpu1 110 0 20 90 0\n");
  ASSERT_NE(cpu.fMGetCpu(), nullptr);
  std::string table = cpu.fGetStrCpuTAV();
  EXPECT_NE(table.find(Row("CPU1", "0.00", "-1.00", "100.00", "0.00", "100.00")), std::string::npos) << table;
  // An idle share out of range in a CPU row is written as 100 idle, 0 used.
  EXPECT_NE(table.find(Row("CPU2", "0.00", "100.00", "100.00", "0.00", "100.00")), std::string::npos) << table;
  EXPECT_STREQ(cpu.fGetErrorMsg(), "total cpu idle value collect failed");
  // In the host row it ends the sample.
  dir.write("proc/stat", "cpu  1000 0 40 390 0\ncpu0 90 0 30 50 0\n");
  EXPECT_EQ(cpu.fMGetCpu(), nullptr);
  EXPECT_STREQ(cpu.fGetErrorMsg(), "total cpu idle value collect failed");
}

TEST(CpuReader, KeepsTheFirst512CpusOfALargeHost) {
  TempDir dir;
  std::string text = "cpu  600 0 600 600 0\n";
  for (int i = 0; i < 600; ++i) text += "cpu" + std::to_string(i) + " 1 0 1 1 0\n";
  dir.write("proc/stat", text);
  ScopedCpuFlags flags(1, 1);
  CMM_CPU_Info cpu;
  cpu.fSetHostRoot(dir.path().c_str());
  cpu.fMGetCpu();
  ASSERT_NE(cpu.fMGetCpu(), nullptr);
  EXPECT_EQ(cpu.fMGetNCpu(), 512);
  EXPECT_FLOAT_EQ(cpu.fGetLogicalCpuCnt(), 512.0f);
  EXPECT_EQ(cpu.fGetCpuTAVCnt(), 513);
  std::string table = cpu.fGetStrCpuTAV();
  EXPECT_NE(table.find(R + "CPU512" + F), std::string::npos);
  EXPECT_EQ(table.find(R + "CPU513" + F), std::string::npos);
}

TEST(CpuReader, MissingFileOrHostLineFails) {
  TempDir dir;
  CMM_CPU_Info cpu;
  cpu.fSetHostRoot(dir.path().c_str());
  EXPECT_EQ(cpu.fMGetCpu(), nullptr);
  EXPECT_STREQ(cpu.fGetErrorMsg(), "/proc/stat buff read failed");
  EXPECT_EQ(cpu.fMGetNCpu(), 0);
  dir.write("proc/stat", "cpu0 1 2 3 4 5\n");
  EXPECT_EQ(cpu.fMRUL6GatherCpu(), nullptr);
  EXPECT_STREQ(cpu.fGetErrorMsg(), "cpu read failed");
  EXPECT_EQ(cpu.fMGetPushCpu(), nullptr);
  EXPECT_EQ(cpu.fMGetCpuInterrupt(1.0), nullptr);
}

TEST(CpuReader, PushFragmentAndHostOnlySample) {
  ScopedCpuFlags flags(1, 1);
  CMM_CPU_Info cpu;
  cpu.fSetOsVersion(6, 1, 0);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t0").c_str());
  EXPECT_NE(cpu.fMRUL6GatherCpu(), nullptr);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
  unsigned long long* row = cpu.fMGetPushCpu();  // its previous sample is the one above
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(cpu.fGetPushCpuCnt(), 1);
  EXPECT_EQ(std::string(cpu.fGetPushCpuTAV()),
            "4.3.24.0\x03\x1f^" + kHeader + Row("CPUS", "50.00", "30.00", "10.00", "10.00", "50.00"));
  EXPECT_FLOAT_EQ(cpu.fGetUtilization(), 50.0f);
  // Outside the table setting no fragment is built and the row is not returned.
  g_nCpuStrType = 0;
  CMM_CPU_Info plain;
  plain.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
  EXPECT_EQ(plain.fMGetPushCpu(), nullptr);
  EXPECT_EQ(plain.fGetPushCpuTAV(), nullptr);
  EXPECT_NE(plain.fMRUL6GatherCpu(), nullptr);
}

TEST(CpuReader, InterruptRateStartsAtZero) {
  CMM_CPU_Info cpu;
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t0").c_str());
  double* rate = cpu.fMGetCpuInterrupt(2.0);
  ASSERT_NE(rate, nullptr);
  EXPECT_DOUBLE_EQ(*rate, 0.0);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
  EXPECT_DOUBLE_EQ(*cpu.fMGetCpuInterrupt(2.0), 1000.0);
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t0").c_str());
  EXPECT_DOUBLE_EQ(*cpu.fMGetCpuInterrupt(2.0), 0.0);  // went back
  cpu.fSetHostRoot(FixtureRoot("cpu-offline-t1").c_str());
  EXPECT_DOUBLE_EQ(*cpu.fMGetCpuInterrupt(0.0), 0.0);  // no interval, no rate
}

TEST(CpuReader, PhysicalCpuCountIsTheWholeLine) {
  struct Case {
    const char* output;
    int count;
  } cases[] = {{"2\n", 2}, {"1", 1}, {"16\n", 16}, {"12", 12}, {"128\n", 128}, {"2 cpus\n", 0},
               {"abc\n", 0}, {"", 0},   {"\n", 0},   {"-1\n", 0}};
  RunTree tree;
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_CPU_Info cpu;
  for (const Case& c : cases) {
    tree.dir().write("out.txt", c.output);
    tree.script("TAVAgent/bin/shell/LINUX/cpu_info", "#!/bin/sh\ncat '" + tree.dir().file("out.txt") + "'\n");
    EXPECT_EQ(cpu.fMGetPhyCpuCnt(), c.count) << c.output;
  }
}

namespace {
std::string g_strSavedKey;
std::string g_strSavedCmd;
int RecordCmd(const char* key, const char* command) {
  g_strSavedKey = key;
  g_strSavedCmd = command;
  return 1;
}
}  // namespace

TEST(CpuReader, InventoryCommandRunsInForegroundOrGoesToTheScheduler) {
  RunTree tree;
  tree.script("TAVAgent/bin/gathrix", "#!/bin/sh\necho \"$@\" > ../aproc/shell/gathrix.args\n");
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_CPU_Info cpu;
  EXPECT_EQ(cpu.fCommandINV(1), 1);
  EXPECT_EQ(ReadFile(tree.aproc("gathrix.args")), "1 1\n");
  EXPECT_EQ(cpu.fCommandINV(2), -1);  // no scheduler
  g_pfnCmdSave = RecordCmd;
  EXPECT_EQ(cpu.fCommandINV(2), 1);
  g_pfnCmdSave = nullptr;
  EXPECT_EQ(g_strSavedKey, "cpu_inv_1");
  EXPECT_EQ(g_strSavedCmd, "../../utils/ETC/Runto 1200 ./gathrix 1 2&");
}

TEST(CpuReader, InventoryFileTakesTheTableAfterTheMarker) {
  const std::string table = "NAME" + F + "VENDOR" + F + R + "CPUS" + F + "GenuineIntel" + F;
  const std::string longTable = table + std::string(1500, 'x');
  struct Case {
    const char* name;
    std::string content;  // "-" for no file
    int result;
    int count;
    std::string text;
    const char* error;
  } cases[] = {
      {"marker and table", "ZARVCPU|" + table + "\n", 1, 1, table, ""},
      {"line longer than one read", "ZARVCPU|" + longTable + "\n", 1, 1, longTable, ""},
      {"lines without lower case are skipped", "\n12345\nZARVCPU|" + table + "\n", 1, 1, table, ""},
      {"no newline at the end", "ZARVCPU|" + table, 1, 1, table, ""},
      {"no marker", "other|" + table + "\n", -1, 0, "", "fgets not contents"},
      {"marker without table", "cpu ZARVCPU|\n", -1, 0, "", "inv not contents"},
      {"only upper case", "ZARVCPU|ABC\n", -1, 0, "", "fgets not contents"},
      {"empty file", "", -1, 0, "", "inv file size zero"},
      {"no file", "-", -1, 0, "", "fopen failed(2)"},
  };
  ScopedCpuFlags flags(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunTree tree;
    ScopedChdir cd(tree.bin());
    ASSERT_TRUE(cd.ok());
    if (c.content != "-") tree.dir().write("TAVAgent/aproc/shell/CpuINVStrInfo.dat", c.content);
    CMM_CPU_Info cpu;
    EXPECT_EQ(cpu.fGetCpuINV(), c.result);
    EXPECT_EQ(cpu.fGetCpuINVCnt(), c.count);
    if (c.result == 1) {
      EXPECT_EQ(std::string(cpu.fGetStrCpuINV()), c.text);
      EXPECT_EQ(cpu.fINVFileRemove(), 0);
      EXPECT_EQ(ReadFile(tree.aproc("CpuINVStrInfo.dat")), "");
    } else {
      EXPECT_STREQ(cpu.fGetErrorMsg(), c.error);
    }
    EXPECT_EQ(cpu.fCpuChangeCheck(), 1);
  }
}
