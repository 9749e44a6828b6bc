// Live checks of the process and IPC labors on this machine: the gathered process table against
// ps around the walk, a child spinning at about half a CPU against pidstat over the same
// interval, and the three IPC tables against ipcs in a private IPC namespace, with the shipped
// scripts and timed runner. Each skips, saying why, when its tool or the namespace is missing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessLaborTestUtil.h"
#include "labors/host/CMessageQLabor.h"
#include "labors/host/CSemLabor.h"
#include "labors/host/CShmLabor.h"
#include "support/IpcsRows.h"

namespace {

bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// A process labor on this host, its marker files in a run-time tree.
struct LiveLabor {
  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  Queue<MessageQData*> queue;
  std::unique_ptr<CProcessLabor> labor;
  LiveLabor() {
    std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s", tree.aproc("").c_str());
    labor = std::make_unique<CProcessLabor>();
    labor->m_pcQueue = &queue;
    labor->fINVGatherStart(nullptr);
  }
  ~LiveLabor() {
    labor.reset();
    DrainQueue(queue);
  }
  // The next copied table by process id; empty when none came within the seconds.
  std::map<int, Fields> NextTable(int seconds) {
    if (!WaitFor([&] { return labor->fTAVGatherStart(nullptr) == 1; }, seconds)) return {};
    return RowsByPid(Value(*labor, "4.14.2.0"));
  }
};

enum Col { kPid = 1, kPcpu = 3, kVsz = 5, kRss = 6, kPpid = 9, kUser = 10, kThcnt = 13 };

struct PsRow {
  std::string ppid, user, nlwp, args;
  double vsz = 0, rss = 0;
};

std::map<int, PsRow> Ps() {
  std::map<int, PsRow> out;
  std::istringstream in(Capture("LC_ALL=C ps -eo pid,ppid,user:32,nlwp,vsz,rss,args"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream w(line);
    int pid = 0;
    PsRow r;
    if (!(w >> pid >> r.ppid >> r.user >> r.nlwp >> r.vsz >> r.rss)) continue;
    std::getline(w, r.args);
    out[pid] = r;
  }
  return out;
}

// value lies within 5% (and slack) of the range the two readings span.
bool Within(double value, double a, double b, double slack = 0.0) {
  return value >= std::min(a, b) * 0.95 - slack && value <= std::max(a, b) * 1.05 + slack;
}

TEST(LiveProcessLabor, TableAgainstPs) {
  if (!HaveTool("ps")) GTEST_SKIP() << "ps (procps) is not installed";
  LiveLabor t;
  // The test plays the gather thread, so that the walk follows the first ps at once and the
  // second ps follows the copy at once: processes have little time to change between them.
  t.labor->m_nThreadStart = 1;
  const std::map<int, PsRow> before = Ps();
  ASSERT_TRUE(t.labor->m_clGather.fBeginCycle());
  t.labor->m_pclPollProc->fMGetProc(-1);
  t.labor->m_clGather.fEndCycle();
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  const std::map<int, PsRow> after = Ps();
  std::map<int, Fields> rows = RowsByPid(Value(*t.labor, "4.14.2.0"));
  ASSERT_FALSE(rows.empty());
  // ps takes the exact resident size of the status file; the table that of the stat file, the
  // kernel's sum of per-CPU counters, which may lag by up to 64 pages per CPU.
  const double lag = 64.0 * static_cast<double>(getpagesize() / 1024) * static_cast<double>(sysconf(_SC_NPROCESSORS_CONF));
  int compared = 0;
  for (const auto& b : before) {
    auto a = after.find(b.first);
    if (a == after.end()) continue;
    // Alive before and after the walk: in the table.
    auto r = rows.find(b.first);
    ASSERT_NE(r, rows.end()) << "pid " << b.first << " missing from the table";
    // A process that changed meanwhile (other threads or mappings, another program, or ended:
    // "<defunct>" now) is compared no further.
    if (a->second.ppid != b.second.ppid || a->second.user != b.second.user || a->second.nlwp != b.second.nlwp ||
        a->second.args != b.second.args || a->second.vsz != b.second.vsz) {
      continue;
    }
    ++compared;
    const Fields& f = r->second;
    EXPECT_EQ(f[kPpid], b.second.ppid) << b.first;
    EXPECT_EQ(f[kUser], b.second.user) << b.first;
    EXPECT_EQ(f[kThcnt], b.second.nlwp) << b.first;
    EXPECT_TRUE(Within(std::atof(f[kVsz].c_str()), b.second.vsz, a->second.vsz))
        << b.first << " VSZ " << f[kVsz] << " ps " << b.second.vsz << "/" << a->second.vsz;
    EXPECT_TRUE(Within(std::atof(f[kRss].c_str()), b.second.rss, a->second.rss, lag))
        << b.first << " RSS " << f[kRss] << " ps " << b.second.rss << "/" << a->second.rss;
  }
  std::printf("  %d processes unchanged around the walk compared with ps, %zu rows in the table\n", compared,
              rows.size());
  EXPECT_GT(compared, 0);
}

// The %CPU of pidstat's "Average:" line for pid, or -1.
double PidstatCpu(const std::string& text, pid_t pid) {
  std::istringstream in(text);
  std::string line;
  int column = -1;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    // The heading (under a time in place of "Average:") names the column.
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "%CPU") column = static_cast<int>(i);
    }
    if (line.compare(0, 8, "Average:") != 0) continue;
    if (column > 0 && words.size() > static_cast<size_t>(column) && words.size() > 2 && words[2] == std::to_string(pid)) {
      return std::atof(words[column].c_str());
    }
  }
  return -1;
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(LiveProcessLabor, SpinningChildAgainstPidstat) {
  if (!HaveTool("pidstat")) GTEST_SKIP() << "pidstat is not installed (Debian package sysstat)";
  // Busy for 20 ms, asleep for 20 ms: about half a CPU.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    for (;;) {
      const double start = Now();
      while (Now() - start < 0.02) {
      }
      usleep(20000);
    }
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{child};
  LiveLabor t;
  t.labor->fSetGtrTime(5);
  // The walk that first lists the child lays down its counters; pidstat then measures the
  // interval up to the next walk.
  std::map<int, Fields> first = t.NextTable(30);
  ASSERT_EQ(first.count(child), 1u);
  std::future<std::string> pidstat = std::async(std::launch::async, [child] {
    return Capture("LC_ALL=C pidstat -p " + std::to_string(child) + " 5 1");
  });
  std::map<int, Fields> second = t.NextTable(30);
  const std::string out = pidstat.get();
  ASSERT_EQ(second.count(child), 1u);
  const double ours = std::atof(second[child][kPcpu].c_str());
  const double theirs = PidstatCpu(out, child);
  std::printf("  PCPU labor %.2f  pidstat %.2f\n%s", ours, theirs, out.c_str());
  ASSERT_GE(theirs, 0.0) << out;
  EXPECT_LE(std::fabs(ours - theirs), 5.0);
}

// A labor's rows as ipcs shows them: "key id owner perms" and its numbers in listing order.
std::vector<std::string> LaborRows(CLaborAbstract& labor, int numbers) {
  const std::string code = labor.fGetCode();
  auto cell = [&](int item, int n) {
    const std::string line = Line(labor, code + ".1." + std::to_string(item) + "." + std::to_string(n));
    const size_t type = line.find(' ') + 1;
    if (line.compare(type, 4, "u32 ") == 0) return line.substr(type + 4);
    if (line.compare(type, 4, "str ") == 0) return line.substr(type + 5, line.size() - type - 6);
    return std::string("?");
  };
  std::vector<std::string> rows;
  for (int n = 1; Line(labor, code + ".1.1." + std::to_string(n)) != code + ".1.1." + std::to_string(n) + " null"; ++n) {
    std::string row = cell(3, n) + " " + cell(2, n) + " " + cell(5, n) + " " + cell(4, n);
    if (code == "4.21") {
      row += " " + cell(7, n) + " " + cell(6, n);
    } else {
      for (int k = 6; k < 6 + numbers; ++k) row += " " + cell(k, n);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(LiveIpcLabor, TablesEqualIpcsInAPrivateNamespace) {
  if (!HaveTool("ipcs") || !HaveTool("ipcmk")) GTEST_SKIP() << "ipcs and ipcmk (util-linux) are not installed";
  if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no private IPC namespace: " << std::strerror(errno);
  ASSERT_EQ(std::system("ipcmk -M 65536 >/dev/null && ipcmk -M 4096 >/dev/null && ipcmk -Q >/dev/null && "
                        "ipcmk -Q >/dev/null && ipcmk -S 4 >/dev/null && ipcmk -S 1 >/dev/null"),
            0);
  // A segment of 8 GiB where the namespace allows one.
  const bool large = std::system("ipcmk -M 8589934592 >/dev/null 2>&1") == 0;
  SettingsReset settings;
  RunTree tree;
  const std::string dist = std::string(ORV_SOURCE_DIR) + "/dist/tree/";
  tree.script("utils/ETC/Runto", ReadFile(dist + "utils/ETC/Runto"));
  for (const char* s : {"SharedMemoryLinux.sh", "MsgQLinux.sh", "SemaphoreLinux.sh"}) {
    tree.script(std::string("TAVAgent/bin/shell/LINUX/") + s, ReadFile(dist + "TAVAgent/bin/shell/LINUX/" + s));
  }
  ScopedChdir cwd(tree.bin());
  CShmLabor shm;
  CMessageQLabor msg;
  CSemLabor sem;
  const struct {
    CIpcLabor* labor;
    const char* option;
    int numbers;
  } kinds[] = {{&shm, "-m", 2}, {&msg, "-q", 2}, {&sem, "-s", 1}};
  for (const auto& k : kinds) {
    ASSERT_EQ(k.labor->fTAVGatherStart(nullptr), 1) << k.option;
    const std::vector<std::string> listed = IpcsRows(Capture(std::string("LC_ALL=C ipcs ") + k.option), k.numbers);
    EXPECT_EQ(LaborRows(*k.labor, k.numbers), listed) << k.option;
    std::printf("  ipcs %s: %zu rows\n", k.option, listed.size());
  }
  EXPECT_EQ(LaborRows(shm, 2).size(), large ? 3u : 2u);
}

}  // namespace
