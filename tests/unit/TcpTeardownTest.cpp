// Teardown and queries on session lists without live connections: disconnect, drop, alive
// queries, the check's treatment of sessions that are down, clearing connected-in managers,
// and a unit whose lists do not exist yet.
#include <functional>

#include "TcpFixture.h"

class TcpTeardown : public TcpUnitTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(master.Start(tmp, MasterConf(), ""), 1);
    // Module agent 4 (configured, down); managers 1 and 3 connected, manager 5 down.
    master.AddSession(master.fGetManagerSession(), 1, 1, kManagerKey1, 2, 1);
    master.AddSession(master.fGetManagerSession(), 3, 1, kManagerKey2, 1, 1);
    master.AddSession(master.fGetManagerSession(), 5, 1, "manager-five", 1, 0);
  }
};

TEST_F(TcpTeardown, QueriesAndDropsFollowTheirTable) {
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
    const char* logged;  // null: nothing checked
  };
  const Case cases[] = {
      {"AgentIdTwoRefused", [&] { return master.fAgentIsAlive(2); }, 0,
       "Module agent session alive request failed : input arg(2) is error(agent id > 2)."},
      {"AgentDown", [&] { return master.fAgentIsAlive(4); }, 0, nullptr},
      {"AgentUp",
       [&] {
         master.Agent(4)->m_nConnectFlag = 1;
         return master.fAgentIsAlive(4);
       },
       1, nullptr},
      {"AgentUnknown", [&] { return master.fAgentIsAlive(9); }, 0,
       "Module agent session(9) alive request failed : not found module agent session."},
      {"ManagerUp", [&] { return master.fManagerIsAlive(kManagerKey1); }, 1, nullptr},
      {"ManagerDown", [&] { return master.fManagerIsAlive("manager-five"); }, 0, nullptr},
      {"ManagerNullKey", [&] { return master.fManagerIsAlive(nullptr); }, 0,
       "Manager session alive request failed : input arg is NULL"},
      {"DisconnectUnknownIndex", [&] { return master.fDisConnectSession("7"); }, -1,
       "Not found manager(INDEX:7) : disconnect failed"},
      {"DisconnectIndexUp", [&] { return master.fDisConnectSession("3"); }, 1, nullptr},
      {"DisconnectIndexAgain", [&] { return master.fDisConnectSession("3"); }, 0, nullptr},
      {"DisconnectKeyUp", [&] { return master.fDisConnectManager(kManagerKey1); }, 1, nullptr},
      {"DisconnectKeyAgain", [&] { return master.fDisConnectManager(kManagerKey1); }, 0, nullptr},
      {"DisconnectKeyUnknown", [&] { return master.fDisConnectManager("nobody"); }, -1,
       "Not found manager session : disconnect failed"},
      {"DropAgentIdOneRefused", [&] { return master.fAgentSessionDrop(1); }, 0,
       "Module agent session drop failed : input arg(1) is error(agent id > 2)."},
      {"DropAgent", [&] { return master.fAgentSessionDrop(4); }, 1, "Module agent session(4) drop success."},
      {"DropAgentAgain", [&] { return master.fAgentSessionDrop(4); }, 0,
       "Module agent session(4) drop failed : not found module agent session."},
      {"DropManagerNullKey", [&] { return master.fManagerSessionDrop(nullptr); }, 0,
       "Manager session drop failed : input arg is NULL"},
      {"DropManager", [&] { return master.fManagerSessionDrop("manager-five"); }, 1, nullptr},
      {"DropManagerAgain", [&] { return master.fManagerSessionDrop("manager-five"); }, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.name;
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << c.name;
    }
  }
  // Two disconnects and two drops changed the lists; the refusals and misses did not.
  EXPECT_EQ(master.updates, 4);
  EXPECT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 2);
  EXPECT_EQ(master.fGetAgentSession()->fGetNodeCnt(), 0);
}

TEST_F(TcpTeardown, DisconnectAllCountsConnectedSessionsAndUpdatesOnce) {
  master.Agent(4)->m_nConnectFlag = 1;
  EXPECT_EQ(master.fDisConnectAll(), 3);
  EXPECT_EQ(master.updates, 1);
  EXPECT_EQ(master.Agent(4)->m_nConnectFlag, 0);
  EXPECT_EQ(master.fDisConnectAll(), 0);
  EXPECT_EQ(master.fDisConnectManager(), 0);
  EXPECT_EQ(master.updates, 1);
}

TEST_F(TcpTeardown, ResetSessionKeepsTheAliveResponseState) {
  ST_TCPSESSION_LNKLST_* s = master.Manager(kManagerKey1);
  s->m_nAliveResponseCheck = 1;
  s->m_nAliveResponseCheckCount = 2;
  s->m_nConnectTime = 77;
  master.fResetSession(s);
  master.fResetSession(nullptr);
  EXPECT_EQ(s->m_nConnectFlag, 0);
  EXPECT_EQ(s->m_nConnectTime, 0);
  EXPECT_EQ(s->m_nAliveCheck, 0);
  EXPECT_EQ(s->m_nAliveResponseCheck, 1);
  EXPECT_EQ(s->m_nAliveResponseCheckCount, 2);
}

TEST_F(TcpTeardown, CheckResetsSessionsWithoutASocketAndKeepsEveryRecord) {
  // Manager 1 (connected in) and manager 3 (connects out) claim a connection but have no
  // socket; manager 5 (connects out) is down. Every record stays: a session that ends takes
  // no manager out of the table.
  EXPECT_EQ(master.fSessionAliveRequest(), 0);
  for (const char* key : {kManagerKey1, kManagerKey2, "manager-five"}) {
    ST_TCPSESSION_LNKLST_* s = master.Manager(key);
    ASSERT_NE(s, nullptr) << key;
    EXPECT_EQ(s->m_nConnectFlag, 0) << key;
  }
  EXPECT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 3);
  EXPECT_EQ(master.updates, 1);
  // A later check keeps the connected-in manager that is down, too.
  master.fSessionAliveRequest();
  EXPECT_NE(master.Manager(kManagerKey1), nullptr);
  EXPECT_FALSE(log.Has("Manager session drop (INDEX:1"));
}

TEST_F(TcpTeardown, ClearingClosesConnectedInManagersOnlyBesideAConnectOutOne) {
  EXPECT_EQ(master.fManagerSessionClear(), 1);
  ST_TCPSESSION_LNKLST_* in = master.Manager(kManagerKey1);
  ASSERT_NE(in, nullptr);  // closed, not removed
  EXPECT_EQ(in->m_nConnectFlag, 0);
  EXPECT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 3);
  EXPECT_EQ(master.updates, 0);

  // Without a connect-out manager nothing is closed.
  master.fManagerSessionDrop(kManagerKey2);
  master.fManagerSessionDrop("manager-five");
  in->m_nConnectFlag = 1;
  EXPECT_EQ(master.fManagerSessionClear(), 1);
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 1);
  master.fManagerSessionDrop(kManagerKey1);
  EXPECT_EQ(master.fManagerSessionClear(), 0);
  EXPECT_TRUE(log.Has("fManagerSessionClear no-manager session found"));
}

TEST(TcpUnitWithoutLists, ReportsMissingLists) {
  UnitLogCapture log;
  TestTcpUnit unit(true);
  EXPECT_EQ(unit.fConnectManager(), -1);
  EXPECT_EQ(unit.fConnectAgent(), -1);
  EXPECT_EQ(unit.fConnectDistbManager(), -1);
  EXPECT_EQ(unit.fDisConnectManager(), 0);
  EXPECT_EQ(unit.fDisConnectSession("1"), -1);
  EXPECT_EQ(unit.fManagerSessionDrop("k"), 0);
  EXPECT_EQ(unit.fAgentIsAlive(4), 0);
  EXPECT_EQ(unit.fSessionAliveRequest(), 0);
  EXPECT_EQ(unit.fInitUnit(nullptr), 0);
  EXPECT_EQ(unit.fSelect(), -1);
  EXPECT_TRUE(log.Has("Manager session drop failed : manager session buffer is NULL"));
  EXPECT_TRUE(log.Has("Module agent session alive request failed : Module agent session buffer is NULL"));
}

TEST(TcpUnitWithoutLists, InitialisationNeedsKeyAndPort) {
  TempDir tmp;
  TestTcpUnit unit(true);
  EXPECT_EQ(unit.Start(tmp, "MASTER_AGENT_LISTEN_PORT=1\nMASTER_AGENT_ID=2\n", ""), 0);
  EXPECT_NE(unit.fGetManagerSession(), nullptr);  // the lists exist, empty
  EXPECT_EQ(unit.fGetManagerSession()->fGetNodeCnt(), 0);
}
