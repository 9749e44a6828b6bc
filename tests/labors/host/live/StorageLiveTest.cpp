// Live checks of the disk I/O and file-system labors on this machine, printed side by side:
// the row of loop16 (made over a sparse 2 GiB file, under a paced direct-I/O writer and reader)
// against iostat -dxk over the same interval, and the file-system rows against df -k in a
// private mount namespace with tmpfs mounts of the test's own. Each skips, saying why, when it
// can't run here.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "labors/host/CDiskIOLabor.h"
#include "labors/host/CFileSystemLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricTestUtil.h"
#include "support/LoopDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSkip = 77;

void Side(const char* what, double ours, double theirs, double tol, int* bad) {
  std::printf("%-22s labor %14.2f  tool %14.2f  (tolerance %.2f)\n", what, ours, theirs, tol);
  if (std::fabs(ours - theirs) > tol) ++*bad;
}

double FloatOf(CLaborAbstract& labor, const std::string& oid) {
  CVBList::Guard hold(*labor.fGetVBList());
  const ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode(oid.c_str());
  float f = -1;
  if (rec != nullptr && rec->m_chValueType == D_VB_REAL && rec->m_nGtrFlag == 3) std::memcpy(&f, rec->m_strValue, 4);
  return f;
}

unsigned long long U64Of(CLaborAbstract& labor, const std::string& oid) {
  CVBList::Guard hold(*labor.fGetVBList());
  const ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode(oid.c_str());
  unsigned long long v = 0;
  if (rec != nullptr && rec->m_chValueType == D_VB_NLONG64) std::memcpy(&v, rec->m_strValue, 8);
  return v;
}

// The row index of the text item of column whose value is text, 0 when none.
int RowOf(CLaborAbstract& labor, const std::string& column, const std::string& text) {
  for (int n = 1; n < 10000; ++n) {
    const std::string line = Line(labor, column + "." + std::to_string(n));
    if (line.find(" null") != std::string::npos) return 0;
    if (line == column + "." + std::to_string(n) + " str \"" + text + "\"") return n;
  }
  return 0;
}

TEST(LiveStorage, Loop16RowAgainstIostat) {
  if (Capture("command -v iostat 2>/dev/null").empty()) {
    GTEST_SKIP() << "iostat is not installed (Debian package sysstat)";
  }
  TempDir dir;
  livedisk::Loop16 loop(dir.file("loop16.img"), 2LL << 30);
  if (!loop.ready()) GTEST_SKIP() << loop.why();
  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd(tree.bin());
  tree.script("TAVAgent/bin/shell/LINUX/partitions.sh", "#!/bin/sh\nexec cat /proc/partitions\n");
  g_nDiskMaxGatherCnt = 0;  // every disk gets its row
  CDiskIOLabor labor;
  ASSERT_TRUE(WaitFor(
      [&] {
        labor.fINVGatherStart(nullptr);
        return labor.m_nIsLnkList == 1;
      },
      20));
  const int n = RowOf(labor, "4.5.4.2", "/dev/loop16");
  ASSERT_GT(n, 0) << "no row for loop16";
  EXPECT_EQ(Line(labor, "4.5.4.6." + std::to_string(n)), "4.5.4.6." + std::to_string(n) + " u32 2097");
  EXPECT_EQ(Line(labor, "4.5.4.4." + std::to_string(n)), "4.5.4.4." + std::to_string(n) + " str \"N/S\"");
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);  // the first sample
  g_nRealFlag = 1;
  // Both sample the counters at the start and the end of one interval of iostat's; the I/O runs
  // only in between. A round whose I/O ran up to iostat's second sample is run again.
  int bad = 0;
  for (int round = 1; round <= 3; ++round) {
    FILE* p = popen("LC_ALL=C exec iostat -dxk loop16 4 2", "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> header;
    std::vector<double> row;
    ASSERT_TRUE(livedisk::NextDeviceRow(p, &header, &row)) << "no first iostat report";
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    long failures = 0;
    {
      livedisk::PacedIo load(300, 400);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      load.Stop();
      failures = load.failures();
    }
    const bool inTime = Clock::now() - start < std::chrono::milliseconds(3800);
    const bool second = livedisk::NextDeviceRow(p, &header, &row);
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    pclose(p);
    ASSERT_TRUE(second) << "no second iostat report";
    ASSERT_EQ(failures, 0) << "the paced I/O on loop16 failed";
    if (!inTime && round < 3) {
      std::printf("round %d: the I/O ran too close to iostat's second sample; again\n", round);
      continue;
    }
    const std::string i = "." + std::to_string(n);
    auto tol = [](double v) { return std::max(0.1 * v, 5.0); };
    const char* const columns[5][2] = {{"r/s", "4.5.4.7"}, {"w/s", "4.5.4.8"}, {"rkB/s", "4.5.4.9"},
                                       {"wkB/s", "4.5.4.10"}, {"%util", "4.5.4.12"}};
    for (const auto& c : columns) {
      // The busy share is capped at 100% on our side; iostat's is not (a loop device's busy
      // time can jump past the interval on a loaded machine).
      double theirs = livedisk::Column(header, row, c[0]);
      if (std::strcmp(c[0], "%util") == 0) theirs = std::min(theirs, 100.0);
      Side(c[1], FloatOf(labor, c[1] + i), theirs, tol(theirs), &bad);
    }
    EXPECT_GT(livedisk::Column(header, row, "r/s"), 50.0) << "the paced reader did not reach loop16";
    break;
  }
  EXPECT_EQ(bad, 0);
}

// df's figures by mount point: size, used, avail, itotal, iused, iavail (the mount point is
// what stands between the source and the six numbers).
std::map<std::string, std::vector<double>> Df() {
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(Capture("LC_ALL=C df -k --output=source,target,size,used,avail,itotal,iused,iavail"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> w;
    std::istringstream words(line);
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 8) continue;
    std::string target = w[1];
    for (size_t k = 2; k + 6 < w.size(); ++k) target += " " + w[k];
    std::vector<double> v;
    for (size_t k = w.size() - 6; k < w.size(); ++k) v.push_back(w[k] == "-" ? -1 : std::atof(w[k].c_str()));
    out.emplace(target, v);
  }
  return out;
}

// In the child: tmpfs mounts of its own, the labor's rows against df. Exit status 0, 1 on a
// difference, kSkip when the namespace can't be had.
int CompareWithDf(const std::string& base) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
  const std::string mine[2] = {base + "/tmpfs-a", base + "/tmp fs b"};
  const char* const sizes[2] = {"size=2000000k,nr_inodes=5000", "size=3000000k,nr_inodes=7000"};
  for (int k = 0; k < 2; ++k) {
    if (mkdir(mine[k].c_str(), 0700) != 0 || mount("tmpfs", mine[k].c_str(), "tmpfs", 0, sizes[k]) != 0) return kSkip;
    std::ofstream(mine[k] + "/data") << std::string(300000 * (k + 1), 'x');
    std::ofstream(mine[k] + "/more");
  }
  RunTree tree;
  ScopedChdir cwd(tree.bin());
  CFileSystemLabor labor;
  if (labor.fINVGatherStart(nullptr) != 1 || labor.fTAVGatherStart(nullptr) != 1) return 1;
  const std::map<std::string, std::vector<double>> df = Df();
  int bad = 0;
  int mineSeen = 0;
  for (int n = 1;; ++n) {
    const std::string line = Line(labor, "4.7.1.2." + std::to_string(n));
    if (line.find(" null") != std::string::npos) break;
    const std::string prefix = "4.7.1.2." + std::to_string(n) + " str \"";
    const std::string mount = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    auto it = df.find(mount);
    if (it == df.end()) continue;
    const bool own = mount == mine[0] || mount == mine[1];
    mineSeen += own ? 1 : 0;
    const std::vector<double>& d = it->second;
    const std::string i = "." + std::to_string(n);
    std::printf("%s\n", mount.c_str());
    const double size = static_cast<double>(U64Of(labor, "4.7.1.4" + i));
    const double near = own ? 0 : size * 0.001;
    Side("  size", size, d[0], 0, &bad);
    Side("  used", static_cast<double>(U64Of(labor, "4.7.1.5" + i)), d[1], near, &bad);
    Side("  available", static_cast<double>(U64Of(labor, "4.7.1.8" + i)), d[2], near, &bad);
    Side("  inodes", static_cast<double>(U64Of(labor, "4.7.1.9" + i)), d[3], 0, &bad);
    Side("  free inodes", static_cast<double>(U64Of(labor, "4.7.1.11" + i)), d[5], own ? 0 : d[3] * 0.001, &bad);
    if (d[1] + d[2] > 0) Side("  usage", FloatOf(labor, "4.7.1.7" + i), 100.0 * d[1] / (d[1] + d[2]), 1.0, &bad);
  }
  if (mineSeen != 2) ++bad;
  return bad == 0 ? 0 : 1;
}

TEST(LiveStorage, FileSystemRowsAgainstDf) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  TempDir dir;
  SettingsReset settings;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int rc = CompareWithDf(dir.path());
    std::fflush(stdout);
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no private mount namespace with tmpfs mounts here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the figures above";
}

}  // namespace
