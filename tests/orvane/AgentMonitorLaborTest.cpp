// The agent monitor labor "2.2": the module-agent table, the alive reports of the agent
// sessions with their grace passes (also while no manager takes events), the watch list from
// TAVAgent.conf and the watch of the monitoring agent's gather marker files, on a test clock.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CConfManager.h"
#include "messaging/QapTypes.h"
#include "orvane/AgentMonitorFixture.h"

namespace {

using orvtest::AgentMonitorTree;
using orvtest::Answer;

class AgentMonitor : public AgentMonitorTree {};

std::vector<std::string> Oids(CVBList* table) {
  std::vector<std::string> oids;
  CVBList::Guard hold(*table);
  table->fMoveFirst();
  while (const ST_VB_LNKLST_* r = table->fMoveNext()) oids.emplace_back(r->m_strOID);
  return oids;
}

TEST_F(AgentMonitor, InventoryTableShowsEveryModuleAgentBySlot) {
  ScopedManualClock clock(kStart);
  Build();
  EXPECT_STREQ(m_labor->fGetCode(), "2.2");
  EXPECT_EQ(m_labor->fGetGtrType(), 1);
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  struct Row {
    const char* oid;
    std::string answer;
  };
  const Row rows[] = {
      {"2.2.1.1.1", "1 66 3 1"},
      {"2.2.1.2.1", "1 66 3 4"},
      {"2.2.1.3.1", "1 4 3 5.1.0"},
      {"2.2.1.4.1", "1 4 3 " + m_dir.file("TAVAgent/")},
      {"2.2.1.5.1", "1 4 3 start-tav"},
      {"2.2.1.6.1", "1 4 3 stop-tav"},
      {"2.2.1.7.1", "1 4 3 LINUX_X64"},
      {"2.2.1.8.1", "1 1 3 1"},
      {"2.2.1.9.1", "1 1 3 1"},
      {"2.2.1.10.1", "1 4 3 "},  // no connection reported yet
      {"2.2.1.1.2", "1 66 3 2"},
      {"2.2.1.2.2", "1 66 3 25"},
      {"2.2.1.3.2", "1 4 3 NULL"},  // missing texts show as "NULL"
      {"2.2.1.4.2", "1 4 3 NULL"},
      {"2.2.1.7.2", "1 4 3 NULL"},
      {"2.2.1.8.2", "1 1 3 2"},  // "TRUE_NO"
      {"2.2.1.3.3", "1 4 3 1.0"},
      {"2.2.1.5.3", "1 4 3 NULL"},
      {"2.2.1.6.3", "1 4 3 NULL"},
      {"2.2.1.8.3", "1 1 3 0"},
      {"2.2.1.9", "0"},  // an item, and leading parts of one, without a value
      {"2.2.1.10", "0"},
      {"2.2", "0"},
      {"2.2.1.11", "-1"},
      {"2.2.1.9.4", "-1"},
      {"2.2.2.1.0", "-1"},  // SET only
      {"2.2.2.2.0", "-1"},
      {"2.3.1.1", "-1"},
  };
  for (const Row& r : rows) EXPECT_EQ(Answer(*m_labor, r.oid), r.answer) << r.oid;
  // Item by item, each by slot: the order a WALK answers in.
  const std::vector<std::string> oids = Oids(m_labor->fGetVBList());
  ASSERT_EQ(oids.size(), 30u);
  EXPECT_EQ(std::vector<std::string>(oids.begin(), oids.begin() + 4),
            (std::vector<std::string>{"2.2.1.1.1", "2.2.1.1.2", "2.2.1.1.3", "2.2.1.2.1"}));
  EXPECT_EQ(oids.back(), "2.2.1.10.3");
  // Every agent has an alive record; the labor's copy holds the settings.
  EXPECT_EQ(m_labor->m_pclAgentAliveList->fGetCmdCnt(), 3);
  const ST_MODULEAGENT_LNKLST_* own = m_labor->m_pclModuleAgentList->fGetNode(static_cast<char>(4));
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own->m_strStartCmd, "start-tav");
  EXPECT_EQ(own->m_nStartTime, 0);

  // A start time in the master's table shows as a number; an agent that left the table
  // leaves the labor's copy (its alive record stays).
  CModuleAgentList* table = m_tmu->fGetAgentInfoList();
  table->fGetNode(static_cast<char>(4))->m_nStartTime = kStart - 100;
  table->fDeleteNode(static_cast<char>(30));
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Item(10, 1), "1 66 3 " + std::to_string(kStart - 100));
  EXPECT_EQ(Item(1, 3), "-1");
  EXPECT_EQ(m_labor->fGetVBList()->fGetNodeCnt(), 20);
  EXPECT_EQ(m_labor->m_pclModuleAgentList->fGetNode(static_cast<char>(30)), nullptr);
  EXPECT_EQ(m_labor->m_pclAgentAliveList->fGetCmdCnt(), 3);

  // An empty table, or no TCP unit: nothing to show.
  table->fFreeAll();
  EXPECT_EQ(m_labor->fINVGatherStart(nullptr), 0);
  EXPECT_EQ(m_labor->fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_TRUE(Logged("INV gather failed : module agent info empty"));
  CAgentMonitorLabor alone;
  EXPECT_EQ(alone.fINVGatherStart(nullptr), 0);
  CQapData msg;
  EXPECT_EQ(alone.fTAVGatherStart(&msg), 0);
  EXPECT_TRUE(Logged("INV gather failed : TCPManagerUnit is null"));
  EXPECT_TRUE(Logged("TAV gather failed : module agent buffer is null"));
}

// A lost session shows as down only after the grace passes; a reconnection is reported at once
// in the inventory unit's next event.
TEST_F(AgentMonitor, LostSessionShowsAfterTheGraceAndReconnectionAtOnce) {
  ScopedManualClock clock(kStart);
  Build("MODULE_AGENT_SESSION_CHECK_CNT=3\n");  // 5 or less: 6 passes
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  Connect(4, kStart + 5);
  // The first report: agent 4, and then every session while the report waits for its event.
  EXPECT_EQ(Pass(clock.clock), (std::vector<std::string>{"2.2.1.9.1 1 1", "2.2.1.9.2 1 1", "2.2.1.9.3 1 1"}));
  EXPECT_EQ(g_nAliveSendFlag, 1);
  EXPECT_EQ(Item(9, 1), "1 1 3 1");
  EXPECT_EQ(Item(10, 1), "1 67 3 " + std::to_string(kStart + 5));
  EXPECT_EQ(m_labor->m_pclModuleAgentList->fGetNode(static_cast<char>(4))->m_nStartTime, kStart + 5);
  g_nAliveSendFlag = 0;  // the inventory unit sent its event
  EXPECT_TRUE(Pass(clock.clock).empty());

  Drop(4);
  for (int pass = 1; pass <= 6; ++pass) {
    EXPECT_TRUE(Pass(clock.clock).empty());
    EXPECT_EQ(Item(9, 1), "1 1 3 1") << pass;
    EXPECT_EQ(m_labor->m_pclAgentAliveList->fGetNode(4)->m_nDownCnt, pass);
  }
  EXPECT_TRUE(Logged("ID[4],check-cnt[6]"));
  Pass(clock.clock);
  EXPECT_EQ(Item(9, 1), "1 1 3 0");
  EXPECT_EQ(Item(10, 1), "1 4 3 ");
  EXPECT_EQ(Item(9, 2), "1 1 3 0");  // never connected: down after its grace as well

  // Back with a new connection: reported in the inventory unit's event to the manager.
  Connect(4, kStart + 500);
  clock.clock.advance(10);
  m_igu->fDInfoGather(m_labor);
  ASSERT_EQ(m_tmu->handed.size(), 1u);
  EXPECT_EQ(m_tmu->handed[0].command, "SEND|MANAGER_KEY|key-of-one");
  EXPECT_EQ(m_tmu->handed[0].pdu, D_PDU_EVENT);
  // Reported, every other session is bound alive too until the event went out.
  EXPECT_EQ(m_tmu->handed[0].oids, (std::vector<std::string>{"2.2.1.9.1", "2.2.1.9.2", "2.2.1.9.3"}));
  EXPECT_EQ(g_nAliveSendFlag, 0);
  EXPECT_EQ(Item(9, 1), "1 1 3 1");
  EXPECT_EQ(Item(10, 1), "1 67 3 " + std::to_string(kStart + 500));
  EXPECT_EQ(m_labor->m_pclAgentAliveList->fGetNode(4)->m_nDownCnt, 0);
  // A table built anew is filled from the sessions by the next pass, unchanged as they are.
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Item(10, 1), "1 4 3 ");
  Pass(clock.clock);
  EXPECT_EQ(Item(10, 1), "1 67 3 " + std::to_string(kStart + 500));
  EXPECT_EQ(Item(9, 2), "1 1 3 0");
  // The next loss has its whole grace again.
  Drop(4);
  Pass(clock.clock);
  EXPECT_EQ(Item(9, 1), "1 1 3 1");
}

// While no manager takes events the alive flag stays set: every session is bound alive in
// each pass's message, but the table follows each session, so an agent down past its grace
// shows 0.
TEST_F(AgentMonitor, NoManagerTakingEventsKeepsNoDownAgentAlive) {
  ScopedManualClock clock(kStart);
  Build("", "# monitoring agent\n", "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=0\nMANAGER1_KEY=key-of-one\n");
  Connect(4, kStart + 1);
  Connect(25, kStart + 2);
  clock.clock.advance(10);
  m_igu->fDInfoGather(m_labor);
  EXPECT_TRUE(m_tmu->handed.empty());
  EXPECT_EQ(g_nAliveSendFlag, 1);

  Drop(25);
  for (int pass = 1; pass <= 60; ++pass) Pass(clock.clock);
  EXPECT_EQ(Item(9, 2), "1 1 3 1");  // the last pass of the default grace of 60
  const std::vector<std::string> bound = Pass(clock.clock);
  EXPECT_EQ(bound, (std::vector<std::string>{"2.2.1.9.1 1 1", "2.2.1.9.2 1 1", "2.2.1.9.3 1 1"}));
  EXPECT_EQ(Item(9, 1), "1 1 3 1");
  EXPECT_EQ(Item(9, 2), "1 1 3 0");
  EXPECT_EQ(Item(10, 2), "1 4 3 ");
  // Its start time stays that of the report: a later reconnection is reported again.
  EXPECT_EQ(m_labor->m_pclModuleAgentList->fGetNode(static_cast<char>(25))->m_nStartTime, kStart + 2);
}

TEST_F(AgentMonitor, WatchListTakesTheWatchableCodesNotSwitched) {
  struct Case {
    const char* name;
    std::string tavConf;  // null text: no file
    std::string status;   // GatherStatusFile.txt ("" none)
    std::vector<std::string> watched;
  };
  const Case cases[] = {
      {"watchable codes only", "A=1\nTAV_WATCH_CLASS=4.3|4.4|4.9\nB=2\n", "", {"4.3", "4.4"}},
      {"a switched code is left out", "TAV_WATCH_CLASS=4.3|4.4|4.9\n", "4.5=1\n4.4=0\n", {"4.3"}},
      {"a status line without '=' lists nothing", "TAV_WATCH_CLASS=4.3|4.4\n", "4.3\n", {"4.3", "4.4"}},
      {"last line without a newline", "TAV_WATCH_CLASS=4.3|4.14", "", {"4.3", "4.14"}},
      {"every watchable code, runs of '|'", "TAV_WATCH_CLASS=|4.5||4.7|4.12|4.14|4.3|4.4|4.1|", "",
       {"4.5", "4.7", "4.12", "4.14", "4.3", "4.4"}},
      {"the key itself, not a longer one", "TAV_WATCH_CLASS_LEVEL=4.3\nTAV_WATCH_CLASS=4.4\n", "", {"4.4"}},
      {"the first line of the key", "TAV_WATCH_CLASS=4.7\nTAV_WATCH_CLASS=4.3\n", "", {"4.7"}},
      {"no such line", "# nothing\n", "", {}},
      {"no file", "", "", {}},
  };
  Build();
  const std::string shell = Home() + "../TAVAgent/aproc/shell/";
  EXPECT_EQ(std::string(m_labor->m_strTAVAgentShellPath), shell);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_dir.file("TAVAgent/conf/TAVAgent.conf").c_str());
    ::unlink(m_dir.file("TAVAgent/bin/GatherStatusFile.txt").c_str());
    if (!c.tavConf.empty()) m_dir.write("TAVAgent/conf/TAVAgent.conf", c.tavConf);
    if (!c.status.empty()) m_dir.write("TAVAgent/bin/GatherStatusFile.txt", c.status);
    EXPECT_EQ(m_labor->fSaveShllPath(), 1);
    std::vector<std::string> listed;
    for (const ST_TAV_GATHER_CLASS_LIST_* n = m_labor->m_pclTAVGatherClassList->fGetHeadNode(); n != nullptr;
         n = n->m_pstNext) {
      listed.emplace_back(n->m_strOIDName);
      EXPECT_EQ(std::string(n->m_strOIDFile), shell + n->m_strOIDName + "_start");
      EXPECT_EQ(std::string(n->m_strOIDFile_end), shell + n->m_strOIDName + "_end");
      EXPECT_EQ(n->m_nDownCnt, 0);
    }
    EXPECT_EQ(listed, c.watched);
    EXPECT_EQ(m_labor->m_nTAV_Watch_Class_Cnt, static_cast<int>(c.watched.size()));
    for (size_t i = 0; i < c.watched.size(); ++i) EXPECT_EQ(std::string(m_labor->m_strTAVWatch_Class[i]), c.watched[i]);
  }
  EXPECT_TRUE(Logged("fSaveShllPath-save tav[4.14]"));
  EXPECT_TRUE(Logged("fSaveShllPath-fopen failed[" + Home() + "../TAVAgent/conf/TAVAgent.conf]"));
  EXPECT_EQ(m_labor->fFindGatherStatus("4.3", m_dir.file("TAVAgent/bin/none").c_str()), -1);
}

// A home path without its trailing "/" joins the monitoring agent's shell folder, settings
// file and gather status file with exactly one "/".
TEST_F(AgentMonitor, HomePathWithoutTrailingSlashJoinsWithOne) {
  m_homeSetting = Home();
  m_homeSetting.pop_back();
  Build("", "TAV_WATCH_CLASS=4.3|4.4\n");
  const std::string shell = m_homeSetting + "/../TAVAgent/aproc/shell/";
  EXPECT_EQ(std::string(m_labor->m_strTAVAgentShellPath), shell);
  m_dir.write("TAVAgent/bin/GatherStatusFile.txt", "4.4=0\n");
  ASSERT_EQ(m_labor->fSaveShllPath(), 1);
  const ST_TAV_GATHER_CLASS_LIST_* n = m_labor->m_pclTAVGatherClassList->fGetHeadNode();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(std::string(n->m_strOIDName), "4.3");
  EXPECT_EQ(std::string(n->m_strOIDFile), shell + "4.3_start");
  EXPECT_EQ(n->m_pstNext, nullptr) << "4.4 is switched in the gather status file";
  ::unlink(m_dir.file("TAVAgent/conf/TAVAgent.conf").c_str());
  EXPECT_EQ(m_labor->fSaveShllPath(), 1);
  EXPECT_TRUE(Logged("fSaveShllPath-fopen failed[" + m_homeSetting + "/../TAVAgent/conf/TAVAgent.conf]"));
}

TEST_F(AgentMonitor, WatchLevelWordFollowsTheSetting) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "[INFO]"}, {"TAV_WATCH_CLASS_LEVEL=0\n", "[NORMAL]"}, {"TAV_WATCH_CLASS_LEVEL=5\n", "[DOWN]"},
      {"TAV_WATCH_CLASS_LEVEL=6\n", "[INFO]"}, {"TAV_WATCH_CLASS_LEVEL=-2\n", ""},
  };
  for (const auto& c : cases) {
    Build(c.first);
    EXPECT_STREQ(m_labor->m_strSendLevel, c.second) << c.first;
  }
}

// The marker watch: 17 passes of warm-up, then an end file younger than 61 seconds keeps a
// labor at 0 and an older one counts; after 71 such passes it is reported, an end file
// younger than 120 seconds renews it, and with the monitoring agent down a gather it left
// begun is named.
TEST_F(AgentMonitor, MarkerWatchCountsStaleGathersAndReportsThem) {
  ScopedManualClock clock(kStart);
  Build("", "TAV_WATCH_CLASS=4.3|4.4\n");
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  Connect(4, kStart);
  auto down = [&](const char* code) {
    for (const ST_TAV_GATHER_CLASS_LIST_* n = m_labor->m_pclTAVGatherClassList->fGetHeadNode(); n != nullptr;
         n = n->m_pstNext) {
      if (std::string(n->m_strOIDName) == code) return n->m_nDownCnt;
    }
    return -99;
  };
  // Without a manager session nothing counts.
  g_nIsManagerFlag = 0;
  Pass(clock.clock);
  EXPECT_TRUE(Logged("manager session no exist"));
  EXPECT_EQ(m_labor->m_nTAVWatchFirstCnt, 0);
  g_nIsManagerFlag = 1;

  for (int pass = 1; pass <= 17; ++pass) Pass(clock.clock);  // no marker file at all
  EXPECT_EQ(m_labor->m_nTAVWatchFirstCnt, 17);
  EXPECT_EQ(down("4.3"), 0);
  EXPECT_EQ(down("4.4"), 0);

  auto ages = [&](long a43, long a44) {
    clock.clock.advance(10);
    Age("4.3_end", a43);
    Age("4.4_end", a44);
    clock.clock.advance(-10);
    Pass(clock.clock);
  };
  ages(60, 61);
  EXPECT_EQ(m_labor->m_nTAVWatchFirstCnt, 18);
  EXPECT_EQ(down("4.3"), 0);
  EXPECT_EQ(down("4.4"), 1);
  for (int pass = 2; pass <= 70; ++pass) ages(60, 61);
  EXPECT_EQ(down("4.4"), 70);
  EXPECT_FALSE(Logged("Gather CNT > 70"));
  ages(60, 61);
  EXPECT_EQ(down("4.4"), -1);
  EXPECT_TRUE(Logged("Gather CNT > 70, [" + Home() + "../TAVAgent/aproc/shell/4.4_start] TAVAGENT=[1]"));
  EXPECT_EQ(m_labor->m_nTAVWatchFirstCnt, 18);
  ages(60, 120);
  EXPECT_EQ(down("4.4"), -1);
  EXPECT_TRUE(Logged("Gather odd[-1][4.4] TAVAGENT [1]"));
  ages(60, 119);
  EXPECT_EQ(down("4.4"), 0);
  EXPECT_TRUE(Logged("Gather ch renew[4.4]"));

  // A lost manager session clears the counts.
  ages(60, 200);
  EXPECT_EQ(down("4.4"), 1);
  g_nIsManagerFlag = 0;
  Pass(clock.clock);
  EXPECT_EQ(down("4.4"), 0);
  g_nIsManagerFlag = 1;

  // The monitoring agent goes down in the middle of a 4.3 gather: named once its grace ran
  // out, then every labor is held as reported.
  Age("4.3_start", 5);
  ::unlink(Shell("4.3_end").c_str());
  Age("4.4_start", 5);
  Drop(4);
  for (int pass = 1; pass <= 60; ++pass) Pass(clock.clock);
  EXPECT_FALSE(Logged("TAVAGENT down and  check"));
  Pass(clock.clock);
  EXPECT_TRUE(Logged("TAVAGENT down and  check [4.3]gather"));
  EXPECT_FALSE(Logged("TAVAGENT down and  check [4.4]gather"));
  EXPECT_EQ(down("4.3"), -1);
  EXPECT_EQ(down("4.4"), -1);
}

TEST_F(AgentMonitor, EventSenderReachesEveryManagerKey) {
  ScopedManualClock clock(kStart);
  Build("", "# monitoring agent\n",
        "MANAGER1_KEY=key-of-one\nMANAGER1_ID=1\nMANAGER7_KEY=key-of-seven\nMANAGER7_ID=1\nMANAGER8_ID=1\n");
  _ST_EVSEND_INFO info{};
  std::snprintf(info.m_strEventID, sizeof(info.m_strEventID), "%s", "GATHER_DELAY");
  info.m_nFaultLevel = 2;
  std::snprintf(info.m_strEventMsg, sizeof(info.m_strEventMsg), "%s", "[MINOR] [TAVAGENT]late");
  EXPECT_EQ(m_labor->fSendResult(info), 1);
  ASSERT_EQ(m_tmu->handed.size(), 2u);
  EXPECT_EQ(m_tmu->handed[0].command, "SEND|MANAGER_KEY|key-of-one");
  EXPECT_EQ(m_tmu->handed[1].command, "SEND|MANAGER_KEY|key-of-seven");
  EXPECT_EQ(m_tmu->handed[0].pdu, D_PDU_EVENT);
  EXPECT_EQ(m_tmu->handed[0].oids, (std::vector<std::string>{"4.27.1.0", "4.27.2.0", "4.27.3.0"}));
  EXPECT_TRUE(Logged("CAgentMonitorLabor evsend send success[[MINOR] [TAVAGENT]late]"));
  EXPECT_FALSE(Logged("key-of-"));
  CAgentMonitorLabor alone;
  EXPECT_EQ(alone.fSendResult(info), 0);
}

}  // namespace
