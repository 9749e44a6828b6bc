// The edge cases of the disk I/O and HBA readers, one table: each row sets up its case and
// checks what the readers must do there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DiskTestUtil.h"
#include "MetricTestUtil.h"
#include "metrics/CMM_HBA_Info.h"
#include "metrics/CMM_IO_Info.h"

using namespace disktest;

namespace {

// Two string-mode passes on fixture roots, ten seconds apart; the second pass's result.
CSSList* StringPasses(CMM_IO_Info* io, ManualClock* clock, const char* t0, const char* t1, int realMode = -1) {
  io->fSetHostRoot(FixtureRoot(t0).c_str());
  EXPECT_EQ(io->fMGetIoStat(60.0, 1, realMode), nullptr);
  EXPECT_EQ(io->fGetDiskTAVCnt(), 0);
  clock->advance(10.0);
  io->fSetHostRoot(FixtureRoot(t1).c_str());
  return io->fMGetIoStat(60.0, 2, realMode);
}

// String-mode passes over disk-nvme-t0 and disk-nvme-t1 as a 6.1 kernel.
struct NvmeStringPasses {
  ScopedDiskFlags flags{1};
  ScopedManualClock clock;
  CMM_IO_Info io;
  CSSList* second;
  NvmeStringPasses() {
    io.fSetOsVersion(6, 1, 0);
    second = StringPasses(&io, &clock.clock, "disk-nvme-t0", "disk-nvme-t1");
  }
};

void FirstStringPassReportsNothingThenAllDisks() {
  NvmeStringPasses p;
  ASSERT_NE(p.second, nullptr);
  EXPECT_EQ(p.io.fGetDiskTAVCnt(), 4);
}

void WholeNvmeNamespacesOnlyAndNoDmMdSrOrPartitions() {
  NvmeStringPasses p;
  ASSERT_NE(p.second, nullptr);
  // nvme1n1 sits on minor 3; nvme0n1p1, nvme1n1p1 (minor 16), nvme0c0n1 (minor 32), sda1,
  // md0, dm-0 and sr0 have no row.
  EXPECT_EQ(std::string(p.io.fGetPollDiskInfo()),
            kHeader + Row(1, "/dev/nvme0n1", "100.00", "50.00", "800.00", "2000.00", "25.00") +
                Row(2, "/dev/nvme1n1", "200.00", "0.00", "8000.00", "0.00", "100.00") +
                Row(3, "/dev/sda", "1.00", "0.00", "8.00", "0.00", "1.00") +
                Row(4, "/dev/sdb", "0.00", "0.00", "0.00", "0.00", "0.00"));
}

void CounterGoneBackGivesZeroInBothModes() {
  for (int strType : {0, 1}) {
    SCOPED_TRACE(strType);
    ScopedDiskFlags flags(strType);
    ScopedManualClock clock;
    TempDir root;
    CMM_IO_Info io;
    io.fSetHostRoot(root.path().c_str());
    root.write("proc/diskstats", StatLine(8, 0, "sda", 9000, 9000, 9000, 9000, 9000));
    io.fMGetIoStat(60.0, 1, -1);
    clock.clock.advance(10.0);
    root.write("proc/diskstats", StatLine(8, 0, "sda", 10, 10, 10, 10, 10));
    ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
    if (strType == 1) {
      EXPECT_EQ(std::string(io.fGetPollDiskInfo()), kHeader + Row(1, "/dev/sda", "0.00", "0.00", "0.00", "0.00", "0.00"));
    } else {
      std::vector<ST_DISKIO_T> recs = Records(&io);
      ASSERT_EQ(recs.size(), 1u);
      EXPECT_EQ(recs[0].l_dRead_N + recs[0].l_dWrite_N + recs[0].l_dRead_B + recs[0].l_dWrite_B + recs[0].l_dBusy, 0.0);
    }
  }
}

void DiskLimitInListModeOnly() {
  struct Case {
    int strType, limit, rows;
  } cases[] = {{0, 20, 21}, {0, 0, 40}, {1, 20, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.strType) + "/" + std::to_string(c.limit));
    ScopedDiskFlags flags(c.strType, c.limit);
    ScopedManualClock clock;
    TempDir root;
    CMM_IO_Info io;
    io.fSetHostRoot(root.path().c_str());
    root.write("proc/diskstats", ManyDisks(40, 1));
    io.fMGetIoStat(60.0, 1, -1);
    clock.clock.advance(1.0);
    root.write("proc/diskstats", ManyDisks(40, 2));
    ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
    EXPECT_EQ(io.fGetNDev(), c.rows);
    EXPECT_EQ(c.strType == 1 ? io.fGetDiskTAVCnt() : static_cast<int>(Records(&io).size()), c.rows);
  }
}

void PushOfSixtyDisksCarriesTotalsAndTheFiftyBusiest() {
  ScopedDiskFlags flags(1);
  ScopedManualClock clock;
  TempDir root;
  CMM_IO_Info io;
  io.fSetHostRoot(root.path().c_str());
  // Disk i does i reads and is i percent busy over 10 s.
  auto text = [](int pass) {
    std::string t;
    for (int i = 1; i <= 60; ++i) {
      t += StatLine(8 + i / 16, (i % 16) * 16, "sd" + std::to_string(i), pass * 10ULL * i, 0, 0, 0, pass * 100ULL * i);
    }
    return t;
  };
  root.write("proc/diskstats", text(0));
  io.fMGetIoStat(60.0, 2, 1);
  clock.clock.advance(10.0);
  root.write("proc/diskstats", text(1));
  ASSERT_NE(io.fMGetIoStat(60.0, 2, 1), nullptr);
  EXPECT_EQ(io.fGetDiskPushCnt(), 51);
  std::string expect = "\x03\x1f]4.5.11.0\x03\x1f^" + kHeader + Row(1, "NULL", "1830.00", "0.00", "0.00", "0.00", "1830.00");
  for (int i = 60; i >= 11; --i) {
    const std::string v = std::to_string(i) + ".00";
    expect += Row(62 - i, "/dev/sd" + std::to_string(i), v.c_str(), "0.00", "0.00", "0.00", v.c_str());
  }
  EXPECT_EQ(std::string(io.fGetPushDiskInfo()), expect);
}

void InventoryFileMarkerAndChangeCheck() {
  RunTree tree;
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  const std::string inv = FixtureRoot("disk-inv") + "/";
  CMM_IO_Info io;
  tree.dir().write("TAVAgent/aproc/shell/DiskINVStrInfo.dat", ReadFile(inv + "no-marker.dat"));
  EXPECT_EQ(io.fGetDiskINV(), -1);
  EXPECT_STREQ(io.fGetErrorMsg(), "fgets not contents");
  tree.dir().write("TAVAgent/aproc/shell/DiskINVStrInfo.dat", ReadFile(inv + "table.dat"));
  EXPECT_EQ(io.fDiskChangeCheck(), 0);  // the first look keeps the line
  EXPECT_EQ(io.fDiskChangeCheck(), 0);
  tree.dir().write("TAVAgent/aproc/shell/DiskINVStrInfo.dat", ReadFile(inv + "changed.dat"));
  EXPECT_EQ(io.fDiskChangeCheck(), 1);
  EXPECT_EQ(io.fDiskChangeCheck(), 0);
}

void Kernel23HasNoReader() {
  CMM_IO_Info io;
  io.fSetOsVersion(2, 3, 99);
  io.fSetHostRoot(FixtureRoot("disk-nvme-t0").c_str());
  EXPECT_EQ(io.fMGetIoStat(60.0, 1, -1), nullptr);
}

void PortNameShownInGroups() {
  char out[128] = "";
  CMM_HBA_Info::fWWNtoString("0x20000025b5aa000e", out, sizeof(out));
  EXPECT_STREQ(out, "20-00-00-25-B5-AA-00-0E");
}

void HexadecimalCounterFile() {
  TempDir dir;
  dir.write("fcp_input_requests", "0x1f4\n");
  CMM_HBA_Info hba;
  unsigned long long v = 0;
  EXPECT_EQ(hba.fGetFileInfoLong(dir.file("fcp_input_requests").c_str(), &v), 1);
  EXPECT_EQ(v, 500u);
}

// The HBA table after passes over hba-fc-t0 and hba-fc-t1, ten seconds apart.
std::string HbaFixtureTable() {
  ScopedManualClock clock;
  CMM_HBA_Info hba;
  hba.fSetHostRoot(FixtureRoot("hba-fc-t0").c_str());
  hba.fGatherHBATav();
  clock.clock.advance(10.0);
  hba.fSetHostRoot(FixtureRoot("hba-fc-t1").c_str());
  hba.fGatherHBATav();
  EXPECT_EQ(hba.fGetHBACount(), 1);
  return hba.fGetHBATavInfo();
}

void InputRequestsOverTenSeconds() {
  const std::string table = HbaFixtureTable();
  // fcp_input_requests 1000 -> 6000: INPUT_REQUESTS, the fifth field of the row.
  EXPECT_NE(table.find(F + "Online" + F + "500.00" + F), std::string::npos) << table;
}

void PortWithoutStateIsSkippedAndTheOtherReported() {
  const std::string table = HbaFixtureTable();
  EXPECT_EQ(table.find("host3"), std::string::npos);
  EXPECT_NE(table.find(R + "1" + F + "20-00-00-25-B5-AA-00-0E" + F + "host4" + F), std::string::npos) << table;
}

}  // namespace

TEST(DiskHbaEdgeCases, Table) {
  const struct {
    const char* name;
    std::function<void()> check;
  } cases[] = {
      {"disk: the first string-mode pass returns null with no rows; the second reports all disks",
       FirstStringPassReportsNothingThenAllDisks},
      {"disk: whole NVMe namespaces whatever their minor; no partitions, paths, dm, md or sr",
       WholeNvmeNamespacesOnlyAndNoDmMdSrOrPartitions},
      {"disk: a counter that went back gives 0 (busy 0) in list and string mode", CounterGoneBackGivesZeroInBothModes},
      {"disk: GTR_DISK_MAX_FLAG 20 handles 21 disks in list mode; 0 or string mode no limit", DiskLimitInListModeOnly},
      {"disk: a push pass over 60 disks has the totals row and the 50 busiest",
       PushOfSixtyDisksCarriesTotalsAndTheFiftyBusiest},
      {"disk: inventory line without the marker is -1; a changed line gives 1 once, then 0",
       InventoryFileMarkerAndChangeCheck},
      {"disk: a 2.3 kernel has no reader", Kernel23HasNoReader},
      {"hba: 0x20000025b5aa000e shows as 20-00-00-25-B5-AA-00-0E", PortNameShownInGroups},
      {"hba: a counter file of 0x1f4 reads 500", HexadecimalCounterFile},
      {"hba: input requests 1000 to 6000 over 10 s give 500.00", InputRequestsOverTenSeconds},
      {"hba: a port without port_state is skipped and the other gets its row",
       PortWithoutStateIsSkippedAndTheOtherReported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}
