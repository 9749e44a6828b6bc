// The inventory and performance gather units: the file line format, which labors a pass
// gathers and which files it writes, who receives the pass's event, the tally of events lost
// while the session is down, and the gather-thread hang events.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "UnitLogCapture.h"
#include "common/CObjectList.h"
#include "common/ProcessFlags.h"
#include "messaging/QapTypes.h"
#include "support/ManualClock.h"
#include "tavagent/CDINVInfoGatherUnit.h"
#include "tavagent/CDTAVInfoGatherUnit.h"
#include "tavagent/GatherOutput.h"
#include "tavagent/TAVGlobals.h"

namespace {

TEST(OidLineTest, EachTypeIsWrittenByItsRule) {
  struct Case {
    const char* name;
    char type;
    std::string value;  // raw bytes
    int length;         // stored length (-1: the value's size)
    const char* line;   // expected line, null for none
  };
  auto bytes = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
  const int32_t minusSeven = -7;
  const uint32_t two = 2, big = 4294967295u;
  const float real = 1.5f;
  const uint64_t huge = 18446744073709551615ull;
  const std::string long600(600, 'a');
  const Case cases[] = {
      {"unsigned", D_VB_UNSIGNED32, bytes(&two, 4), -1, "4.3.15.0:66:4:2\n"},
      {"unsigned max", D_VB_UNSIGNED32, bytes(&big, 4), -1, "4.3.15.0:66:4:4294967295\n"},
      {"integer", D_VB_INTEGER, bytes(&minusSeven, 4), -1, "4.3.15.0:2:4:-7\n"},
      {"timeticks", D_VB_TIMETICKS, bytes(&minusSeven, 4), -1, "4.3.15.0:67:4:-7\n"},
      {"boolean", D_VB_BOOLEAN, std::string(1, '\xff'), -1, "4.3.15.0:1:1:-1\n"},
      {"real", D_VB_REAL, bytes(&real, 4), -1, "4.3.15.0:9:4:1.500000\n"},
      {"long64", D_VB_NLONG64, bytes(&huge, 8), -1, "4.3.15.0:-63:8:18446744073709551615\n"},
      {"text", D_VB_OCTETSTRING, "eth0", -1, "4.3.15.0:4:4:eth0\n"},
      {"text with line feeds", D_VB_OCTETSTRING, "a\nb\n", -1, "4.3.15.0:4:4:a b \n"},
      {"ip", D_VB_IPADDRESS, "10.0.0.1", -1, "4.3.15.0:64:8:10.0.0.1\n"},
      {"empty", D_VB_OCTETSTRING, "", 0, "4.3.15.0:4:0:NULL\n"},
      {"null type", D_VB_NULL, "", 0, nullptr},
      {"object id", D_VB_OBJECTID, "1.2", -1, nullptr},
      {"packet", D_VB_NPACKET, "xy", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLabor labor("4.3");
    const int length = c.length < 0 ? static_cast<int>(c.value.size()) : c.length;
    ASSERT_EQ(labor.Add("4.3.15.0", c.type, length, c.value.data(), 1), 1);
    char line[1024];
    const size_t n = fgFormatOidLine(*labor.fGetVBList()->fGetHeadNode(), line, sizeof(line));
    if (c.line == nullptr) {
      EXPECT_EQ(n, 0u);
    } else {
      EXPECT_EQ(std::string(line, n), c.line);
    }
  }
  // Long text: its first 512 characters and "...".
  HeldLabor labor("4.3");
  ASSERT_EQ(labor.Text("4.3.16.0", long600), 1);
  char line[1024];
  const size_t n = fgFormatOidLine(*labor.fGetVBList()->fGetHeadNode(), line, sizeof(line));
  EXPECT_EQ(std::string(line, n), "4.3.16.0:4:600:" + std::string(512, 'a') + "...\n");
}

// Units wired as in the agent, over a list of held labors.
class GatherUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override { tgu.fAddUnit("TMU", &tmu); }
  void TearDown() override {
    g_nPrint = 0;
    g_nTavThreadHangChkTime = 0;
  }
  // Initialises both units, then gives them the test's list in place of the registry's (kept
  // aside for the inventory unit to release).
  void Start() {
    DropInventoryUnit();
    CPropManager* pm = tree.Registry();
    ASSERT_EQ(tgu.fInitUnit(pm), 1);
    iguOwned = std::make_unique<CDINVInfoGatherUnit>();
    iguOwned->fAddUnit("TMU", &tmu);
    ASSERT_EQ(iguOwned->fInitUnit(pm), 41);
    registryList = iguOwned->fGetLaborList();
    iguOwned->fSetLaborList(&list);
    tgu.fSetLaborList(&list);
  }
  void DropInventoryUnit() {
    if (iguOwned != nullptr) iguOwned->fSetLaborList(registryList);
    iguOwned.reset();
  }
  void Add(HeldLabor* labor) {
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = std::atoi(std::strchr(labor->fGetCode(), '.') + 1);
    node.m_pvdData = labor;
    list.fAddNode(&node);
  }
  ~GatherUnitsTest() override {
    DropInventoryUnit();
    tgu.fSetLaborList(nullptr);
  }

  ScopedManualClock clock;
  AgentTree tree;
  RecordingTmu tmu;
  std::unique_ptr<CDINVInfoGatherUnit> iguOwned = std::make_unique<CDINVInfoGatherUnit>();
  CDINVInfoGatherUnit& igu() { return *iguOwned; }
  CDTAVInfoGatherUnit tgu;
  CObjectList list{D_LIST_ASCENDING, 100, 0};
  CObjectList* registryList = nullptr;
};

TEST_F(GatherUnitsTest, InventoryPassWritesTheInventoryBindingsOfEachLaborThatGathered) {
  HeldLabor cpu("4.3"), mem("4.4");
  cpu.Text("4.3.1.0", "Xeon");
  cpu.Text("4.3.2.0", "perf", 3);
  mem.invResult = 0;  // its inventory was not due
  Add(&cpu);
  Add(&mem);
  Start();
  EXPECT_EQ(igu().fDInfoGather(nullptr), 0);  // the last labor's inventory result
  EXPECT_EQ(ReadFile(tree.Inv("4.3.inv")), "4.3.1.0:4:4:Xeon\n");
  EXPECT_FALSE(tree.Exists(tree.Inv("4.4.inv")));
  // Print mode widens the file to the performance bindings.
  g_nPrint = 1;
  cpu.m_nLastInvGatherTime = 0;
  EXPECT_EQ(igu().fDInfoGather(&cpu), 1);
  EXPECT_EQ(ReadFile(tree.Inv("4.3.inv")), "4.3.1.0:4:4:Xeon\n4.3.2.0:4:4:perf\n");
  EXPECT_FALSE(tree.Exists(tree.Inv("4.3.tav")));  // the inventory unit writes no .tav
}

TEST_F(GatherUnitsTest, SingleLaborPassSendsEventsButKeepsTheFileWhenInventoryIsNotDue) {
  HeldLabor log("4.16");
  log.Text("4.16.1.0", "old");
  Add(&log);
  Start();
  ASSERT_EQ(igu().fDInfoGather(&log), 1);
  log.fGetVBList()->fFreeAll();
  log.Text("4.16.1.0", "new");
  log.event = {{"4.16.9.0", "matched"}};
  igu().fDInfoGather(&log);  // inventory minimum not passed: no inventory gather
  EXPECT_EQ(ReadFile(tree.Inv("4.16.inv")), "4.16.1.0:4:3:old\n");
  ASSERT_EQ(tmu.sent.size(), 1u);
  EXPECT_EQ(tmu.sent[0].oids, std::vector<std::string>{"4.16.9.0"});
}

TEST_F(GatherUnitsTest, RunTypeOfZeroIsSkippedOnlyWhileTheUnitHonoursRunTypes) {
  for (int unitRunType : {1, 0}) {
    SCOPED_TRACE(unitRunType);
    HeldLabor stopped("4.8");
    stopped.fSetGtrRunType(0);
    list.fFreeAll();
    Add(&stopped);
    tree.tav += unitRunType == 0 ? "GATHERRUNTYPE=0\n" : "";
    Start();
    igu().fDInfoGather(nullptr);
    tgu.fDInfoGather(nullptr);
    EXPECT_EQ(stopped.invCalls, unitRunType == 1 ? 0 : 1);
    EXPECT_EQ(stopped.tavCalls, unitRunType == 1 ? 0 : 2);
    EXPECT_EQ(tree.Exists(tree.Inv("4.8.inv")), unitRunType == 0);
    list.fFreeAll();
  }
}

TEST_F(GatherUnitsTest, PerformancePassGathersTypeZeroLaborsAndWritesTavFilesOnlyInPrintMode) {
  HeldLabor shm("4.21", 0), cpu("4.3");
  cpu.fSetWevChkFlag(1);
  cpu.Text("4.3.2.0", "perf", 3);
  cpu.Text("4.3.1.0", "inv", 1);
  Add(&shm);
  Add(&cpu);
  Start();
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 1);
  EXPECT_EQ(shm.tavCalls, 0);
  EXPECT_FALSE(tree.Exists(tree.Inv("4.3.tav")));
  g_nPrint = 1;
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 1);
  EXPECT_EQ(shm.tavCalls, 1);
  EXPECT_EQ(ReadFile(tree.Inv("4.3.tav")), "4.3.2.0:4:4:perf\n");
}

TEST_F(GatherUnitsTest, FileThatCannotBeCreatedIsLoggedAndGivesZero) {
  UnitLogCapture log;
  HeldLabor cpu("4.3");
  Add(&cpu);
  tree.tav = "TAV_AGENT_HOME_PATH=" + tree.home + "missing/\n";
  Start();
  EXPECT_EQ(igu().fOidWrite(&cpu), 0);
  EXPECT_EQ(igu().fOidWrite(nullptr), 0);
  EXPECT_TRUE(log.Has("oid file create failed"));
  EXPECT_TRUE(log.Has("oid file write failed : labor is null"));
}

// Who receives a pass's event: managers 1 to 49 with an id and a non-zero event flag; the
// performance unit falls back to process id 1, manager id 1.
TEST_F(GatherUnitsTest, EventsGoToEveryManagerWithAnEventFlag) {
  struct Case {
    const char* name;
    std::string managers;
    std::vector<std::pair<int, int>> inventory, performance;
  };
  const std::vector<Case> cases = {
      {"3 and 7, flags 1 and 0", "MANAGER3_ID=11\nMANAGER3_EVENT_FLAG=1\nMANAGER7_ID=12\nMANAGER7_EVENT_FLAG=0\n",
       {{11, 3}},
       {{11, 3}}},
      {"1 and 49", "MANAGER1_ID=5\nMANAGER1_EVENT_FLAG=1\nMANAGER49_ID=6\nMANAGER49_EVENT_FLAG=2\n",
       {{5, 1}, {6, 49}},
       {{5, 1}, {6, 49}}},
      {"only 50", "MANAGER50_ID=9\nMANAGER50_EVENT_FLAG=1\n", {}, {{1, 1}}},
      {"flag without id", "MANAGER2_EVENT_FLAG=1\n", {}, {{1, 1}}},
      {"id without flag", "MANAGER2_ID=3\n", {}, {{1, 1}}},
      {"no managers", "# none\n", {}, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLabor user("4.27");
    user.fSetWevChkFlag(1);
    user.event = {{"4.27.1.0", "id"}};
    list.fFreeAll();
    Add(&user);
    tree.managers = c.managers;
    Start();
    tmu.sent.clear();
    igu().fDInfoGather(nullptr);
    EXPECT_EQ(tmu.Targets(), c.inventory);
    tmu.sent.clear();
    tgu.fDInfoGather(nullptr);
    EXPECT_EQ(tmu.Targets(), c.performance);
    for (const Sent& s : tmu.sent) {
      EXPECT_EQ(s.command, "SEND|AGENT_ID|2");
      EXPECT_EQ(s.pdu, D_PDU_EVENT);
      EXPECT_EQ(s.oids, std::vector<std::string>{"4.27.1.0"});
    }
    list.fFreeAll();
  }
}

TEST_F(GatherUnitsTest, NoBindingsNoEvent) {
  HeldLabor cpu("4.3");
  cpu.fSetWevChkFlag(1);
  Add(&cpu);
  Start();
  igu().fDInfoGather(nullptr);
  tgu.fDInfoGather(nullptr);
  EXPECT_TRUE(tmu.sent.empty());
}

TEST_F(GatherUnitsTest, FailedSendsAreCountedAndLoggedOncePerOutage) {
  UnitLogCapture log;
  HeldLabor user("4.27");
  user.fSetWevChkFlag(1);
  user.event = {{"4.27.1.0", "id"}};
  Add(&user);
  Start();
  tmu.result = -1;
  for (int i = 0; i < 3; ++i) tgu.fDInfoGather(nullptr);
  tmu.result = 1;
  tgu.fDInfoGather(nullptr);
  tgu.fDInfoGather(nullptr);
  const std::string text = log.Text();
  const std::string lost = "3 event send(s) failed while the session to the master agent was down";
  const std::string down = "event send failed : events are lost";
  EXPECT_NE(text.find(lost), std::string::npos);
  EXPECT_EQ(text.find(lost), text.rfind(lost));
  EXPECT_NE(text.find(down), std::string::npos);
  EXPECT_EQ(text.find(down), text.rfind(down));
}

// The hang check of the performance unit, on the manual clock.
TEST_F(GatherUnitsTest, HungGatherThreadRaisesOneEvent) {
  struct Case {
    const char* name;
    const char* code;
    int limit;
    long age;  // seconds since the labor's stamp; -1: never stamped
    bool reported;
  };
  const Case cases[] = {
      {"elapsed one more than the limit", "4.3", 30, 31, true},
      {"elapsed equal to the limit", "4.3", 30, 30, false},
      {"never stamped", "4.3", 30, -1, false},
      {"check off", "4.3", 0, 1000, false},
      {"OS labor not watched", "4.2", 30, 1000, false},
      {"netstat watched", "4.12", 30, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLabor labor(c.code);
    labor.fSetWevChkFlag(1);
    list.fFreeAll();
    Add(&labor);
    Start();
    g_nTavThreadHangChkTime = c.limit;
    labor.m_lRctGtrTimeTav = c.age < 0 ? 0 : static_cast<long>(fgClockNow()) - c.age;
    tmu.sent.clear();
    tgu.fDInfoGather(nullptr);
    if (!c.reported) {
      EXPECT_TRUE(tmu.sent.empty());
      EXPECT_FALSE(labor.m_bTavThreadHang);
      list.fFreeAll();
      continue;
    }
    ASSERT_EQ(tmu.sent.size(), 1u);
    const std::string name = std::strcmp(c.code, "4.3") == 0 ? "CPU" : "NETSTAT";
    EXPECT_EQ(tmu.sent[0].oids, (std::vector<std::string>{"4.27.1.0", "4.27.2.0", "4.27.3.0"}));
    EXPECT_EQ(tmu.sent[0].values, (std::vector<std::string>{"[" + name + "]", "3", name + " tav thread has stopped."}));
    EXPECT_TRUE(labor.m_bTavThreadHang);
    EXPECT_EQ(labor.m_nRctHangInitFlag, -1);  // set to 1, then reset by the labor's gather
    // Reported once per run, even while it stays hung.
    clock.clock.advance(100);
    tmu.sent.clear();
    tgu.fDInfoGather(nullptr);
    EXPECT_TRUE(tmu.sent.empty());
    list.fFreeAll();
  }
}

TEST_F(GatherUnitsTest, HangIsNotReportedWhileNoManagerTakesEvents) {
  HeldLabor cpu("4.3");
  cpu.fSetWevChkFlag(1);
  Add(&cpu);
  tree.managers = "# none\n";
  Start();
  g_nTavThreadHangChkTime = 30;
  cpu.m_lRctGtrTimeTav = static_cast<long>(fgClockNow()) - 100;
  tgu.fDInfoGather(nullptr);
  EXPECT_TRUE(tmu.sent.empty());
  EXPECT_FALSE(cpu.m_bTavThreadHang);
}

TEST_F(GatherUnitsTest, LaborNamesOfTheWatchedCodes) {
  for (const auto& pair : std::vector<std::pair<const char*, const char*>>{
           {"4.3", "CPU"}, {"4.4", "MEMORY"}, {"4.5", "DISK"}, {"4.6", "NETWORK INTERFACE"}, {"4.7", "FILESYSTEM"},
           {"4.8", "SWAP"}, {"4.9", "PAGE"}, {"4.12", "NETSTAT"}, {"4.14", "PROCESS"}, {"4.2", ""}, {"4.30", ""}}) {
    char* name = tgu.fGetLaborName(pair.first);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, pair.second);
    std::free(name);
  }
}

TEST_F(GatherUnitsTest, EmptyOrMissingListGivesZero) {
  EXPECT_EQ(igu().fDInfoGather(nullptr), 0);
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 0);
  Start();
  EXPECT_EQ(igu().fDInfoGather(nullptr), 0);
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 0);
}

}  // namespace
