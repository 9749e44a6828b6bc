// The module agent's units: the top unit creates and wires its four units in a temporary
// run-time tree and initialises them in order; the TCP unit's one session to the master agent;
// the event unit's link; and a whole inventory and performance round through the registry's
// labors with a recording stand-in for "TMU".
#include <dirent.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "common/CObjectBuffer.h"
#include "common/CObjectList.h"
#include "common/CVellLog.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"
#include "unit/CDEventUnit.h"
#include "tavagent/CDINVInfoGatherUnit.h"
#include "tavagent/CDTAVInfoGatherUnit.h"
#include "tavagent/CDTCPManagerUnit.h"
#include "tavagent/CDUnitManagerUnit.h"

namespace {

// The agent's log files under <home>log/, concatenated.
std::string AgentLog(const std::string& home) {
  std::string all;
  const std::string dir = home + "log/";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') all += ReadFile(dir + e->d_name);
    }
    ::closedir(d);
  }
  return all;
}

// Names the TCP unit's protected fields for a test (read through member pointers).
class OpenTcpUnit : public CDTCPManagerUnit {
 public:
  using CDTCPManagerUnit::m_chCurrentPID;
  using CDTCPManagerUnit::m_nAgentListenPort;
  using CDTCPManagerUnit::m_pstrCurrentKEY;
};

// The top unit with its run left out: start-up wires and initialises the units, then returns.
class WiredAgent : public CDUnitManagerUnit {
 public:
  int fDUnitRun() override { return 1; }
};

class AgentUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.tav += "LOG_PATH=log/\nLOG_MODE=DEBUG\n";
    tree.master = "MASTER_AGENT_KEY=agent-key-0123\nMASTER_AGENT_LISTEN_PORT=35001\n";
  }
  void TearDown() override {
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    CVellLog::fSetLogModeBit(nullptr);
  }
  AgentTree tree;
};

TEST_F(AgentUnitsTest, TopUnitWiresAndInitialisesItsFourUnitsInOrder) {
  tree.Registry();  // writes the three files where the loader looks for them
  g_nCpuUsedInWIO = 0;
  WiredAgent agent;
  EXPECT_EQ(g_nCpuUsedInWIO, 1);
  EXPECT_STREQ(agent.fGetCode(), "TAVAGENT");
  ASSERT_EQ(agent.fUnitRun(), 1);

  // Registration: the manager's units by index, and what each unit may reach.
  CObjectBuffer* units = agent.fGetUnitBuffer();
  ASSERT_EQ(units->fGetSize(), 4);
  const char* order[] = {"TMU", "IGU", "TGU", "EVU"};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_STREQ(static_cast<CAbstractUnitIF*>(units->fGetObject(i))->fGetCode(), order[i - 1]);
  }
  EXPECT_EQ(agent.m_pclDTCPManagerUnit->fGetUnitBuffer()->fGetObject("EVU"), agent.m_pclDEventUnit);
  EXPECT_EQ(agent.m_pclDTCPManagerUnit->fGetUnitBuffer()->fGetObject("TAVAGENT"), &agent);
  EXPECT_EQ(agent.m_pclDEventUnit->fGetUnitBuffer()->fGetObject("IGU"), agent.m_pclDINVInfoGatherUnit);
  EXPECT_EQ(agent.m_pclDTAVInfoGatherUnit->fGetUnitBuffer()->fGetSize(), 1);
  EXPECT_EQ(agent.m_pclDINVInfoGatherUnit->fGetUnitBuffer()->fGetSize(), 1);

  // The event unit answers for process id 4 through "TMU".
  EXPECT_EQ(agent.m_pclDEventUnit->fGetProcessID(), 4);
  EXPECT_EQ(agent.m_pclDEventUnit->fGetTCPManagerUnit(), agent.m_pclDTCPManagerUnit);

  // The one session to the master agent.
  CDTCPManagerUnit* tcp = agent.m_pclDTCPManagerUnit;
  EXPECT_EQ(tcp->*(&OpenTcpUnit::m_chCurrentPID), 4);
  EXPECT_EQ(tcp->*(&OpenTcpUnit::m_nAgentListenPort), 35001);
  EXPECT_STREQ(tcp->*(&OpenTcpUnit::m_pstrCurrentKEY), "agent-key-0123");
  EXPECT_STREQ(g_ptrAgentKey, "agent-key-0123");
  CTcpSessionList* sessions = tcp->fGetAgentSession();
  ASSERT_EQ(sessions->fGetNodeCnt(), 1);
  const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode();
  EXPECT_EQ(s->m_nIndex, 1);
  EXPECT_EQ(s->m_chRemoteProcessID, 2);
  EXPECT_STREQ(s->m_strManagerIP, "127.0.0.1");
  EXPECT_STREQ(s->m_strAgentIP, "127.0.0.1");
  EXPECT_EQ(s->m_nManagerPort, 35001);
  EXPECT_EQ(s->m_nConnectType, 1);
  EXPECT_EQ(s->m_nEventFlag, 1);
  EXPECT_EQ(s->m_nConnectFlag, 0);
  EXPECT_EQ(s->m_pclClientSocket, nullptr);

  const std::string log = AgentLog(tree.home);
  EXPECT_NE(log.find("Load completed agent session info : 1 count"), std::string::npos);
  EXPECT_EQ(log.find("LoopBack IP"), std::string::npos);
  EXPECT_NE(log.find("added labor count : 41"), std::string::npos);
  size_t at = 0;
  for (const char* line : {"TMU[1] : Init success", "IGU[2] : Init success", "TGU[3] : Init success",
                           "EVU[4] : Init success"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  EXPECT_EQ(log.find("agent-key-0123"), std::string::npos);  // the key is never logged
}

TEST_F(AgentUnitsTest, LoopbackAddressIsTakenFromTheMasterSettings) {
  tree.master += "LOOPBACK_IP=127.0.0.9\n";
  OpenTcpUnit tcp;
  ASSERT_EQ(tcp.fInitUnit(tree.Registry()), 1);
  EXPECT_STREQ(tcp.fGetAgentSession()->fGetHeadNode()->m_strManagerIP, "127.0.0.9");
}

TEST_F(AgentUnitsTest, MissingMasterSettingsStopTheStart) {
  for (const std::string& master : {std::string(), std::string("MASTER_AGENT_LISTEN_PORT=1\n"),
                                    std::string("MASTER_AGENT_KEY=k\n")}) {
    SCOPED_TRACE(master);
    tree.master = master;
    OpenTcpUnit tcp;
    EXPECT_EQ(tcp.fInitUnit(tree.Registry()), 0);
  }
}

TEST_F(AgentUnitsTest, EventUnitWithoutTcpUnitFailsItsStart) {
  CDEventUnit evu(4);
  EXPECT_EQ(evu.fInitUnit(tree.Registry()), 0);
}

// The whole round: the four units and the registry as the agent wires them (with the stand-in
// for "TMU"), one inventory and one performance pass over the 41 labors and one test labor.
TEST_F(AgentUnitsTest, InventoryAndPerformanceRoundOverTheRegistry) {
  ScopedManualClock clock;
  tree.managers = "MANAGER2_ID=7\nMANAGER2_EVENT_FLAG=1\nMANAGER5_ID=8\nMANAGER5_EVENT_FLAG=0\n";
  CPropManager* pm = tree.Registry();
  RecordingTmu tmu;
  CDINVInfoGatherUnit igu;
  CDTAVInfoGatherUnit tgu;
  CDEventUnit evu(4);
  igu.fAddUnit("TMU", &tmu);
  tgu.fAddUnit("TMU", &tmu);
  evu.fAddUnit("TMU", &tmu);
  evu.fAddUnit("IGU", &igu);
  ASSERT_EQ(igu.fInitUnit(pm), 41);
  ASSERT_EQ(tgu.fInitUnit(pm), 1);
  ASSERT_EQ(evu.fInitUnit(pm), 1);
  tgu.fSetLaborList(igu.fGetLaborList());
  evu.fSetLaborList(igu.fGetLaborList());

  std::vector<int> ids;
  for (auto* n = igu.fGetLaborList()->fGetHeadNode(); n != nullptr; n = n->m_pstNext) ids.push_back(n->m_nIndex);
  EXPECT_EQ(ids.size(), 41u);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 63);

  // A labor with values of its own, entered beside the registry's.
  HeldLabor extra("4.64");
  extra.fSetWevChkFlag(1);
  extra.Text("4.64.1.0", "inventory value");
  extra.Text("4.64.2.0", "performance value", 3);
  extra.event = {{"4.64.9.0", "raised"}};
  ST_OBJECTLIST_LNKLST_ node{64, &extra, nullptr, nullptr};
  igu.fGetLaborList()->fAddNode(&node);

  CVorMsg gather;
  gather.fSetCommand("GATHER", "IGU|IGU");
  EXPECT_EQ(igu.fEventListen(&gather), 1);
  EXPECT_EQ(ReadFile(tree.Inv("4.64.inv")), "4.64.1.0:4:15:inventory value\n");
  ASSERT_EQ(tmu.sent.size(), 1u);  // the inventory pass's event, to manager 2 only
  EXPECT_EQ(tmu.Targets(), (std::vector<std::pair<int, int>>{{7, 2}}));
  EXPECT_EQ(tmu.sent[0].command, "SEND|AGENT_ID|2");

  tmu.sent.clear();
  CVorMsg perf;
  perf.fSetCommand("GATHER", "TGU|TGU");
  EXPECT_EQ(tgu.fEventListen(&perf), 1);
  ASSERT_EQ(tmu.sent.size(), 1u);
  EXPECT_EQ(tmu.Targets(), (std::vector<std::pair<int, int>>{{7, 2}}));
  EXPECT_EQ(tmu.sent[0].pdu, D_PDU_EVENT);
  EXPECT_EQ(tmu.sent[0].oids, std::vector<std::string>{"4.64.9.0"});
  EXPECT_FALSE(tree.Exists(tree.Inv("4.64.tav")));  // not in print mode

  igu.fGetLaborList()->fDeleteNode(64);
  tgu.fSetLaborList(nullptr);
  evu.fSetLaborList(nullptr);
}

}  // namespace
