// The process-table test tool procrix: its scans on generated /proc trees (headers, pauses,
// which processes print and how), %CPU against the previous scan, its command line, and its
// lines against ps and /proc/<pid>/stat for processes the test starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "common/Clock.h"
#include "metrics/ProcTestUtil.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "tools/procrix/ProcReader.h"
#include "tools/procrix/Procrix.h"

using tooltest::Drain;
using tooltest::Lines;
using tooltest::Sh;

namespace {

std::string Header(int scan) { return "////////////////[ " + std::to_string(scan) + " ]/////////////////// \n"; }

// The line procrix prints for a process.
std::string Line(const std::string& user, int pid, double pcpu, double pmem, long vsz, long rss,
                 const std::string& args) {
  char buf[512];
  std::snprintf(buf, sizeof(buf), "%s%10d%5.1f%5.1f%10ld%10ld %s\n", user.c_str(), pid, pcpu, pmem, vsz, rss,
                args.c_str());
  return buf;
}

// A tree of processes covering the command-line cases.
void WriteCases(const TempDir& root) {
  WriteHost(root);
  GenProc p{100, "sleep", 0, 0, 250, 0, 0};
  p.cmdline = std::string("/bin/sleep\0" "10\0", 14);
  WriteProc(root, p);
  // A kernel thread: no command line, the name of its status file in brackets.
  GenProc k{200, "kworker/0:1", 0, 0, 0, 0, 0};
  WriteProc(root, k);
  root.write("proc/200/status", "Name:\tkworker/0:1\nState:\tI (idle)\n");
  // No command line and no status file: left out.
  GenProc gone{300, "gone", 0, 0, 0, 0, 0};
  WriteProc(root, gone);
  // Leading blanks are cut.
  GenProc lead{400, "lead", 0, 0, 10, 0, 0};
  lead.cmdline = std::string("  lead\0-x\0", 10);
  WriteProc(root, lead);
  // Nothing but blanks: left out.
  GenProc blank{500, "blank", 0, 0, 10, 0, 0};
  blank.cmdline = "   ";
  WriteProc(root, blank);
  // A stat file that can't be parsed: left out.
  GenProc bad{600, "bad", 0, 0, 10, 0, 0};
  bad.cmdline = std::string("bad\0", 4);
  WriteProc(root, bad);
  root.write("proc/600/stat", "600 garbage\n");
}

struct ScanRun {
  std::string out, err;
  std::vector<long> pauses;
  int scans = 0;
};

ScanRun RunScans(const TempDir& root, int cycle, int count) {
  procrix::fgProcrixSettings();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ScanRun r;
  r.scans = procrix::test_lib(root.path(), cycle, count, out, err, [&](long us) { r.pauses.push_back(us); });
  r.out = Drain(out);
  r.err = Drain(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace

// Scans, headers and pauses by the command line's cycle and count.
TEST(ProcrixRun, EdgeCases) {
  struct Case {
    const char* name;
    int cycle, count;
    int scans;
    std::vector<long> pauses;
    bool lines;
  };
  const Case cases[] = {
      {"defaults: two scans a second apart", 1, 0, 2, {1000000}, true},
      {"5 x 1: one scan, a pause, no lines", 5, 1, 1, {5000000}, false},
      {"2 x 0", 2, 0, 2, {2000000}, true},
      {"2 x 9 as 2 x 0", 2, 9, 2, {2000000}, true},
      {"cycle 0: no pause", 0, 2, 2, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    WriteCases(root);
    const ScanRun r = RunScans(root, c.cycle, c.count);
    EXPECT_EQ(r.scans, c.scans);
    EXPECT_EQ(r.pauses, c.pauses);
    EXPECT_EQ(r.err, c.scans == 2 ? Header(1) + Header(2) : Header(1));
    EXPECT_EQ(r.out.empty(), !c.lines) << r.out;
  }
}

// Which processes print, and how: the command line, a kernel thread's name, leading blanks,
// VSZ rounded to KB, RSS from pages, %MEM against MemTotal.
TEST(ProcrixRun, ProcessLines) {
  TempDir root;
  WriteCases(root);
  const ScanRun r = RunScans(root, 0, 0);
  const std::string user = OwnerName(root.file("proc/100"));
  const long rssKb = static_cast<long>(sysconf(_SC_PAGESIZE) / 1024);
  const std::string expected = Line(user, 100, 0.0, 250.0 * rssKb / 10000.0, 4000, 250 * rssKb, "/bin/sleep 10") +
                               Line(user, 200, 0.0, 0.0, 4000, 0, "[kworker/0:1]") +
                               Line(user, 400, 0.0, 10.0 * rssKb / 10000.0, 4000, 10 * rssKb, "lead -x");
  std::vector<std::string> got = Lines(r.out);
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = Lines(expected);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << r.out;
}

// A uid without a password entry shows as its number; %MEM is 0.0 without MemTotal.
TEST(ProcrixRun, NumericUserAndNoMemTotal) {
  TempDir root;
  WriteCases(root);
  ASSERT_EQ(::chown(root.file("proc/100").c_str(), 54321, 54321), 0);
  ASSERT_EQ(std::remove(root.file("proc/meminfo").c_str()), 0);
  const ScanRun r = RunScans(root, 0, 0);
  const long rssKb = static_cast<long>(sysconf(_SC_PAGESIZE) / 1024);
  EXPECT_NE(r.out.find(Line("54321", 100, 0.0, 0.0, 4000, 250 * rssKb, "/bin/sleep 10")), std::string::npos)
      << r.out;
}

// %CPU from the second scan: ticks since the previous scan over the elapsed time; a process
// started between the scans shows its whole CPU time over the interval; ticks that went down
// count from 0.
TEST(ProcrixRun, CpuAgainstThePreviousScan) {
  ManualClock clock;
  fgClockSet(&clock);
  TempDir root;
  WriteHost(root);
  WriteProc(root, GenProc{10, "busy", 100, 100, 1, 0, 0, 100, std::string("busy\0", 5)});
  WriteProc(root, GenProc{11, "idle", 50, 50, 1, 0, 0, 100, std::string("idle\0", 5)});
  WriteProc(root, GenProc{12, "reset", 500, 0, 1, 0, 0, 100, std::string("reset\0", 6)});
  procrix::fgProcrixSettings();
  FILE* out = std::tmpfile();
  {
    procrix::CMM_PROC_Info reader;
    reader.fSetHostRoot(root.path().c_str());
    reader.fSetOutput(out);
    ASSERT_NE(reader.fMGetProc(0), nullptr);
    EXPECT_EQ(Drain(out), "");
    EXPECT_EQ(reader.fGetNewCount(), 1);
    EXPECT_EQ(reader.fGetInsertFirst(), 1);
    clock.advance(2.0);
    WriteProc(root, GenProc{10, "busy", 150, 150, 1, 0, 0, 100, std::string("busy\0", 5)});  // +100 ticks
    WriteProc(root, GenProc{12, "reset", 30, 0, 1, 0, 0, 100, std::string("reset\0", 6)});    // went down
    WriteProc(root, GenProc{13, "new", 40, 40, 1, 0, 0, 100, std::string("new\0", 4)});       // started
    ASSERT_NE(reader.fMGetProc(0), nullptr);
  }
  const std::string text = Drain(out);
  std::fclose(out);
  fgClockSet(nullptr);
  auto pcpu = [&](int pid) {
    for (const std::string& l : Lines(text)) {
      std::istringstream in(l);
      std::string user;
      int p;
      double c;
      in >> user >> p >> c;
      if (p == pid) return c;
    }
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(pcpu(10), 50.0) << text;
  EXPECT_DOUBLE_EQ(pcpu(11), 0.0) << text;
  EXPECT_DOUBLE_EQ(pcpu(12), 15.0) << text;
  EXPECT_DOUBLE_EQ(pcpu(13), 40.0) << text;
}

TEST(ProcrixRun, CleanArgs) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"a b", "a b"}, {"   a b  ", "a b"}, {"    ", ""}, {"", ""}, {"x", "x"}};
  for (const auto& c : cases) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s", c.in);
    EXPECT_EQ(procrix::CMM_PROC_Info::fCleanArgs(text), std::strlen(c.out));
    EXPECT_STREQ(text, c.out);
  }
}

// The program on a generated tree: one scan, its header, exit 0; a bad cycle is refused.
TEST(ProcrixProgram, RunsOnHostRoot) {
  TempDir root;
  WriteCases(root);
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(Sh("cd " + tmp.path() + " && ORV_HOST_ROOT=" + root.path() + " " + ORV_PROCRIX + " 0 x 1 > " + out +
               " 2> " + tmp.file("err")),
            0);
  // (The network reader's bandwidth script has no folder here; the shell may say so.)
  const std::string err = ReadFile(tmp.file("err"));
  EXPECT_NE(err.find(Header(1)), std::string::npos) << err;
  EXPECT_EQ(err.find("[ 2 ]"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(out), "");
  ASSERT_EQ(Sh("cd " + tmp.path() + " && " + ORV_PROCRIX + " soon > " + out + " 2> " + tmp.file("err")), 0);
  EXPECT_NE(ReadFile(tmp.file("err")).find("procrix: usage"), std::string::npos);
}

namespace {

pid_t Spawn(const std::vector<const char*>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// utime + stime of a process from its stat file.
long long Ticks(pid_t pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(text.substr(text.rfind(')') + 2));
  std::string f;
  long long ut = 0, st = 0;
  for (int i = 3; i <= 15 && in >> f; ++i) {
    if (i == 14) ut = std::stoll(f);
    if (i == 15) st = std::stoll(f);
  }
  return ut + st;
}

}  // namespace

// Lines against ps for a sleeping process, and %CPU of a busy loop against the ticks read from
// its stat file over the same two scans.
TEST(ProcrixPeers, AgainstPsAndStat) {
  const pid_t sleeper = Spawn({"/bin/sleep", "30"});
  const pid_t busy = Spawn({"/bin/sh", "-c", "while :; do :; done"});
  // A host root that lists only the two processes, so the scans bracket the test's reads.
  TempDir root;
  ::mkdir(root.file("proc").c_str(), 0755);
  for (pid_t p : {sleeper, busy}) {
    ASSERT_EQ(::symlink(("/proc/" + std::to_string(p)).c_str(), root.file("proc/" + std::to_string(p)).c_str()), 0);
  }
  ASSERT_EQ(::symlink("/proc/meminfo", root.file("proc/meminfo").c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile("/proc/" + std::to_string(sleeper) + "/cmdline").find("30") != std::string::npos; }, 10));
  procrix::fgProcrixSettings();
  FILE* out = std::tmpfile();
  double expected = 0;
  {
    procrix::CMM_PROC_Info reader;
    reader.fSetHostRoot(root.path().c_str());
    reader.fSetOutput(out);
    const long long t0 = Ticks(busy);
    const long long w0 = fgClockMonoUs();
    reader.fMGetProc(0);
    ::usleep(1000000);
    reader.fMGetProc(0);
    const long long t1 = Ticks(busy);
    const long long w1 = fgClockMonoUs();
    expected = static_cast<double>(t1 - t0) / (static_cast<double>(w1 - w0) / 1e4) * 100.0;
  }
  const std::string text = Drain(out);
  std::fclose(out);
  TempDir tmp;
  Sh("ps -o user=,pid=,pcpu=,pmem=,vsz=,rss=,args= -p " + std::to_string(sleeper) + " > " + tmp.file("ps"));
  ::kill(busy, SIGKILL);
  ::kill(sleeper, SIGKILL);
  ::waitpid(busy, nullptr, 0);
  ::waitpid(sleeper, nullptr, 0);
  auto words = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
  };
  std::vector<std::string> mine, ps = words(ReadFile(tmp.file("ps")));
  double busyPcpu = -1;
  for (const std::string& l : Lines(text)) {
    const std::vector<std::string> w = words(l);
    if (w.size() > 1 && w[1] == std::to_string(sleeper)) mine = w;
    if (w.size() > 2 && w[1] == std::to_string(busy)) busyPcpu = std::stod(w[2]);
  }
  ASSERT_EQ(mine.size(), 8u) << text;  // user pid %CPU %MEM VSZ RSS /bin/sleep 30
  ASSERT_EQ(ps.size(), 8u);
  EXPECT_EQ(mine[0], ps[0]);  // user
  EXPECT_EQ(mine[4], ps[4]);  // VSZ
  EXPECT_EQ(mine[5], ps[5]);  // RSS
  EXPECT_EQ(mine[6] + " " + mine[7], ps[6] + " " + ps[7]);  // command line
  EXPECT_NEAR(std::stod(mine[3]), std::stod(ps[3]), 0.11);
  EXPECT_NEAR(busyPcpu, expected, 5.0) << text;
}
