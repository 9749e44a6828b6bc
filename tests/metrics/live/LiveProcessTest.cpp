// Live checks of the process reader on this machine: children the test starts against ps,
// and against pidstat over one interval, printed side by side. Each skips, saying why, when
// its tool is missing.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../MetricTestUtil.h"
#include "../ProcTestUtil.h"
#include "metrics/CMM_PROC_Info.h"

extern char** environ;

namespace {
bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// Children of the test, ended (by their ids) and reaped when it ends.
class Children {
 public:
  ~Children() {
    for (pid_t pid : m_vPids) kill(pid, SIGKILL);
    for (pid_t pid : m_vPids) waitpid(pid, nullptr, 0);
  }
  // Starts a program with its arguments; its id, or -1.
  pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    m_vPids.push_back(pid);
    return pid;
  }
  // Runs fn in a forked child until it is killed.
  template <class Fn>
  pid_t Fork(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
      fn();
      _exit(0);
    }
    if (pid > 0) m_vPids.push_back(pid);
    return pid;
  }

 private:
  std::vector<pid_t> m_vPids;
};

// Waits until the child is idle: its command line holds the text, it shows the number of
// threads and every thread sleeps in nanosleep or clock_nanosleep. A child that has exec'd is
// not idle yet: a loaded machine stretches the start of python3 (and nice's exec of sleep)
// over the walks and ps, whose sizes and arguments would then differ. False at the deadline,
// a safety net far above any start.
bool WaitReady(pid_t pid, const std::string& cmdPart, int threads) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string dir = "/proc/" + std::to_string(pid) + "/";
  auto asleep = [&] {
    DIR* tasks = opendir((dir + "task").c_str());
    if (tasks == nullptr) return false;
    int count = 0;
    bool all = true;
    while (const dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      ++count;
      const long nr = std::atol(ReadFile(dir + "task/" + e->d_name + "/syscall").c_str());
      if (nr != SYS_nanosleep && nr != SYS_clock_nanosleep) all = false;
    }
    closedir(tasks);
    return all && count == threads;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    std::string cmd = ReadFile(dir + "cmdline");
    std::string status = ReadFile(dir + "status");
    if (cmd.find(cmdPart) != std::string::npos &&
        status.find("\nThreads:\t" + std::to_string(threads) + "\n") != std::string::npos && asleep()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A poll walk in the extended layout: the rows by process id.
std::map<int, Fields> Walk(CMM_PROC_Info* proc) {
  std::map<int, Fields> rows;
  char* text = proc->fMGetProc(-1);
  if (text == nullptr) return rows;
  std::vector<Fields> table = SplitTable(text);
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i].size() == 23) rows[std::atoi(table[i][1].c_str())] = table[i];
  }
  return rows;
}

// "[DD-]HH:MM:SS" in seconds.
long TimeSeconds(const std::string& t) {
  long days = 0;
  std::string rest = t;
  size_t dash = t.find('-');
  if (dash != std::string::npos) {
    days = std::atol(t.substr(0, dash).c_str());
    rest = t.substr(dash + 1);
  }
  int h = 0, m = 0, s = 0;
  std::sscanf(rest.c_str(), "%d:%d:%d", &h, &m, &s);
  return days * 86400 + h * 3600 + m * 60 + s;
}

// ps's line of one process, by column.
struct PsRow {
  std::string pid, ppid, ni, pri, stat, vsz, rss, nlwp, user, time, args;
  long lstart = 0;
};

std::map<int, PsRow> Ps(const std::string& pids) {
  std::map<int, PsRow> out;
  std::string text = Capture("LC_ALL=C ps -ww -o pid,ppid,ni,priority,stat,vsz,rss,nlwp,user:32,lstart,time,args -p " +
                             pids + " 2>/dev/null");
  std::printf("%s", text.c_str());
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream w(line);
    PsRow r;
    std::string wd, mon, day, hms, year;
    if (!(w >> r.pid >> r.ppid >> r.ni >> r.pri >> r.stat >> r.vsz >> r.rss >> r.nlwp >> r.user >> wd >> mon >> day >>
          hms >> year >> r.time)) {
      continue;
    }
    struct tm tmv = {};
    std::string when = mon + " " + day + " " + hms + " " + year;
    if (strptime(when.c_str(), "%b %d %H:%M:%S %Y", &tmv) != nullptr) {
      tmv.tm_isdst = -1;
      r.lstart = static_cast<long>(mktime(&tmv));
    }
    std::getline(w, r.args);
    r.args.erase(0, r.args.find_first_not_of(' '));
    out[std::atoi(r.pid.c_str())] = r;
  }
  return out;
}

void Exact(const char* what, const std::string& ours, const std::string& before, const std::string& theirs) {
  std::printf("  %-6s reader %-24s ps %s\n", what, ours.c_str(), theirs.c_str());
  // An idle child changes nothing between the two walks around ps; either walk must match.
  EXPECT_TRUE(ours == theirs || before == theirs) << what << ": " << ours << " / " << before << " vs " << theirs;
}

void Near(const char* what, double ours, double theirs, double tol) {
  std::printf("  %-12s reader %10.2f  pidstat %10.2f  (tolerance %.2f)\n", what, ours, theirs, tol);
  EXPECT_LE(std::fabs(ours - theirs), tol) << what;
}

// pidstat's "Average:" lines under each heading: values by process id and column name.
std::map<int, std::map<std::string, double>> PidstatAverages(const std::string& text) {
  std::map<int, std::map<std::string, double>> out;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> head;
  while (std::getline(in, line)) {
    if (line.compare(0, 8, "Average:") != 0) continue;
    std::istringstream w(line.substr(8));
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    if (words.size() > 2 && words[1] == "PID") {
      head = words;
      continue;
    }
    if (head.empty() || words.size() < head.size()) continue;
    int pid = std::atoi(words[1].c_str());
    for (size_t i = 2; i + 1 < head.size(); ++i) out[pid][head[i]] = std::atof(words[i].c_str());
  }
  return out;
}
}  // namespace

TEST(LiveProcess, IdleChildrenAgainstPs) {
  if (!HaveTool("ps")) GTEST_SKIP() << "ps (procps) is not installed";
  Children kids;
  const std::string self = std::to_string(getpid());
  struct Kid {
    std::vector<std::string> argv;
    std::string cmdPart;
    int threads;
    pid_t pid;
  } kidList[] = {
      {{"sleep", "300", "1"}, "300", 1, -1},
      {{"nice", "-n", "7", "sleep", "301"}, "sleep", 1, -1},
      {{"python3", "-c", "import time; time.sleep(302)", "named arg"}, "named arg", 1, -1},
      {{"python3", "-c",
        "import threading, time; [threading.Thread(target=time.sleep, args=(300,), daemon=True).start() for _ in "
        "range(3)]; time.sleep(300)"},
       "threading", 4, -1},
  };
  std::string pids;
  for (Kid& k : kidList) {
    k.pid = kids.Spawn(k.argv);
    ASSERT_GT(k.pid, 0) << k.argv[0];
    ASSERT_TRUE(WaitReady(k.pid, k.cmdPart, k.threads)) << k.argv[0];
    pids += (pids.empty() ? "" : ",") + std::to_string(k.pid);
  }
  ScopedProcFlags flags(1, 0, 0);
  CMM_PROC_Info proc;
  std::map<int, Fields> before = Walk(&proc);
  std::map<int, PsRow> ps = Ps(pids);
  std::map<int, Fields> rows = Walk(&proc);
  for (const Kid& k : kidList) {
    SCOPED_TRACE(k.argv[0]);
    ASSERT_EQ(rows.count(k.pid), 1u);
    ASSERT_EQ(before.count(k.pid), 1u);
    ASSERT_EQ(ps.count(k.pid), 1u);
    const Fields& r = rows[k.pid];
    const Fields& b = before[k.pid];
    const PsRow& p = ps[k.pid];
    std::printf("pid %d\n", k.pid);
    Exact("PPID", r[9], b[9], p.ppid);
    EXPECT_EQ(p.ppid, self);
    Exact("NICE", r[8], b[8], p.ni);
    Exact("PRI", r[15], b[15], p.pri);
    std::string mapped(1, CMM_PROC_Info::fStatusOf(p.stat[0]));
    Exact("STAT", r[7], b[7], mapped);
    Exact("VSZ", r[5], b[5], p.vsz);
    // ps takes the exact resident size of the status file; the stat file's (the reader's) is
    // the kernel's sum of per-CPU counters, which may lag by up to 64 pages per CPU.
    const double slack = 64.0 * static_cast<double>(getpagesize() / 1024) * sysconf(_SC_NPROCESSORS_CONF);
    std::printf("  %-6s reader %-24s ps %s (tolerance %.0f)\n", "RSS", r[6].c_str(), p.rss.c_str(), slack);
    EXPECT_LE(std::fabs(std::atof(r[6].c_str()) - std::atof(p.rss.c_str())), slack);
    Exact("THCNT", r[13], b[13], p.nlwp);
    Exact("USER", r[10], b[10], p.user);
    Exact("ARGS", r[2], b[2], p.args);
    Exact("CTIME", r[12], b[12], std::to_string(TimeSeconds(p.time)));
    // The reader counts from whole seconds of uptime, ps from the boot time: within 1 s.
    std::printf("  %-6s reader %-24s ps %ld\n", "STIME", r[11].c_str(), p.lstart);
    EXPECT_LE(std::labs(std::atol(r[11].c_str()) - p.lstart), 1L);
  }
}

TEST(LiveProcess, BusyChildrenAgainstPidstat) {
  if (!HaveTool("pidstat")) GTEST_SKIP() << "pidstat is not installed (Debian package sysstat)";
  TempDir dir;
  const std::string file = dir.file("written");
  Children kids;
  // Half a CPU: 20 ms busy, 20 ms asleep.
  pid_t burner = kids.Fork([] {
    for (;;) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      volatile unsigned long x = 0;
      while (std::chrono::steady_clock::now() < until) x = x + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // 64 MiB in 1 MiB writes, each synced, over and over.
  pid_t writer = kids.Fork([file] {
    std::vector<char> block(1 << 20, 'w');
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) _exit(1);
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (pwrite(fd, block.data(), block.size(), static_cast<off_t>(i) << 20) < 0) _exit(1);
        fsync(fd);
      }
    }
  });
  ASSERT_GT(burner, 0);
  ASSERT_GT(writer, 0);
  // A file system without write-back (tmpfs) counts no written bytes: nothing to compare.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  proc_t io{};
  std::string ioText = ReadFile("/proc/" + std::to_string(writer) + "/io");
  CMM_PROC_Info::fMIo2Proc(ioText.data(), ioText.size(), &io);
  if (io.io_write == 0) GTEST_SKIP() << "the temporary directory's file system counts no written bytes";

  ScopedProcFlags flags(1, 0, 0);
  CMM_PROC_Info proc;
  Walk(&proc);
  const std::string pids = std::to_string(burner) + "," + std::to_string(writer);
  std::string out = Capture("LC_ALL=C pidstat -u -d -p " + pids + " 3 1");
  std::map<int, Fields> rows = Walk(&proc);
  std::printf("%s", out.c_str());
  std::map<int, std::map<std::string, double>> avg = PidstatAverages(out);
  ASSERT_EQ(rows.count(burner), 1u);
  ASSERT_EQ(rows.count(writer), 1u);
  ASSERT_EQ(avg[burner].count("%CPU"), 1u) << out;
  ASSERT_EQ(avg[writer].count("kB_wr/s"), 1u) << out;
  const Fields& b = rows[burner];
  std::printf("burner %d\n", burner);
  Near("%CPU", std::atof(b[3].c_str()), avg[burner]["%CPU"], 5.0);
  Near("%usr", std::atof(b[16].c_str()), avg[burner]["%usr"], 5.0);
  Near("%system", std::atof(b[17].c_str()), avg[burner]["%system"], 5.0);
  const Fields& w = rows[writer];
  const double theirs = avg[writer]["kB_rd/s"] + avg[writer]["kB_wr/s"];
  std::printf("writer %d\n", writer);
  Near("KB/s", std::atof(w[20].c_str()), theirs, 0.1 * theirs);
}
