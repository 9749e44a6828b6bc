// The agent pair under its control programs, end to end: orvanectl starts the master, which
// starts the monitoring agent through tavagentctl; a manager reads the monitoring agent
// through the master; orvanectl switches the master's log mode; tavagentctl kills the
// monitoring agent by its program name; orvanectl stops the master and with it the agent.
#include <fcntl.h>

#include <vector>

#include "AgentPair.h"
#include "tools/shared/ProcessWalk.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

class CtlPair : public AgentPair {
 protected:
  // Runs ./<program> args in the bin folder of agent and waits for it; what it wrote to
  // standard error, "" also when it did not end within 60 seconds (then a failure).
  std::string Ctl(const std::string& agent, const std::string& program, const std::vector<std::string>& args) {
    const std::string errFile = m_dir.file("ctl.err");
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv{"./" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const std::string bin = Home(agent) + "bin";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(err, 2);
      if (::chdir(bin.c_str()) != 0) ::_exit(126);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(err);
    int status = -1;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60)) {
      ADD_FAILURE() << program << " did not end";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return "";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " " << status;
    return ReadFile(errFile);
  }

  // How many processes run under the program name.
  static size_t Named(const std::string& name) {
    std::vector<pid_t> pids;
    fgFindProcessesByName("", name.c_str(), &pids);
    return pids.size();
  }
};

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

  Ctl("Orvane", "orvanectl", {"-stop"});
  EXPECT_TRUE(WaitUntil([&] { return Named(masterName) == 0 && Named(m_name) == 0; }, 30)) << MasterLog();
  EXPECT_NE(MasterLog().find("ORVANE NORMAL STOP("), std::string::npos);
  EXPECT_NE(AgentLog().find("TAVAGENT NORMAL STOP(" + std::to_string(again) + ")"), std::string::npos) << AgentLog();
  EXPECT_EQ(AgentPid(), 0);
  EXPECT_EQ(MasterPid(), 0);
}

}  // namespace
