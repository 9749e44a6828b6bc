// The labor registry of the inventory gather unit: the labors it creates and lists, the
// settings each gets, the settings read from TAVAgent.conf, the saved per-labor settings, the
// push queue hand-out and the start-up failures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "UnitLogCapture.h"
#include "common/CObjectList.h"
#include "labors/filemon/CFileMonitorLabor.h"
#include "labors/filemon/CSystemLogGatherLabor.h"
#include "labors/filemon/CUserEventLabor.h"
#include "labors/host/CMemoryLabor.h"
#include "metrics/MetricGlobals.h"
#include "tavagent/CDINVInfoGatherUnit.h"
#include "tavagent/TAVGlobals.h"

namespace {

class LaborRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { igu.fAddUnit("TMU", &tmu); }
  void TearDown() override {
    g_nCpuStrType = 0;
    g_nDiskStrType = 0;
    g_nMinTavInterval = 10;
  }
  int Init() { return igu.fInitUnit(tree.Registry()); }
  // The listed labor with that code, or null.
  CLaborAbstract* Listed(const char* code) {
    CObjectList* list = igu.fGetLaborList();
    for (auto* n = list != nullptr ? list->fGetHeadNode() : nullptr; n != nullptr; n = n->m_pstNext) {
      auto* labor = static_cast<CLaborAbstract*>(n->m_pvdData);
      if (std::strcmp(labor->fGetCode(), code) == 0) return labor;
    }
    return nullptr;
  }
  // The created labor with that code, or null.
  CLaborAbstract* Created(const char* code) {
    for (int row = 0; row < D_LABOR_CREATED; ++row) {
      if (std::strcmp(igu.fGetLabor(row)->fGetCode(), code) == 0) return igu.fGetLabor(row);
    }
    return nullptr;
  }

  AgentTree tree;
  RecordingTmu tmu;
  CDINVInfoGatherUnit igu;
};

TEST_F(LaborRegistryTest, FreshStartListsTheFortyOneLaborsByAscendingId) {
  ASSERT_EQ(Init(), 41);
  std::vector<int> ids;
  for (auto* n = igu.fGetLaborList()->fGetHeadNode(); n != nullptr; n = n->m_pstNext) ids.push_back(n->m_nIndex);
  const std::vector<int> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 14, 16, 18, 19, 20, 21, 22, 23, 24, 25, 27,
                                     30, 32, 41, 42, 43, 44, 45, 47, 49, 50, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63};
  EXPECT_EQ(ids, expected);
  // 4.57 and 4.100 exist but are not listed.
  EXPECT_NE(Created("4.57"), nullptr);
  EXPECT_NE(Created("4.100"), nullptr);
  EXPECT_EQ(Listed("4.57"), nullptr);
  EXPECT_EQ(Listed("4.100"), nullptr);
  EXPECT_EQ(igu.fGetGtrRunType(), 1);
}

// Every row of the table: code, gather type, inventory minimum, performance minimum, gather
// interval and always-gather flag, with every configuration key at its default.
TEST_F(LaborRegistryTest, EveryLaborGetsItsRowsSettings) {
  struct Row {
    const char* code;
    int type, inv, tav, interval, always;
  };
  const Row rows[D_LABOR_CREATED] = {
      {"4.1", 1, 43200, 60, 60, 0},   {"4.3", 1, 43200, 10, 60, 1},   {"4.5", 1, 43200, 10, 60, 1},
      {"4.6", 1, 43200, 10, 60, 1},   {"4.4", 1, 43200, 10, 60, 0},   {"4.2", 1, 43200, 10, 300, 1},
      {"4.24", 0, 86400, 10, 60, 0},  {"4.25", 0, 86400, 10, 60, 0},  {"4.32", 1, 3600, 60, 10, 0},
      {"4.7", 1, 600, 10, 60, 1},     {"4.30", 1, 3600, 10, 60, 0},   {"4.47", 1, 50, 50, 50, 0},
      {"4.49", 1, 50, 50, 50, 0},     {"4.50", 1, 50, 50, 50, 0},     {"4.62", 1, 86400, 60, 60, 1},
      {"4.63", 1, 86400, 60, 60, 1},  {"4.22", 0, 3600, 600, 600, 0}, {"4.9", 1, 3600, 10, 60, 0},
      {"4.14", 1, 3600, 60, 60, 1},   {"4.23", 0, 3600, 600, 600, 0}, {"4.21", 0, 3600, 600, 600, 0},
      {"4.8", 1, 3600, 10, 60, 0},    {"4.16", 1, 3, 3, 3, 1},        {"4.58", 1, 60, 10, 10, 1},
      {"4.45", 1, 3600, 5, 60, 0},    {"4.18", 1, 60, 10, 60, 0},     {"4.12", 1, 3600, 60, 60, 1},
      {"4.20", 1, 10, 60, 60, 1},     {"4.19", 1, 10, 60, 60, 0},     {"4.41", 1, 3600, 10, 300, 1},
      {"4.42", 1, 3600, 60, 60, 1},   {"4.44", 0, 3600, 60, 60, 0},   {"4.43", 1, 3600, 60, 60, 0},
      {"4.27", 1, 5, 5, 5, 0},        {"4.52", 1, 60, 60, 10, 0},     {"4.53", 1, 864, 60, 60, 1},
      {"4.54", 1, 86400, 60, 60, 1},  {"4.55", 1, 3600, 60, 60, 0},   {"4.100", 0, 3600, 60, 60, 0},
      {"4.57", 1, 3600, 10, 60, 0},   {"4.59", 1, 3600, 5, 60, 0},    {"4.60", 1, 3600, 30, 10, 1},
      {"4.61", 1, 3600, 10, 10, 0},
  };
  g_nMinTavInterval = 10;
  ASSERT_EQ(Init(), 41);
  for (int i = 0; i < D_LABOR_CREATED; ++i) {
    CLaborAbstract* labor = igu.fGetLabor(i);
    ASSERT_NE(labor, nullptr) << i;
    SCOPED_TRACE(rows[i].code);
    EXPECT_STREQ(labor->fGetCode(), rows[i].code);
    EXPECT_EQ(labor->fGetGtrType(), rows[i].type);
    EXPECT_EQ(labor->m_nInvMinimumTime, rows[i].inv);
    EXPECT_EQ(labor->m_nTavMinimumTime, rows[i].tav);
    EXPECT_EQ(labor->fGetGtrTime(), rows[i].interval);
    EXPECT_EQ(labor->m_nWevChkFlag, rows[i].always);
    EXPECT_EQ(labor->fGetGtrRunType(), 1);
  }
}

TEST_F(LaborRegistryTest, MinimumAndIntervalsComeFromTheLoadedSettings) {
  g_nMinTavInterval = 7;
  g_nOS_TAV_Gather_Interval = 111;
  g_nClusterGatherInterval = 222;
  ASSERT_EQ(Init(), 41);
  g_nOS_TAV_Gather_Interval = 300;
  g_nClusterGatherInterval = 300;
  for (const char* code : {"4.3", "4.5", "4.6", "4.4", "4.7", "4.9", "4.8"}) EXPECT_EQ(Created(code)->m_nTavMinimumTime, 7) << code;
  EXPECT_EQ(Created("4.2")->fGetGtrTime(), 111);
  EXPECT_EQ(Created("4.41")->fGetGtrTime(), 222);
}

TEST_F(LaborRegistryTest, CpuStringGatherGivesMemoryPagingAndSwapTheAlwaysFlag) {
  struct Case {
    int cpu, disk;
    std::vector<const char*> on, off;
  };
  const Case cases[] = {
      {0, 0, {"4.3", "4.5", "4.6", "4.7"}, {"4.4", "4.8", "4.9"}},
      {1, 0, {"4.3", "4.5", "4.6", "4.7", "4.4", "4.8", "4.9"}, {}},
      {0, 1, {"4.5"}, {"4.4", "4.8", "4.9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cpu) + "/" + std::to_string(c.disk));
    g_nCpuStrType = c.cpu;
    g_nDiskStrType = c.disk;
    CDINVInfoGatherUnit unit;
    unit.fAddUnit("TMU", &tmu);
    ASSERT_EQ(unit.fInitUnit(tree.Registry()), 41);
    for (int row = 0; row < D_LABOR_CREATED; ++row) {
      CLaborAbstract* labor = unit.fGetLabor(row);
      for (const char* code : c.on) {
        if (std::strcmp(labor->fGetCode(), code) == 0) {
          EXPECT_EQ(labor->m_nWevChkFlag, 1) << code;
        }
      }
      for (const char* code : c.off) {
        if (std::strcmp(labor->fGetCode(), code) == 0) {
          EXPECT_EQ(labor->m_nWevChkFlag, 0) << code;
        }
      }
    }
  }
}

// The mask is what the memory reader counts as free: with MemFree 1, Buffers 2, Cached 4 and
// SReclaimable 8 kB the free figure is the mask itself.
TEST_F(LaborRegistryTest, LinuxMemFreeNamesTheFiguresCountedAsFree) {
  const std::string root = tree.dir().path() + "/host";
  tree.dir().write("host/proc/meminfo",
                   "MemTotal: 1000 kB\nMemFree: 1 kB\nBuffers: 2 kB\nCached: 4 kB\nSReclaimable: 8 kB\n");
  struct Case {
    const char* line;
    unsigned long long free;
  };
  const Case cases[] = {{nullptr, 7},
                        {"LINUX_MEM_FREE=free buffers cached\n", 7},
                        {"LINUX_MEM_FREE=SReclaimable\n", 8},
                        {"LINUX_MEM_FREE=free,cached\n", 5},
                        {"LINUX_MEM_FREE=buffers SReclaimable\n", 10},
                        {"LINUX_MEM_FREE=\n", 0},
                        {"LINUX_MEM_FREE=FREE\n", 0}};
  const std::string base = tree.tav;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line != nullptr ? c.line : "absent");
    tree.tav = base + (c.line != nullptr ? c.line : "");
    CDINVInfoGatherUnit unit;
    unit.fAddUnit("TMU", &tmu);
    ASSERT_EQ(unit.fInitUnit(tree.Registry()), 41);
    auto* memory = static_cast<CMemoryLabor*>(unit.fGetLabor(4));
    ASSERT_STREQ(memory->fGetCode(), "4.4");
    // The gather reader and the push reader count the same figures as free.
    for (CMM_MEM_Info* reader : {memory->m_pclMem, memory->m_pclPushMem}) {
      reader->fSetHostRoot(root.c_str());
      ASSERT_NE(reader->fMGetMem(), nullptr);
      EXPECT_EQ(reader->fMGetFreMem(), c.free);
    }
  }
}

// The VMware labor holds the loaded VMWARE_GTR_FLAG and the result of the ESX check: its
// inventory gather logs both.
TEST_F(LaborRegistryTest, VMwareLaborTakesTheLoadedModeSettings) {
  UnitLogCapture log;
  g_nVMWareGtrFlag = 2;
  g_nVMWareFlag = 0;
  ASSERT_EQ(Init(), 41);
  g_nVMWareGtrFlag = 0;
  EXPECT_EQ(Created("4.30")->fINVGatherStart(nullptr), 1);
  EXPECT_TRUE(log.Has("INV start failed(Tpye:2,isESX:0)")) << log.Text();
  EXPECT_TRUE(log.Has("INV(thread) start failed(Tpye:2,isESX:0)")) << log.Text();
}

TEST_F(LaborRegistryTest, FileMonitorSubPathSearchNeedsAValueBeginningWithTrue) {
  struct Case {
    const char* lines;
    int flag, depth;
  };
  const Case cases[] = {{"", 0, 30},
                        {"FMONITOR_SUBPATH_GTR=TRUE\n", 1, 30},
                        {"FMONITOR_SUBPATH_GTR=TRUEISH\nFIND_DEPTH_LIMIT=5\n", 1, 5},
                        {"FMONITOR_SUBPATH_GTR=true\nFIND_DEPTH_LIMIT=5\n", 0, 30},
                        {"FMONITOR_SUBPATH_GTR=FALSE\nFIND_DEPTH_LIMIT=5\n", 0, 30}};
  const std::string base = tree.tav;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    tree.tav = base + c.lines;
    CDINVInfoGatherUnit unit;
    unit.fAddUnit("TMU", &tmu);
    ASSERT_EQ(unit.fInitUnit(tree.Registry()), 41);
    auto* fm = static_cast<CFileMonitorLabor*>(unit.fGetLabor(25));
    ASSERT_STREQ(fm->fGetCode(), "4.18");
    EXPECT_EQ(fm->m_nGetSubPathInfoFlag, c.flag);
    EXPECT_EQ(fm->m_nDepthLimit, c.depth);
  }
}

TEST_F(LaborRegistryTest, UserEventLaborIsBoundToTheConfiguredPort) {
  const int port = FreeUdpPort();
  tree.tav = "TAV_AGENT_HOME_PATH=" + tree.home + "\nUSEREVENT_UDP_PORT=" + std::to_string(port) + "\n";
  ASSERT_EQ(Init(), 41);
  auto* user = static_cast<CUserEventLabor*>(Created("4.27"));
  ASSERT_GT(user->fGetSocket(), 0);
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::getsockname(user->fGetSocket(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohs(addr.sin_port), port);
  EXPECT_EQ(addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST_F(LaborRegistryTest, SystemLogAndUserEventLaborsTakeTheirKeys) {
  tree.tav = "TAV_AGENT_HOME_PATH=" + tree.home + "\nUSEREVENT_UDP_PORT=" + std::to_string(FreeUdpPort()) +
             "\nSYSTEM_LOG_GATHER_FLAG=1\nSULOG_PATH=x\nLINUX_SYSTEMLOG_PATH=/var/log/messages\n"
             "LINUX_WTMP_PATH=/var/log/wtmp\nEVSEND_LEVEL_MESSAGE_FLAG=1\n";
  ASSERT_EQ(Init(), 41);
  auto* sys = static_cast<CSystemLogGatherLabor*>(Created("4.52"));
  EXPECT_EQ(sys->m_nSystemLogGatherFlag, 1);
  EXPECT_EQ(sys->m_strSulogPath, "NULL");  // shorter than 2 characters
  EXPECT_EQ(sys->m_strSystemLogPath, "/var/log/messages");
  EXPECT_EQ(sys->m_strWtmpPath, "/var/log/wtmp");
  EXPECT_EQ(static_cast<CUserEventLabor*>(Created("4.27"))->m_nLevelMessageFlag, 1);
}

TEST_F(LaborRegistryTest, GatherRunTypeIsRead) {
  tree.tav += "GATHERRUNTYPE=0\n";
  ASSERT_EQ(Init(), 41);
  EXPECT_EQ(igu.fGetGtrRunType(), 0);
}

// Settings that managers saved earlier are applied over the table; minimum times stay.
TEST_F(LaborRegistryTest, SavedSettingsReplaceTheTablesIntervals) {
  tree.dir().write("TAVAgent/bin/GatherStatusFile.txt", "4.8=0\n4.99=0\n");
  tree.dir().write("TAVAgent/bin/GatherIntervalFile.txt", "4.3=120\n");
  tree.dir().write("TAVAgent/bin/GatherPushIntervalFile.txt", "4.4=15\n");
  ASSERT_EQ(Init(), 41);
  EXPECT_EQ(Created("4.8")->fGetGtrRunType(), 0);
  EXPECT_EQ(Created("4.3")->fGetGtrTime(), 120);
  EXPECT_EQ(Created("4.3")->m_nTavMinimumTime, 10);
  EXPECT_EQ(Created("4.4")->m_nQuorixRealTimeTav, 15);
}

TEST_F(LaborRegistryTest, StartUpFailures) {
  {  // no TMU: nothing is created
    CDINVInfoGatherUnit unit;
    EXPECT_EQ(unit.fInitUnit(tree.Registry()), 0);
    EXPECT_EQ(unit.fGetLabor(0), nullptr);
    EXPECT_EQ(unit.fGetLaborList(), nullptr);
  }
  {  // no TAVAgent.conf: nothing is created
    const std::string tav = tree.tav;
    tree.tav.clear();
    CDINVInfoGatherUnit unit;
    unit.fAddUnit("TMU", &tmu);
    EXPECT_EQ(unit.fInitUnit(tree.Registry()), 0);
    EXPECT_EQ(unit.fGetLabor(0), nullptr);
    EXPECT_EQ(unit.fGetLaborList(), nullptr);
    tree.tav = tav;
  }
  {  // no ManagerInfo.conf: everything is built, the result is 0
    tree.managers.clear();
    CDINVInfoGatherUnit unit;
    unit.fAddUnit("TMU", &tmu);
    EXPECT_EQ(unit.fInitUnit(tree.Registry()), 0);
    ASSERT_NE(unit.fGetLaborList(), nullptr);
    EXPECT_EQ(unit.fGetLaborList()->fGetNodeCnt(), 41);
  }
}

TEST_F(LaborRegistryTest, PushQueueGoesToEveryListedLabor) {
  Queue<MessageQData*> queue;
  EXPECT_EQ(igu.fSetMessageQ(&queue), -1);  // no list yet
  ASSERT_EQ(Init(), 41);
  EXPECT_EQ(igu.fSetMessageQ(&queue), 1);
  for (auto* n = igu.fGetLaborList()->fGetHeadNode(); n != nullptr; n = n->m_pstNext) {
    EXPECT_EQ(static_cast<CLaborAbstract*>(n->m_pvdData)->m_pcQueue, &queue);
  }
  EXPECT_EQ(Created("4.57")->m_pcQueue, nullptr);
  EXPECT_EQ(Created("4.100")->m_pcQueue, nullptr);
}

TEST_F(LaborRegistryTest, PushQueueOnAnEmptyListChangesNothing) {
  CObjectList empty(D_LIST_ASCENDING, 100, 0);
  igu.fSetLaborList(&empty);
  Queue<MessageQData*> queue;
  EXPECT_EQ(igu.fSetMessageQ(&queue), -1);
  igu.fSetLaborList(nullptr);
}

}  // namespace
