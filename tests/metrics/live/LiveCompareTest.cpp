// Live checks on this machine: the readers against free, mpstat, vmstat and /proc/loadavg,
// printed side by side. Each takes both figures over the same interval or compares counters,
// with a tolerance from what it measured, so a loaded machine moves both alike. Each skips,
// saying why, when its tool is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../MetricTestUtil.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/CMM_MEM_Info.h"
#include "metrics/CSSUtil.h"

namespace {
bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// The numbers of the first line that starts with the given word(s).
std::vector<double> LineNumbers(const std::string& text, const std::string& start, size_t skip) {
  std::istringstream in(text);
  std::string line;
  std::vector<double> out;
  while (std::getline(in, line)) {
    if (line.compare(0, start.size(), start) != 0) continue;
    std::istringstream words(line.substr(start.size()));
    std::string w;
    size_t i = 0;
    while (words >> w) {
      if (i++ < skip) continue;
      out.push_back(std::atof(w.c_str()));
    }
    break;
  }
  return out;
}

// Busy threads on half of the CPUs for a steady, known load.
class SteadyLoad {
 public:
  SteadyLoad() {
    unsigned n = std::max(1u, std::thread::hardware_concurrency() / 2);
    for (unsigned i = 0; i < n; ++i) {
      m_vThreads.emplace_back([this] {
        volatile unsigned long x = 0;
        while (!m_bStop.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~SteadyLoad() {
    m_bStop = true;
    for (auto& t : m_vThreads) t.join();
  }

 private:
  std::atomic<bool> m_bStop{false};
  std::vector<std::thread> m_vThreads;
};

void Side(const char* what, double ours, double theirs, double tol) {
  std::printf("%-22s reader %14.2f  tool %14.2f  (tolerance %.2f)\n", what, ours, theirs, tol);
  EXPECT_LE(std::fabs(ours - theirs), tol) << what;
}

// Seconds between two points of the steady clock.
double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The counters of `vmstat -s` behind the paging reader's rates, in this order: KB paged in,
// KB paged out (procps 3 says "pages paged in/out" for the same counters), pages swapped in,
// pages swapped out, context switches. Empty when one is missing.
std::vector<double> VmstatCounters() {
  static const char* const kEnds[] = {"paged in", "paged out", "pages swapped in", "pages swapped out",
                                      "CPU context switches"};
  std::vector<double> out(5, -1.0);
  std::istringstream in(Capture("LC_ALL=C vmstat -s"));
  for (std::string line; std::getline(in, line);) {
    for (size_t i = 0; i < out.size(); ++i) {
      const std::string end = kEnds[i];
      if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) {
        out[i] = std::atof(line.c_str());
      }
    }
  }
  for (double v : out) {
    if (v < 0) return {};
  }
  return out;
}
}  // namespace

TEST(LiveCompare, MemoryAgainstFree) {
  if (!HaveTool("free")) GTEST_SKIP() << "free (procps) is not installed";
  // The reader samples just before and just after the tool, so memory that other processes
  // take in between widens the band instead of failing the check.
  CMM_MEM_Info mem;
  mem.fSetMemFreeFlag(15);
  unsigned long long before[MEM_SLOTS];
  ASSERT_NE(mem.fMGetMem(), nullptr);
  std::copy(mem.fMGetMem(), mem.fMGetMem() + MEM_SLOTS, before);
  std::string out = Capture("LC_ALL=C free -k");
  unsigned long long* m = mem.fMGetMem();
  unsigned long long* s = mem.fMGetSwap();
  ASSERT_NE(m, nullptr);
  ASSERT_NE(s, nullptr);
  std::vector<double> row = LineNumbers(out, "Mem:", 0);  // total used free shared buff/cache available
  std::vector<double> swap = LineNumbers(out, "Swap:", 0);
  ASSERT_EQ(row.size(), 6u) << out;
  ASSERT_EQ(swap.size(), 3u) << out;
  std::printf("%s", out.c_str());
  EXPECT_EQ(m[MEM_TOTAL], static_cast<unsigned long long>(row[0]));
  EXPECT_EQ(s[SWP_TOTAL], static_cast<unsigned long long>(swap[0]));
  std::printf("%-22s reader %14llu  tool %14.0f\n", "MemTotal", m[MEM_TOTAL], row[0]);
  std::printf("%-22s reader %14llu  tool %14.0f\n", "SwapTotal", s[SWP_TOTAL], swap[0]);
  // Mask 15 counts MemFree, Buffers, Cached and SReclaimable as free: free's "free" plus its
  // "buff/cache". (procps 4 shows total - available as "used"; the mask's used is
  // total - free - buff/cache.) Within 1%, and never closer than 0.2% of the total.
  auto tol = [&](double v) { return std::max(v * 0.01, row[0] * 0.002); };
  // What free saw lies between the two reads when the figure moved in between: the reader's
  // figure is the point of that band nearest to free's.
  auto band = [&](const char* what, int slot, double theirs) {
    const double a = static_cast<double>(before[slot]);
    const double b = static_cast<double>(m[slot]);
    const double ours = std::min(std::max(theirs, std::min(a, b)), std::max(a, b));
    Side(what, ours, theirs, tol(theirs));
  };
  double theirsFree = row[2] + row[4];
  band("free (mask 15)", MEM_FREE, theirsFree);
  band("used (mask 15)", MEM_USED, row[0] - theirsFree);
  band("available", MEM_AVAILABLE, row[5]);
  Side("swap used", static_cast<double>(s[SWP_USED]), swap[1], tol(swap[1]));
}

TEST(LiveCompare, LoadAveragesAgainstProcLoadavg) {
  CMM_LA_Info la;
  std::string before;
  std::string after;
  CSSUtil::fFile2Str("/proc/loadavg", &before);
  double* avg = la.fMGetLoadAvg();
  CSSUtil::fFile2Str("/proc/loadavg", &after);
  ASSERT_NE(avg, nullptr);
  char ours[64];
  std::snprintf(ours, sizeof(ours), "%.2f %.2f %.2f ", avg[0], avg[1], avg[2]);
  std::printf("reader %s| /proc/loadavg %s", ours, after.c_str());
  // The kernel refreshes the figures every 5 seconds: one of the two reads matches.
  EXPECT_TRUE(before.compare(0, std::strlen(ours), ours) == 0 || after.compare(0, std::strlen(ours), ours) == 0)
      << ours << " vs " << before << " / " << after;
}


// Both figures over nearly one interval: the reader's spans mpstat's, and the only difference is
// what the CPUs did in the moments around mpstat's (its start and end, measured here), which
// the tolerance takes on top of the tick granularity. A load on the machine from elsewhere
// moves both figures alike.
TEST(LiveCompare, CpuSharesAgainstMpstat) {
  if (!HaveTool("mpstat")) GTEST_SKIP() << "mpstat is not installed (Debian package sysstat)";
  SteadyLoad load;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the load settle
  CMM_CPU_Info cpu;
  const auto startedBefore = std::chrono::steady_clock::now();
  ASSERT_NE(cpu.fMRUL6GatherCpu(), nullptr);
  const auto startedAfter = std::chrono::steady_clock::now();
  constexpr double kMpstatSec = 2.0;
  std::string out = Capture("LC_ALL=C mpstat 2 1");
  const auto endedBefore = std::chrono::steady_clock::now();
  unsigned long long* row = cpu.fMRUL6GatherCpu();
  const auto endedAfter = std::chrono::steady_clock::now();
  ASSERT_NE(row, nullptr);
  // Average: all %usr %nice %sys %iowait %irq %soft %steal %guest %gnice %idle
  std::vector<double> avg = LineNumbers(out, "Average:", 1);
  ASSERT_EQ(avg.size(), 10u) << out;
  std::printf("%s", out.c_str());
  const double ours = Seconds(startedAfter, endedBefore);
  const double beyond = std::max(0.0, Seconds(startedBefore, endedAfter) - kMpstatSec);
  const double tol = 2.0 + 100.0 * beyond / ours;
  std::printf("reader's interval %.3f s, of which up to %.3f s outside mpstat's\n", ours, beyond);
  // The reader takes the first five counters of the "cpu" line (user, nice, system, idle,
  // iowait) and gives each as a share of their sum; irq, softirq and steal are in none of its
  // buckets nor in its whole. The kernel's user and nice counters include guest and guest-nice
  // time, which mpstat takes out of %usr and %nice. So the reader's whole is mpstat's %usr,
  // %guest, %nice, %gnice, %sys, %iowait and %idle (100 less %irq, %soft and %steal), and its
  // user bucket is %usr plus %guest; each mpstat figure is scaled to that whole.
  const double usr = avg[0], nice = avg[1], sys = avg[2], iowait = avg[3], irq = avg[4], soft = avg[5],
               steal = avg[6], guest = avg[7], gnice = avg[8], idle = avg[9];
  const double whole = usr + guest + nice + gnice + sys + iowait + idle;
  std::printf("reader's whole in mpstat's terms %.2f %% (%%irq %.2f, %%soft %.2f, %%steal %.2f left out)\n", whole,
              irq, soft, steal);
  ASSERT_GT(whole, 0.0) << out;
  const double scale = 100.0 / whole;
  Side("user % (usr+guest)", row[CPU_USER] / 10.0, (usr + guest) * scale, tol);
  Side("system %", row[CPU_SYS] / 10.0, sys * scale, tol);
  Side("iowait %", row[CPU_WIO] / 10.0, iowait * scale, tol);
  Side("idle %", row[CPU_IDLE] / 10.0, idle * scale, tol);
}

// Counters, not rates: the reader's rate times its interval is a count of events, which
// vmstat -s counts too. vmstat's counts over an interval inside the reader's (A..B) can't be
// more, and those over one around it (P..Q) can't be less; the reader's interval is known to
// within the time of its own two calls.
TEST(LiveCompare, PagingAgainstVmstat) {
  if (!HaveTool("vmstat")) GTEST_SKIP() << "vmstat (procps) is not installed";
  CMM_VM_Info vm;
  const std::vector<double> p = VmstatCounters();
  const auto firstBefore = std::chrono::steady_clock::now();
  vm.fMQuorixGetPage(0);  // lays the counters down
  const auto firstAfter = std::chrono::steady_clock::now();
  const std::vector<double> a = VmstatCounters();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::vector<double> b = VmstatCounters();
  const auto secondBefore = std::chrono::steady_clock::now();
  double* r = vm.fMQuorixGetPage(0);
  const auto secondAfter = std::chrono::steady_clock::now();
  const std::vector<double> q = VmstatCounters();
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(p.empty() || a.empty() || b.empty() || q.empty()) << Capture("LC_ALL=C vmstat -s");
  const double shortest = Seconds(firstAfter, secondBefore);
  const double longest = Seconds(firstBefore, secondAfter);
  const struct {
    const char* what;
    int slot;
  } rows[] = {{"KB paged in", VM_PGIN_KB}, {"KB paged out", VM_PGOUT_KB}, {"pages swapped in", VM_SWPIN},
              {"pages swapped out", VM_SWPOUT}, {"context switches", VM_CTXT}};
  for (size_t i = 0; i < 5; ++i) {
    const double low = r[rows[i].slot] * shortest;
    const double high = r[rows[i].slot] * longest;
    const double inner = b[i] - a[i];
    const double outer = q[i] - p[i];
    std::printf("%-20s reader %12.0f..%-12.0f  vmstat -s inside %12.0f  around %12.0f\n", rows[i].what, low, high,
                inner, outer);
    // One count of slack for the rounding of a rate times an interval.
    EXPECT_LE(inner, high + 1.0) << rows[i].what;
    EXPECT_LE(low, outer + 1.0) << rows[i].what;
  }
}
