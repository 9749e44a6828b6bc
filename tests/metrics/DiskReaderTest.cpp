// Disk I/O reader on fixture roots: the kernel layouts in list and string mode, counters past
// 2^32 and near 2^64, previous counters by name, the interval rule, the pauses, bad lines,
// the push text, the device scan and the inventory file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiskTestUtil.h"
#include "MetricTestUtil.h"
#include "common/CommonUtil.h"
#include "metrics/CMM_IO_Info.h"

using namespace disktest;

namespace {
// Two passes over fixture roots t0 and t1, the given seconds apart.
CSSList* TwoPasses(CMM_IO_Info* io, ManualClock* clock, const std::string& t0, const std::string& t1,
                   double seconds, int realMode = -1) {
  io->fSetHostRoot(FixtureRoot(t0).c_str());
  io->fMGetIoStat(60.0, 1, realMode);
  clock->advance(seconds);
  io->fSetHostRoot(FixtureRoot(t1).c_str());
  return io->fMGetIoStat(60.0, 2, realMode);
}

void ExpectRecord(const ST_DISKIO_T& r, const char* name, double readCnt, double writeCnt, double readKb,
                  double writeKb, double busy) {
  SCOPED_TRACE(name);
  EXPECT_STREQ(r.l_strDEVname, name);
  EXPECT_DOUBLE_EQ(r.l_dRead_N, readCnt);
  EXPECT_DOUBLE_EQ(r.l_dWrite_N, writeCnt);
  EXPECT_DOUBLE_EQ(r.l_dRead_B, readKb);
  EXPECT_DOUBLE_EQ(r.l_dWrite_B, writeKb);
  EXPECT_DOUBLE_EQ(r.l_dBusy, busy);
  EXPECT_DOUBLE_EQ(r.l_dAwait, 0.0);
}
}  // namespace

TEST(DiskReader, ListModeOnThisKernelsDiskstats) {
  ScopedDiskFlags flags(0);
  ScopedManualClock clock;
  CMM_IO_Info io;
  io.fSetOsVersion(6, 18, 44);
  io.fSetHostRoot(FixtureRoot("disk-6.18-t0").c_str());
  ASSERT_NE(io.fMGetIoStat(60.0, 1, -1), nullptr);  // the first list pass reports zeros
  std::vector<ST_DISKIO_T> first = Records(&io);
  ASSERT_EQ(first.size(), 3u);
  ExpectRecord(first[1], "/dev/vda", 0, 0, 0, 0, 0);
  clock.clock.advance(2.0);
  io.fSetHostRoot(FixtureRoot("disk-6.18-t1").c_str());
  ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
  EXPECT_DOUBLE_EQ(io.fGetElapsedTime(), 2.0);
  EXPECT_EQ(io.fGetNDev(), 3);
  std::vector<ST_DISKIO_T> recs = Records(&io);
  ASSERT_EQ(recs.size(), 3u);  // loop0, vda and zram0: loop1 to loop7 are not on a multiple of 16
  ExpectRecord(recs[0], "/dev/loop0", 0, 0, 0, 0, 0);
  // 10 reads, 145 writes, 264 and 149288 sectors, 148 ms of I/O in 2 s.
  ExpectRecord(recs[1], "/dev/vda", 5, 72.5, 66, 37322, 7.4);
  ExpectRecord(recs[2], "/dev/zram0", 0, 0, 0, 0, 0);
  EXPECT_EQ(io.fMGetIoStatNext(), nullptr);
  EXPECT_EQ(recs[1].l_nTotSize, 0u);
}

TEST(DiskReader, StringModeWritesThePollTable) {
  ScopedDiskFlags flags(1);
  ScopedManualClock clock;
  CMM_IO_Info io;
  io.fSetOsVersion(6, 18, 44);
  ASSERT_NE(TwoPasses(&io, &clock.clock, "disk-6.18-t0", "disk-6.18-t1", 2.0), nullptr);
  EXPECT_EQ(io.fGetDiskTAVCnt(), 3);
  EXPECT_EQ(std::string(io.fGetPollDiskInfo()),
            kHeader + Row(1, "/dev/loop0", "0.00", "0.00", "0.00", "0.00", "0.00") +
                Row(2, "/dev/vda", "5.00", "72.50", "66.00", "37322.00", "7.40") +
                Row(3, "/dev/zram0", "0.00", "0.00", "0.00", "0.00", "0.00"));
  EXPECT_EQ(io.fGetDiskPushCnt(), 0);
}

TEST(DiskReader, CountersPast2To32AndNear2To64InEitherMode) {
  // sda crosses 2^32 (a 32-bit read would run backwards), sdb goes up to 2^64 - 1, sdc's
  // counters went down: 0 for those, in list and string mode alike.
  for (int strType : {0, 1}) {
    SCOPED_TRACE("DISK_STR_GATHER " + std::to_string(strType));
    ScopedDiskFlags flags(strType);
    ScopedManualClock clock;
    CMM_IO_Info io;
    io.fSetOsVersion(5, 4, 0);
    ASSERT_NE(TwoPasses(&io, &clock.clock, "disk-wrap-t0", "disk-wrap-t1", 10.0), nullptr);
    if (strType == 1) {
      EXPECT_EQ(std::string(io.fGetPollDiskInfo()),
                kHeader + Row(1, "/dev/sda", "100.00", "20.00", "400.00", "80.00", "20.00") +
                    Row(2, "/dev/sdb", "100.00", "0.00", "0.00", "80.70", "50.00") +
                    Row(3, "/dev/sdc", "0.00", "0.00", "0.00", "100.00", "0.00"));
    } else {
      std::vector<ST_DISKIO_T> recs = Records(&io);
      ASSERT_EQ(recs.size(), 3u);
      ExpectRecord(recs[0], "/dev/sda", 100, 20, 400, 80, 20);
      ExpectRecord(recs[1], "/dev/sdb", 100, 0, 0, 80.7, 50);
      ExpectRecord(recs[2], "/dev/sdc", 0, 0, 0, 100, 0);
    }
  }
}

TEST(DiskReader, KernelVersionPicksTheReader) {
  struct Case {
    int major, minor;
    const char* root;  // the t0 fixture, or null when no reader exists
  } cases[] = {{6, 18, "disk-nvme-t0"}, {5, 4, "disk-nvme-t0"}, {4, 4, "disk-nvme-t0"}, {3, 10, "disk-nvme-t0"},
               {2, 6, "disk-nvme-t0"},  {2, 4, "disk-2.4-t0"},  {2, 5, nullptr},         {2, 1, nullptr},
               {1, 2, nullptr}};
  ScopedDiskFlags flags(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    CMM_IO_Info io;
    io.fSetOsVersion(c.major, c.minor, 0);
    io.fSetHostRoot(FixtureRoot(c.root != nullptr ? c.root : "disk-nvme-t0").c_str());
    CSSList* list = io.fMGetIoStat(60.0, 1, -1);
    if (c.root == nullptr) {
      EXPECT_EQ(list, nullptr);
      EXPECT_STREQ(io.fGetErrorMsg(),
                   ("no disk reader for kernel " + std::to_string(c.major) + "." + std::to_string(c.minor)).c_str());
    } else {
      EXPECT_NE(list, nullptr);
      EXPECT_EQ(io.fGetNDev(), 4);
    }
  }
}

TEST(DiskReader, Kernel24ReadsTheExtendedPartitionTable) {
  ScopedDiskFlags flags(1);
  ScopedManualClock clock;
  CMM_IO_Info io;
  io.fSetOsVersion(2, 4, 21);
  ASSERT_NE(TwoPasses(&io, &clock.clock, "disk-2.4-t0", "disk-2.4-t1", 10.0), nullptr);
  // md0 counts on 2.4; the partition hda1 and the HDLM device do not.
  EXPECT_EQ(std::string(io.fGetPollDiskInfo()),
            kHeader + Row(1, "/dev/hda", "50.00", "100.00", "500.00", "1000.00", "20.00") +
                Row(2, "/dev/hdb", "0.00", "0.00", "0.00", "0.00", "0.00") +
                Row(3, "/dev/md0", "5.00", "0.00", "20.00", "0.00", "1.00") +
                Row(4, "/dev/sda", "100.00", "0.00", "500.00", "0.00", "10.00"));
}

namespace {
// A run-time tree whose partition-table script prints the given fixture's /proc/partitions.
void PartitionScript(const RunTree& tree, const std::string& partitionsFile) {
  tree.script("TAVAgent/bin/shell/LINUX/partitions.sh", "#!/bin/sh\ncat '" + partitionsFile + "'\n");
}
}  // namespace

TEST(DiskReader, Kernel22ReadsStatDiskLinesPerDeviceOfTheScan) {
  RunTree tree;
  PartitionScript(tree, FixtureRoot("disk-2.2-t0") + "/proc/partitions");
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  {
    ScopedDiskFlags flags(0);
    ScopedManualClock clock;
    CMM_IO_Info io;
    io.fSetOsVersion(2, 2, 14);
    ASSERT_NE(TwoPasses(&io, &clock.clock, "disk-2.2-t0", "disk-2.2-t1", 10.0), nullptr);
    EXPECT_EQ(io.fGetNDev(), 2);
    std::vector<ST_DISKIO_T> recs = Records(&io);
    ASSERT_EQ(recs.size(), 2u);
    ExpectRecord(recs[0], "/dev/hda", 50, 10, 400, 80, 0);
    ExpectRecord(recs[1], "/dev/hdb", 0, 6, 0, 40, 0);
    EXPECT_EQ(recs[0].l_nTotSize, 8388u);
    EXPECT_EQ(recs[1].l_nTotSize, 4194u);
  }
  {
    // String mode scans the devices too; busy is not known on 2.2.
    ScopedDiskFlags flags(1);
    ScopedManualClock clock;
    CMM_IO_Info io;
    io.fSetOsVersion(2, 2, 14);
    ASSERT_NE(TwoPasses(&io, &clock.clock, "disk-2.2-t0", "disk-2.2-t1", 10.0), nullptr);
    EXPECT_EQ(std::string(io.fGetPollDiskInfo()),
              kHeader + Row(1, "/dev/hda", "50.00", "10.00", "400.00", "80.00", "-1.00") +
                  Row(2, "/dev/hdb", "0.00", "6.00", "0.00", "40.00", "-1.00"));
  }
}

TEST(DiskReader, Kernel22WithoutCountersForADisk) {
  RunTree tree;
  PartitionScript(tree, FixtureRoot("disk-2.2-t0") + "/proc/partitions");
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  ScopedDiskFlags flags(0);
  TempDir root;
  root.write("proc/partitions", ReadFile(FixtureRoot("disk-2.2-t0") + "/proc/partitions"));
  CMM_IO_Info io;
  io.fSetOsVersion(2, 2, 14);
  io.fSetHostRoot(root.path().c_str());
  // The lines hold counters for one disk only: hdb is not reported, the next line is not read.
  root.write("proc/stat", "disk_rio 1\ndisk_wio 2\ndisk_rblk 3\ndisk_wblk 4\nintr 5 6 7\n");
  ASSERT_NE(io.fMGetIoStat(60.0, 1, -1), nullptr);
  EXPECT_EQ(Records(&io).size(), 1u);
  EXPECT_STREQ(io.fGetErrorMsg(), "/proc/stat disk_ lines hold no counters for /dev/hdb");
  root.write("proc/stat", "disk_rio 1\ndisk_wio 2\ndisk_rblk 3\n");
  EXPECT_EQ(io.fMGetIoStat(60.0, 1, -1), nullptr);
  EXPECT_STREQ(io.fGetErrorMsg(), "/proc/stat has no disk_rio, disk_wio, disk_rblk and disk_wblk lines");
}

TEST(DiskReader, PreviousCountersAreFoundByName) {
  // Two disk names with one hash: each disk is still measured against its own counters.
  ASSERT_EQ(ELFHash("sdehuoou"), ELFHash("sdch2zyk"));
  ScopedDiskFlags flags(1);
  ScopedManualClock clock;
  TempDir root;
  CMM_IO_Info io;
  io.fSetHostRoot(root.path().c_str());
  root.write("proc/diskstats", StatLine(8, 0, "sdehuoou", 1000, 0, 0, 0, 0) + StatLine(8, 16, "sdch2zyk", 5000, 0, 0, 0, 0));
  io.fMGetIoStat(60.0, 1, -1);
  clock.clock.advance(10.0);
  root.write("proc/diskstats", StatLine(8, 0, "sdehuoou", 2000, 0, 0, 0, 0) + StatLine(8, 16, "sdch2zyk", 5500, 0, 0, 0, 0));
  ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
  EXPECT_EQ(std::string(io.fGetPollDiskInfo()), kHeader + Row(1, "/dev/sdehuoou", "100.00", "0.00", "0.00", "0.00", "0.00") +
                                                    Row(2, "/dev/sdch2zyk", "50.00", "0.00", "0.00", "0.00", "0.00"));
  // The order changes, a disk goes and a new one comes: each is still found by its name, the
  // new one only from its second pass on; the one that went keeps its counters, against
  // which its next reading is measured (over the last interval, as every disk's).
  clock.clock.advance(10.0);
  root.write("proc/diskstats", StatLine(8, 32, "sdc", 7, 0, 0, 0, 0) + StatLine(8, 16, "sdch2zyk", 6500, 0, 0, 0, 0));
  ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
  EXPECT_EQ(std::string(io.fGetPollDiskInfo()), kHeader + Row(1, "/dev/sdch2zyk", "100.00", "0.00", "0.00", "0.00", "0.00"));
  clock.clock.advance(10.0);
  root.write("proc/diskstats", StatLine(8, 16, "sdch2zyk", 6500, 0, 0, 0, 0) + StatLine(8, 32, "sdc", 107, 0, 0, 0, 0) +
                                   StatLine(8, 0, "sdehuoou", 4000, 0, 0, 0, 0));
  ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
  EXPECT_EQ(std::string(io.fGetPollDiskInfo()), kHeader + Row(1, "/dev/sdch2zyk", "0.00", "0.00", "0.00", "0.00", "0.00") +
                                                    Row(2, "/dev/sdc", "10.00", "0.00", "0.00", "0.00", "0.00") +
                                                    Row(3, "/dev/sdehuoou", "200.00", "0.00", "0.00", "0.00", "0.00"));
}

TEST(DiskReader, AnIntervalNotAboveZeroOnlyLaysDownCounters) {
  for (int strType : {0, 1}) {
    SCOPED_TRACE("DISK_STR_GATHER " + std::to_string(strType));
    ScopedDiskFlags flags(strType);
    ScopedManualClock clock;
    TempDir root;
    CMM_IO_Info io;
    io.fSetHostRoot(root.path().c_str());
    auto pass = [&](unsigned long long reads) {
      root.write("proc/diskstats", StatLine(8, 0, "sda", reads, 0, 0, 0, 0));
      return io.fMGetIoStat(60.0, 2, -1);
    };
    auto readRate = [&]() -> std::string {
      if (strType == 1) return io.fGetDiskTAVCnt() == 1 ? io.fGetPollDiskInfo() : "";
      std::vector<ST_DISKIO_T> recs = Records(&io);
      return recs.size() == 1 ? std::to_string(static_cast<int>(recs[0].l_dRead_N)) : "";
    };
    pass(100);
    clock.clock.advance(1.0);
    ASSERT_NE(pass(200), nullptr);
    EXPECT_NE(readRate().find("100"), std::string::npos);
    // The same microsecond, then a clock set back: no rates, but the counters are laid down.
    CSSList* same = pass(1000);
    clock.clock.advance(-5.0);
    CSSList* back = pass(1100);
    if (strType == 1) {
      EXPECT_EQ(same, nullptr);
      EXPECT_EQ(back, nullptr);
      EXPECT_EQ(io.fGetDiskTAVCnt(), 0);
    } else {
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(readRate(), "0");
    }
    clock.clock.advance(2.0);
    ASSERT_NE(pass(1300), nullptr);  // measured against 1100
    if (strType == 1) {
      EXPECT_EQ(std::string(io.fGetPollDiskInfo()), kHeader + Row(1, "/dev/sda", "100.00", "0.00", "0.00", "0.00", "0.00"));
    } else {
      EXPECT_EQ(readRate(), "100");
    }
  }
}

TEST(DiskReader, WaitFlagPausesAfterEveryFullGroupOfDisks) {
  struct Case {
    int flag;
    double paused;  // seconds the second pass spends asleep
  } cases[] = {{0, 0.0}, {99, 0.0}, {100, 1.0}, {250, 0.0}, {125, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("DISK_GATHER_WAIT_FLAG " + std::to_string(c.flag));
    ScopedDiskFlags flags(1, 20, c.flag);
    ScopedManualClock clock;
    TempDir root;
    CMM_IO_Info io;
    io.fSetHostRoot(root.path().c_str());
    root.write("proc/diskstats", ManyDisks(250, 1));
    io.fMGetIoStat(60.0, 1, -1);
    clock.clock.advance(1.0);
    root.write("proc/diskstats", ManyDisks(250, 2));
    struct timeval before;
    fgClockNowTv(&before);
    ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
    struct timeval after;
    fgClockNowTv(&after);
    EXPECT_EQ(io.fGetDiskTAVCnt(), 250);
    EXPECT_DOUBLE_EQ(static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_usec - before.tv_usec) * 1e-6,
                     c.paused);
  }
}

TEST(DiskReader, BadLinesAreSkippedAndThePassStands) {
  ScopedDiskFlags flags(1);
  ScopedManualClock clock;
  TempDir root;
  CMM_IO_Info io;
  io.fSetHostRoot(root.path().c_str());
  auto text = [](unsigned long long k) {
    return StatLine(8, 0, "sda", 100 * k, 0, 0, 0, 0) + "   8      16 sdb 1 2 3\n" + "garbage line\n" + "   8\n" +
           "   8      32 sdc 1 0 99999999999999999999 0 1 0 2 0 0 3 0 0 0 0 0 0 0\n" + "\n" +
           StatLine(8, 48, "sdd", 300 * k, 0, 0, 0, 0);
  };
  root.write("proc/diskstats", text(1));
  io.fMGetIoStat(60.0, 1, -1);
  clock.clock.advance(1.0);
  root.write("proc/diskstats", text(2));
  ASSERT_NE(io.fMGetIoStat(60.0, 2, -1), nullptr);
  EXPECT_EQ(std::string(io.fGetPollDiskInfo()), kHeader + Row(1, "/dev/sda", "100.00", "0.00", "0.00", "0.00", "0.00") +
                                                    Row(2, "/dev/sdd", "300.00", "0.00", "0.00", "0.00", "0.00"));
  EXPECT_STREQ(io.fGetErrorMsg(), "/proc/diskstats line 5 lacks counters (5 of 13 values)");
  root.write("proc/diskstats", std::string(200, 'x') + "\n   8\n");
  io.fMGetIoStat(60.0, 2, -1);
  EXPECT_STREQ(io.fGetErrorMsg(), "/proc/diskstats line 2 malformed");
}

TEST(DiskReader, MissingCounterFileFails) {
  ScopedDiskFlags flags(0);
  TempDir root;
  CMM_IO_Info io;
  io.fSetHostRoot(root.path().c_str());
  EXPECT_EQ(io.fMGetIoStat(60.0, 1, -1), nullptr);
  EXPECT_STREQ(io.fGetErrorMsg(), "/proc/diskstats open failed");
  EXPECT_EQ(io.fMGetIoStatNext(), nullptr);
  io.fSetOsVersion(2, 4, 0);
  EXPECT_EQ(io.fMGetIoStat(60.0, 1, -1), nullptr);
  EXPECT_STREQ(io.fGetErrorMsg(), "/proc/partitions open failed");
}

TEST(DiskReader, PushTextHeadsWithTheKeyAndTotalsAndRanksByBusy) {
  ScopedDiskFlags flags(1);
  ScopedManualClock clock;
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  TempDir root;
  CMM_IO_Info io;
  io.fSetHostRoot(root.path().c_str());
  root.write("proc/diskstats", StatLine(8, 0, "sda", 0, 0, 0, 0, 0) + StatLine(8, 16, "sdb", 0, 0, 0, 0, 0) +
                                   StatLine(8, 32, "sdc", 0, 0, 0, 0, 0));
  EXPECT_EQ(io.fMGetIoStat(60.0, 2, 1), nullptr);  // the first string pass
  EXPECT_EQ(io.fGetDiskPushCnt(), 0);
  clock.clock.advance(10.0);
  root.write("proc/diskstats", StatLine(8, 0, "sda", 100, 2000, 0, 0, 1000) +
                                   StatLine(8, 16, "sdb", 50, 0, 10, 400, 3000) + StatLine(8, 32, "sdc", 0, 0, 0, 0, 1000));
  ASSERT_NE(io.fMGetIoStat(60.0, 2, 1), nullptr);
  g_ptrAgentKey = nullptr;
  EXPECT_EQ(io.fGetDiskPushCnt(), 4);
  // sdb is busiest; sda and sdc tie and keep the file's order.
  EXPECT_EQ(std::string(io.fGetPushDiskInfo()),
            "AGENTKEY\x03\x1f]4.5.11.0\x03\x1f^" + kHeader + Row(1, "NULL", "15.00", "1.00", "100.00", "20.00", "50.00") +
                Row(2, "/dev/sdb", "5.00", "1.00", "0.00", "20.00", "30.00") +
                Row(3, "/dev/sda", "10.00", "0.00", "100.00", "0.00", "10.00") +
                Row(4, "/dev/sdc", "0.00", "0.00", "0.00", "0.00", "10.00"));
  EXPECT_EQ(io.fGetDiskTAVCnt(), 0);  // a push pass builds no poll table
  // Without an agent key the text starts with the item separator.
  clock.clock.advance(10.0);
  ASSERT_NE(io.fMGetIoStat(60.0, 2, 1), nullptr);
  EXPECT_EQ(std::string(io.fGetPushDiskInfo()).compare(0, 11, "\x03\x1f]4.5.11.0"), 0);
}

TEST(DiskReader, InventoryRequestListsTheDisksOfThePartitionTable) {
  RunTree tree;
  std::string table = "major minor  #blocks  name\n\n";
  for (int i = 0; i < 25; ++i) {
    table += "   8 " + std::to_string(i * 16) + " " + std::to_string(2000000 + i) + " sd" + std::string(1, 'a' + i) + "\n";
    table += "   8 " + std::to_string(i * 16 + 1) + " 1500000 sd" + std::string(1, 'a' + i) + "1\n";
  }
  table += "   7 16 999999 loop16\n 259 3 500107608 nvme1n1\n";
  tree.dir().write("table.txt", table);
  PartitionScript(tree, tree.dir().file("table.txt"));
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  struct Case {
    int strType, limit;
    int count;
  } cases[] = {{0, 20, 21}, {0, 0, 26}, {0, -1, 26}, {2, 20, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.strType) + "/" + std::to_string(c.limit));
    ScopedDiskFlags flags(c.strType, c.limit);
    CMM_IO_Info io;
    io.fSetOsVersion(6, 1, 0);
    ASSERT_NE(io.fMGetIoStat(60.0, 0, -1), nullptr);
    EXPECT_EQ(io.fGetNDevINV(), c.count);
    ST_DISKIO_T* first = io.fMGetIoStatNextINV();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->l_strDEVname, "/dev/sda");
    EXPECT_EQ(first->l_nTotSize, 2000u);
    int n = 1;
    ST_DISKIO_T* last = first;
    while (ST_DISKIO_T* r = io.fMGetIoStatNextINV()) {
      last = r;
      ++n;
    }
    EXPECT_EQ(n, c.count);
    if (c.count == 26) {
      EXPECT_STREQ(last->l_strDEVname, "/dev/nvme1n1");  // an NVMe disk on minor 3 is listed
      EXPECT_EQ(last->l_nTotSize, 500107u);
    }
  }
  // In string mode a request with flag 0 is a performance pass.
  ScopedDiskFlags flags(1);
  CMM_IO_Info io;
  io.fSetHostRoot(FixtureRoot("disk-nvme-t0").c_str());
  EXPECT_EQ(io.fMGetIoStat(60.0, 0, -1), nullptr);
  EXPECT_EQ(io.fGetNDevINV(), 0);
}

TEST(DiskReader, DeviceScanWithoutItsOutputFile) {
  TempDir dir;
  dir.write("bin/.keep", "");
  ScopedChdir cd(dir.file("bin"));
  ASSERT_TRUE(cd.ok());
  ScopedDiskFlags flags(0);
  CMM_IO_Info io;
  io.fSetOsVersion(6, 1, 0);
  ASSERT_NE(io.fMGetIoStat(60.0, 0, -1), nullptr);
  EXPECT_EQ(io.fGetNDevINV(), 0);
  EXPECT_STREQ(io.fGetErrorMsg(), "fMGetDevNames D_FOPEN failed");
}

TEST(DiskReader, InventoryFileAndCommand) {
  struct Case {
    const char* file;  // under tests/fixtures/host/disk-inv; "-" for none
    int result;
    const char* error;
  } cases[] = {{"table.dat", 1, ""},           {"long-line.dat", 1, ""},
               {"no-marker.dat", -1, "fgets not contents"}, {"no-bar.dat", -1, "inv not contents"},
               {"empty.dat", -1, "inv file size zero"},     {"-", -1, "fopen failed(2)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunTree tree;
    ScopedChdir cd(tree.bin());
    ASSERT_TRUE(cd.ok());
    std::string content;
    if (std::string(c.file) != "-") {
      content = ReadFile(FixtureRoot("disk-inv") + "/" + c.file);
      tree.dir().write("TAVAgent/aproc/shell/DiskINVStrInfo.dat", content);
    }
    CMM_IO_Info io;
    EXPECT_EQ(io.fGetDiskINV(), c.result);
    EXPECT_EQ(io.fGetDiskINVCnt(), c.result == 1 ? 1 : 0);
    if (c.result == 1) {
      EXPECT_EQ(std::string(io.fGetStrDiskINV()), content.substr(9, content.size() - 10));
      EXPECT_EQ(io.fINVFileRemove(), 0);
      EXPECT_NE(io.fINVFileRemove(), 0);  // already gone
    } else {
      EXPECT_STREQ(io.fGetErrorMsg(), c.error);
      // The change check needs the marker line, not the table after it.
      EXPECT_EQ(io.fDiskChangeCheck(), std::string(c.file) == "no-bar.dat" ? 0 : -1);
    }
  }
  CMM_IO_Info io;
  EXPECT_EQ(io.fCommandINV(2), -1);  // no scheduler
  ScopedCmdRecorder scheduler;
  EXPECT_EQ(io.fCommandINV(3), 1);
  EXPECT_EQ(ScopedCmdRecorder::Key(), "disk_inv_1");
  EXPECT_EQ(ScopedCmdRecorder::Command(), "./shell/libinvdiskexe.sh 2 3 &");
}
