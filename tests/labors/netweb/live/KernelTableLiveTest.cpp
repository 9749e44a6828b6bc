// Live checks of the OS table and IPC summary labors with the shipped scripts and timed runner:
// the IPC items in a private IPC namespace against `ipcs -u` and `ipcs -l`, and the task, file
// and inode counts against sar run beside the labor. Each skips, saying why, when its tool or
// the namespace is missing.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "LiveTree.h"
#include "NetwebTestUtil.h"
#include "labors/netweb/CIPCSLabor.h"
#include "labors/netweb/COSTableLabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

// The unsigned value a labor serves for oid; -1 when it serves none.
long U32(CLaborAbstract& labor, const std::string& oid) {
  const std::string line = Line(labor, oid);
  const size_t at = line.find(" u32 ");
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + 5);
}

TEST(KernelTableLive, IpcItemsEqualIpcsInAPrivateNamespace) {
  if (!HaveTool("ipcmk") || !HaveTool("ipcs")) GTEST_SKIP() << "ipcmk or ipcs (util-linux) is not installed";
  if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no private IPC namespace: " << std::strerror(errno);
  ASSERT_EQ(std::system("ipcmk -Q >/dev/null && ipcmk -M 4096 >/dev/null && ipcmk -S 5 >/dev/null"), 0);
  DrivenClock clock(true);
  ShippedTree shipped("IPCS_rate.sh");
  ScopedChdir cwd(shipped.tree.bin());
  CIPCSLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 30));
  const std::string ipcs = Capture("LC_ALL=C ipcs -u; LC_ALL=C ipcs -l");
  const struct {
    const char* oid;
    const char* label;
  } kItems[] = {{"4.54.4.0", "allocated queues"},       {"4.54.5.0", "segments allocated"},
                {"4.54.6.0", "used arrays"},            {"4.54.7.0", "max queues system wide"},
                {"4.54.8.0", "max number of segments"}, {"4.54.9.0", "max number of arrays"},
                {"4.54.10.0", "allocated semaphores"}};
  for (const auto& item : kItems) EXPECT_EQ(U32(labor, item.oid), NumberAfter(ipcs, item.label)) << item.oid << "\n" << ipcs;
  EXPECT_EQ(U32(labor, "4.54.4.0"), 1);
  EXPECT_EQ(U32(labor, "4.54.10.0"), 5);
  char rate[64];
  std::snprintf(rate, sizeof(rate), "4.54.1.0 float %.2f", 100.0 / static_cast<double>(NumberAfter(ipcs, "max queues system wide")));
  EXPECT_EQ(Line(labor, "4.54.1.0"), rate);
}

// The "Average:" values of a sar run, by column name.
double SarColumn(const std::string& out, const std::string& column) {
  std::istringstream in(out);
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (std::find(w.begin(), w.end(), column) != w.end()) {
      header = w;
      continue;
    }
    if (w[0] == "Average:" && w.size() == header.size()) {
      for (size_t i = 1; i < header.size(); ++i) {
        if (header[i] == column) return std::atof(w[i].c_str());
      }
    }
  }
  return NAN;
}

// One run of the labor bracketed by sar samples taken just before and just after it: what lies
// outside 5% of the range the two samples span, empty when every count lies inside. The labor's
// run itself (the timed runner, the shell and the script's tools, with their pipes) adds a few
// tasks and some tens of files and pipe inodes to what it counts and sar does not see, so that
// much is allowed above the range. skip is set when sar printed no such column.
std::string CountsOutsideSar(std::string* skip) {
  const std::string kSar = "LC_ALL=C sar -v -q 1 1 2>&1";
  const std::string before = Capture(kSar);
  COSTableLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  if (!WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 30)) return "no table published";
  const std::string after = Capture(kSar);
  const struct {
    const char* oid;
    const char* column;
    double own;  // what the labor's own run adds
  } kCounts[] = {{"4.53.8.0", "plist-sz", 8}, {"4.53.10.0", "inode-nr", 64}, {"4.53.12.0", "file-nr", 64}};
  std::string misses;
  for (const auto& c : kCounts) {
    const double a = SarColumn(before, c.column);
    const double b = SarColumn(after, c.column);
    if (std::isnan(a) || std::isnan(b)) {
      *skip = std::string("sar printed no ") + c.column + ": " + before + after;
      return "";
    }
    const double ours = static_cast<double>(U32(labor, c.oid));
    char line[160];
    std::snprintf(line, sizeof(line), "%-10s %-9s labor %10.0f  sar %10.0f .. %10.0f\n", c.column, c.oid, ours, a, b);
    std::printf("%s", line);
    if (ours < 0.95 * std::min(a, b) || ours > 1.05 * std::max(a, b) + c.own) misses += line;
  }
  // Linux has no fixed inode table and no overflow counters.
  for (const char* oid : {"4.53.2.0", "4.53.4.0", "4.53.6.0", "4.53.11.0"}) EXPECT_EQ(U32(labor, oid), 0) << oid;
  return misses;
}

TEST(KernelTableLive, TaskFileAndInodeCountsAreNearSar) {
  if (!HaveTool("sar")) GTEST_SKIP() << "sar (sysstat) is not installed";
  DrivenClock clock(true);
  ShippedTree shipped("OSTable.sh");
  ScopedChdir cwd(shipped.tree.bin());
  // The counts move on a busy host (a build can open and close a thousand files within the
  // second sar samples), so a run whose counts stray is tried again, up to three runs in all;
  // a wrong meaning of a count misses every time.
  std::string misses;
  for (int run = 0; run < 3; ++run) {
    std::string skip;
    misses = CountsOutsideSar(&skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (misses.empty()) break;
  }
  EXPECT_EQ(misses, "");
}

}  // namespace
