// Pure parsers and rules of the disk I/O reader, the fixed-point text of the tables, and the
// inventory-file line: tables of kernel format rows and file shapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "MetricTestUtil.h"
#include "metrics/DiskParsers.h"
#include "metrics/InvFile.h"
#include "metrics/TableText.h"

namespace {
const unsigned long long kMax = ~0ULL;

int Parse(const std::string& line, int layout, ST_DISK_LINE* out) {
  return fgParseDiskLine(line.data(), line.size(), layout, out);
}
}  // namespace

TEST(DiskParsers, CounterLinesOfEveryKernelLayout) {
  struct Case {
    const char* name;
    std::string line;
    int layout;
    int values;
    int major, minor;
    const char* disk;
    unsigned long long reads, readSectors, writes, writeSectors, ioTicks;
  } cases[] = {
      {"6.18 (17 counters)", " 254       0 vda 26407 5436 2213522 7807 5414 6111 3377432 24621 0 9700 35523 4903 112 3110736 2907 390 187",
       DISK_LAYOUT_26, 13, 254, 0, "vda", 26407, 2213522, 5414, 3377432, 9700},
      {"4.18 (15 counters)", "   8      16 sdb 10 0 80 1 20 0 160 2 0 3 3 0 0 0 0", DISK_LAYOUT_26, 13, 8, 16, "sdb", 10,
       80, 20, 160, 3},
      {"2.6.32 (11 counters)", "   8       0 sda 1000 0 8000 50 2000 0 16000 100 0 3000 400", DISK_LAYOUT_26, 13, 8, 0,
       "sda", 1000, 8000, 2000, 16000, 3000},
      {"counters past 2^32 and at 2^64 - 1",
       "   8       0 sda 4294968000 0 18446744073709551615 0 1 0 2 0 0 4294967296 0", DISK_LAYOUT_26, 13, 8, 0, "sda",
       4294968000ULL, kMax, 1, 2, 4294967296ULL},
      {"2.6.18 partition line (4 counters)", "   8    1 sda1 35486 35496 120 960", DISK_LAYOUT_26, 7, 8, 1, "sda1",
       35486, 120, 0, 0, 0},
      {"2.4 extended partitions", "   3    0   39082680 hda 446216 784926 9550688 4382310 424847 312726 5922052 19310380 0 3376340 23705160",
       DISK_LAYOUT_24, 13, 3, 0, "hda", 446216, 9550688, 424847, 5922052, 3376340},
      {"cut after the name", "   8       0 sda", DISK_LAYOUT_26, 3, 8, 0, "sda", 0, 0, 0, 0, 0},
      {"cut inside the counters", "   8       0 sda 1 2 3", DISK_LAYOUT_26, 6, 8, 0, "sda", 1, 3, 0, 0, 0},
      {"a counter beyond 64 bits", "   8       0 sda 1 0 18446744073709551616 0 1 0 2 0 0 3 0", DISK_LAYOUT_26, 5, 8, 0,
       "sda", 1, 0, 0, 0, 0},
      {"a counter with a letter", "   8       0 sda 1 0 12x 0 1 0 2 0 0 3 0", DISK_LAYOUT_26, 5, 8, 0, "sda", 1, 0, 0,
       0, 0},
      {"no name", "   8       0", DISK_LAYOUT_26, 2, 8, 0, "", 0, 0, 0, 0, 0},
      {"blank", "   ", DISK_LAYOUT_26, 0, 0, 0, "", 0, 0, 0, 0, 0},
      {"2.4 heading", "major minor  #blocks  name     rio rmerge rsect", DISK_LAYOUT_24, 0, 0, 0, "", 0, 0, 0, 0, 0},
      {"2.4 line without counters (2.2 table)", "   3     0    8388608 hda", DISK_LAYOUT_24, 3, 3, 0, "hda", 0, 0, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ST_DISK_LINE d;
    EXPECT_EQ(Parse(c.line, c.layout, &d), c.values);
    if (c.values < 1) continue;
    EXPECT_EQ(d.m_nMajor, c.major);
    if (c.values < 3) continue;
    EXPECT_EQ(d.m_nMinor, c.minor);
    EXPECT_EQ(std::string(d.m_pName, d.m_nNameLen), c.disk);
    EXPECT_EQ(d.m_ulReads, c.reads);
    if (c.values < 6) continue;
    EXPECT_EQ(d.m_ulReadSectors, c.readSectors);
    if (c.values < DISK_LINE_VALUES) continue;
    EXPECT_EQ(d.m_ulWrites, c.writes);
    EXPECT_EQ(d.m_ulWriteSectors, c.writeSectors);
    EXPECT_EQ(d.m_ulIoTicks, c.ioTicks);
  }
}

TEST(DiskParsers, NeverReadsPastTheLine) {
  // The length ends the line in the middle of the text: the rest is not looked at.
  const char text[] = "   8       0 sda 1 2 3 4 5 6 7 8 0 9 10\n   8      16 sdb 1 1 1 1 1 1 1 1 0 1 1";
  ST_DISK_LINE d;
  EXPECT_EQ(fgParseDiskLine(text, 20, DISK_LAYOUT_26, &d), 5);  // "   8       0 sda 1 2"
  EXPECT_EQ(d.m_ulReadsMerged, 2u);
  EXPECT_EQ(d.m_ulReadSectors, 0u);
}

TEST(DiskParsers, WhichLinesReportTheirDisk) {
  struct Case {
    const char* name;
    int minor;
    int layout;
    int taken;
  } cases[] = {
      {"sda", 0, DISK_LAYOUT_26, 1},       {"sdb", 16, DISK_LAYOUT_26, 1},       {"sda1", 1, DISK_LAYOUT_26, 0},
      {"sdq", 256, DISK_LAYOUT_26, 1},     {"vda", 0, DISK_LAYOUT_26, 1},        {"loop16", 16, DISK_LAYOUT_26, 1},
      {"loop3", 3, DISK_LAYOUT_26, 0},     {"nvme0n1", 0, DISK_LAYOUT_26, 1},    {"nvme1n1", 3, DISK_LAYOUT_26, 1},
      {"nvme12n34", 7, DISK_LAYOUT_26, 1}, {"nvme0n1p1", 1, DISK_LAYOUT_26, 0},  {"nvme1n1p1", 16, DISK_LAYOUT_26, 0},
      {"nvme0c0n1", 32, DISK_LAYOUT_26, 0}, {"nvme0", 0, DISK_LAYOUT_26, 0},     {"nvmen1", 0, DISK_LAYOUT_26, 0},
      {"dm-0", 0, DISK_LAYOUT_26, 0},      {"md0", 0, DISK_LAYOUT_26, 0},        {"sr0", 0, DISK_LAYOUT_26, 0},
      {"sddlmaa", 0, DISK_LAYOUT_26, 0},   {"md0", 0, DISK_LAYOUT_24, 1},        {"dm-0", 0, DISK_LAYOUT_24, 0},
      {"sddlmaa", 0, DISK_LAYOUT_24, 0},   {"scd0", 0, DISK_LAYOUT_24, 1},       {"md127", 0, DISK_LAYOUT_26, 0},
      {"md_d0", 0, DISK_LAYOUT_26, 0},     {"sdmd", 16, DISK_LAYOUT_26, 1},      {"sdsr", 32, DISK_LAYOUT_26, 1},
      {"sdasr", 0, DISK_LAYOUT_26, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" minor ") + std::to_string(c.minor) + " layout " + std::to_string(c.layout));
    ST_DISK_LINE d{};
    d.m_nMinor = c.minor;
    d.m_pName = c.name;
    d.m_nNameLen = std::strlen(c.name);
    EXPECT_EQ(fgDiskLineTaken(d, DISK_LINE_VALUES, c.layout), c.taken);
  }
  // The name exclusions apply to complete lines; a short one goes by the whole-disk rule.
  ST_DISK_LINE md{};
  md.m_pName = "md0";
  md.m_nNameLen = 3;
  EXPECT_EQ(fgDiskLineTaken(md, 7, DISK_LAYOUT_26), 1);
  EXPECT_EQ(fgDiskLineTaken(md, 2, DISK_LAYOUT_26), 0);
}

TEST(DiskParsers, DeviceScanLines) {
  struct Case {
    const char* name;
    std::string line;
    int values;
    int taken;
    const char* disk;
    unsigned long long blocks;
  } cases[] = {
      {"whole disk", "   8        0  488386584 sda", 4, 1, "sda", 488386584},
      {"partition", "   8        1     524288 sda1", 4, 0, "sda1", 524288},
      {"small disk", "   7       16     999999 loop16", 4, 0, "loop16", 999999},
      {"just 1000000 blocks", "   7       16    1000000 loop16", 4, 1, "loop16", 1000000},
      {"nvme namespace on minor 3", " 259        3  500107608 nvme1n1", 4, 1, "nvme1n1", 500107608},
      {"nvme partition on minor 16", " 259       16  400000000 nvme1n1p1", 4, 0, "nvme1n1p1", 400000000},
      {"heading", "major minor  #blocks  name", 0, 0, "", 0},
      {"no name", "   8        0  488386584", 3, 0, "", 488386584},
      {"64-character name", "   8 0 5000000 " + std::string(64, 'x'), 3, 0, "", 5000000},
      // A line that holds "rio" is read without its major number and with a tenth column.
      {"rio form", "   3     0   39082680 hda 446216 784926 9550688 4382310 424847 312726 rio", 4, 1, "hda", 39082680},
      {"rio form, tenth column 0", "   3    64   19541088 hdb 100 0 800 50 200 0 rio", 4, 0, "hdb", 19541088},
      {"rio form without the tenth column", "   3    64   19541088 hdb 100 0 800 rio", 3, 1, "hdb", 19541088},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ST_DEV_SCAN_LINE l;
    const int values = fgParseDevScanLine(c.line.data(), c.line.size(), &l);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(fgDevScanTaken(l, values), c.taken);
    if (values >= 3) {
      EXPECT_EQ(l.m_ulBlocks, c.blocks);
    }
    if (values >= 4 || (l.m_nRio && values >= 3)) {
      EXPECT_STREQ(l.m_strName, c.disk);
    }
  }
}

TEST(DiskParsers, Stat22DiskLines) {
  ST_STAT_DISK22 s;
  ASSERT_EQ(fgParseStatDisk22("cpu 1 2 3 4\ndisk 5 6\ndisk_rio 1 2 3 4\ndisk_wio 5 6 7 8\ndisk_rblk 9 10\n"
                              "disk_wblk 11 12 13 14 15\nintr 99\n",
                              &s),
            1);
  EXPECT_EQ(s.m_vRio, (std::vector<unsigned long long>{1, 2, 3, 4}));
  EXPECT_EQ(s.m_vRblk, (std::vector<unsigned long long>{9, 10}));  // never borrows the next line
  EXPECT_EQ(s.m_vWblk, (std::vector<unsigned long long>{11, 12, 13, 14, 15}));
  EXPECT_EQ(fgParseStatDisk22("disk_rio 1\ndisk_wio 1\ndisk_rblk 1\n", &s), 0);
  EXPECT_EQ(fgParseStatDisk22("cpu 1\nxdisk_rio 1\ndisk_wio 1\ndisk_rblk 1\ndisk_wblk 1\n", &s), 0);

  unsigned long long blocks = 0;
  const char* name = nullptr;
  size_t len = 0;
  const std::string line = "   3    64    4194304 hdb";
  ASSERT_EQ(fgParsePartitions22Line(line.data(), line.size(), &blocks, &name, &len), 1);
  EXPECT_EQ(blocks, 4194304u);
  EXPECT_EQ(std::string(name, len), "hdb");
  const std::string heading = "major minor  #blocks  name";
  EXPECT_EQ(fgParsePartitions22Line(heading.data(), heading.size(), &blocks, &name, &len), 0);
}

TEST(DiskParsers, RatesGiveZeroForCountersThatWentDown) {
  struct Case {
    const char* name;
    ST_DISK_COUNTERS old, now;
    double elapsed, kb;
    int busy;
    double rates[DISK_RATES];
  } cases[] = {
      {"plain", {0, 0, 0, 0, 0}, {2000, 4000, 100, 300, 2500}, 10.0, 0.5, 1, {10, 30, 100, 200, 25}},
      {"past 2^32", {4294967000ULL, 0, 0, 0, 0}, {4294968000ULL, 0, 0, 0, 0}, 10.0, 0.5, 1, {0, 0, 50, 0, 0}},
      {"near 2^64", {0, kMax - 1000, kMax - 1000, 0, kMax - 5000}, {0, kMax, kMax, 0, kMax}, 10.0, 0.5, 1,
       {100, 0, 0, 50, 50}},
      {"went down", {5000, 5000, 5000, 5000, 5000}, {100, 100, 100, 100, 100}, 10.0, 0.5, 1, {0, 0, 0, 0, 0}},
      {"wrapped past 2^64", {kMax - 10, 0, kMax - 10, 0, kMax - 10}, {5, 0, 5, 0, 5}, 1.0, 0.5, 1, {0, 0, 0, 0, 0}},
      {"busy over 100 is 100", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 12000}, 10.0, 0.5, 1, {0, 0, 0, 0, 100}},
      {"2.2 blocks and no busy", {0, 0, 0, 0, 0}, {400, 800, 50, 10, 9000}, 10.0, 1.0, 0, {5, 1, 40, 80, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double out[DISK_RATES];
    fgDiskRates(c.now, c.old, c.elapsed, c.kb, c.busy, out);
    for (int i = 0; i < DISK_RATES; ++i) EXPECT_DOUBLE_EQ(out[i], c.rates[i]) << i;
  }
}

TEST(DiskParsers, FixedTwoIsPrintfsText) {
  const double cases[] = {0.0,  -0.0,  -1.0,  0.125, 0.375, 0.005, 0.015, 0.165, 2.675, 99.995, 100.0,
                          -0.001, 1e15, 9.2e15, 1e300, 37322.0, 0.004999999999, 123456789.125};
  for (double v : cases) {
    std::string ours;
    fgAppendFixed2(&ours, v);
    char theirs[512];
    std::snprintf(theirs, sizeof(theirs), "%.2f", v);
    EXPECT_EQ(ours, theirs) << v;
  }
  // Random rates and random bit patterns, against printf.
  std::mt19937_64 rng(20240601);
  for (int i = 0; i < 300000; ++i) {
    double v;
    const unsigned long long x = rng();
    switch (i % 4) {
      case 0: v = static_cast<double>(x % 100000000) / static_cast<double>((x >> 40) % 999 + 1); break;
      case 1: v = static_cast<double>(x % 100000) / 8.0; break;
      case 2: v = static_cast<double>(x % 1000000) * 0.005; break;
      default: std::memcpy(&v, &x, sizeof(v)); break;
    }
    std::string ours;
    fgAppendFixed2(&ours, v);
    char theirs[512];
    std::snprintf(theirs, sizeof(theirs), "%.2f", v);
    ASSERT_EQ(ours, theirs) << i;
  }
  std::string ints;
  fgAppendInt(&ints, 0);
  fgAppendInt(&ints, -42);
  fgAppendInt(&ints, 9223372036854775807LL);
  EXPECT_EQ(ints, "0-429223372036854775807");
}

TEST(DiskParsers, InventoryFileLine) {
  const std::string dir = FixtureRoot("disk-inv") + "/";
  const std::string F = "\x03\x1f~";
  const std::string R = "\x03\x1f|";
  const std::string head = "INDEX" + F + "NAME" + F + "SIZE" + F + "VENDOR" + F + "TYPE" + F;
  const std::string rows = R + "1" + F + "/dev/vda" + F + "64424" + F + "N/S" + F + "N/S" + F + R + "2" + F +
                           "/dev/nvme0n1" + F + "512110" + F + "N/S" + F + "N/S" + F;
  struct Case {
    const char* file;
    int line;   // fgReadInvLine
    int table;  // fgReadInvTable
    std::string text;
    const char* error;
  } cases[] = {
      {"table.dat", INV_LINE_OK, INV_LINE_OK, head + rows, ""},
      {"leading-lines.dat", INV_LINE_OK, INV_LINE_OK, head + rows, ""},
      {"no-marker.dat", INV_LINE_NO_CONTENTS, INV_LINE_NO_CONTENTS, "", "fgets not contents"},
      {"no-bar.dat", INV_LINE_OK, INV_LINE_NO_TABLE, "", "inv not contents"},
      {"unterminated.dat", INV_LINE_NO_CONTENTS, INV_LINE_NO_CONTENTS, "", "fgets not contents"},
      {"upper-case-only.dat", INV_LINE_NO_CONTENTS, INV_LINE_NO_CONTENTS, "", "fgets not contents"},
      {"empty.dat", INV_LINE_EMPTY, INV_LINE_EMPTY, "", "inv file size zero"},
      {"missing.dat", INV_LINE_OPEN_FAILED, INV_LINE_OPEN_FAILED, "", "fopen failed(2)"},
  };
  std::string buf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string line;
    std::string table = "before";
    int err = 0;
    EXPECT_EQ(fgReadInvLine((dir + c.file).c_str(), "ZARVDISK", &buf, &line, &err), c.line);
    const int r = fgReadInvTable((dir + c.file).c_str(), "ZARVDISK", &buf, &table, &err);
    EXPECT_EQ(r, c.table);
    if (r == INV_LINE_OK) {
      EXPECT_EQ(table, c.text);
    } else {
      EXPECT_EQ(table, "before");
      char text[64];
      fgInvLineText(r, err, text, sizeof(text));
      EXPECT_STREQ(text, c.error);
    }
  }
}
