// The agent pair under its control programs, end to end: orvanectl starts the master, which
// starts the monitoring agent through tavagentctl; a manager reads the monitoring agent
// through the master; orvanectl switches the master's log mode; tavagentctl kills the
// monitoring agent by its program name; orvanectl stops the master and with it the agent.
// Restartall, as the monitoring agent's watchdog runs it, brings the whole pair back.
#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

class CtlPair : public AgentPair {};

TEST_F(CtlPair, ControlProgramsStartTuneKillAndStopThePair) {
  const std::string masterName = "ORVANE_E2E_" + std::to_string(::getpid());
  WriteConfs("CHECK_INTERVAL=-1\nPROCNAME=" + masterName + "\n", "MIN_TAV_INTERVAL=5\n");

  EXPECT_EQ(Ctl("Orvane", "orvanectl", {"-start"}), "");
  ASSERT_TRUE(WaitUntil([&] {
    m_master = MasterPid();
    return Running(m_master) && MasterLog().find("Listen success") != std::string::npos;
  }, 30)) << MasterLog();
  // A child the master forks carries its name until it execs: wait for the master alone.
  EXPECT_TRUE(WaitUntil([&] { return Named(masterName) == 1u; }, 10)) << Named(masterName);
  EXPECT_FALSE(::access((Home("Orvane") + "bin/ORVANE").c_str(), F_OK) == 0);

  // The master started the monitoring agent through tavagentctl; a manager's GET reaches it.
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  const std::string got = GetWhenConnected(*manager);
  ASSERT_EQ(Field(got, "err"), "0") << got << "\n" << MasterLog() << AgentLog();
  const int agent = AgentPid();
  ASSERT_TRUE(Running(agent));
  EXPECT_TRUE(WaitUntil([&] { return Named(m_name) == 1u; }, 10)) << Named(m_name);

  // The log mode reaches the master through its status file.
  EXPECT_EQ(MasterLog().find("[DEBUG]"), std::string::npos);
  EXPECT_EQ(Ctl("Orvane", "orvanectl", {"-log", "DEBUG"}), "logging mode setting -> DEBUG\n");
  EXPECT_TRUE(WaitUntil([&] {
    Get(*manager, 4, "4.3.10.0", 2);
    return MasterLog().find("[DEBUG]") != std::string::npos;
  }, 40)) << MasterLog();

  // tavagentctl -kill ends the monitoring agent by its program name.
  Ctl("TAVAgent", "tavagentctl", {"-kill"});
  EXPECT_TRUE(WaitUntil([&] { return !Running(agent); }, 10));
  EXPECT_TRUE(WaitUntil([&] { return Named(m_name) == 0u; }, 10)) << Named(m_name);

  // Started again by hand, it is stopped with the master.
  Ctl("TAVAgent", "tavagentctl", {"-start"});
  int again = 0;
  ASSERT_TRUE(WaitUntil([&] {
    again = AgentPid();
    return again != agent && Running(again);
  }, 30)) << AgentLog();
  manager->Finish();

  // The master stops the monitoring agent first (giving it up to 30 seconds) and then its own
  // threads: the net lies above both, as StopMaster's callers allow.
  Ctl("Orvane", "orvanectl", {"-stop"});
  EXPECT_TRUE(WaitUntil([&] { return Named(masterName) == 0 && Named(m_name) == 0; }, 90)) << MasterLog();
  EXPECT_NE(MasterLog().find("ORVANE NORMAL STOP("), std::string::npos);
  EXPECT_NE(AgentLog().find("TAVAGENT NORMAL STOP(" + std::to_string(again) + ")"), std::string::npos) << AgentLog();
  EXPECT_EQ(AgentPid(), 0);
  EXPECT_EQ(MasterPid(), 0);
}

TEST_F(CtlPair, RestartallBringsThePairBackWithNewProcesses) {
  const std::string masterName = "ORVANE_E2E_" + std::to_string(::getpid());
  WriteConfs("CHECK_INTERVAL=-1\nPROCNAME=" + masterName + "\n", "MIN_TAV_INTERVAL=5\n");
  StartMasterByCtl();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  manager->Finish();
  const int oldMaster = m_master;
  const int oldAgent = AgentPid();
  ASSERT_TRUE(Running(oldAgent));

  // As the watchdog runs it: from the monitoring agent's bin folder with its home. The parent
  // ends at once; the restart goes on in its child, which comes back to this process.
  EXPECT_EQ(Ctl("TAVAgent", "Restartall", {Home("TAVAgent")}), "");
  EXPECT_TRUE(WaitUntil([&] { return !Running(oldMaster) && !Running(oldAgent); }, 30)) << MasterLog();
  ASSERT_TRUE(WaitForNewPair(oldMaster, oldAgent, 60)) << ReadFile(Home("TAVAgent") + "bin/Restartall.log");
  EXPECT_TRUE(WaitUntil([&] { return Named(masterName) == 1u; }, 10)) << Named(masterName);
  const std::string log = ReadFile(Home("TAVAgent") + "bin/Restartall.log");
  EXPECT_NE(log.find("ProcName=" + m_name), std::string::npos) << log;
  EXPECT_NE(log.find("ProcName=" + masterName), std::string::npos) << log;
  EXPECT_NE(log.find("OV_START["), std::string::npos) << log;

  Ctl("Orvane", "orvanectl", {"-stop"});
  EXPECT_TRUE(WaitUntil([&] { return Named(masterName) == 0 && Named(m_name) == 0; }, 90)) << MasterLog();
}

}  // namespace
