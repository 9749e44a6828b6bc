// The manager and module-agent tables: reloads from the files and write-backs into them.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneTree.h"

namespace {

using orvtest::OrvaneTree;

class OrvaneTables : public OrvaneTree {
 protected:
  // Loads the run's registry from the files written so far.
  void Load(CDUnitManagerUnit* unit) { ASSERT_EQ(unit->fDMakeConfManager(), 1); }
  unsigned Mode(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  }
};

TEST_F(OrvaneTables, ManagerSlotWithOnlyItsKey) {
  WriteMaster();
  WriteConf("ManagerInfo.conf", "MANAGER3_KEY=k3\n");
  CDUnitManagerUnit unit;
  Load(&unit);
  CTcpSessionList* list = unit.fGetManagerList();
  ASSERT_EQ(list->fGetNodeCnt(), 1);
  const ST_TCPSESSION_LNKLST_* r = list->fGetHeadNode();
  EXPECT_EQ(r->m_nIndex, 3);
  EXPECT_STREQ(r->m_pstrManagerKey, "k3");
  EXPECT_EQ(r->m_nManagerPort, 0);
  EXPECT_EQ(r->m_nConnectType, 0);
  EXPECT_EQ(r->m_nEventFlag, 0);
  EXPECT_EQ(r->m_chRemoteProcessID, 0);
  EXPECT_EQ(r->m_nConnectFlag, 0);
  EXPECT_EQ(r->m_pclClientSocket, nullptr);
  EXPECT_STREQ(r->m_strManagerIP, "");
}

TEST_F(OrvaneTables, ManagerFieldsAreLoaded) {
  WriteMaster();
  WriteConf("ManagerInfo.conf",
            "MANAGER1_KEY=k1\nMANAGER1_IP=10.1.2.3\nMANAGER1_PORT=7001\nMANAGER1_AGENT_IP=10.9.9.9\n"
            "MANAGER1_CONNECT_TYPE=1\nMANAGER1_EVENT_FLAG=1\nMANAGER1_ID=1\nMANAGER2_IP=1.1.1.1\n");
  CDUnitManagerUnit unit;
  Load(&unit);
  ASSERT_EQ(unit.fGetManagerList()->fGetNodeCnt(), 1);
  const ST_TCPSESSION_LNKLST_* r = unit.fGetManagerList()->fGetHeadNode();
  EXPECT_STREQ(r->m_strManagerIP, "10.1.2.3");
  EXPECT_EQ(r->m_nManagerPort, 7001);
  EXPECT_STREQ(r->m_strAgentIP, "10.9.9.9");
  EXPECT_EQ(r->m_nConnectType, 1);
  EXPECT_EQ(r->m_nEventFlag, 1);
  EXPECT_EQ(r->m_chRemoteProcessID, 1);
}

TEST_F(OrvaneTables, ManagerWriteBackChangesOnlyItsSlots) {
  WriteMaster();
  WriteConf("ManagerInfo.conf",
            "# managers\n"
            "   MANAGER1_KEY=k1\n"
            "MANAGER1_IP=10.0.0.1\n"
            "OTHER_SETTING=stays\n"
            "MANAGER2_KEY=old2\n"
            "MANAGER2_IP=10.0.0.2\n"
            "MANAGER2_PORT=7002\n"
            "MANAGER2_AGENT_IP=\n"
            "MANAGER2_CONNECT_TYPE=1\n"
            "MANAGER2_EVENT_FLAG=0\n"
            "MANAGER2_ID=1\n"
            "# end\n");
  CDUnitManagerUnit unit;
  Load(&unit);
  CTcpSessionList* list = unit.fGetManagerList();
  // Slot 1 gets a port; slot 2's manager now has another key; a new manager in slot 50.
  list->fGetNode(const_cast<char*>("k1"))->m_nManagerPort = 7001;
  ST_TCPSESSION_LNKLST_* two = list->fGetNode(const_cast<char*>("old2"));
  std::free(two->m_pstrManagerKey);
  two->m_pstrManagerKey = ::strdup("new2");
  ST_TCPSESSION_LNKLST_ fifty{};
  fifty.m_nIndex = 50;
  fifty.m_pstrManagerKey = ::strdup("k50");
  std::strcpy(fifty.m_strManagerIP, "10.0.0.50");
  fifty.m_nConnectType = 2;
  fifty.m_chRemoteProcessID = 1;
  ASSERT_EQ(list->fAddNode(&fifty), 1);

  EXPECT_EQ(unit.fCommitManagerList(), 4);  // slots 1 and 2 found, slots 2 and 50 added
  EXPECT_EQ(ReadFile(Conf("ManagerInfo.conf")),
            "# managers\n"
            "MANAGER1_KEY=k1\n"
            "MANAGER1_IP=10.0.0.1\n"
            "OTHER_SETTING=stays\n"
            "# end\n"
            "MANAGER1_PORT=7001\n"  // the keys slot 1 lacks and that read as 0 or "" stay out
            "MANAGER2_KEY=new2\n"
            "MANAGER2_IP=10.0.0.2\n"
            "MANAGER2_PORT=7002\n"
            "MANAGER2_AGENT_IP=\n"
            "MANAGER2_CONNECT_TYPE=1\n"
            "MANAGER2_EVENT_FLAG=0\n"
            "MANAGER2_ID=1\n"
            "MANAGER50_KEY=k50\n"
            "MANAGER50_IP=10.0.0.50\n"
            "MANAGER50_PORT=0\n"
            "MANAGER50_AGENT_IP=\n"
            "MANAGER50_CONNECT_TYPE=2\n"
            "MANAGER50_EVENT_FLAG=0\n"
            "MANAGER50_ID=1\n");
  // The key file and its backup stay readable by the owner alone.
  EXPECT_EQ(Mode(Conf("ManagerInfo.conf")), 0600u);
  EXPECT_EQ(Mode(Conf("ManagerInfo.conf_b")), 0600u);

  // A reload gives the same table back.
  EXPECT_EQ(unit.fRefreshManagerList(), 50);
  EXPECT_EQ(list->fGetNodeCnt(), 3);
  EXPECT_NE(list->fGetNode(const_cast<char*>("new2")), nullptr);
  EXPECT_EQ(list->fGetNode(const_cast<char*>("old2")), nullptr);
}

// A connect-in manager whose session was dropped keeps its slot, so its key still lets it in.
TEST_F(OrvaneTables, ManagerWithoutASessionKeepsItsSlot) {
  WriteMaster();
  const std::string managers = "MANAGER1_KEY=k1\nMANAGER1_IP=10.0.0.1\nMANAGER1_CONNECT_TYPE=2\nMANAGER2_KEY=k2\n";
  WriteConf("ManagerInfo.conf", managers);
  CDUnitManagerUnit unit;
  Load(&unit);
  ASSERT_EQ(unit.fGetManagerList()->fDeleteNode(const_cast<char*>("k1")), 1);
  EXPECT_EQ(unit.fCommitManagerList(), 2);
  const std::string text = ReadFile(Conf("ManagerInfo.conf"));
  EXPECT_NE(text.find("MANAGER1_KEY=k1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MANAGER1_CONNECT_TYPE=2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MANAGER2_KEY=k2\n"), std::string::npos) << text;
}

TEST_F(OrvaneTables, ManagerKeptInAnotherSlotIsNotWrittenTwice) {
  WriteMaster();
  WriteConf("ManagerInfo.conf", "MANAGER1_KEY=k1\nMANAGER3_KEY=k3\n");
  CDUnitManagerUnit unit;
  Load(&unit);
  // The session of k3 came back under another number, as an accepted session does.
  unit.fGetManagerList()->fGetNode(const_cast<char*>("k3"))->m_nIndex = 2;
  EXPECT_EQ(unit.fCommitManagerList(), 2);
  const std::string text = ReadFile(Conf("ManagerInfo.conf"));
  EXPECT_EQ(text.find("MANAGER2_KEY"), std::string::npos);
  EXPECT_NE(text.find("MANAGER3_KEY=k3\n"), std::string::npos);
}

TEST_F(OrvaneTables, AgentTableLoadsInIdOrderAndSkipsIdsOutsideTheHeader) {
  WriteMaster(
      "MODULE1_AGENT_ID=25\nMODULE1_AGENT_AUTO_RUN=True\n"
      "MODULE2_AGENT_ID=4\nMODULE2_AGENT_VERSION=1.0\nMODULE2_AGENT_HOME_PATH=/opt/TAVAgent/\n"
      "MODULE2_AGENT_START_CMD=start4\nMODULE2_AGENT_STOP_CMD=stop4\nMODULE2_AGENT_BIN_TYPE=LINUX\n"
      "MODULE2_AGENT_AUTO_RUN=TRUE\n"
      "MODULE3_AGENT_ID=0\nMODULE4_AGENT_ID=300\nMODULE5_AGENT_ID=128\n"
      "MODULE6_AGENT_ID=26\nMODULE6_AGENT_AUTO_RUN=TRUE_NO\n");
  WriteConf("ManagerInfo.conf", "");
  CDUnitManagerUnit unit;
  Load(&unit);
  CModuleAgentList* list = unit.fGetAgentList();
  ASSERT_EQ(list->fGetNodeCnt(), 3);
  const ST_MODULEAGENT_LNKLST_* r = list->fGetHeadNode();
  EXPECT_EQ(r->m_chAgentID, 4);
  EXPECT_EQ(r->m_nIndex, 2);
  EXPECT_STREQ(r->m_strVerSion, "1.0");
  EXPECT_STREQ(r->m_strHomePath, "/opt/TAVAgent/");
  EXPECT_STREQ(r->m_strStartCmd, "start4");
  EXPECT_STREQ(r->m_strStopCmd, "stop4");
  EXPECT_STREQ(r->m_strBinType, "LINUX");
  EXPECT_EQ(r->m_chAutoRun, 1);
  r = r->m_pstNext;
  EXPECT_EQ(r->m_chAgentID, 25);
  EXPECT_EQ(r->m_chAutoRun, 0);  // "True" is not "TRUE"
  r = r->m_pstNext;
  EXPECT_EQ(r->m_chAgentID, 26);
  EXPECT_EQ(r->m_chAutoRun, 2);
  EXPECT_TRUE(Logged("MODULE4_AGENT_ID 300 out of range (1-127) : slot skipped"));
  EXPECT_TRUE(Logged("RefreshAgentList agent list add(3) : Index-no[6], AgentID[26], AgentVersion[]."));
}

TEST_F(OrvaneTables, AgentWriteBackSubstitutesAndLeavesOtherLines) {
  const std::string head = orvtest::MasterConf(Home());
  WriteMaster(
      "MODULE1_AGENT_ID=4\nMODULE1_AGENT_VERSION=1.0\nMODULE1_AGENT_HOME_PATH=/opt/TAVAgent/\n"
      "MODULE1_AGENT_START_CMD=start4\nMODULE1_AGENT_STOP_CMD=stop4\nMODULE1_AGENT_BIN_TYPE=LINUX\n"
      "MODULE1_AGENT_AUTO_RUN=TRUE\n"
      "MODULE2_AGENT_ID=300\nMODULE2_AGENT_AUTO_RUN=keep\n"
      "MODULE3_AGENT_ID=25\nMODULE3_AGENT_AUTO_RUN=TRUE_NO\n");
  WriteConf("ManagerInfo.conf", "");
  CDUnitManagerUnit unit;
  Load(&unit);
  CModuleAgentList* list = unit.fGetAgentList();
  // Agent 4 loses its stop command; agent 25 leaves (its slot stays); agent 30 comes in slot 7.
  list->fGetNode(static_cast<char>(4))->m_strStopCmd[0] = '\0';
  list->fDeleteNode(static_cast<char>(25));
  ST_MODULEAGENT_LNKLST_ thirty{};
  thirty.m_nIndex = 7;
  thirty.m_chAgentID = 30;
  ASSERT_EQ(list->fAddNode(&thirty), 1);

  EXPECT_EQ(unit.fCommitAgentList(), 4);  // three slots found, one added
  EXPECT_EQ(ReadFile(Conf("MasterAgent.conf")),
            head +
                "MODULE1_AGENT_ID=4\nMODULE1_AGENT_VERSION=1.0\nMODULE1_AGENT_HOME_PATH=/opt/TAVAgent/\n"
                "MODULE1_AGENT_START_CMD=start4\nMODULE1_AGENT_STOP_CMD=NULL\nMODULE1_AGENT_BIN_TYPE=LINUX\n"
                "MODULE1_AGENT_AUTO_RUN=TRUE\n"
                "MODULE2_AGENT_ID=300\nMODULE2_AGENT_AUTO_RUN=keep\n"
                "MODULE3_AGENT_ID=25\nMODULE3_AGENT_AUTO_RUN=TRUE_NO\n"
                "MODULE7_AGENT_ID=30\nMODULE7_AGENT_VERSION=NULL\nMODULE7_AGENT_HOME_PATH=NULL\n"
                "MODULE7_AGENT_START_CMD=NULL\nMODULE7_AGENT_STOP_CMD=NULL\nMODULE7_AGENT_BIN_TYPE=MODDEF\n"
                "MODULE7_AGENT_AUTO_RUN=FALSE\n");
  EXPECT_EQ(Mode(Conf("MasterAgent.conf")), 0600u);
  EXPECT_EQ(Mode(Conf("MasterAgent.conf_b")), 0600u);
}

TEST_F(OrvaneTables, TablesWithoutTheirFileDoNothing) {
  CDUnitManagerUnit unit;  // no registry
  EXPECT_EQ(unit.fRefreshManagerList(), 0);
  EXPECT_EQ(unit.fRefreshAgentList(), 0);
  EXPECT_EQ(unit.fCommitManagerList(), 0);
  EXPECT_EQ(unit.fCommitAgentList(), 0);
}

}  // namespace
