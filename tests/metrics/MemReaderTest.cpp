// Memory reader: free-memory mask, available estimate, swap in both layouts, the push text,
// the module count script and the module-size list.
#include <gtest/gtest.h>

#include <string>

#include "MetricTestUtil.h"
#include "metrics/CMM_MEM_Info.h"
#include "metrics/MetricGlobals.h"

namespace {
const char kBase[] = "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 50 kB\nCached: 300 kB\nSReclaimable: 20 kB\n";
}

TEST(MemReader, FreeMaskAndAvailableFigure) {
  struct Case {
    const char* name;
    std::string meminfo;
    const char* minFree;  // null: no min_free_kbytes file
    int flag;
    unsigned long long total, used, freeKb, buffers, cached, reclaim, avail;
  } cases[] = {
      {"mask 7, kernel's MemAvailable", std::string(kBase) + "MemAvailable: 600 kB\n", nullptr, 7, 1000, 450, 550, 50,
       300, 20, 600},
      {"mask 15 adds the reclaimable slab", std::string(kBase) + "MemAvailable: 600 kB\n", nullptr, 15, 1000, 430,
       570, 50, 320, 20, 600},
      {"mask 1 is MemFree alone", std::string(kBase) + "MemAvailable: 600 kB\n", nullptr, 1, 1000, 800, 200, 50, 300,
       20, 600},
      // low 100; 200 - 100 + 400 - min(200, 100) + 20 - min(10, 100) = 410
      {"estimate without MemAvailable", std::string(kBase) + "Active(file): 150 kB\nInactive(file): 250 kB\n", "80\n",
       7, 1000, 450, 550, 50, 300, 20, 410},
      // Without bit 1 the estimate starts from 0: 0 - 100 + 400 - 100 + 20 - 10 = 210.
      {"estimate without MemFree in the mask", std::string(kBase) + "Active(file): 150 kB\nInactive(file): 250 kB\n",
       "80\n", 6, 1000, 650, 350, 50, 300, 20, 210},
      // low 5000: 200 - 5000 + 400 - 200 + 20 - 10 is below 0: shown as 0, never wrapped.
      {"estimate far below the low mark is 0", std::string(kBase) + "Active(file): 150 kB\nInactive(file): 250 kB\n",
       "4000\n", 7, 1000, 450, 550, 50, 300, 20, 0},
      {"no file LRU lines", kBase, "80\n", 7, 1000, 450, 550, 50, 300, 20, 888888888},
      {"no min_free_kbytes", std::string(kBase) + "Active(file): 150 kB\nInactive(file): 250 kB\n", nullptr, 7, 1000,
       450, 550, 50, 300, 20, 888888888},
      {"no SReclaimable line", "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 50 kB\nCached: 300 kB\n", nullptr, 15,
       1000, 450, 550, 50, 300, 0, 888888888},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("proc/meminfo", c.meminfo);
    if (c.minFree != nullptr) dir.write("proc/sys/vm/min_free_kbytes", c.minFree);
    CMM_MEM_Info mem;
    mem.fSetHostRoot(dir.path().c_str());
    EXPECT_EQ(mem.fSetMemFreeFlag(c.flag), 0);
    unsigned long long* m = mem.fMGetMem();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[MEM_TOTAL], c.total);
    EXPECT_EQ(m[MEM_USED], c.used);
    EXPECT_EQ(m[MEM_FREE], c.freeKb);
    EXPECT_EQ(m[MEM_BUFFERS], c.buffers);
    EXPECT_EQ(m[MEM_CACHED], c.cached);
    EXPECT_EQ(m[MEM_RECLAIMABLE], c.reclaim);
    EXPECT_EQ(m[MEM_AVAILABLE], c.avail);
    EXPECT_EQ(mem.fMGetTotMem(), c.total);
    EXPECT_EQ(mem.fMGetUsdMem(), c.used);
    EXPECT_EQ(mem.fMGetFreMem(), c.freeKb);
  }
}

TEST(MemReader, MissingLinesOrFileGiveNull) {
  TempDir dir;
  CMM_MEM_Info mem;
  mem.fSetHostRoot(dir.path().c_str());
  EXPECT_EQ(mem.fMGetMem(), nullptr);
  EXPECT_EQ(mem.fMGetSwap(), nullptr);
  dir.write("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 200 kB\nCached: 300 kB\n");
  EXPECT_EQ(mem.fMGetMem(), nullptr);  // no Buffers
}

TEST(MemReader, RealAndOldKernelFixtures) {
  CMM_MEM_Info mem;
  mem.fSetHostRoot(FixtureRoot("linux-2.6.32-rhel6").c_str());
  unsigned long long* m = mem.fMGetMem();
  ASSERT_NE(m, nullptr);
  // low 56320; 200000 - 56320 + 1200000 - 56320 + 300000 - 56320
  EXPECT_EQ(m[MEM_AVAILABLE], 1531040u);
  EXPECT_EQ(m[MEM_USED], 8061404u - 200000 - 300000 - 1000000);

  mem.fSetHostRoot(FixtureRoot("linux-6.18-idle").c_str());
  mem.fSetMemFreeFlag(15);
  m = mem.fMGetMem();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[MEM_TOTAL], 24682120u);
  EXPECT_EQ(m[MEM_FREE], 23732956u + 5576 + 539732 + 60508);
  EXPECT_EQ(m[MEM_AVAILABLE], 24087060u);

  mem.fSetHostRoot(FixtureRoot("extreme").c_str());
  m = mem.fMGetMem();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[MEM_TOTAL], 18446744073709551615ULL);
  EXPECT_EQ(m[MEM_FREE], 4294967295ULL + 4294967296ULL);
}

TEST(MemReader, SwapInBothLayouts) {
  CMM_MEM_Info mem;
  mem.fSetHostRoot(FixtureRoot("linux-2.4-t0").c_str());
  unsigned long long* s = mem.fMGetSwap();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[SWP_TOTAL], 2096472u);  // bytes / 1024
  EXPECT_EQ(s[SWP_USED], 188u);
  EXPECT_EQ(s[SWP_FREE], 2096284u);
  EXPECT_EQ(s[SWP_IN], 10u);
  EXPECT_EQ(s[SWP_OUT], 4u);

  mem.fSetHostRoot(FixtureRoot("linux-6.18-idle").c_str());
  s = mem.fMGetSwap();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mem.fMGetTotSwap(), 0u);
  EXPECT_EQ(mem.fMGetUsdSwap(), 0u);
  EXPECT_EQ(mem.fMGetFreSwap(), 0u);

  // A vmstat far longer than a page: the counters past the first 4 KB are read.
  TempDir dir;
  dir.write("proc/meminfo", "MemTotal: 1000 kB\nSwapTotal: 4096 kB\nSwapFree: 1024 kB\n");
  dir.write("proc/stat", "cpu  1 2 3 4 5\n");
  std::string vmstat;
  for (int i = 0; i < 500; ++i) vmstat += "nr_zone_counter_" + std::to_string(i) + " 12345\n";
  vmstat += "pswpin 77\npswpout 88\n";
  ASSERT_GT(vmstat.size(), 8192u);
  dir.write("proc/vmstat", vmstat);
  mem.fSetHostRoot(dir.path().c_str());
  s = mem.fMGetSwap();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[SWP_TOTAL], 4096u);
  EXPECT_EQ(s[SWP_USED], 3072u);
  EXPECT_EQ(s[SWP_FREE], 1024u);
  EXPECT_EQ(s[SWP_IN], 77u);
  EXPECT_EQ(s[SWP_OUT], 88u);
  dir.write("proc/vmstat", "pswpin 1\n");
  EXPECT_EQ(mem.fMGetSwap(), nullptr);
  // The old layout needs the "swap" line of /proc/stat.
  dir.write("proc/meminfo", "Swap: 4096 0 4096\nMemTotal: 1000 kB\n");
  EXPECT_EQ(mem.fMGetSwap(), nullptr);
}

TEST(MemReader, PushTextKeepsItsLastGoodContent) {
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  TempDir dir;
  dir.write("proc/meminfo", kBase);
  CMM_MEM_Info mem;
  mem.fSetHostRoot(dir.path().c_str());
  EXPECT_EQ(mem.fPushGatherMem(), 1);
  const std::string I = "\x03\x1f]";
  const std::string P = "\x03\x1f^";
  const std::string want = "AGENTKEY" + I + "4.4.1.0" + P + "1000" + P + I + "4.4.3.0" + P + "450" + P + I +
                           "4.4.4.0" + P + "550" + P + I + "4.4.12.0" + P + "50" + P + I + "4.4.13.0" + P + "300" + P +
                           I + "4.4.5.0" + P + "45.00" + P + I + "4.4.24.0" + P + "30.00" + P;
  EXPECT_EQ(std::string(mem.fGetPushMemTAV()), want);
  // Free counted above the total: a used share above 100 leaves the text.
  dir.write("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 900 kB\nBuffers: 200 kB\nCached: 300 kB\n");
  EXPECT_EQ(mem.fPushGatherMem(), 1);
  EXPECT_EQ(std::string(mem.fGetPushMemTAV()), want);
  // So does a failed sample, and a total of 0.
  dir.write("proc/meminfo", "nothing\n");
  EXPECT_EQ(mem.fPushGatherMem(), 1);
  dir.write("proc/meminfo", "MemTotal: 0 kB\nMemFree: 0 kB\nBuffers: 0 kB\nCached: 0 kB\n");
  EXPECT_EQ(mem.fPushGatherMem(), 1);
  EXPECT_EQ(std::string(mem.fGetPushMemTAV()), want);
  g_ptrAgentKey = nullptr;
}

TEST(MemReader, ModuleCountReadsPositiveNumbers) {
  RunTree tree;
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_MEM_Info mem;
  EXPECT_EQ(mem.fMGetMemCnt(), nullptr);  // no script, no output file
  EXPECT_EQ(mem.fMGetMemTotCnt(), 0);
  tree.script("TAVAgent/bin/shell/LINUX/MemCntInfoLIN.sh",
              "#!/bin/sh\nprintf '4096\\n0\\ntext\\n8192\\n-5\\n' > ../aproc/shell/MemCntInfo.dat\n");
  int* sizes = mem.fMGetMemCnt();
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(mem.fMGetMemTotCnt(), 2);
  EXPECT_EQ(sizes[0], 4096);
  EXPECT_EQ(sizes[1], 8192);
  EXPECT_EQ(sizes[2], 0);
  // 200 modules: at most 128 are kept.
  tree.script("TAVAgent/bin/shell/LINUX/MemCntInfoLIN.sh",
              "#!/bin/sh\ni=0; while [ $i -lt 200 ]; do echo 1024; i=$((i+1)); done > ../aproc/shell/MemCntInfo.dat\n");
  ASSERT_NE(mem.fMGetMemCnt(), nullptr);
  EXPECT_EQ(mem.fMGetMemTotCnt(), 128);
  mem.fFreeMemCnt();
  EXPECT_EQ(mem.fMGetMemTotCnt(), 0);
}

TEST(MemReader, MinFreeParameter) {
  struct Case {
    const char* content;  // null: no file
    int result;
    unsigned long long value;
  } cases[] = {{"67584\n", 0, 67584}, {"45056", 0, 45056}, {"", -1, 0}, {"\n", -1, 0}, {"abc\n", -1, 0},
               {nullptr, -1, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    if (c.content != nullptr) dir.write("proc/sys/vm/min_free_kbytes", c.content);
    CMM_MEM_Info mem;
    mem.fSetHostRoot(dir.path().c_str());
    unsigned long long v = 0;
    EXPECT_EQ(mem.fMGetMinFreePara(&v), c.result) << (c.content ? c.content : "(none)");
    if (c.result == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  EXPECT_EQ(CMM_MEM_Info::fMGetMin(3, 7), 3u);
  EXPECT_EQ(CMM_MEM_Info::fMGetMin(7, 3), 3u);
}

TEST(MemoryCntList, EqualSizesGoInFrontOfTheirTwin) {
  CMemoryCntList list;
  EXPECT_EQ(list.fMoveFirst(), 0);
  for (int size : {4096, 8192, 2048, 8192}) EXPECT_EQ(list.fAddLinkedList(size), 1);
  EXPECT_EQ(list.fGetNodeCnt(), 4);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 500);
  std::string order;
  ASSERT_EQ(list.fMoveFirst(), 1);
  while (ST_MEM_CNT_INFO* rec = list.fMoveNext()) order += std::to_string(rec->m_nMemSize) + ",";
  EXPECT_EQ(order, "4096,8192,8192,2048,");
  ASSERT_NE(list.fGetNode(2048), nullptr);
  EXPECT_EQ(list.fGetNode(1), nullptr);
  EXPECT_EQ(list.fClearLinkedList(), 4);
  EXPECT_EQ(list.fGetNodeCnt(), 0);
}
