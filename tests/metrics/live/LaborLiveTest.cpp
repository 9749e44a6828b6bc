// Live checks of the memory, swap and paging labors on this machine, printed side by side:
// their items against free and /proc/meminfo read in the same moment, and the paging rates
// against sar over the same window. Each skips, saying why, when its tool is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../../labors/host/HostLaborTestUtil.h"
#include "../MetricTestUtil.h"
#include "labors/host/CMemoryLabor.h"
#include "labors/host/CPageLabor.h"
#include "labors/host/CSwapLabor.h"
#include "metrics/CSSUtil.h"
#include "support/SarAverages.h"
#include "support/TempDir.h"

namespace {

bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// The number of an "oid u64 N" or "oid float N" answer; NAN for any other answer.
double Value(CLaborAbstract& labor, const char* oid) {
  const std::string line = Line(labor, oid);
  for (const char* type : {" u64 ", " float "}) {
    const size_t at = line.find(type);
    if (at != std::string::npos) return std::atof(line.c_str() + at + std::strlen(type));
  }
  return NAN;
}

// The numbers of the first line whose first word is start.
std::vector<double> Row(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    if (!(words >> w) || w != start) continue;
    std::vector<double> out;
    while (words >> w) out.push_back(std::atof(w.c_str()));
    return out;
  }
  return {};
}

// The value the labor gave just before and just after the tool against the tool's: the tool's
// figure lies within 1% of the span the two readings mark (and 64 KB for small figures).
void Band(const char* what, double before, double after, double theirs) {
  const double lo = std::min(before, after);
  const double hi = std::max(before, after);
  std::printf("%-26s labor %14.0f .. %14.0f  tool %14.0f\n", what, lo, hi, theirs);
  EXPECT_GE(theirs, lo - std::max(lo * 0.01, 64.0)) << what;
  EXPECT_LE(theirs, hi + std::max(hi * 0.01, 64.0)) << what;
}

}  // namespace

TEST(LiveLabor, MemoryAndSwapAgainstFree) {
  if (!HaveTool("free")) GTEST_SKIP() << "free (procps) is not installed";
  SettingsReset settings;
  TempDir markers;
  std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", markers.path().c_str());
  CMemoryLabor memory;
  memory.fSetMemFreeFlag(15);  // LINUX_MEM_FREE naming free, buffers, cached and SReclaimable
  CSwapLabor swap;
  ASSERT_EQ(memory.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(swap.fINVGatherStart(nullptr), 1);
  swap.fTAVGatherStart(nullptr);  // its first call only seeds the rates
  g_nRealFlag = 1;                // every call gathers

  const struct {
    CLaborAbstract* labor;
    const char* oid;
  } items[] = {{&memory, "4.4.4.0"}, {&memory, "4.4.12.0"}, {&memory, "4.4.13.0"}, {&memory, "4.4.31.0"},
               {&swap, "4.8.1.0"},   {&swap, "4.8.2.0"},    {&swap, "4.8.3.0"}};
  auto sample = [&](std::vector<double>* out) {
    memory.fTAVGatherStart(nullptr);
    swap.fTAVGatherStart(nullptr);
    for (const auto& item : items) out->push_back(Value(*item.labor, item.oid));
  };
  std::vector<double> before;
  std::vector<double> after;
  sample(&before);
  const std::string out = Capture("LC_ALL=C free -w -k");
  sample(&after);
  std::printf("%s", out.c_str());
  // total used free shared buffers cache available; total used free
  const std::vector<double> mem = Row(out, "Mem:");
  const std::vector<double> sw = Row(out, "Swap:");
  ASSERT_EQ(mem.size(), 7u) << out;
  ASSERT_EQ(sw.size(), 3u) << out;
  std::string meminfo;
  CSSUtil::fFile2Str("/proc/meminfo", &meminfo);
  EXPECT_EQ(Value(memory, "4.4.1.0"), Row(meminfo, "MemTotal:").at(0));
  EXPECT_EQ(Value(memory, "4.4.1.0"), mem[0]);
  EXPECT_EQ(Value(swap, "4.8.1.0"), Row(meminfo, "SwapTotal:").at(0));
  // procps 4's "used" is total - available, not the labor's total - free: it is not compared.
  Band("4.4.4.0 free+buffers+cache", before[0], after[0], mem[2] + mem[4] + mem[5]);
  Band("4.4.12.0 buffers", before[1], after[1], mem[4]);
  Band("4.4.13.0 cache", before[2], after[2], mem[5]);
  Band("4.4.31.0 available", before[3], after[3], mem[6]);
  Band("4.8.1.0 swap total", before[4], after[4], sw[0]);
  Band("4.8.2.0 swap used", before[5], after[5], sw[1]);
  Band("4.8.3.0 swap free", before[6], after[6], sw[2]);
}

// The kernel's page faults so far (minor and major, as the paging reader counts them: major
// ones twice), from /proc/vmstat; -1 when unreadable.
double KernelFaults() {
  std::string text;
  CSSUtil::fFile2Str("/proc/vmstat", &text);
  std::istringstream in(text);
  std::string name;
  double value = 0, faults = 0;
  int seen = 0;
  while (in >> name >> value) {
    if (name == "pgfault" || name == "pgmajfault") {
      faults += value;
      ++seen;
    }
  }
  return seen == 2 ? faults : -1;
}

// sar -B -w over 5 seconds, the paging labor's direct gather called just before sar starts and
// just after it ends, so both cover the same window: KB paged in and out, faults (the reader
// counts major faults once more, as sar's fault/s plus majflt/s) and context switches, within 10%
// or 50 a second. A burst that falls into the few milliseconds only one side covers can tip a
// comparison on a busy machine: up to three windows are tried.
TEST(LiveLabor, PagingAgainstSar) {
  if (!HaveTool("sar")) GTEST_SKIP() << "sar is not installed (Debian package sysstat)";
  SettingsReset settings;
  CPageLabor page;
  ASSERT_EQ(page.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(page.fTAVGatherStart(nullptr), 1);  // seeds, waits a second, gathers
  g_nRealFlag = 1;
  bool agreed = false;
  for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
    ASSERT_EQ(page.fTAVGatherStart(nullptr), 1);  // the window starts
    const double faultsBefore = KernelFaults();
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Capture("LC_ALL=C sar -B -w 5 1");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double faultsAfter = KernelFaults();
    ASSERT_EQ(page.fTAVGatherStart(nullptr), 1);  // and ends
    std::printf("%s", out.c_str());
    const SarAverages sar = ParseSarAverages(out);
    ASSERT_TRUE(sar.complete()) << out;
    const std::vector<double>& paging = sar.paging;
    const std::vector<double>& tasks = sar.tasks;
    // Some sysstat builds report no faults at all once the kernel's counter has grown large
    // (a long-running host): where sar's figure is far from the kernel's own counters over the
    // same window, the labor is held to those counters instead.
    double faults = paging[2] + paging[3];
    if (faultsBefore >= 0 && faultsAfter >= faultsBefore && seconds > 0) {
      const double kernel = (faultsAfter - faultsBefore) / seconds;
      if (std::fabs(kernel - faults) > std::max(0.5 * kernel, 50.0)) {
        std::printf("sar's faults %.2f/s are off the kernel's %.2f/s: the kernel's are compared\n", faults, kernel);
        faults = kernel;
      }
    }
    const struct {
      const char* oid;
      double theirs;
    } rows[] = {{"4.9.1.0", paging[0]}, {"4.9.2.0", paging[1]}, {"4.9.5.0", faults}, {"4.9.6.0", tasks[1]}};
    agreed = true;
    for (const auto& r : rows) {
      const double ours = Value(page, r.oid);
      const double tol = std::max(0.10 * std::max(ours, r.theirs), 50.0);
      const bool ok = std::fabs(ours - r.theirs) <= tol;
      std::printf("%-9s labor %12.2f  sar %12.2f  (tolerance %.2f)%s\n", r.oid, ours, r.theirs, tol, ok ? "" : "  OFF");
      agreed = agreed && ok;
    }
  }
  EXPECT_TRUE(agreed) << "no window of three agreed with sar";
}
