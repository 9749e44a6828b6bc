// Process reader on fixture roots: the rows of the captured cases, rates between two walks
// and a reused process id, the poll layouts, the pause of a long walk, bad process files and
// the previous-sample map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "metrics/CMM_PROC_Info.h"
#include "support/ManualClock.h"

namespace {
const long long T = 1700000000;  // the test clock's second
const std::string R = "\x03\x1f|";
const std::string F = "\x03\x1f~";
const char* kExtendedHeader[] = {"INDEX",    "PID",       "ARGS",    "PCPU",     "PMEM",    "VSZ",      "RSS",
                                 "STAT",     "NICE",      "PPID",    "USER",     "STIME",   "CTIME",    "THCNT",
                                 "APPID",    "PRI",       "PUSERCPU", "PSYSCPU", "IOBYTECOM", "IOBYTE", "IOBYTERATE",
                                 "NAME",     "P100CPU"};

// One poll walk in the extended layout of the fixture folder; the table split into rows.
std::vector<Fields> ExtendedWalk(const std::string& folder) {
  CMM_PROC_Info proc;
  proc.fSetHostRoot(FixtureRoot(folder).c_str());
  char* text = proc.fMGetProc(-1);
  EXPECT_NE(text, nullptr) << folder;
  return text != nullptr ? SplitTable(text) : std::vector<Fields>();
}

// The row of one process id; empty when missing.
Fields RowOf(const std::vector<Fields>& table, int pid) {
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i].size() > 1 && table[i][1] == std::to_string(pid)) return table[i];
  }
  return Fields();
}
}  // namespace

TEST(ProcReader, CapturedCasesGiveTheirRows) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(1);
  const std::string longArgs = "sh -c sleep 600 long-args " + std::string(60, 'x') + " " + std::string(60, 'y') +
                               " " + std::string(50, 'z');
  const std::string t403 = std::to_string(T - 403);
  const std::string t8 = std::to_string(T - 8);
  struct Case {
    const char* folder;
    int pid;
    Fields row;  // "$U": the fixture's owner
  } cases[] = {
      {"proc-kthread", 2,
       {"1", "2", "[kthreadd]", "0.00", "0.00", "0", "0", "S", "0", "0", "$U", t403, "0", "1", "0", "20", "0.00",
        "0.00", "0.00", "0.00", "0.00", "kthreadd", "0.00"}},
      {"proc-state-i", 12,
       {"1", "12", "[kworker/u32:0-kvfree_rcu_reclaim]", "0.00", "0.00", "0", "0", "?", "0", "2", "$U", t403, "0", "1",
        "0", "20", "0.00", "0.00", "8.00", "0.00", "0.00", "kworker/u32:0-kvfree_rcu_reclaim", "0.00"}},
      {"proc-zombie", 18462,
       {"1", "18462", "[sh]", "0.00", "0.00", "0", "0", "Z", "0", "18459", "$U", t8, "0", "1", "6704", "20", "0.00",
        "0.00", "0.00", "0.00", "0.00", "sh", "0.00"}},
      {"proc-state-d", 18491,
       {"1", "18491", "./vf", "0.00", "0.00", "2344", "956", "S", "0", "18458", "$U", t8, "0", "1", "6704", "20",
        "0.00", "0.00", "0.00", "0.00", "0.00", "vf", "0.00"}},
      {"proc-odd-name", 18464,
       {"1", "18464", "/tmp/i32cap/we) ird (na me 600", "0.00", "0.01", "2920", "1560", "S", "0", "1", "$U", t8, "0",
        "1", "6704", "20", "0.00", "0.00", "0.00", "0.00", "0.00", "we) ird (na me", "0.00"}},
      {"proc-long-cmdline", 18465,
       {"1", "18465", longArgs, "0.00", "0.01", "2592", "1576", "S", "0", "1", "$U", t8, "0", "1", "6704", "20",
        "0.00", "0.00", "2220.00", "0.00", "0.00", "sh", "0.00"}},
      {"proc-no-io", 18515,
       {"1", "18515", "sleep 600", "0.00", "0.01", "2920", "1648", "S", "0", "18465", "$U", std::to_string(T - 7),
        "0", "1", "6704", "20", "0.00", "0.00", "0.00", "0.00", "0.00", "sleep", "0.00"}},
      // CPU time of 2^33 ticks prints whole; RSS and virtual size far past 32 bits.
      {"proc-counters-2p32", 18459,
       {"1", "18459", "sleep 600", "0.00", "69604.52", "18014398509481983", "17179869180", "S", "0", "1", "$U",
        std::to_string(T - 43000000 + 42949672), "85899345", "1", "6704", "20", "0.00", "0.00", "8388608.00", "0.00",
        "0.00", "sleep", "0.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<Fields> table = ExtendedWalk(c.folder);
    ASSERT_EQ(table.size(), 3u);  // header, the process, the end row
    EXPECT_EQ(table[0], Fields(std::begin(kExtendedHeader), std::end(kExtendedHeader)));
    Fields want = c.row;
    want[10] = OwnerName(FixtureRoot(c.folder) + "/proc/" + std::to_string(c.pid) + "/stat");
    EXPECT_EQ(table[1], want);
    EXPECT_EQ(table[2], Fields{"zarv_token_end"});
  }
}

TEST(ProcReader, SecondWalkGivesRatesAndAReusedIdItsWholeTime) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(1);
  CMM_PROC_Info proc;
  proc.fSetHostRoot(FixtureRoot("proc-reused-t0").c_str());
  std::vector<Fields> first = SplitTable(proc.fMGetProc(-1));
  for (int pid : {18459, 18515}) {
    Fields row = RowOf(first, pid);
    ASSERT_EQ(row.size(), 23u) << pid;
    for (int i : {3, 16, 17, 19, 20, 22}) EXPECT_EQ(row[i], "0.00") << pid << " field " << kExtendedHeader[i];
  }
  clock.clock.advance(5.0);
  proc.fSetHostRoot(FixtureRoot("proc-reused-t1").c_str());
  std::vector<Fields> second = SplitTable(proc.fMGetProc(-1));
  // 18459 went on: 250 ticks (200 user, 50 system) and 5 MiB written in 5 seconds.
  Fields going = RowOf(second, 18459);
  ASSERT_EQ(going.size(), 23u);
  EXPECT_EQ(going[3], "50.00");
  EXPECT_EQ(going[11], RowOf(first, 18459)[11]);  // the start time stays put
  EXPECT_EQ(going[12], "17");
  EXPECT_EQ(going[16], "40.00");
  EXPECT_EQ(going[17], "10.00");
  EXPECT_EQ(going[19], "5120.00");
  EXPECT_EQ(going[20], "1024.00");
  EXPECT_EQ(going[22], "6.25");  // of 8 CPUs
  // 18515 is a new process under the old id: its whole 500 ticks and 4 MiB read stand for the
  // interval, not the difference to the ended process's 150 ticks and 1 MiB.
  Fields reused = RowOf(second, 18515);
  ASSERT_EQ(reused.size(), 23u);
  EXPECT_EQ(reused[3], "100.00");
  EXPECT_EQ(reused[11], std::to_string(T + 5 - 408 + 408));
  EXPECT_EQ(reused[16], "80.00");
  EXPECT_EQ(reused[17], "20.00");
  EXPECT_EQ(reused[19], "4096.00");
  EXPECT_EQ(reused[20], "819.20");
  EXPECT_EQ(reused[22], "12.50");
  // A third walk at the same instant: no time passed, so no rates.
  std::vector<Fields> third = SplitTable(proc.fMGetProc(-1));
  EXPECT_EQ(RowOf(third, 18459)[3], "0.00");
  EXPECT_EQ(RowOf(third, 18459)[20], "0.00");
}

TEST(ProcReader, PollLayoutsFollowTheSettings) {
  ScopedManualClock clock(T);
  struct Case {
    int extend, named;
    size_t headerFields, rowFields;
    const char* lastHeader;
  } cases[] = {
      {0, 0, 14, 14, "THCNT"}, {0, 1, 15, 15, "FNAME"}, {1, 0, 23, 23, "P100CPU"}, {1, 1, 23, 23, "P100CPU"},
      {2, 0, 0, 0, ""},        {0, 2, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.extend) + "/" + std::to_string(c.named));
    ScopedProcFlags flags(c.extend, c.named);
    CMM_PROC_Info proc;
    proc.fSetHostRoot(FixtureRoot("proc-reused-t0").c_str());
    char* text = proc.fMGetProc(-1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(proc.fMGetNProcs(), 2);
    EXPECT_EQ(proc.fGetProcInfo(), text);
    std::vector<Fields> table = SplitTable(text);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), Fields{"zarv_token_end"});
    EXPECT_EQ(table[0].size(), c.headerFields);
    if (c.headerFields == 0) {
      // Another setting writes no header and no rows: only the end row.
      EXPECT_EQ(std::string(text), R + "zarv_token_end");
      continue;
    }
    EXPECT_EQ(table[0].back(), c.lastHeader);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1][0], "1");
    EXPECT_EQ(table[2][0], "2");
    EXPECT_EQ(table[1].size(), c.rowFields);
    if (c.named == 1 && c.extend == 0) {
      EXPECT_EQ(table[1].back(), "sleep");
    }
  }
}

TEST(ProcReader, LongWalkPausesEveryWaitCountEntries) {
  TempDir root;
  WriteHost(root);
  // 2500 entries with . and .. (names that are no process ids)
  for (int i = 0; i < 2498; ++i) ASSERT_EQ(symlink("x", root.file("proc/x" + std::to_string(i)).c_str()), 0);
  WriteProc(root, {7, "one", 1, 1, 10, 0, 0});
  struct Case {
    int waitCount, mode;
    double pausedSeconds;
  } cases[] = {{1000, -1, 1.0}, {100, -1, 12.5}, {99, -1, 0.0}, {50, -1, 0.0}, {1000, 1, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waitCount) + " mode " + std::to_string(c.mode));
    ScopedManualClock clock(T);
    ScopedProcFlags flags(0, 0, c.waitCount);
    CMM_PROC_Info proc;
    proc.fSetHostRoot(root.path().c_str());
    long long before = fgClockNowUs();
    EXPECT_NE(proc.fMGetProc(c.mode), nullptr);
    EXPECT_EQ(fgClockNowUs() - before, static_cast<long long>(c.pausedSeconds * 1e6));
  }
}

TEST(ProcReader, BadProcessFilesSkipThatProcessOnly) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(0);
  TempDir root;
  WriteHost(root);
  WriteProc(root, {100, "good", 1, 1, 10, 0, 0, 100, std::string("good\0", 5)});
  WriteProc(root, {101, "bad stat", 1, 1, 10, 0, 0});
  root.write("proc/101/stat", "101 (bad stat) S 1 2 3");  // cut short
  WriteProc(root, {102, "bad statm", 1, 1, 10, 0, 0});
  root.write("proc/102/statm", "1 2\n");
  WriteProc(root, {103, "no statm", 1, 1, 10, 0, 0});
  std::remove(root.file("proc/103/statm").c_str());
  WriteProc(root, {104, "no paren", 1, 1, 10, 0, 0});
  root.write("proc/104/stat", "104 (no paren S 1 104 104 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 100 4096 1 0 0 0 0 0 0 0 0 0 0 0\n");
  root.write("proc/105/.keep", "");  // a process gone between the listing and the read
  root.write("proc/99x/stat", "");   // not a process id
  WriteProc(root, {106, "no io", 1, 1, 10, 0, 0});
  std::remove(root.file("proc/106/io").c_str());
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.path().c_str());
  std::vector<Fields> table = SplitTable(proc.fMGetProc(-1));
  EXPECT_EQ(proc.fMGetNProcs(), 2);
  EXPECT_EQ(RowOf(table, 100)[2], "good");
  EXPECT_EQ(RowOf(table, 106)[2], "[no io]");
  EXPECT_EQ(proc.fProcMapSize(), 2u);
}

TEST(ProcReader, MissingHostFilesGiveNullOrZeroShares) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(1);
  {
    TempDir empty;
    CMM_PROC_Info proc;
    proc.fSetHostRoot(empty.path().c_str());
    EXPECT_EQ(proc.fMGetProc(-1), nullptr);
    EXPECT_EQ(proc.fMGetProc(1), nullptr);
    EXPECT_EQ(proc.fMGetRealProc(), nullptr);
    EXPECT_NE(std::string(proc.fGetErrorMsg()).find("/proc open failed"), std::string::npos);
    EXPECT_EQ(proc.fGetProcInfo(), nullptr);
  }
  // Without meminfo the memory share is 0, not a division by zero; without /proc/stat the
  // CPUs count as one.
  TempDir root;
  WriteProc(root, {50, "w", 100, 0, 25, 0, 0});
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.path().c_str());
  EXPECT_EQ(proc.fMGetSysTotMem(), 0u);
  EXPECT_EQ(proc.fGetCurrentCpuCnt(), -1);
  proc.fMGetProc(-1);
  clock.clock.advance(1.0);
  WriteProc(root, {50, "w", 150, 0, 25, 0, 0});
  Fields row = RowOf(SplitTable(proc.fMGetProc(-1)), 50);
  ASSERT_EQ(row.size(), 23u);
  EXPECT_EQ(row[4], "0.00");
  EXPECT_EQ(row[6], "100");
  EXPECT_EQ(row[3], "50.00");
  EXPECT_EQ(row[22], "50.00");
}

TEST(ProcReader, MapKeepsEndedProcessesUntilErased) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(0);
  TempDir root;
  WriteHost(root);
  WriteProc(root, {10, "a", 1, 1, 10, 0, 0});
  WriteProc(root, {11, "b", 1, 1, 10, 0, 0});
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.path().c_str());
  proc.fMGetProc(-1);
  EXPECT_EQ(proc.fProcMapSize(), 2u);
  root.write("proc/11/stat", "");  // 11 ends
  proc.fMGetProc(-1);
  EXPECT_EQ(proc.fProcMapSize(), 2u);  // kept until the labor prunes
  proc.fProcMapUpdate();
  proc.fMGetProc(-1);
  proc.fProcMapErase();
  EXPECT_EQ(proc.fProcMapSize(), 1u);
  proc.fProcMapUpdate();
  proc.fProcMapErase();  // nothing seen since the mark
  EXPECT_EQ(proc.fProcMapSize(), 0u);
}

TEST(ProcReader, TimeDifferenceCountsFromThePreviousCall) {
  ScopedManualClock clock(T);
  CMM_PROC_Info proc;
  EXPECT_DOUBLE_EQ(proc.fMGetTimeDiff(), 100.0e9);
  clock.clock.advance(2.5);
  EXPECT_DOUBLE_EQ(proc.fMGetTimeDiff(), 250.0);
  EXPECT_DOUBLE_EQ(CMM_PROC_Info::fMGetCurTime(), static_cast<double>(T) * 100.0 + 250.0);
}

TEST(ProcReader, LongestCommandLineRowIsWhole) {
  ScopedManualClock clock(T);
  ScopedProcFlags flags(1);
  TempDir root;
  WriteHost(root);
  // 12,000 bytes of arguments: the row keeps the first 10,240 and every field after them.
  std::string args;
  for (int i = 0; i < 1200; ++i) args += std::string(9, static_cast<char>('a' + i % 26)) + '\0';
  WriteProc(root, {77, std::string(15, 'n'), 4294967296ULL, 4294967296ULL, 4294967295ULL, 1ULL << 40, 1ULL << 40,
                   100, args});
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.path().c_str());
  std::string text = proc.fMGetProc(-1);
  std::vector<Fields> table = SplitTable(text);
  ASSERT_EQ(table.size(), 3u);
  const Fields& row = table[1];
  ASSERT_EQ(row.size(), 23u);
  EXPECT_EQ(row[2].size(), 10239u);  // 1,024 arguments, the blank after the last one trimmed
  EXPECT_EQ(row[2].substr(0, 20), "aaaaaaaaa bbbbbbbbb ");
  EXPECT_EQ(row[12], "85899345");  // 2^33 ticks
  EXPECT_EQ(row[18], "2147483648.00");
  EXPECT_EQ(row[21], std::string(15, 'n'));
  EXPECT_EQ(table[2], Fields{"zarv_token_end"});
}
