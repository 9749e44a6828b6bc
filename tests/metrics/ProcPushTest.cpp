// Process reader: the push selection, the real-time list, the ps path and the Java CPU script
// of 2.4 kernels, and the VMware host rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "metrics/CMM_PROC_Info.h"
#include "support/ManualClock.h"

namespace {
const long long T = 1700000000;
const std::string R = "\x03\x1f|";
const std::string F = "\x03\x1f~";

std::string PushHeader(const std::string& key) {
  std::string h = key + "\x03\x1f]4.14.2.0\x03\x1f^";
  for (const char* name : {"INDEX", "PID", "ARGS", "PCPU", "PMEM", "VSZ", "RSS", "STAT", "NICE", "PPID", "USER",
                           "STIME", "CTIME", "THCNT", "APPID", "PRI", "PUSERCPU", "PSYSCPU", "IOBYTECOM", "IOBYTE",
                           "IOBYTERATE", "NAME", "P100CPU"}) {
    h += name + F;
  }
  return h;
}

// The process ids of a table's rows, in row order.
std::vector<int> Pids(const std::vector<Fields>& table) {
  std::vector<int> out;
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i].size() > 1) out.push_back(std::atoi(table[i][1].c_str()));
  }
  return out;
}

// Sets the agent key of push texts for one test.
struct ScopedAgentKey {
  explicit ScopedAgentKey(const char* key) : m_key(key) { g_ptrAgentKey = &m_key[0]; }
  ~ScopedAgentKey() { g_ptrAgentKey = nullptr; }
  std::string m_key;
};
}  // namespace

TEST(ProcPush, SelectsTheTopHundredByCpuMemoryAndIoOnce) {
  struct Delta {
    int pid;
    unsigned long long ticks, rssPages, ioBytes;  // CPU and I/O used between the walks
  };
  std::vector<Delta> manyCpu;
  for (int i = 0; i < 130; ++i) manyCpu.push_back({1000 + i, static_cast<unsigned long long>(i + 1), 0, 0});
  std::vector<int> top100;
  for (int i = 30; i < 130; ++i) top100.push_back(1000 + i);
  std::vector<Delta> withLeaders = manyCpu;
  withLeaders.push_back({5, 0, 2500, 0});        // memory only
  withLeaders.push_back({6, 0, 0, 10 * 1024});  // I/O only
  withLeaders.push_back({7, 1, 0, 0});          // 1 tick: below the first 100 by CPU
  std::vector<int> leaders = top100;
  leaders.insert(leaders.begin(), {5, 6});
  struct Case {
    const char* name;
    std::vector<Delta> procs;
    std::vector<int> rows;  // ascending process ids
  } cases[] = {
      {"every share 0: the header alone", {{10, 0, 0, 0}, {11, 0, 0, 0}, {12, 0, 0, 0}}, {}},
      {"first by all three, listed once", {{10, 8000, 5000, 4096}, {11, 0, 0, 0}, {12, 0, 0, 0}}, {10}},
      {"one figure above 0 is enough", {{10, 5, 0, 0}, {11, 0, 7, 0}, {12, 0, 0, 1024}, {13, 0, 0, 0}}, {10, 11, 12}},
      // The first 100 by CPU, and the memory and I/O leaders besides, each above 0 in its figure.
      {"memory and I/O leaders join the first 100 by CPU", withLeaders, leaders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedManualClock clock(T);
    ScopedProcFlags flags(0);
    ScopedAgentKey key("KEY");
    TempDir root;
    WriteHost(root);
    for (const Delta& d : c.procs) WriteProc(root, {d.pid, "p" + std::to_string(d.pid), 100, 100, d.rssPages, 0, 0});
    CMM_PROC_Info proc;
    proc.fSetHostRoot(root.path().c_str());
    ASSERT_NE(proc.fMGetProc(1), nullptr);
    clock.clock.advance(5.0);
    for (const Delta& d : c.procs) {
      WriteProc(root, {d.pid, "p" + std::to_string(d.pid), 100 + d.ticks, 100, d.rssPages, d.ioBytes, 0});
    }
    char* text = proc.fMGetProc(1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(proc.fMGetNProcs(), static_cast<int>(c.procs.size()));
    std::string s(text);
    EXPECT_EQ(s.compare(0, PushHeader("KEY").size(), PushHeader("KEY")), 0);
    EXPECT_EQ(s.find("zarv_token_end"), std::string::npos);  // no end row in push
    std::vector<Fields> table = SplitTable(s);
    EXPECT_EQ(Pids(table), c.rows);
    for (size_t i = 1; i < table.size(); ++i) EXPECT_EQ(table[i][0], std::to_string(i - 1));  // from 0
    if (c.rows.empty()) {
      EXPECT_EQ(s, PushHeader("KEY"));
    }
  }
}

TEST(ProcPush, RowsCarryTheShortNameTicksAndALimitedShare) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(0);
  TempDir root;
  WriteHost(root);
  const std::string cmd("/usr/bin/worker\0--busy\0", 23);
  WriteProc(root, {42, "worker", 100, 50, 250, 0, 0, 100, cmd});
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.path().c_str());
  proc.fMGetProc(1);
  clock.clock.advance(5.0);
  // 16 CPUs' worth on a host of 8: 1600% of one CPU, 200% of the host, shown as 100.
  WriteProc(root, {42, "worker", 6500, 1650, 250, 1048576, 1048576, 100, cmd});
  std::vector<Fields> table = SplitTable(proc.fMGetProc(1));
  ASSERT_EQ(table.size(), 2u);
  const Fields want = {"0", "42", "worker", "1600.00", "0.10", "4000", "1000", "S", "0", "1",
                       OwnerName(root.file("proc/42/stat")), std::to_string(T + 5 - 1000 + 1), "8150", "1", "42",
                       "20", "1280.00", "320.00", "2048.00", "2048.00", "409.60", "worker", "100.00"};
  EXPECT_EQ(table[1], want);
  // The empty agent key heads the text as an empty string.
  EXPECT_EQ(std::string(proc.fGetProcInfo()).compare(0, 3, "\x03\x1f]"), 0);
}

TEST(ProcPush, CollectionGrowsWithTheHost) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(0);
  TempDir root;
  WriteHost(root);
  for (int pid = 1; pid <= 30; ++pid) WriteProc(root, {pid, "p", 1, 1, static_cast<unsigned long long>(pid), 0, 0});
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.path().c_str());
  // Every process has a memory share: all 30 are selected once the collection takes them.
  EXPECT_EQ(Pids(SplitTable(proc.fMGetProc(1))).size(), 30u);
}

TEST(ProcRealTime, ListsProcessesWithoutRates) {
  ScopedManualClock clock(T);
  CMM_PROC_Info proc;
  proc.fSetHostRoot(FixtureRoot("proc-odd-name").c_str());
  char* text = proc.fMGetRealProc();
  ASSERT_NE(text, nullptr);
  const std::string user = OwnerName(FixtureRoot("proc-odd-name") + "/proc/18464/stat");
  EXPECT_EQ(std::string(text), std::to_string(T) + "\x03\x1f]" + "INDEX" + F + "PID" + F + "ARGS" + F + "USER" + F +
                                   "NAME" + F + "STIME" + F + R + "1" + F + "18464" + F +
                                   "/tmp/i32cap/we) ird (na me 600" + F + user + F + "we) ird (na me" + F +
                                   std::to_string(T - 8) + F + R + "zarv_token_end");
  EXPECT_EQ(proc.fMGetNProcs(), 1);
  EXPECT_EQ(proc.fGetProcInfo(), text);
  EXPECT_EQ(proc.fProcMapSize(), 0u);  // no previous samples
  EXPECT_EQ(proc.fMClearRealProc(), 1);
  EXPECT_STREQ(proc.fGetProcInfo(), "");
  // A kernel thread shows its name in brackets.
  proc.fSetHostRoot(FixtureRoot("proc-kthread").c_str());
  EXPECT_EQ(SplitTable(proc.fMGetRealProc())[1][2], "[kthreadd]");
}

TEST(ProcPsPath, OnlyA24KernelTakesTheScriptsList) {
  ScopedManualClock clock(T);
  struct Case {
    int major, minor;
    bool script;
  } cases[] = {{2, 4, true}, {2, 6, false}, {4, 4, false}, {5, 4, false}, {6, 4, false}, {6, 18, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    ScopedProcFlags flags(0, 0, 1000, 1);
    RunTree tree;
    tree.script("TAVAgent/bin/shell/LINUX/PSInfoLIN.sh",
                "#!/bin/sh\necho ran >> ../aproc/shell/ps.runs\n" +
                    ReadFile(FixtureRoot("proc-2.4-ps") + "/PSInfoLIN.sh"));
    ScopedChdir cd(tree.bin());
    ASSERT_TRUE(cd.ok());
    CMM_PROC_Info proc;
    proc.fSetOsVersion(c.major, c.minor, 0);
    proc.fSetHostRoot(FixtureRoot("proc-2.4-ps").c_str());
    std::vector<Fields> table = SplitTable(proc.fMGetProc(-1));
    std::vector<int> pids = Pids(table);
    EXPECT_EQ(ReadFile(tree.aproc("ps.runs")), c.script ? "ran\n" : "");
    if (c.script) {
      // The script's order; the gone 4444 and the heading line are skipped.
      EXPECT_EQ(pids, (std::vector<int>{2002, 300, 1}));
    } else {
      std::sort(pids.begin(), pids.end());
      EXPECT_EQ(pids, (std::vector<int>{1, 300, 2002}));
    }
  }
}

TEST(ProcPsPath, RowsOfTheScriptsListAreRowsOfThePollLayout) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(1, 0, 1000, 1);
  RunTree tree;
  tree.script("TAVAgent/bin/shell/LINUX/PSInfoLIN.sh", ReadFile(FixtureRoot("proc-2.4-ps") + "/PSInfoLIN.sh"));
  ScopedChdir cd(tree.bin());
  CMM_PROC_Info proc;
  proc.fSetOsVersion(2, 4, 21);
  proc.fSetHostRoot(FixtureRoot("proc-2.4-ps").c_str());
  std::vector<Fields> poll = SplitTable(proc.fMGetProc(-1));
  ASSERT_EQ(poll.size(), 5u);
  const std::string user = OwnerName(FixtureRoot("proc-2.4-ps") + "/proc/2002/stat");
  const Fields daemon = {"1", "2002", "/opt/my daemon --fg", "0.00", "0.12", "1953", "1200", "R", "0", "1", user,
                         std::to_string(T - 86400 + 9), "0", "0", "2002", "25", "0.00", "0.00", "0.00", "0.00",
                         "0.00", "my daemon", "0.00"};
  EXPECT_EQ(poll[1], daemon);
  // In the push mode too: the push header, then poll-layout rows without an end row.
  std::vector<Fields> push = SplitTable(proc.fMGetProc(1));
  EXPECT_EQ(Pids(push), (std::vector<int>{2002, 300, 1}));
  EXPECT_EQ(push[1][0], "1");
  EXPECT_EQ(push[1][2], "my daemon");
}

TEST(ProcPsPath, JavaProcessesTakeTheScriptsShareOn24Only) {
  ScopedManualClock clock(T);
  struct Case {
    int minor, java;
    const char* share;  // PCPU of the java process 300
    const char* topRuns;
  } cases[] = {{4, 1, "37.50", "ran\n"}, {4, 0, "0.00", ""}, {6, 1, "0.00", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minor) + " java " + std::to_string(c.java));
    ScopedProcFlags flags(1, 0, 1000, 0, c.java);
    RunTree tree;
    tree.script("TAVAgent/bin/shell/LINUX/top_info", "#!/bin/sh\necho ran >> ../aproc/shell/top.runs\n");
    tree.script("TAVAgent/bin/shell/LINUX/ProcCpuUseTop.sh",
                "#!/bin/sh\nif [ \"$1\" = 300 ]; then echo 37.5; else echo 'no such process'; fi\n");
    ScopedChdir cd(tree.bin());
    CMM_PROC_Info proc;
    proc.fSetOsVersion(2, c.minor, 0);
    proc.fSetHostRoot(FixtureRoot("proc-2.4-ps").c_str());
    std::vector<Fields> table = SplitTable(proc.fMGetProc(-1));
    ASSERT_EQ(table.size(), 5u);
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(table[i][3], table[i][1] == "300" ? c.share : "0.00") << table[i][1];
    }
    EXPECT_EQ(ReadFile(tree.aproc("top.runs")), c.topRuns);  // once per walk
  }
}

TEST(ProcVMWare, HostRowsJoinThePollTable) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(0);
  const std::string dat = ReadFile(FixtureRoot("vmware-proc") + "/vmware_proc.dat");
  const std::string dat2 = ReadFile(FixtureRoot("vmware-proc") + "/vmware_proc.dat_");
  const std::string longLine = std::string(600, 'v') + "\n";
  struct Case {
    const char* name;
    int gatherFlag, isVMware, mode;
    std::string file, file2;  // empty: absent
    std::vector<std::string> rows;
  } cases[] = {
      {"both files: the first", 1, 1, -1, dat, dat2, {dat.substr(0, dat.find('\n')), dat.substr(dat.find('\n') + 1, dat.size() - dat.find('\n') - 2)}},
      {"the fallback file", 1, 1, -1, "", dat2, {dat2.substr(0, dat2.size() - 1)}},
      {"neither file", 1, 1, -1, "", "", {}},
      {"a line is cut to 511 characters", 1, 1, -1, longLine, "", {std::string(511, 'v')}},
      {"not a VMware host", 1, 0, -1, dat, dat2, {}},
      {"gathering off", 0, 1, -1, dat, dat2, {}},
      {"other gather flag", 2, 1, -1, dat, dat2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunTree tree;
    if (!c.file.empty()) tree.dir().write("TAVAgent/aproc/shell/vmware_proc.dat", c.file);
    if (!c.file2.empty()) tree.dir().write("TAVAgent/aproc/shell/vmware_proc.dat_", c.file2);
    ScopedChdir cd(tree.bin());
    CMM_PROC_Info proc;
    proc.fSetVMFlag(c.gatherFlag, c.isVMware);
    proc.fSetHostRoot(FixtureRoot("proc-odd-name").c_str());
    std::string text = proc.fMGetProc(c.mode);
    std::string want;
    for (const std::string& row : c.rows) want += R + row;
    want += R + "zarv_token_end";
    ASSERT_GE(text.size(), want.size());
    EXPECT_EQ(text.substr(text.size() - want.size()), want);
    EXPECT_EQ(proc.fMGetNProcs(), 1 + static_cast<int>(c.rows.size()));
  }
  // The push table does not take them.
  RunTree tree;
  tree.dir().write("TAVAgent/aproc/shell/vmware_proc.dat", dat);
  ScopedChdir cd(tree.bin());
  CMM_PROC_Info proc;
  proc.fSetVMFlag(1, 1);
  proc.fSetHostRoot(FixtureRoot("proc-odd-name").c_str());
  EXPECT_EQ(std::string(proc.fMGetProc(1)).find("vmx-web01"), std::string::npos);
  EXPECT_EQ(proc.fMGetNProcs(), 1);
}
