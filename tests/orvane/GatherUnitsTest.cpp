// The master's gather units: the unit tree's wiring, the fifteen labors and the list of
// thirteen, initialisation failures, the inventory event to the managers, the ".inv" and
// ".tav" files and the performance pass in and out of print mode.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeLabor.h"
#include "common/CConfManager.h"
#include "common/CObjectBuffer.h"
#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "messaging/CQapData.h"
#include "messaging/CVBList.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneTree.h"
#include "orvane/SendRecordingTmu.h"
#include "orvane/gather/CDINVInfoGatherUnit.h"
#include "orvane/gather/CDTAVInfoGatherUnit.h"
#include "orvane/labors/CAgentMonitorLabor.h"
#include "orvane/labors/CCmdActionLabor.h"
#include "orvane/labors/CFileManagementLabor.h"
#include "orvane/labors/CGatherSetLabor.h"
#include "orvane/labors/CHostsUpdateLabor.h"
#include "orvane/labors/CIPUpdateLabor.h"
#include "orvane/labors/CIpHostNameRecoveryLabor.h"
#include "orvane/labors/CManagerMonitorLabor.h"
#include "orvane/labors/CMasterAgentLabor.h"
#include "orvane/labors/COSLabor.h"
#include "orvane/labors/CPasswdChangeLabor.h"
#include "orvane/labors/CScriptDistributeLabor.h"
#include "orvane/labors/CServerLabor.h"
#include "orvane/labors/CServerStatusLabor.h"
#include "orvane/labors/CSwdLabor.h"
#include "support/ManualClock.h"
#include "unit/CDEventUnit.h"

namespace {

using orvtest::OrvaneTree;

using orvtest::Handed;
// The master's TCP unit with the sending replaced by a record of what it was asked to send.
using RecordingTmu = orvtest::SendRecordingTmu;

// A test labor whose inventory gather raises the event bindings it is given.
class EventLabor : public FakeLabor {
 public:
  using FakeLabor::FakeLabor;
  int fINVGatherStart(CQapData* msg) override {
    ++invCalls;
    for (const std::string& oid : events) msg->set_vb(oid.c_str(), D_VB_OCTETSTRING, "raised");
    return invResult;
  }
  std::vector<std::string> events;
};

std::vector<std::string> Keys(CAbstractUnitIF* unit) {
  std::vector<std::string> keys;
  unit->fGetUnitBuffer()->fForEach([&](int, const char* key, void*) { keys.emplace_back(key); });
  return keys;
}

std::vector<int> ListIds(CObjectList* list) {
  std::vector<int> ids;
  for (auto* n = list->fGetHeadNode(); n != nullptr; n = n->m_pstNext) ids.push_back(n->m_nIndex);
  return ids;
}

void AddToList(CObjectList* list, CLaborAbstract* labor, int id) {
  ST_OBJECTLIST_LNKLST_ node{};
  node.m_nIndex = id;
  node.m_pvdData = labor;
  list->fAddNode(&node);
}

class MasterGather : public OrvaneTree {
 protected:
  void SetUp() override {
    OrvaneTree::SetUp();
    ::mkdir(m_dir.file("Orvane/aproc/inv").c_str(), 0755);
    g_nAliveSendFlag = 0;
  }
  void TearDown() override {
    g_nAliveSendFlag = 0;
    OrvaneTree::TearDown();
  }

  // The run's registry and logger, as a run makes them from both files.
  CPropManager* RunRegistry(const std::string& managers, const std::string& masterExtra = "") {
    WriteMaster(masterExtra);
    WriteConf("ManagerInfo.conf", managers);
    top.fDCreateUnit();
    if (top.fDMakeConfManager() != 1) return nullptr;
    return top.fGetPropManager();
  }
  // A registry of only the files whose text is given (no logger).
  CPropManager* BareRegistry(const std::string& master, const std::string& managers) {
    bare = std::make_unique<CPropManager>();
    for (const auto& f : {std::make_pair("MasterAgent.conf", master), std::make_pair("ManagerInfo.conf", managers)}) {
      if (f.second.empty()) continue;
      WriteConf(f.first, f.second);
      auto* conf = new CConfManager();
      conf->fFileInfoSet(Conf(f.first).c_str(), nullptr);
      bare->fAddConfManager(f.first, conf);
    }
    return bare.get();
  }
  std::string Inv(const std::string& name) const { return m_dir.file("Orvane/aproc/inv/" + name); }
  bool Exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  // The inventory unit with the stand-in as its "TMU", initialised with pm.
  int StartIgu(CPropManager* pm) {
    igu.fAddUnit("TMU", &tmu);
    return igu.fInitUnit(pm);
  }

  CDUnitManagerUnit top;
  std::unique_ptr<CPropManager> bare;
  RecordingTmu tmu;
  CDINVInfoGatherUnit igu;
};

const char kManagers[] =
    "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\nMANAGER1_KEY=key-of-one\n"
    "MANAGER2_ID=3\nMANAGER2_EVENT_FLAG=0\nMANAGER2_KEY=key-of-two\n"
    "MANAGER3_ID=5\nMANAGER3_KEY=key-of-three\n"
    "MANAGER4_ID=6\nMANAGER4_EVENT_FLAG=1\n"
    "MANAGER50_ID=9\nMANAGER50_EVENT_FLAG=1\nMANAGER50_KEY=key-of-fifty\n"
    "MANAGER51_ID=11\nMANAGER51_EVENT_FLAG=1\nMANAGER51_KEY=key-of-fifty-one\n";

TEST_F(MasterGather, UnitTreeIsWiredAsTheRegistryTable) {
  top.fDCreateUnit();
  top.fDCreateUnit();  // a second call creates nothing more
  EXPECT_EQ(Keys(&top), (std::vector<std::string>{"TMU", "IGU", "TGU", "EVU"}));
  EXPECT_EQ(Keys(top.fGetTCPManagerUnit()), (std::vector<std::string>{"ORVANE", "EVU"}));
  EXPECT_EQ(Keys(top.fGetEventUnit()), (std::vector<std::string>{"ORVANE", "TMU", "IGU"}));
  EXPECT_EQ(Keys(top.fGetTAVInfoGatherUnit()), (std::vector<std::string>{"TMU"}));
  EXPECT_EQ(Keys(top.fGetINVInfoGatherUnit()), (std::vector<std::string>{"TMU"}));
  EXPECT_EQ(top.fGetUnitBuffer()->fGetObject("IGU"), static_cast<CAbstractUnitIF*>(top.fGetINVInfoGatherUnit()));
  EXPECT_STREQ(top.fGetINVInfoGatherUnit()->fGetCode(), "IGU");
  EXPECT_STREQ(top.fGetTAVInfoGatherUnit()->fGetCode(), "TGU");
  EXPECT_STREQ(top.fGetEventUnit()->fGetCode(), "EVU");
}

// The units initialised in registry order as a run does: the labors and their settings, the
// list, and the event unit answering as the master's own process id.
TEST_F(MasterGather, RunStartCreatesFifteenLaborsAndListsThirteen) {
  CPropManager* pm = RunRegistry(kManagers, "SERVER_HEALTH_CHECK=ON\n");
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(top.fGetTCPManagerUnit()->fInitUnit(pm), 1);
  CDINVInfoGatherUnit* igu = top.fGetINVInfoGatherUnit();
  ASSERT_EQ(igu->fInitUnit(pm), D_MASTER_LABOR_LISTED);
  ASSERT_EQ(top.fGetTAVInfoGatherUnit()->fInitUnit(pm), 1);
  ASSERT_EQ(top.fGetEventUnit()->fInitUnit(pm), 1);
  EXPECT_EQ(top.fGetEventUnit()->fGetProcessID(), 2);  // MASTER_AGENT_ID
  EXPECT_TRUE(Logged("added labor count : 13"));

  CObjectList* list = igu->fGetLaborList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListIds(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 17, 18}));
  EXPECT_EQ(list->fGetNodeMaxCnt(), 100);
  // "2.10" and "2.16" exist but no request or pass can reach them.
  ASSERT_NE(igu->m_pclFileManagermentLabor, nullptr);
  ASSERT_NE(igu->m_pclIpHostNameRecoveryLabor, nullptr);
  EXPECT_EQ(list->fGetNode(10), nullptr);
  EXPECT_EQ(list->fGetNode(16), nullptr);
  // A second add of the same labors is refused by the list.
  EXPECT_EQ(igu->fAddLaborList(), D_MASTER_LABOR_LISTED);
  EXPECT_EQ(list->fGetNodeCnt(), D_MASTER_LABOR_LISTED);

  struct Row {
    CLaborAbstract* labor;
    const char* code;
    int invMin, tavMin, interval, always, gatherType;
  };
  const Row rows[] = {
      {igu->m_pclMasterAgentLabor, "2.1", 60, 10, 60, 0, 1},
      {igu->m_pclAgentMonitorLabor, "2.2", 10, 10, 10, 0, 1},
      {igu->m_pclManagerMonitorLabor, "2.3", 10, 10, 10, 0, 1},
      {igu->m_pclCmdActionLabor, "2.4", 30, 5, 5, 1, 1},
      {igu->m_pclSwdLabor, "2.5", 3600, 10, 60, 0, 0},
      {igu->m_pclGatherSetLabor, "2.9", 3600, 10, 60, 0, 0},
      {igu->m_pclFileManagermentLabor, "2.10", 3600, 10, 60, 0, 0},
      {igu->m_pclHostsUpdateLabor, "2.17", 3600, 10, 60, 0, 0},
      {igu->m_pclOSLabor, "2.7", 86400, 60, 60, 0, 0},
      {igu->m_pclServerLabor, "2.6", 86400, 60, 86400, 0, 1},
      {igu->m_pclServerStatusLabor, "2.18", 3600, 60, 60, 0, 1},
      {igu->m_pclIPUpdateLabor, "2.12", 3600, 10, 60, 0, 0},
      {igu->m_pclIpHostNameRecoveryLabor, "2.16", 600, 60, 600, 0, 1},
      {igu->m_pclPasswdChangeLabor, "2.13", 3600, 10, 60, 0, 0},
      {igu->m_pclScriptDistributeLabor, "2.11", 3600, 10, 60, 0, 1},
  };
  CQapData scratch;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    ASSERT_NE(r.labor, nullptr);
    EXPECT_STREQ(r.labor->fGetCode(), r.code);
    EXPECT_EQ(r.labor->m_nInvMinimumTime, r.invMin);
    EXPECT_EQ(r.labor->m_nTavMinimumTime, r.tavMin);
    EXPECT_EQ(r.labor->fGetGtrTime(), r.interval);
    EXPECT_EQ(r.labor->m_nWevChkFlag, r.always);
    EXPECT_EQ(r.labor->fGetGtrType(), r.gatherType);
    // The master agent, agent monitor, manager monitor, gather-set, OS, server, software
    // distribution, file management, server status, recovery, command action, script
    // distribution, address, password and hosts file labors have tests of their own; the others
    // gather nothing yet, serve no identifier and take no SET.
    if (r.labor == igu->m_pclMasterAgentLabor || r.labor == igu->m_pclAgentMonitorLabor ||
        r.labor == igu->m_pclManagerMonitorLabor || r.labor == igu->m_pclGatherSetLabor ||
        r.labor == igu->m_pclOSLabor || r.labor == igu->m_pclServerLabor || r.labor == igu->m_pclSwdLabor ||
        r.labor == igu->m_pclFileManagermentLabor || r.labor == igu->m_pclServerStatusLabor ||
        r.labor == igu->m_pclIpHostNameRecoveryLabor || r.labor == igu->m_pclCmdActionLabor ||
        r.labor == igu->m_pclScriptDistributeLabor || r.labor == igu->m_pclIPUpdateLabor ||
        r.labor == igu->m_pclPasswdChangeLabor || r.labor == igu->m_pclHostsUpdateLabor) {
      continue;
    }
    ST_VB_LNKLST_* rec = nullptr;
    char oid[32];
    std::snprintf(oid, sizeof(oid), "%s.1.0", r.code);
    EXPECT_EQ(r.labor->fCheckOID(oid, &rec), -1);
    int count = 7;
    EXPECT_EQ(r.labor->fSetOID(&scratch, 0, &count, &scratch), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(r.labor->fINVGatherStart(&scratch), 0);
    EXPECT_EQ(r.labor->fTAVGatherStart(&scratch), 0);
  }
  EXPECT_EQ(scratch.getVBLength(), 0);

  auto* tmu = top.fGetTCPManagerUnit();
  EXPECT_EQ(igu->m_pclMasterAgentLabor->m_pclPropManager, pm);
  EXPECT_EQ(igu->m_pclAgentMonitorLabor->m_pclPropManager, pm);
  EXPECT_EQ(igu->m_pclAgentMonitorLabor->m_pclTCPManagerUnit, tmu);
  EXPECT_EQ(igu->m_pclManagerMonitorLabor->m_pclTCPManagerUnit, tmu);
  EXPECT_EQ(igu->m_pclCmdActionLabor->m_pclTCPManagerUnit, tmu);
  EXPECT_EQ(igu->m_pclCmdActionLabor->m_pclPropManager, pm);
  EXPECT_EQ(igu->m_pclSwdLabor->m_pclPropManager, pm);
  EXPECT_EQ(igu->m_pclScriptDistributeLabor->m_pclPropManager, pm);
  EXPECT_EQ(std::string(igu->m_pclCmdActionLabor->m_strCurrentPath), Home());
  EXPECT_EQ(std::string(igu->m_pclSwdLabor->m_strCurrentPath), Home());
  EXPECT_EQ(igu->m_pclGatherSetLabor->fGetLaborList(), list);
  // SERVER_HEALTH_CHECK=ON turns the check on with every switch off; no SERVER_HEALTH_TIME: 600.
  EXPECT_EQ(igu->m_pclServerStatusLabor->m_nExecutCheck, 1);
  EXPECT_EQ(igu->m_pclServerStatusLabor->m_nServerHealthLevel[0], 0);
  EXPECT_EQ(igu->m_pclServerStatusLabor->m_nServerHealthTime, 600);
}

TEST_F(MasterGather, InitialisationNeedsTheTcpUnitAndBothFiles) {
  const std::string master = orvtest::MasterConf(Home());
  struct Case {
    const char* name;
    bool tmu;
    std::string master, managers;
    int result;
    bool labors;
  };
  const Case cases[] = {
      {"no TMU", false, master, kManagers, 0, false},
      {"no MasterAgent.conf", true, "", kManagers, 0, false},
      {"no ManagerInfo.conf", true, master, "", 0, true},
      {"complete", true, master, kManagers, D_MASTER_LABOR_LISTED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Conf("MasterAgent.conf").c_str());
    ::unlink(Conf("ManagerInfo.conf").c_str());
    CPropManager* pm = BareRegistry(c.master, c.managers);
    RecordingTmu tmu;
    CDINVInfoGatherUnit igu;
    CDTAVInfoGatherUnit tgu;
    if (c.tmu) igu.fAddUnit("TMU", &tmu);
    EXPECT_EQ(igu.fInitUnit(pm), c.result);
    EXPECT_EQ(igu.m_pclMasterAgentLabor != nullptr, c.labors);
    EXPECT_EQ(igu.fGetLaborList() != nullptr && igu.fGetLaborList()->fGetNodeCnt() == D_MASTER_LABOR_LISTED,
              c.labors);
    EXPECT_EQ(tgu.fInitUnit(pm), !c.master.empty() && !c.managers.empty() ? 1 : 0);
  }
}

// Managers 1 and 50 take events and have keys; 2 (flag 0), 3 (no flag), 4 (no key) and 51
// (beyond the table) get nothing.
TEST_F(MasterGather, InventoryEventGoesToEveryManagerWithEventFlagAndKey) {
  ScopedManualClock clock(1800000000);
  CPropManager* pm = RunRegistry(kManagers);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(StartIgu(pm), D_MASTER_LABOR_LISTED);
  EventLabor labor("2.30");
  labor.events = {"2.30.9.0"};
  labor.AddText("2.30.1.0", "inventory");
  AddToList(igu.fGetLaborList(), &labor, 30);
  g_nAliveSendFlag = 1;

  EXPECT_EQ(igu.fDInfoGather(nullptr), 1);
  ASSERT_EQ(tmu.handed.size(), 2u);
  const std::pair<std::string, int> expected[] = {{"SEND|MANAGER_KEY|key-of-one", 1},
                                                  {"SEND|MANAGER_KEY|key-of-fifty", 9}};
  for (size_t i = 0; i < 2; ++i) {
    const Handed& h = tmu.handed[i];
    EXPECT_EQ(h.command, expected[i].first);
    EXPECT_EQ(h.processID, expected[i].second);
    EXPECT_EQ(h.managerID, 0);
    EXPECT_EQ(h.pdu, D_PDU_EVENT);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.requestID, 1800000000u);
    EXPECT_EQ(h.oids, (std::vector<std::string>{"2.30.9.0"}));
  }
  EXPECT_EQ(g_nAliveSendFlag, 0);
  EXPECT_TRUE(Logged("EVENT SEND : [1]MANAGER"));
  EXPECT_TRUE(Logged("EVENT SEND : [50]MANAGER"));
  EXPECT_FALSE(Logged("key-of-"));
  EXPECT_EQ(ReadFile(Inv("2.30.inv")), "2.30.1.0:4:9:inventory\n");
}

TEST_F(MasterGather, PassWithoutEventBindingsSendsNothingAndLeavesManagerInfoUnread) {
  ScopedManualClock clock;
  CPropManager* pm = RunRegistry("MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=0\nMANAGER1_KEY=key-of-one\n");
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(StartIgu(pm), D_MASTER_LABOR_LISTED);
  EventLabor labor("2.30");
  AddToList(igu.fGetLaborList(), &labor, 30);

  // The file changes under the unit: manager 1 now takes events.
  WriteConf("ManagerInfo.conf", "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\nMANAGER1_KEY=key-of-one\n");
  const utimbuf later{2000000000, 2000000000};
  ASSERT_EQ(::utime(Conf("ManagerInfo.conf").c_str(), &later), 0);

  EXPECT_EQ(igu.fDInfoGather(nullptr), 1);
  EXPECT_EQ(labor.invCalls, 1);
  EXPECT_TRUE(tmu.handed.empty());
  EXPECT_STREQ(igu.m_pclMInfoConfManager->fGetOpt("MANAGER1_EVENT_FLAG"), "0");

  // A pass that raises an event rereads the file first.
  labor.events = {"2.30.9.0"};
  labor.m_nLastInvGatherTime = 0;
  igu.fDInfoGather(&labor);
  ASSERT_EQ(tmu.handed.size(), 1u);
  EXPECT_EQ(tmu.handed[0].command, "SEND|MANAGER_KEY|key-of-one");
}

TEST_F(MasterGather, SkippedAndEmptyPassesReturnZero) {
  CPropManager* pm = BareRegistry(orvtest::MasterConf(Home()), kManagers);
  CDTAVInfoGatherUnit tgu;
  EXPECT_EQ(igu.fDInfoGather(nullptr), 0);  // no list
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 0);
  CObjectList empty(D_LIST_ASCENDING, 100, 0);
  igu.fSetLaborList(&empty);
  tgu.fSetLaborList(&empty);
  EXPECT_EQ(igu.fDInfoGather(nullptr), 0);
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 0);
  igu.fSetLaborList(nullptr);

  // A labor a manager switched off is passed by.
  ASSERT_EQ(StartIgu(pm), D_MASTER_LABOR_LISTED);
  EventLabor off("2.30");
  off.fSetGtrRunType(0);
  off.events = {"2.30.9.0"};
  AddToList(igu.fGetLaborList(), &off, 30);
  // The pass answers for the last labor it gathered, "2.18", whose inventory pass gives 1.
  EXPECT_EQ(igu.fDInfoGather(nullptr), 1);
  EXPECT_EQ(off.invCalls, 0);
  EXPECT_TRUE(tmu.handed.empty());
}

TEST_F(MasterGather, InventoryLinesCutAfter924BytesAndWriteSignedLongs) {
  FakeLabor labor("2.30");
  const std::string whole(924, 'w');
  const std::string over = std::string(924, 'c') + "X";
  labor.AddText("2.30.1.0", whole);
  labor.AddText("2.30.2.0", over);
  labor.AddText("2.30.3.0", "");
  const int64_t negative = -5;
  labor.fAddVBList(const_cast<char*>("2.30.4.0"), D_VB_NLONG64, sizeof(negative), const_cast<int64_t*>(&negative), 1);
  labor.AddInt("2.30.5.0", 42, 3);
  labor.AddInt("2.30.6.0", 7, 1, D_VB_NULL);  // no line form

  struct Case {
    const char* oid;
    std::string line;
  };
  const Case cases[] = {
      {"2.30.1.0", "2.30.1.0:4:924:" + whole + "\n"},
      {"2.30.2.0", "2.30.2.0:4:925:" + std::string(924, 'c') + "...\n"},
      {"2.30.3.0", "2.30.3.0:4:0:NULL\n"},
      {"2.30.4.0", "2.30.4.0:-63:8:-5\n"},
      {"2.30.6.0", ""},
  };
  CVBList* table = labor.fGetVBList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    ST_VB_LNKLST_* rec = nullptr;
    ASSERT_GE(table->fSearchOIDPosition(c.oid, &rec), 0);
    char line[2048];
    const size_t n = fgFormatOidLine(*rec, D_MASTER_INV_FORM, line, sizeof(line));
    EXPECT_EQ(std::string(line, n), c.line);
  }

  // The file: gather flag 1 only; flag 3 as well in print mode, each line echoed.
  CPropManager* pm = BareRegistry(orvtest::MasterConf(Home()), kManagers);
  ASSERT_EQ(StartIgu(pm), D_MASTER_LABOR_LISTED);
  const std::string flagOne = cases[0].line + cases[1].line + cases[2].line + cases[3].line;
  EXPECT_EQ(igu.fOidWrite(&labor), 1);
  EXPECT_EQ(ReadFile(Inv("2.30.inv")), flagOne);
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(igu.fOidWrite(&labor), 1);
  const std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(Inv("2.30.inv")), flagOne + "2.30.5.0:2:4:42\n");
  EXPECT_NE(echoed.find("oid-file write msg success : 2.30.3.0:4:0:NULL\n"), std::string::npos);
}

TEST_F(MasterGather, PerformanceLineIsBoundedAt1023Characters) {
  FakeLabor labor("2.30");
  labor.AddText("2.30.1.0", std::string(2000, 'p'), 3);
  labor.AddText("2.30.2.0", std::string(1000, 'q'), 3);
  labor.AddText("2.30.3.0", "short", 1);  // inventory: not in the ".tav" file
  const int64_t negative = -9;
  labor.fAddVBList(const_cast<char*>("2.30.4.0"), D_VB_NLONG64, sizeof(negative), const_cast<int64_t*>(&negative), 3);

  CPropManager* pm = BareRegistry(orvtest::MasterConf(Home()), kManagers);
  CDTAVInfoGatherUnit tgu;
  ASSERT_EQ(tgu.fInitUnit(pm), 1);
  ASSERT_EQ(tgu.fOidWrite(&labor), 1);
  const std::string head1 = "2.30.1.0:4:2000:";
  const std::string line1 = head1 + std::string(1023 - head1.size() - 4, 'p') + "...\n";
  const std::string line2 = "2.30.2.0:4:1000:" + std::string(1000, 'q') + "\n";  // 1017 characters: whole
  EXPECT_EQ(line1.size(), 1023u);
  EXPECT_EQ(ReadFile(Inv("2.30.tav")), line1 + line2 + "2.30.4.0:-63:8:-9\n");
}

TEST_F(MasterGather, PerformancePassWritesTavFilesOnlyInPrintMode) {
  ScopedManualClock clock;
  CPropManager* pm = BareRegistry(orvtest::MasterConf(Home()), kManagers);
  CDTAVInfoGatherUnit tgu;
  ASSERT_EQ(tgu.fInitUnit(pm), 1);
  CObjectList list(D_LIST_ASCENDING, 100, 0);
  FakeLabor periodic("2.30", 1);
  FakeLabor other("2.31", 0);
  FakeLabor off("2.32", 1);
  off.fSetGtrRunType(0);
  for (FakeLabor* l : {&periodic, &other, &off}) {
    l->fSetWevChkFlag(1);
    l->AddInt(std::string(l->fGetCode()) + ".1.0", 1, 3);
  }
  AddToList(&list, &periodic, 30);
  AddToList(&list, &other, 31);
  AddToList(&list, &off, 32);
  tgu.fSetLaborList(&list);

  EXPECT_EQ(tgu.fDInfoGather(nullptr), 1);
  EXPECT_EQ(periodic.tavGathers, 1);
  EXPECT_EQ(other.tavCalls, 0);
  EXPECT_EQ(off.tavCalls, 0);
  for (const char* f : {"2.30.tav", "2.31.tav", "2.32.tav"}) EXPECT_FALSE(Exists(Inv(f))) << f;

  g_nPrint = 1;
  testing::internal::CaptureStderr();
  clock.clock.advance(60);
  EXPECT_EQ(tgu.fDInfoGather(nullptr), 1);
  EXPECT_EQ(periodic.tavGathers, 2);
  EXPECT_EQ(other.tavGathers, 1);
  EXPECT_EQ(off.tavCalls, 0);
  EXPECT_EQ(ReadFile(Inv("2.30.tav")), "2.30.1.0:2:4:1\n");
  EXPECT_EQ(ReadFile(Inv("2.31.tav")), "2.31.1.0:2:4:1\n");
  EXPECT_FALSE(Exists(Inv("2.32.tav")));

  // Rewritten after the next successful gather.
  int two = 2;
  periodic.fUpdateVBList(const_cast<char*>("2.30.1.0"), D_VB_INTEGER, sizeof(two), &two, 3);
  clock.clock.advance(60);
  tgu.fDInfoGather(&periodic);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(Inv("2.30.tav")), "2.30.1.0:2:4:2\n");
  EXPECT_NE(printed.find("WRITE : 2.30.1.0:2:4:2\n"), std::string::npos);
}

TEST_F(MasterGather, WritersRefuseAMissingLaborOrFile) {
  CPropManager* pm = RunRegistry(kManagers);
  ASSERT_NE(pm, nullptr);
  CDTAVInfoGatherUnit tgu;
  ASSERT_EQ(StartIgu(pm), D_MASTER_LABOR_LISTED);
  ASSERT_EQ(tgu.fInitUnit(pm), 1);
  EXPECT_EQ(igu.fOidWrite(nullptr), 0);
  EXPECT_EQ(tgu.fOidWrite(nullptr), 0);
  EXPECT_TRUE(Logged("oid file write failed : labor is null"));

  FakeLabor labor("2.30");
  labor.AddText("2.30.1.0", "x");
  ASSERT_EQ(::rmdir(m_dir.file("Orvane/aproc/inv").c_str()), 0);
  EXPECT_EQ(igu.fOidWrite(&labor), 0);
  EXPECT_EQ(tgu.fOidWrite(&labor), 0);
  EXPECT_TRUE(Logged("2.30.inv] oid file create failed : "));
}

}  // namespace
