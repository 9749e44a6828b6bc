// Pure parsers of the kernel's text files, one table row per kernel format variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/ProcParsers.h"

namespace {
const ST_OS_VERSION k61 = {6, 1, 0};
const ST_OS_VERSION k54 = {5, 4, 0};
const ST_OS_VERSION k44 = {4, 4, 0};
const ST_OS_VERSION k26 = {2, 6, 32};
const ST_OS_VERSION k24 = {2, 4, 21};
}  // namespace

TEST(OsRelease, ParsesReleaseTexts) {
  struct Case {
    const char* release;
    int major, minor, extra;
  } cases[] = {
      {"2.6.9-42.ELsmp", 2, 6, 9},       {"3.10.0-1160.el7.x86_64", 3, 10, 0}, {"2.4.21-4.ELsmp", 2, 4, 21},
      {"5.4", 5, 4, 0},                  {"6.1.0-18-amd64", 6, 1, 0},          {"", 0, 0, 0},
      {"12345678.1.2", 1234567, 1, 2},
  };
  for (const Case& c : cases) {
    ST_OS_VERSION v = {-1, -1, -1};
    EXPECT_EQ(fgParseOsRelease(c.release, &v), 1);
    EXPECT_EQ(v.l_nMajorNum, c.major) << c.release;
    EXPECT_EQ(v.l_nMinorNum, c.minor) << c.release;
    EXPECT_EQ(v.l_nExtraNum, c.extra) << c.release;
  }
}

TEST(OsRelease, ComparesMajorThenMinor) {
  struct Case {
    ST_OS_VERSION v;
    int at26;
  } cases[] = {{k61, 1}, {k54, 1}, {k44, 1}, {{3, 4, 0}, 1}, {k26, 1}, {{2, 5, 0}, 0}, {k24, 0}, {{1, 9, 0}, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(fgOsVersionAtLeast(c.v, 2, 6), c.at26) << c.v.l_nMajorNum << "." << c.v.l_nMinorNum;
  }
}

TEST(ProcStatParser, ReadsEachKernelLayout) {
  struct Case {
    const char* name;
    const char* text;
    ST_OS_VERSION ver;
    int maxRows;
    int result;
    unsigned long long host[5];  // sys, user, idle, wio, nice
    int rows;
    int cpuLines;
    int lastId;
    unsigned long long lastUser;
  } cases[] = {
      {"6.1 long line with steal and guest",
       "cpu  100 5 30 900 7 1 2 3 0 0\ncpu0 50 2 15 450 3 0 1 1 0 0\ncpu1 50 3 15 450 4 1 1 2 0 0\nintr 99 1 2\nctxt 77\n",
       k61, 512, 1, {30, 100, 900, 7, 5}, 2, 2, 1, 50},
      {"5.4 eight fields", "cpu  10 1 3 90 2 0 0 0\ncpu0 10 1 3 90 2 0 0 0\n", k54, 512, 1, {3, 10, 90, 2, 1}, 1, 1, 0, 10},
      {"4.4 takes the long line", "cpu  10 1 3 90 2 0 0 0 0 0\n", k44, 512, 1, {3, 10, 90, 2, 1}, 0, 0, -1, 0},
      {"2.6.32 nine fields", "cpu  10 1 3 90 2 0 0 0 0\ncpu0 10 1 3 90 2 0 0 0 0\n", k26, 512, 1, {3, 10, 90, 2, 1},
       1, 1, 0, 10},
      {"2.4 short line leaves I/O wait 0", "cpu  10 1 3 90\ncpu0 10 1 3 90\npage 5 6\nswap 7 8\n", k24, 512, 1,
       {3, 10, 90, 0, 1}, 1, 1, 0, 10},
      {"2.4 kernel on a long line still reads four", "cpu  10 1 3 90 2\n", k24, 512, 1, {3, 10, 90, 0, 1}, 0, 0, -1,
       0},
      {"short line does not run into the next", "cpu  10 1\ncpu0 5\n", k61, 512, 1, {0, 10, 0, 0, 1}, 1, 1, 0, 5},
      {"rows past the limit are counted, not kept",
       "cpu  4 0 0 4 0\ncpu0 1 0 0 1 0\ncpu1 1 0 0 1 0\ncpu2 1 0 0 1 0\ncpu3 1 0 0 1 0\n", k61, 2, 1, {0, 4, 4, 0, 0},
       2, 4, 1, 1},
      {"offline CPU leaves a gap in the numbers", "cpu  1 0 0 1 0\ncpu0 1 0 0 1 0\ncpu5 7 0 0 1 0\n", k61, 512, 1,
       {0, 1, 1, 0, 0}, 2, 2, 5, 7},
      {"counters at 2^64 - 1 and beyond saturate",
       "cpu  18446744073709551615 0 99999999999999999999999 4294967296 0\n", k61, 512, 1,
       {18446744073709551615ULL, 18446744073709551615ULL, 4294967296ULL, 0, 0}, 0, 0, -1, 0},
      {"no host line", "cpu0 1 2 3 4 5\nintr 5\n", k61, 512, 0, {0, 0, 0, 0, 0}, 1, 1, 0, 1},
      {"empty text", "", k61, 512, 0, {0, 0, 0, 0, 0}, 0, 0, -1, 0},
  };
  ST_PROC_STAT st;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fgParseProcStat(c.text, c.ver, c.maxRows, &st), c.result);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(st.m_ulHost[i], c.host[i]) << "slot " << i;
    ASSERT_EQ(static_cast<int>(st.m_vRows.size()), c.rows);
    EXPECT_EQ(st.m_nCpuLines, c.cpuLines);
    if (c.rows > 0) {
      EXPECT_EQ(st.m_vRows.back().m_nCpuId, c.lastId);
      EXPECT_EQ(st.m_vRows.back().m_ulTick[CPU_USER], c.lastUser);
    }
  }
}

TEST(ProcStatParser, ReadsInterruptContextAndOldPagingLines) {
  ST_PROC_STAT st;
  fgParseProcStat("cpu  1 2 3 4\npage 1000 400\nswap 10 4\nintr 5000 3000 10\nctxt 20000\n", k24, 512, &st);
  EXPECT_TRUE(st.m_nHasPage && st.m_nHasSwap && st.m_nHasIntr && st.m_nHasCtxt);
  EXPECT_EQ(st.m_ulPage[0], 1000u);
  EXPECT_EQ(st.m_ulPage[1], 400u);
  EXPECT_EQ(st.m_ulSwap[0], 10u);
  EXPECT_EQ(st.m_ulSwap[1], 4u);
  EXPECT_EQ(st.m_ulIntr, 5000u);
  EXPECT_EQ(st.m_ulCtxt, 20000u);
  // A 2.6 text has none of the old lines; "swap" inside another word does not count.
  fgParseProcStat("cpu  1 2 3 4 5\nintr 1\nctxt 2\nswapped 3 4\n", k61, 512, &st);
  EXPECT_FALSE(st.m_nHasPage || st.m_nHasSwap);
}

TEST(MeminfoParser, ReadsEachLayout) {
  struct Case {
    const char* name;
    const char* text;
    unsigned have;  // bits of the labels found
    int label;
    unsigned long long value;
    int oldSwap;
  } cases[] = {
      {"6.x with MemAvailable",
       "MemTotal: 1000 kB\nMemFree: 200 kB\nMemAvailable: 600 kB\nBuffers: 50 kB\nCached: 300 kB\nSwapCached: 9 kB\n"
       "Active(file): 40 kB\nInactive(file): 60 kB\nSwapTotal: 10 kB\nSwapFree: 4 kB\nSReclaimable: 20 kB\n",
       0x3ffu, MI_CACHED, 300, 0},
      {"2.6.32 without MemAvailable",
       "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 50 kB\nCached: 300 kB\nActive(file): 40 kB\nInactive(file): 60 "
       "kB\nSwapTotal: 10 kB\nSwapFree: 4 kB\nSReclaimable: 20 kB\n",
       0x3ffu & ~(1u << MI_MEMAVAILABLE), MI_ACTIVE_FILE, 40, 0},
      {"SwapCached before Cached is not taken for it", "SwapCached: 9 kB\nCached: 300 kB\n", 1u << MI_CACHED,
       MI_CACHED, 300, 0},
      {"Active: is not Active(file):", "Active: 77 kB\nActive(file): 40 kB\n", 1u << MI_ACTIVE_FILE, MI_ACTIVE_FILE, 40,
       0},
      {"2.4 byte lines",
       "        total:    used:    free:\nMem:  1055293440 1024151552 31141888\nSwap: 2146787328   192512 "
       "2146594816\nMemTotal: 1030560 kB\n",
       1u << MI_MEMTOTAL, MI_MEMTOTAL, 1030560, 1},
      {"value at 2^64 - 1", "MemTotal: 18446744073709551615 kB\n", 1u << MI_MEMTOTAL, MI_MEMTOTAL,
       18446744073709551615ULL, 0},
      {"label without a number is missing", "MemTotal: kB\n", 0, MI_MEMTOTAL, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ST_MEMINFO mi;
    fgParseMeminfo(c.text, &mi);
    EXPECT_EQ(mi.m_nHave, c.have);
    EXPECT_EQ(mi.m_ulValue[c.label], c.value);
    EXPECT_EQ(mi.m_nHasOldSwap, c.oldSwap);
  }
  ST_MEMINFO mi;
  fgParseMeminfo("Swap: 2146787328   192512 2146594816\n", &mi);
  EXPECT_EQ(mi.m_ulOldSwap[0], 2146787328u);
  EXPECT_EQ(mi.m_ulOldSwap[1], 192512u);
  EXPECT_EQ(mi.m_ulOldSwap[2], 2146594816u);
}

TEST(VmstatParser, ReadsCountersWhereverTheyStand) {
  std::string text = "nr_free_pages 5\npgpgin 1000\npgpgout 2000\npswpin 3\npswpout 4\n";
  for (int i = 0; i < 400; ++i) text += "nr_filler_counter_" + std::to_string(i) + " 0\n";  // past 8 KB
  text += "pgfault 90\npgmajfault 10\npgfault_extra 1\n";
  ASSERT_GT(text.size(), 8192u);
  ST_VMSTAT vs;
  fgParseVmstat(text.c_str(), &vs);
  EXPECT_EQ(vs.m_nHave, (1u << VS_COUNT) - 1);
  const unsigned long long want[VS_COUNT] = {1000, 2000, 3, 4, 90, 10};
  for (int i = 0; i < VS_COUNT; ++i) EXPECT_EQ(vs.m_ulValue[i], want[i]) << i;
  fgParseVmstat("pgpgin 1\npswpin_x 3\n", &vs);
  EXPECT_EQ(vs.m_nHave, 1u << VS_PGPGIN);
}

TEST(LoadAvgParser, ReadsAveragesAndRunQueue) {
  struct Case {
    const char* text;
    int ok;
    double avg[3];
    int rqOk;
    long running, total;
  } cases[] = {
      {"0.05 1.50 12.00 3/250 999\n", 1, {0.05, 1.5, 12.0}, 1, 3, 250},
      {"123.45 100.00 99.99 130/5000 4194303\n", 1, {123.45, 100.0, 99.99}, 1, 130, 5000},
      {"0.00 0.00 0.00 0/100 1\n", 1, {0, 0, 0}, 1, 0, 100},
      {"0.05 1.50\n", 0, {0, 0, 0}, 0, 0, 0},
      {"garbage\n", 0, {0, 0, 0}, 0, 0, 0},
      {"", 0, {0, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double avg[3] = {-1, -1, -1};
    EXPECT_EQ(fgParseLoadAvg(c.text, avg), c.ok);
    if (c.ok) {
      for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(avg[i], c.avg[i]);
    }
    long running = -1;
    long total = -1;
    EXPECT_EQ(fgParseRunQueue(c.text, &running, &total), c.rqOk);
    if (c.rqOk) {
      EXPECT_EQ(running, c.running);
      EXPECT_EQ(total, c.total);
    }
  }
}

TEST(PidStatParser, CountsFieldsFromTheEndOfTheName) {
  struct Case {
    const char* text;
    int ok;
    unsigned long long minflt, majflt;
  } cases[] = {
      {"101 (init) S 0 1 1 0 -1 256 500 7000 20 40 10 20\n", 1, 500, 20},
      {"2002 (my daemon) R 1 2002 2002 34816 -1 0 1500 0 30 0\n", 1, 1500, 30},
      {"7 (a) b) c) S 1 7 7 0 -1 0 8 0 9 0\n", 1, 8, 9},
      {"7 (cut) S 1 7 7\n", 0, 0, 0},
      {"no name at all\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned long long minflt = 0;
    unsigned long long majflt = 0;
    EXPECT_EQ(fgParsePidStatFaults(c.text, &minflt, &majflt), c.ok);
    if (c.ok) {
      EXPECT_EQ(minflt, c.minflt);
      EXPECT_EQ(majflt, c.majflt);
    }
  }
}
