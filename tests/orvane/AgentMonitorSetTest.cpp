// The SETs of the agent monitor labor "2.2": a module agent's entry (.3 to .8) written into
// the table, both agent lists and MasterAgent.conf, and the pair "2.2.2.1.0"/"2.2.2.2.0" that
// sets the agent's auto-run key through the configuration script (its stand-in here records
// its words and does the shipped script's work), waits for the file and hands the agent's start
// or stop command to the recording scheduler; the waits run on a test clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CConfManager.h"
#include "messaging/QapTypes.h"
#include "orvane/AgentMonitorFixture.h"

namespace {

using orvtest::AgentMonitorTree;
using orvtest::Bindings;
using orvtest::FillRequest;
using orvtest::Vb;

const char kConfset[] =
    "2.2_Confset_MAAR ../../utils/ETC/Runto 60 ./shell/LINUX/Confset.sh MODULE%d_AGENT_AUTO_RUN=%s "
    "../conf/MasterAgent.conf";

std::string ConfsetLine(int slot, const char* run) {
  char line[256];
  std::snprintf(line, sizeof(line), kConfset, slot, run);
  return line;
}

class AgentMonitorSet : public AgentMonitorTree {
 protected:
  // The SET of the bindings from position 0: result and count.
  int Set(const std::vector<Vb>& vbs, int* count, std::vector<std::string>* reply = nullptr) {
    CQapData request;
    FillRequest(&request, vbs);
    CQapData answer;
    *count = -1;
    const int result = m_labor->fSetOID(&request, 0, count, &answer);
    if (reply != nullptr) *reply = Bindings(answer);
    return result;
  }
};

const char S = D_VB_OCTETSTRING;
const char B = D_VB_BOOLEAN;

TEST_F(AgentMonitorSet, SetsFollowTheTable) {
  struct Case {
    const char* name;
    std::vector<Vb> vbs;
    int result;
    int count;
    std::vector<std::string> queued;   // what the scheduler was handed
    std::vector<std::string> lines;    // lines MasterAgent.conf holds afterwards
    std::vector<std::pair<std::string, std::string>> items;  // table items afterwards
    long waited;                       // seconds the call took on the clock
    std::string logged;                // a piece of the log ("" none)
    bool unchanged;                    // MasterAgent.conf left as it was
  };
  const std::string stop4 = "2.2_ModuleAgentStop stop-tav";
  const std::string start4 = "2.2_ModuleAgentStart start-tav";
  const Case cases[] = {
      {"version", {{"2.2.1.3.1", S, "7.0"}}, 1, 1, {}, {"MODULE1_AGENT_VERSION=7.0"}, {{"2.2.1.3.1", "1 4 3 7.0"}}, 0,
       "", false},
      {"all five texts of slot 2",
       {{"2.2.1.3.2", S, "2.0"}, {"2.2.1.4.2", S, "/opt/hob/"}, {"2.2.1.5.2", S, "go hob"},
        {"2.2.1.6.2", S, "halt hob"}, {"2.2.1.7.2", S, "AIX"}},
       1, 5, {},
       {"MODULE2_AGENT_VERSION=2.0", "MODULE2_AGENT_HOME_PATH=/opt/hob/", "MODULE2_AGENT_START_CMD=go hob",
        "MODULE2_AGENT_STOP_CMD=halt hob", "MODULE2_AGENT_BIN_TYPE=AIX", "MODULE2_AGENT_AUTO_RUN=TRUE_NO"},
       {{"2.2.1.5.2", "1 4 3 go hob"}, {"2.2.1.7.2", "1 4 3 AIX"}}, 0, "", false},
      {"auto run on", {{"2.2.1.8.3", B, "1"}}, 1, 1, {}, {"MODULE3_AGENT_AUTO_RUN=TRUE"}, {{"2.2.1.8.3", "1 1 3 1"}},
       0, "", false},
      {"auto run 2 is on, never TRUE_NO", {{"2.2.1.8.3", B, "2"}}, 1, 1, {}, {"MODULE3_AGENT_AUTO_RUN=TRUE"},
       {{"2.2.1.8.3", "1 1 3 1"}}, 0, "", false},
      {"auto run off", {{"2.2.1.8.1", B, "0"}}, 1, 1, {}, {"MODULE1_AGENT_AUTO_RUN=FALSE"}, {{"2.2.1.8.1", "1 1 3 0"}},
       0, "", false},
      {"another slot's item ends the call", {{"2.2.1.3.1", S, "7.0"}, {"2.2.1.4.2", S, "/x/"}}, 0, 1, {},
       {"MODULE1_AGENT_VERSION=7.0"}, {{"2.2.1.4.2", "1 4 3 NULL"}}, 0,
       "index[1], request set module agent home path oid index[2.2.1.4.2] is not equal module agent home path oid "
       "index[2.2.1.4.1] error.",
       false},
      {"a longer identifier", {{"2.2.1.30.1", S, "7.0"}}, 0, 0, {}, {}, {{"2.2.1.3.1", "1 4 3 5.1.0"}}, 0,
       "request set module agent version oid[2.2.1.30.1] not equal module agent version oid[2.2.1.3.1] error.", true},
      {"a text of another type", {{"2.2.1.5.1", D_VB_UNSIGNED32, "5"}}, 0, 0, {}, {}, {}, 0,
       "module agent start command vaule type[D_VB_OCTETSTRING:4] is error(request value type[66])", true},
      {"auto run of another type", {{"2.2.1.8.1", S, "1"}}, 0, 0, {}, {}, {{"2.2.1.8.1", "1 1 3 1"}}, 0,
       "module agent auto run vaule type[D_VB_BOOLEAN:1] is error(request value type[4])", true},
      {"a line end in a command", {{"2.2.1.5.1", S, "start-tav\nMODULE9_AGENT_ID=9"}}, 0, 0, {}, {},
       {{"2.2.1.5.1", "1 4 3 start-tav"}}, 0,
       "index[0], module agent start command oid[2.2.1.5.1] value holds a line end",
       true},
      {"a carriage return in a home path", {{"2.2.1.4.1", S, "/a\r/b"}}, 0, 0, {}, {}, {}, 0,
       "module agent home path oid[2.2.1.4.1] value holds a line end", true},
      {"the pair stops", {{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "FALSE"}}, 1, 2, {ConfsetLine(1, "FALSE"), stop4},
       {"MODULE1_AGENT_AUTO_RUN=FALSE"}, {}, 0, "Module agent(agent id : 4) stop(command:stop-tav) success", false},
      {"the pair the other way round", {{"2.2.2.2.0", S, "FALSE"}, {"2.2.2.1.0", S, "4"}}, 1, 2,
       {ConfsetLine(1, "FALSE"), stop4}, {"MODULE1_AGENT_AUTO_RUN=FALSE"}, {}, 0, "", false},
      {"the pair starts after 3 s", {{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "TRUE"}}, 1, 2,
       {ConfsetLine(1, "TRUE"), start4}, {"MODULE1_AGENT_AUTO_RUN=TRUE"}, {}, 3, "", false},
      {"TRUE_NO starts", {{"2.2.2.2.0", S, "TRUE_NO"}, {"2.2.2.1.0", S, "25"}}, 1, 2,
       {ConfsetLine(2, "TRUE_NO"), "2.2_ModuleAgentStart start-hob"}, {"MODULE2_AGENT_AUTO_RUN=TRUE_NO"}, {}, 3, "",
       false},
      {"another run word", {{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "RESTART"}}, 1, 2, {}, {}, {}, 0,
       "module agent run status[RESTART] is not TRUE, TRUE_NO or FALSE", true},
      {"the id alone", {{"2.2.2.1.0", S, "4"}}, 1, 1, {}, {}, {}, 0, "", true},
      {"the run word alone", {{"2.2.2.2.0", S, "FALSE"}}, 1, 1, {}, {}, {}, 0, "", true},
      {"a run text of 10 characters", {{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "FALSEFALSE"}}, 1, 2, {}, {}, {}, 0, "",
       true},
      {"an agent id not listed", {{"2.2.2.1.0", S, "7"}, {"2.2.2.2.0", S, "TRUE"}}, 1, 2, {}, {}, {}, 0,
       "module agent id[7] is not in MasterAgent.conf", true},
      {"260 is no agent 4", {{"2.2.2.1.0", S, "260"}, {"2.2.2.2.0", S, "FALSE"}}, 1, 2, {}, {}, {}, 0,
       "module agent id[260] is not 1-127", true},
      {"an id of another type", {{"2.2.2.1.0", D_VB_UNSIGNED32, "4"}, {"2.2.2.2.0", S, "FALSE"}}, 0, 0, {}, {}, {}, 0,
       "module agent id setting type vaule type[D_VB_OCTETSTRING:4] is error(request value type[66])", true},
      {"a stop command NULL", {{"2.2.2.1.0", S, "30"}, {"2.2.2.2.0", S, "FALSE"}}, 1, 2, {ConfsetLine(3, "FALSE")},
       {"MODULE3_AGENT_AUTO_RUN=FALSE"}, {}, 0, "Module agent(agent id : 30) stop(command:NULL) failed", false},
      {"seven bindings give six",
       {{"2.2.1.3.1", S, "a"}, {"2.2.1.4.1", S, "b"}, {"2.2.1.5.1", S, "c"}, {"2.2.1.6.1", S, "d"},
        {"2.2.1.7.1", S, "e"}, {"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "FALSE"}},
       1, 6, {}, {"MODULE1_AGENT_STOP_CMD=d", "MODULE1_AGENT_AUTO_RUN=TRUE"}, {{"2.2.1.7.1", "1 4 3 e"}}, 0, "",
       false},
      {"an identifier not the labor's ends the call", {{"2.2.1.3.1", S, "7.0"}, {"2.2.3.1.0", S, "x"}}, 1, 1, {},
       {"MODULE1_AGENT_VERSION=7.0"}, {}, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedManualClock clock(kStart);
    Build();
    ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
    s_queued.clear();
    g_nModuleAgentSet = 0;
    const std::string before = MasterConfText();
    int count = 0;
    std::vector<std::string> reply;
    EXPECT_EQ(Set(c.vbs, &count, &reply), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(static_cast<long>(fgClockNow() - kStart), c.waited);
    EXPECT_EQ(s_queued, c.queued);
    // Every binding looked at goes back as it came.
    EXPECT_GE(reply.size(), static_cast<size_t>(c.count));
    for (const std::string& line : c.lines) EXPECT_TRUE(ConfHas(line)) << line << "\n" << MasterConfText();
    if (c.unchanged) {
      EXPECT_EQ(MasterConfText(), before);
    }
    for (const auto& item : c.items) EXPECT_EQ(orvtest::Answer(*m_labor, item.first), item.second) << item.first;
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
    const bool pair = !c.queued.empty() && c.queued[0].compare(0, 16, "2.2_Confset_MAAR") == 0;
    EXPECT_EQ(g_nModuleAgentSet.load(), pair ? 1 : 0);
  }
}

// A text reaches the master's table and the labor's copy; a slot whose id is gone from
// MasterAgent.conf is refused after its table item changed.
TEST_F(AgentMonitorSet, TextsReachBothListsAndNeedTheSlotsId) {
  ScopedManualClock clock(kStart);
  Build();
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  int count = 0;
  EXPECT_EQ(Set({{"2.2.1.6.1", S, "halt-tav"}}, &count), 1);
  EXPECT_STREQ(m_tmu->fGetAgentInfoList()->fGetNode(static_cast<char>(4))->m_strStopCmd, "halt-tav");
  EXPECT_STREQ(m_labor->m_pclModuleAgentList->fGetNode(static_cast<char>(4))->m_strStopCmd, "halt-tav");
  EXPECT_EQ(Set({{"2.2.1.8.1", B, "0"}}, &count), 1);
  EXPECT_EQ(m_tmu->fGetAgentInfoList()->fGetNode(static_cast<char>(4))->m_chAutoRun, 0);
  EXPECT_EQ(m_labor->m_pclModuleAgentList->fGetNode(static_cast<char>(4))->m_chAutoRun, 0);

  CConfManager* conf = m_pm->fGetConfManager("MasterAgent.conf");
  conf->fDeleteOpt("MODULE3_AGENT_ID");
  EXPECT_EQ(Set({{"2.2.1.5.3", S, "go"}}, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Item(5, 3), "1 4 3 go");
  EXPECT_TRUE(Logged("index[0], set index[MODULE3_AGENT_ID, go] is not found module agent id"));
  // A slot the table does not hold.
  EXPECT_EQ(Set({{"2.2.1.5.9", S, "go"}}, &count), 0);
  EXPECT_TRUE(Logged("set oid[2.2.1.5.9, go] is not found"));
}

// A NUL inside a text would cut the line MasterAgent.conf gets: refused as a line end is.
TEST_F(AgentMonitorSet, NulInsideATextIsRefused) {
  ScopedManualClock clock(kStart);
  Build();
  ASSERT_EQ(m_labor->fINVGatherStart(nullptr), 1);
  CQapData made;
  FillRequest(&made, {{"2.2.1.3.1", S, "7.0Xbeta"}});
  made.makePacket();
  std::string bytes(made.getData(), static_cast<size_t>(made.getDataSize()));
  const size_t at = bytes.find("7.0Xbeta");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = '\0';
  CQapData request(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(request.getVBLength(), 1);
  const std::string before = MasterConfText();
  CQapData reply;
  int count = -1;
  EXPECT_EQ(m_labor->fSetOID(&request, 0, &count, &reply), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(MasterConfText(), before);
  EXPECT_EQ(Item(3, 1), "1 4 3 5.1.0");
  EXPECT_TRUE(Logged("module agent version oid[2.2.1.3.1] value holds a line end or NUL"));
}

// The script gets its setting and the file as words of their own; without a change of the
// file the labor looks 31 times, a second apart, then starts or stops the agent anyway.
TEST_F(AgentMonitorSet, PairWaitsThirtySecondsForTheFileAtMost) {
  ScopedManualClock clock(kStart);
  Build();
  int count = 0;
  EXPECT_EQ(Set({{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "FALSE"}}, &count), 1);
  EXPECT_EQ(ReadFile(m_dir.file("Orvane/bin/shell/LINUX/Confset.sh.args")),
            "MODULE1_AGENT_AUTO_RUN=FALSE\n../conf/MasterAgent.conf\n--\n");
  EXPECT_TRUE(Logged("MODULE1_AGENT_AUTO_RUN=FALSE : MasterAgent.conf changed (1 looks)"));

  s_runConfset = false;
  for (const char* run : {"FALSE", "TRUE"}) {
    SCOPED_TRACE(run);
    s_queued.clear();
    const time_t t0 = fgClockNow();
    const std::string before = MasterConfText();
    EXPECT_EQ(Set({{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, run}}, &count), 1);
    EXPECT_EQ(static_cast<long>(fgClockNow() - t0), std::string(run) == "TRUE" ? 33 : 30);
    EXPECT_EQ(s_queued.size(), 2u);
    EXPECT_EQ(MasterConfText(), before);
  }
  EXPECT_TRUE(Logged("MODULE1_AGENT_AUTO_RUN=TRUE : MasterAgent.conf unchanged after 31 looks"));
  // A missing file is noted and awaited the same way.
  ::unlink(Conf("MasterAgent.conf").c_str());
  const time_t t0 = fgClockNow();
  EXPECT_EQ(Set({{"2.2.2.1.0", S, "4"}, {"2.2.2.2.0", S, "FALSE"}}, &count), 1);
  EXPECT_EQ(static_cast<long>(fgClockNow() - t0), 30);
  EXPECT_TRUE(Logged("MasterAgent.conf file not found"));
}

TEST_F(AgentMonitorSet, RefusedCallsAnswerMinusOne) {
  Build();
  CQapData request;
  FillRequest(&request, {{"2.2.1.3.1", S, "7.0"}});
  CQapData reply;
  int count = 5;
  EXPECT_EQ(m_labor->fSetOID(&request, 0, nullptr, &reply), -1);
  EXPECT_EQ(m_labor->fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(m_labor->fSetOID(&request, 0, &count, nullptr), -1);
  CQapData response;
  FillRequest(&response, {{"2.2.1.3.1", S, "7.0"}}, D_PDU_RESPONSE);
  EXPECT_EQ(m_labor->fSetOID(&response, 0, &count, &reply), -1);
  CAgentMonitorLabor alone;
  EXPECT_EQ(alone.fSetOID(&request, 0, &count, &reply), -1);
  EXPECT_TRUE(Logged("2.2 labor SET failed : TCPManagerUnit is null"));
  alone.fSetTCPManagerUnit(m_tmu.get());
  EXPECT_EQ(alone.fSetOID(&request, 0, &count, &reply), -1);
  EXPECT_TRUE(Logged("2.2 labor SET failed : index[0], Master agent conf file buffer is null."));
  EXPECT_EQ(reply.getVBLength(), 0);
}

TEST_F(AgentMonitorSet, AgentListReloadGivesTheSlotAndItsAutoRun) {
  Build("MODULE9_AGENT_ID=260\nMODULE9_AGENT_AUTO_RUN=TRUE\n");
  struct Case {
    char id;
    int slot;
    int result;
  };
  const Case cases[] = {{4, 1, 1}, {25, 2, 2}, {30, 3, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    int slot = 0;
    EXPECT_EQ(m_labor->fRefreshAgentList(c.id, &slot), c.result) << static_cast<int>(c.id);
    EXPECT_EQ(slot, c.slot);
  }
  // The slot of id 260 is left out: no header carries it, and as a byte it would be 4.
  EXPECT_EQ(m_labor->m_pclAgentList->fGetNodeCnt(), 3);
  EXPECT_TRUE(Logged("MODULE9_AGENT_ID[260] out of range (1-127) : slot skipped"));
  int slot = 2;
  EXPECT_EQ(m_labor->fRefreshAgentList(0, &slot), 2);  // the slot it was given
  EXPECT_EQ(slot, 2);
  // The commands of the list: a start waits 3 seconds first.
  ScopedManualClock clock(kStart);
  s_queued.clear();
  EXPECT_EQ(m_labor->fModuleAgentAutoStart(25), 1);
  EXPECT_EQ(fgClockNow(), kStart + 3);
  EXPECT_EQ(m_labor->fModuleAgentAutoStop(30), 0);
  EXPECT_EQ(m_labor->fModuleAgentAutoStart(7), 0);
  EXPECT_EQ(s_queued, (std::vector<std::string>{"2.2_ModuleAgentStart start-hob"}));
}

}  // namespace
