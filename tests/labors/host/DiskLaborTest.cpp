// The disk I/O labor in its per-disk setting, through the labor contract on fixture roots: the
// inventory thread's rows (whole disks only, vendor and type of each disk's own SCSI entry,
// CD-ROM drives), the direct gather's rates, the row limit, the await column by kernel
// version, and the edge cases of new and missing disks.
#include <gtest/gtest.h>

#include <string>

#include "DiskLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/DiskScsiInfo.h"

namespace {

using disklabor::DiskCase;
using disklabor::DiskLabor;

TEST(DiskScsiInfo, EntriesVendorsTypesAndLinks) {
  SCSI_MAP map;
  const std::string text = DiskCase("proc/scsi/scsi") +
                           "Host: scsi3 Channel: 02 Id: 07 Lun: 01\n  Vendor: IBM,     Model: X\n"
                           "  Type:   Direct-Access  ide\nHost: scsi4 Channel: 00 Id: 00 Lun: 00\n"
                           "  Vendor\n  Type: Sequential-Access\nHost: garbage line\n  Vendor: LOST Model: Y\n";
  EXPECT_EQ(fgParseScsiList(text.c_str(), &map), 5);
  struct Case {
    int h, c, i, l;
    const char* vendor;
    const char* type;
  };
  const Case cases[] = {{0, 0, 0, 0, "ATA", "SCSI"},
                        {1, 0, 0, 0, "SEAGATE", "SCSI"},
                        {2, 0, 0, 0, "HL-DT-ST", "SCSI"},
                        {3, 2, 7, 1, "IBM", "IDE"},
                        {4, 0, 0, 0, "N/S", "N/S"}};
  for (const Case& c : cases) {
    auto it = map.find(fgScsiKey(c.h, c.c, c.i, c.l));
    ASSERT_NE(it, map.end()) << c.h;
    EXPECT_EQ(it->second.m_strVendor, c.vendor) << c.h;
    EXPECT_EQ(it->second.m_strType, c.type) << c.h;
  }
  const struct {
    const char* link;
    int ok;
    unsigned long long key;
  } links[] = {{"../../../0:0:0:0", 1, fgScsiKey(0, 0, 0, 0)},
               {"../../devices/pci0000:00/host3/target3:2:7/3:2:7:1", 1, fgScsiKey(3, 2, 7, 1)},
               {"../../../virtio1", 0, 0},
               {"../../nvme0", 0, 0},
               {"1:2:3", 0, 0},
               {"1:2:3:4x", 0, 0},
               {"", 0, 0}};
  for (const auto& l : links) {
    unsigned long long key = 0;
    EXPECT_EQ(fgScsiLinkKey(l.link, &key), l.ok) << l.link;
    if (l.ok == 1) {
      EXPECT_EQ(key, l.key) << l.link;
    }
  }
  EXPECT_EQ(fgScsiVendor("Vendor: ", 8), "N/S");
  EXPECT_EQ(fgScsiVendor("no colon", 8), "N/S");
}

// The rows come from the partition table: whole disks only (NVMe namespaces whatever their
// minor, never partitions or controller paths; no device-mapper, RAID or CD-ROM device), each
// with the vendor and type of its own SCSI entry, "N/S" without one; the CD-ROM table lists
// the hardware list's drives, one without a model as an empty item.
TEST(DiskLabor, InventoryRowsAreWholeDisksWithTheirOwnVendorAndType) {
  DiskLabor t(DiskCase("proc/partitions"), DiskCase("proc/diskstats-t0"));
  g_nDskCdromGatherFlag = 1;
  disklabor::LayGeneratedCase(t.root);
  ASSERT_TRUE(t.Inventory());
  CDiskIOLabor& labor = *t.labor;
  const std::string expected =
      "4.5.2.1.1 u32 1\n"
      "4.5.2.2.1 str \"HL-DT-ST DVD-RAM GH22NS50\"\n"
      "4.5.2.1.2 u32 2\n"
      "4.5.2.2.2 str \"\"\n"
      "4.5.4.1.1 u32 1\n"
      "4.5.4.2.1 str \"/dev/sda\"\n"
      "4.5.4.4.1 str \"ATA\"\n"
      "4.5.4.5.1 str \"SCSI\"\n"
      "4.5.4.6.1 u32 488386\n"
      "4.5.4.2.2 str \"/dev/sdb\"\n"
      "4.5.4.4.2 str \"SEAGATE\"\n"
      "4.5.4.6.2 u32 976762\n"
      "4.5.4.2.3 str \"/dev/nvme0n1\"\n"
      "4.5.4.4.3 str \"N/S\"\n"
      "4.5.4.5.3 str \"N/S\"\n"
      "4.5.4.2.4 str \"/dev/nvme1n1\"\n"
      "4.5.4.6.4 u32 1000204\n"
      "4.5.4.2.5 str \"/dev/vda\"\n"
      "4.5.4.4.5 str \"N/S\"\n"
      "4.5.4.7.5 str \"\"\n"
      "4.5.4.11.5 str \"\"\n"
      "4.5.4.2.6 null\n"
      "4.5.2.1.3 null\n";
  ExpectLines(labor, expected);
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.5.2.2.2")->m_nGtrFlag, 0);
  EXPECT_EQ(labor.m_pclDiskIOList->fGetNodeCnt(), 5);
  EXPECT_EQ(labor.m_pclCdromList->fGetNodeCnt(), 2);
  // No row of any partition, controller path, md, dm or sr device.
  for (const char* name : {"/dev/sda1", "/dev/nvme0n1p1", "/dev/nvme1n1p1", "/dev/nvme0c0n1", "/dev/md0",
                           "/dev/dm-0", "/dev/sr0"}) {
    ST_VB_LNKLST_* rec = nullptr;
    CVBList::Guard hold(*labor.fGetVBList());
    EXPECT_EQ(labor.fGetVBList()->fGetVALUEtoOID(name, &rec), 0) << name;
  }
}

TEST(DiskLabor, DirectGatherWritesEachDisksRates) {
  DiskLabor t(DiskCase("proc/partitions"), DiskCase("proc/diskstats-t0"));
  disklabor::LayGeneratedCase(t.root);
  ASSERT_TRUE(t.Inventory());
  ASSERT_EQ(t.GatherOver(DiskCase("proc/diskstats-t1")), 1);
  const std::string expected =
      "4.5.4.7.1 float 100.00\n"
      "4.5.4.8.1 float 50.00\n"
      "4.5.4.9.1 float 1000.00\n"
      "4.5.4.10.1 float 2000.00\n"
      "4.5.4.11.1 float 0.00\n"
      "4.5.4.12.1 float 25.00\n"
      "4.5.4.7.2 float 0.00\n"
      "4.5.4.12.2 float 0.00\n"
      "4.5.4.7.3 float 200.00\n"
      "4.5.4.8.3 float 400.00\n"
      "4.5.4.9.3 float 8000.00\n"
      "4.5.4.10.3 float 16000.00\n"
      "4.5.4.12.3 float 100.00\n"
      "4.5.4.7.4 float 30.00\n"
      "4.5.4.9.4 float 120.00\n"
      "4.5.4.12.4 float 7.00\n"
      "4.5.4.8.5 float 14.50\n"
      "4.5.4.10.5 float 7464.40\n"
      "4.5.4.12.5 float 1.48\n"
      "4.5.4.2.1 str \"/dev/sda\"\n";
  ExpectLines(*t.labor, expected);
  EXPECT_EQ(t.labor->m_lRctGtrTimeTav, fgClockNow());
  // Inside the minimum time nothing is gathered; a real-time request gathers anyway.
  t.manual->clock.advance(3);
  EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 0);
  g_nRealFlag = 1;
  EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.5.4.7.1 float 0.00\n");
}

// This machine's captured counters (vda, zram0, loops): vda is the only disk of its partition
// table and has its row; zram0 and the loop devices have none.
TEST(DiskLabor, CapturedCountersOfThisMachine) {
  DiskLabor t("major minor  #blocks  name\n\n 254        0  268435456 vda\n",
              ReadFile(CaseFile("disk-6.18-t0", "proc/diskstats")));
  ASSERT_TRUE(t.Inventory());
  ASSERT_EQ(t.GatherOver(ReadFile(CaseFile("disk-6.18-t1", "proc/diskstats"))), 1);
  ExpectLines(*t.labor, "4.5.4.2.1 str \"/dev/vda\"\n"
                        "4.5.4.6.1 u32 268435\n"
                        "4.5.4.7.1 float 1.00\n"
                        "4.5.4.8.1 float 14.50\n"
                        "4.5.4.9.1 float 13.20\n"
                        "4.5.4.10.1 float 7464.40\n"
                        "4.5.4.12.1 float 1.48\n"
                        "4.5.4.2.2 null\n");
}

// GTR_DISK_MAX_FLAG: 2 keeps rows 1 and 2 (the other disks are read and dropped); -1 no rows
// at all; 0 and other values below 1 no limit. The await column exists from 2.6 on (compared
// as major and minor), not on 2.4.
TEST(DiskLabor, RowLimitAndAwaitColumnByKernel) {
  struct Case {
    const char* name;
    int maxRows;
    int major, minor;
    const char* expected;
    int result;  // of the gather over the second counters
  };
  const Case cases[] = {
      {"limit 2", 2, 6, 18,
       "4.5.4.7.1 float 100.00\n4.5.4.7.2 float 0.00\n4.5.4.7.3 null\n4.5.4.2.3 null\n4.5.4.11 str \"\"\n", 1},
      {"no limit", 0, 6, 18, "4.5.4.7.5 float 1.00\n4.5.4.7.6 null\n", 1},
      {"no rows", -1, 6, 18, "4.5.4.7 str \"\"\n4.5.4.7.1 null\n4.5.4.2.1 null\n", 1},
      {"2.6.18", 20, 2, 6, "4.5.4.11.1 float 0.00\n4.5.4.11 str \"\"\n", 1},
      {"2.4.21", 20, 2, 4, "4.5.4.11.1 null\n4.5.4.11 null\n4.5.4.1 str \"\"\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskLabor t(DiskCase("proc/partitions"), DiskCase("proc/diskstats-t0"), 0, c.maxRows);
    t.labor->fSetOsVersion(c.major, c.minor, 0);
    if (c.major == 2 && c.minor == 4) {
      // A 2.4 kernel keeps its counters in the extended partition table: the table has none,
      // so the gather finds no disk; the rows still come from the partition table.
      ASSERT_TRUE(t.Inventory());
      EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), -1);
      ExpectLines(*t.labor, c.expected);
      continue;
    }
    if (c.maxRows == -1) {
      EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
      EXPECT_EQ(t.labor->m_nINVThreadStart, 0);
    } else {
      ASSERT_TRUE(t.Inventory());
    }
    EXPECT_EQ(t.GatherOver(DiskCase("proc/diskstats-t1")), c.result);
    ExpectLines(*t.labor, c.expected);
  }
}

// A disk that comes after the last inventory pass gets values only once the next pass (12
// hours on) has given it a row; a host whose partition table lists no disk never gets a
// table, and its gathers do nothing.
TEST(DiskLabor, NewDisksWaitForTheNextPassAndNoDiskMeansNoTable) {
  UnitLogCapture log;
  {
    DiskLabor t("major minor  #blocks  name\n\n   8        0  488386584 sda\n", DiskCase("proc/diskstats-t0"));
    ASSERT_TRUE(t.Inventory());
    t.root.Put("proc/partitions", DiskCase("proc/partitions"));
    ASSERT_EQ(t.GatherOver(DiskCase("proc/diskstats-t1")), 1);
    ExpectLines(*t.labor, "4.5.4.7.1 float 100.00\n4.5.4.2.2 null\n");
    t.manual->clock.advance(43200);
    ASSERT_TRUE(WaitFor(
        [&] {
          t.labor->fTAVGatherStart(nullptr);
          return Line(*t.labor, "4.5.4.2.5") != "4.5.4.2.5 null";
        },
        20));
    ExpectLines(*t.labor, "4.5.4.2.5 str \"/dev/vda\"\n");
  }
  {
    DiskLabor t("major minor  #blocks  name\n\n   8        1     488385 sda1\n", DiskCase("proc/diskstats-t0"));
    EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return log.Has("INV Disk count is zero"); }, 20));
    EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 0);
    EXPECT_EQ(t.labor->m_nIsLnkList, 0);
    ExpectLines(*t.labor, "4.5.4.7 str \"\"\n4.5.4.7.1 null\n");
  }
}

TEST(DiskLabor, IdentifierAnswers) {
  DiskLabor t(DiskCase("proc/partitions"), DiskCase("proc/diskstats-t0"));
  CDiskIOLabor& labor = *t.labor;
  const struct {
    const char* oid;
    int result;
  } cases[] = {{"", 0},          {"4.5", 0},         {"4.5.4", 0},     {"4.5.4.1", 0},  {"4.5.4.11", 0},
               {"4.5.11.0", 0},  {"4.5.4.3", -1},    {"4.5.4.7.1", -1}, {"4.6.1.0", -1}, {"4.5.4.13", -1}};
  for (const auto& c : cases) {
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(&labor);
    EXPECT_EQ(labor.fCheckOID(const_cast<char*>(c.oid), &rec), c.result) << c.oid;
    EXPECT_EQ(rec, nullptr) << c.oid;
  }
  ST_VB_LNKLST_* rec = nullptr;
  EXPECT_EQ(labor.fSetOID(nullptr, 0, nullptr, nullptr), 0);
  labor.fSetOsVersion(2, 4, 21);
  EXPECT_EQ(labor.fCheckOID(const_cast<char*>("4.5.4.11"), &rec), -1);
  EXPECT_EQ(labor.fHasAwait(), 0);
}

}  // namespace
