// Live checks on this machine: the readers against free, mpstat, vmstat and /proc/loadavg
// over one interval, printed side by side. Each skips, saying why, when its tool is missing.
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
  auto band = [&](const char* what, int slot, double theirs) {
    double a = static_cast<double>(before[slot]);
    double b = static_cast<double>(m[slot]);
    double ours = std::fabs(a - theirs) < std::fabs(b - theirs) ? a : b;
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

TEST(LiveCompare, CpuSharesAgainstMpstat) {
  if (!HaveTool("mpstat")) GTEST_SKIP() << "mpstat is not installed (Debian package sysstat)";
  SteadyLoad load;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the load settle
  CMM_CPU_Info cpu;
  ASSERT_NE(cpu.fMRUL6GatherCpu(), nullptr);
  std::string out = Capture("LC_ALL=C mpstat 1 1");
  unsigned long long* row = cpu.fMRUL6GatherCpu();
  ASSERT_NE(row, nullptr);
  // Average: all %usr %nice %sys %iowait %irq %soft %steal %guest %gnice %idle
  std::vector<double> avg = LineNumbers(out, "Average:", 1);
  ASSERT_EQ(avg.size(), 10u) << out;
  std::printf("%s", out.c_str());
  Side("user %", row[CPU_USER] / 10.0, avg[0], 2.0);
  Side("system %", row[CPU_SYS] / 10.0, avg[2], 2.0);
  Side("iowait %", row[CPU_WIO] / 10.0, avg[3], 2.0);
  Side("idle %", row[CPU_IDLE] / 10.0, avg[9], 2.0);
}

TEST(LiveCompare, PagingAgainstVmstat) {
  if (!HaveTool("vmstat")) GTEST_SKIP() << "vmstat (procps) is not installed";
  CMM_VM_Info vm;
  vm.fMQuorixGetPage(0);  // lays the counters down
  std::string out = Capture("LC_ALL=C vmstat 1 2");
  double* r = vm.fMQuorixGetPage(0);
  ASSERT_NE(r, nullptr);
  // The last line: r b swpd free buff cache si so bi bo in cs us sy id wa st
  std::istringstream in(out);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  std::vector<double> v = LineNumbers(last, "", 0);
  ASSERT_GE(v.size(), 12u) << out;
  std::printf("%s", out.c_str());
  const double pageKb = getpagesize() / 1024.0;
  Side("KB paged in /s", r[VM_PGIN_KB], v[8], std::max(0.25 * std::max(r[VM_PGIN_KB], v[8]), 256.0));
  Side("KB paged out /s", r[VM_PGOUT_KB], v[9], std::max(0.25 * std::max(r[VM_PGOUT_KB], v[9]), 256.0));
  Side("KB swapped in /s", r[VM_SWPIN] * pageKb, v[6], std::max(0.25 * v[6], 256.0));
  Side("KB swapped out /s", r[VM_SWPOUT] * pageKb, v[7], std::max(0.25 * v[7], 256.0));
  Side("context switches /s", r[VM_CTXT], v[11], std::max(0.5 * std::max(r[VM_CTXT], v[11]), 2000.0));
}
