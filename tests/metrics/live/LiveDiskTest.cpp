// Live checks of the disk I/O and HBA readers on this machine: the rates of loop16 (made for
// the test over a scratch file, under a paced direct-I/O writer and reader) against iostat -dx
// over the same interval, printed side by side; the HBA reader on the real /sys. Each skips,
// saying why, when it can't run here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../DiskTestUtil.h"
#include "../MetricTestUtil.h"
#include "metrics/CMM_HBA_Info.h"
#include "metrics/CMM_IO_Info.h"
#include "support/LoopDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
using livedisk::Loop16;
using livedisk::Column;
using livedisk::NextDeviceRow;
using livedisk::PacedIo;

void Side(const char* what, double ours, double theirs, double tol) {
  std::printf("%-10s reader %10.2f  iostat %10.2f  (tolerance %.2f)\n", what, ours, theirs, tol);
  EXPECT_LE(std::fabs(ours - theirs), tol) << what;
}

}  // namespace

TEST(LiveCompare, Loop16RatesAgainstIostat) {
  if (Capture("command -v iostat 2>/dev/null").empty()) GTEST_SKIP() << "iostat is not installed (Debian package sysstat)";
  TempDir dir;
  Loop16 loop(dir.file("loop16.img"));
  if (!loop.ready()) GTEST_SKIP() << loop.why();
  disktest::ScopedDiskFlags flags(0, 0);
  // Both tools sample the counters at the start and the end of one interval of iostat's: the
  // reader right after each report of iostat's appears, and the I/O runs only in between, so
  // both see the same counts over (nearly) the same seconds. A loaded machine that keeps the
  // I/O running up to iostat's second sample spoils the round, which is then run again.
  for (int round = 1; round <= 3; ++round) {
    CMM_IO_Info io;
    FILE* p = popen("LC_ALL=C exec iostat -dxk loop16 4 2", "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> header;
    std::vector<double> row;
    ASSERT_TRUE(NextDeviceRow(p, &header, &row)) << "no first iostat report";
    const Clock::time_point start = Clock::now();
    ASSERT_NE(io.fMGetIoStat(60.0, 1, -1), nullptr) << io.fGetErrorMsg();
    long failures = 0;
    {
      PacedIo load(300, 400);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      load.Stop();
      failures = load.failures();
    }
    const bool inTime = Clock::now() - start < std::chrono::milliseconds(3800);
    const bool second = NextDeviceRow(p, &header, &row);
    CSSList* list = io.fMGetIoStat(60.0, 2, -1);
    pclose(p);
    ASSERT_TRUE(second) << "no second iostat report";
    ASSERT_NE(list, nullptr) << io.fGetErrorMsg();
    ASSERT_EQ(failures, 0) << "the paced I/O on loop16 failed";
    if (!inTime && round < 3) {
      std::printf("round %d: the I/O ran too close to iostat's second sample; again\n", round);
      continue;
    }
    const ST_DISKIO_T* rec = nullptr;
    while (const ST_DISKIO_T* r = io.fMGetIoStatNext()) {
      if (std::strcmp(r->l_strDEVname, "/dev/loop16") == 0) rec = r;
    }
    ASSERT_NE(rec, nullptr) << "the reader has no row for loop16";
    std::printf("interval: reader %.3f s, iostat 4 s\n", io.fGetElapsedTime());
    auto pct = [](double v) { return std::max(0.05 * v, 0.5); };
    const double rps = Column(header, row, "r/s");
    const double wps = Column(header, row, "w/s");
    const double rkb = Column(header, row, "rkB/s");
    const double wkb = Column(header, row, "wkB/s");
    const double util = Column(header, row, "%util");
    Side("READCNT", rec->l_dRead_N, rps, pct(rps));
    Side("WRITECNT", rec->l_dWrite_N, wps, pct(wps));
    Side("READKB", rec->l_dRead_B, rkb, pct(rkb));
    Side("WRITEKB", rec->l_dWrite_B, wkb, pct(wkb));
    // The reader caps the busy share at 100%; iostat does not, and a loop device's busy time can
    // jump past the interval on a loaded machine (iostat then shows thousands of percent).
    Side("BUSY", rec->l_dBusy, std::min(util, 100.0), 5.0);
    EXPECT_GT(rps, 50.0) << "the paced reader did not reach loop16";
    EXPECT_GT(wps, 50.0) << "the paced writer did not reach loop16";
    break;
  }
}

TEST(LiveCompare, HbaReaderOnThisHost) {
  CMM_HBA_Info hba;
  EXPECT_EQ(hba.fGatherHBATav(), -1);
  struct stat st;
  if (stat("/sys/class/fc_host", &st) != 0) {
    // No Fibre Channel driver here: nothing is reported.
    EXPECT_EQ(hba.fGetHBACount(), 0);
    EXPECT_EQ(hba.fGetHBATavInfo(), nullptr);
    std::printf("no /sys/class/fc_host on this host: %s\n", hba.fGetErrorMsg());
    return;
  }
  hba.fGatherHBATav();
  std::printf("%d HBA ports: %s\n", hba.fGetHBACount(), hba.fGetHBATavInfo());
  EXPECT_NE(hba.fGetHBATavInfo(), nullptr);
}
