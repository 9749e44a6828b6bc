// The automatic update: the normal mode's run of the update tool (its words apart, at the
// loop's first pass and then by the interval) and the virtual-agent thread's update run (the
// address look-up and what is done with its answer, the schedule text, the queued tool), the
// host-kind check, the check of the result post's reply, and the status event to managers.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/LoopUnits.h"
#include "orvane/VAgentFixture.h"
#include "support/ManualClock.h"

namespace {

using orvtest::VAgentTree;

class AutoUpdate : public VAgentTree {
 protected:
  int LogCount(const std::string& piece) const {
    const std::string log = LogText();
    int n = 0;
    for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1)) ++n;
    return n;
  }
  ScopedManualClock m_clock{kStart};
};

// The normal mode runs the tool at its first pass and then whenever the interval has passed;
// the loop waits for it.
TEST_F(AutoUpdate, NormalModeRunsTheToolAtTheFirstPassAndByItsInterval) {
  orvtest::LoopUnit unit;
  WriteMaster("AUTO_UPDATE_TIME=600\n");
  WriteConf("ManagerInfo.conf", "# managers\n");
  unit.fDCreateUnit();
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  ASSERT_EQ(unit.fRunStart(), 1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(Calls("utils/RENEWER/Renewer"), (std::vector<std::string>{Conf("MasterAgent.conf")}));
  const std::string log = LogText();
  ASSERT_NE(log.find("Renewer Start1"), std::string::npos);
  EXPECT_LT(log.find("Renewer Start1"), log.find("Renewer End1"));
  m_clock.clock.advance(600);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(Calls("utils/RENEWER/Renewer").size(), 1u);
  m_clock.clock.advance(1);
  ASSERT_EQ(unit.fRunPass(), 1);
  EXPECT_EQ(Calls("utils/RENEWER/Renewer").size(), 2u);
  unit.fStopRun(1, 0);
}

// A home path with a blank, a quote and a "$(...)" reaches the tool as it is, whether the
// words run directly (normal mode) or the queued line runs through a shell (virtual-agent
// mode).
TEST_F(AutoUpdate, ToolWordsStayWholeInBothForms) {
  const std::string odd = m_dir.file("it's a $(home)/");
  ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
  WriteConf("MasterAgent.conf", "MASTER_AGENT_HOME_PATH=" + odd + "\nMASTER_AGENT_KEY=k\nLOG_PATH=" + Home() +
                                    "log/\nLOG_MODE=DEBUG\n");
  WriteConf("ManagerInfo.conf", "# managers\n");
  CDUnitManagerUnit unit;
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  EXPECT_EQ(unit.fRunRenewer(), 0);
  const std::vector<std::string> expected = {odd + "conf/MasterAgent.conf"};
  EXPECT_EQ(Calls("utils/RENEWER/Renewer"), expected);
  ::unlink(m_dir.file("utils/RENEWER/Renewer.args").c_str());
  EXPECT_EQ(std::system(unit.fRenewerLine().c_str()), 0);
  EXPECT_EQ(Calls("utils/RENEWER/Renewer"), expected);
  EXPECT_EQ(unit.fGetRenewerWords()[1], "600");
}

// The update run of the virtual-agent thread: the look-up of AUTO_UPGRADE_DNS (with the
// operator's name server when set), its answer written into MasterAgent.conf when it is a new
// dotted IPv4 address, the schedule text from the file, the tool handed to the scheduler.
TEST_F(AutoUpdate, UpdateRunLooksUpTheServerAndQueuesTheTool) {
  struct Case {
    const char* name;
    std::string settings;
    std::optional<std::string> lookup;  // what the look-up leaves, nothing when it never ends
    std::vector<std::string> lookups;   // the look-up jobs
    const char* address;                // AUTO_UPGRADE_IP afterwards, null: unchanged
    const char* schedule;
    const char* logged;
  };
  const std::string look = "ORVANE_nslookup ../../utils/ETC/Runto 60 ./shell/LINUX/nslookup.sh ";
  const Case cases[] = {
      {"no name", "AUTO_UPDATE_TIME=01:00,13:00\n", std::nullopt, {}, nullptr, "01:00,13:00", nullptr},
      {"name looked up", "AUTO_UPGRADE_DNS=upd.example.test\n", "10.1.2.3\n", {look + "'upd.example.test'"},
       "10.1.2.3", "18000", "AUTO_UPGRADE_IP setting : [] --> [10.1.2.3]"},
      {"name and server as single words", "AUTO_UPGRADE_DNS=a'b $(id)\nDNS_SERVER_IP=10.9.9.9\n", "10.4.4.4",
       {look + "'a'\\''b $(id)' '10.9.9.9'"}, "10.4.4.4", "18000", nullptr},
      {"an answer of another shape", "AUTO_UPGRADE_DNS=upd.example.test\n", "10.1.2.3;touch x\n",
       {look + "'upd.example.test'"}, nullptr, "18000", "looked-up address [10.1.2.3;touch x] is not a dotted IPv4"},
      {"no name when it holds NULL", "AUTO_UPGRADE_DNS=my-NULL-name\n", "10.1.2.3\n", {}, nullptr, "18000", nullptr},
      {"no answer within 60 looks", "AUTO_UPGRADE_DNS=upd.example.test\n", std::nullopt,
       {look + "'upd.example.test'"}, nullptr, "18000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_dir.file("Orvane/aproc/shell/nslookup_ip.dat").c_str());
    s_jobs.clear();
    s_lookup = c.lookup;
    BuildVAgent(c.settings);
    const time_t start = fgClockNow();
    EXPECT_EQ(m_top->fExeRenewer(), 1);
    EXPECT_EQ(Jobs("ORVANE_nslookup"), c.lookups);
    if (c.address != nullptr) {
      EXPECT_EQ(Jobs("ORVANE_Confset_AUIP").size(), 1u);
      EXPECT_TRUE(ConfHas(std::string("AUTO_UPGRADE_IP=") + c.address));
      EXPECT_STREQ(m_top->m_strRenewerIP, c.address);
    } else {
      EXPECT_TRUE(Jobs("ORVANE_Confset_AUIP").empty());
    }
    if (!c.lookups.empty() && !c.lookup) {
      EXPECT_GE(fgClockNow() - start, 59);
    }
    EXPECT_STREQ(m_top->m_strRenewerTime, c.schedule);
    EXPECT_EQ(Jobs("ORVANE_Renewer"), (std::vector<std::string>{"ORVANE_Renewer " + m_top->fRenewerLine()}));
    if (c.logged != nullptr) {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
  }
  // The first look-up of a run always sets the address; the same address again does not.
  s_jobs.clear();
  s_lookup = "10.4.4.4\n";
  BuildVAgent("AUTO_UPGRADE_DNS=upd.example.test\nAUTO_UPGRADE_IP=10.4.4.4\n");
  EXPECT_EQ(m_top->fExeRenewer(), 1);
  EXPECT_EQ(m_top->fExeRenewer(), 1);
  EXPECT_EQ(Jobs("ORVANE_nslookup").size(), 2u);
  EXPECT_EQ(Jobs("ORVANE_Confset_AUIP").size(), 1u);
}

// The host kind: the count of hypervisor daemons makes a host "PM" (1), none a guest (0),
// both kept for the process; a negative count is returned and checked again next time.
TEST_F(AutoUpdate, HostKindFromTheCountFile) {
  struct Case {
    const char* name;
    std::optional<std::string> count;
    std::optional<std::string> type;
    int result;
    const char* typeText;
    bool cached;
  };
  const Case cases[] = {
      {"daemons running", "2\n", "RHEV\n", 1, "RHEV", true},
      {"none running", "0\n", "\n", 0, "", true},
      {"empty count", "", "", 0, "", true},
      {"negative count", "-1\n", "", -1, "", false},
      {"no count file", std::nullopt, "RHEV\n", 0, "RHEV", true},
      {"long type cut", "1\n", "ABCDEFGHIJKL\n", 1, "ABCDEFGHI", true},
      {"the script never ran", std::nullopt, std::nullopt, 0, "", true},
  };
  BuildVAgent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGlobals();
    for (const char* f : {"ps_vdsm_cnt.dat", "pm_type.dat"}) ::unlink(m_dir.file(std::string("Orvane/aproc/shell/") + f).c_str());
    s_jobs.clear();
    s_vdsmCount = c.count;
    s_pmType = c.type;
    char type[10] = {};
    EXPECT_EQ(m_top->fPMCheck(type), c.result);
    EXPECT_STREQ(type, c.typeText);
    char again[10] = {};
    EXPECT_EQ(m_top->fPMCheck(again), c.result);
    EXPECT_STREQ(again, c.typeText);
    EXPECT_EQ(Jobs("ORVANE_pm_check").size(), c.cached ? 1u : 2u);
  }
  EXPECT_EQ(s_jobs[0], "ORVANE_pm_check ../../utils/ETC/Runto 60 ./shell/LINUX/pm_check.sh");
}

// The server's reply acknowledges the post with a key line of the mode that has a value;
// the key never reaches the log.
TEST_F(AutoUpdate, ResultReplyNeedsTheModesKeyLine) {
  struct Case {
    const char* mode;
    std::optional<std::string> reply;
    int result;
  };
  const Case cases[] = {
      {"PM", "H_AGENT_KEY=secret-k\n", 1},      {"VM", "H_AGENT_KEY=secret-k\n", 0},
      {"VM", "\r\nV_AGENT_KEY=secret-k\r\n", 1}, {"PM", "H_AGENT_KEY=\nV_AGENT_KEY=secret-k\n", 0},
      {"PM", "H_AGENT_KEY=s", 1},                {"VM", "X_AGENT_KEY=s\nV_AGENT_KEY=s\n", 1},
      {"VM", "V_AGENT_KEY=", 0},                 {"XM", "V_AGENT_KEY=secret-k\nH_AGENT_KEY=secret-k\n", 0},
      {"VM", std::nullopt, 0},
  };
  BuildVAgent();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.reply.value_or("(none)"));
    ::unlink(Renewer("result_send.txt").c_str());
    if (c.reply) m_dir.write("utils/RENEWER/result_send.txt", *c.reply);
    EXPECT_EQ(m_top->fResultpostCheck(c.mode), c.result);
  }
  EXPECT_TRUE(Logged("PM-VM check : [PM], [H_AGENT_KEY=]"));
  EXPECT_TRUE(Logged("fopen failed(../../utils/RENEWER/result_send.txt)-try check(0, 0)"));
  EXPECT_FALSE(Logged("secret-k"));
}

// The status event goes to every manager that has a key, never naming the key; without one
// nothing is sent.
TEST_F(AutoUpdate, StatusEventReachesEveryManagerKey) {
  Build("", "# monitoring agent\n", "MANAGER2_KEY=key-of-two\nMANAGER9_KEY=key-of-nine\nMANAGER3_ID=1\n");
  _ST_STATUS_EVSEND_INFO info{};
  std::snprintf(info.m_strEventID, sizeof(info.m_strEventID), "%s", "GATHER_DELAY");
  info.m_nFaultLevel = 3;
  std::snprintf(info.m_strEventMsg, sizeof(info.m_strEventMsg), "%s", "[MAJOR] [HOBAGENT]late");
  EXPECT_EQ(m_top->fEvsendSendResult(info), 1);
  EXPECT_EQ(LogCount("CAgentMonitorLabor evsend send success[[MAJOR] [HOBAGENT]late]"), 2);
  EXPECT_FALSE(Logged("key-of-"));
  Build("", "# monitoring agent\n", "# no manager\n");
  EXPECT_EQ(m_top->fEvsendSendResult(info), 0);
}

}  // namespace
