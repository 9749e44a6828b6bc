// The alive-file watches end to end (long: minutes each): with CHECK_INTERVAL 1 a killed
// monitoring agent is started again by the master at its next stale check, and a master that
// stopped answering is restarted, whole pair, by the monitoring agent's watchdog and Restartall.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

class PairLong : public AgentPair {};

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The running processes whose program name (argv[0]'s base name) is name.
std::vector<int> NamedPids(const std::string& name) {
  std::vector<int> pids;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string arg0 = cmdline.substr(0, cmdline.find('\0'));
      if (arg0.substr(arg0.rfind('/') + 1) == name && Running(pid)) pids.push_back(pid);
    }
    ::closedir(d);
  }
  return pids;
}

TEST_F(PairLong, KilledMonitoringAgentIsRestarted) {
  WriteConfs("CHECK_INTERVAL=1\n", "MIN_TAV_INTERVAL=5\n");
  StartMaster();
  // The first watch comes with the master's first pass, right after the start; the next one
  // a minute later.
  ASSERT_TRUE(WaitUntil([&] { return MasterLog().find("process checked") != std::string::npos; }, 30));
  // One monitoring agent, settled: on a loaded machine the first watch may find the agent
  // it just started without its alive file yet and start another, and the newer one stops the
  // older one through its status file.
  int first = 0;
  ASSERT_TRUE(WaitUntil([&] {
    first = AgentPid();
    const std::vector<int> agents = NamedPids(m_name);
    return agents.size() == 1 && agents[0] == first &&
           ::access((Home("TAVAgent") + "aproc/shell/4_alive").c_str(), F_OK) == 0;
  }, 60)) << MasterLog();
  const std::string restarted = "[" + m_name + "]process start by HealthCheck2";
  const size_t before = Count(MasterLog(), restarted);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Its alive file goes stale 60 seconds after its last touch; the watch looks every 60.
  int second = 0;
  EXPECT_TRUE(WaitUntil([&] {
    second = AgentPid();
    return Count(MasterLog(), restarted) > before && second != first && Running(second);
  }, 180)) << MasterLog();

  EXPECT_EQ(StopMaster(120), 0) << MasterLog();
  EXPECT_TRUE(WaitUntil([&] { return !Running(second); }, 60));
}

TEST_F(PairLong, StoppedMasterIsRestartedWithItsAgentByRestartall) {
  // Per-test program names: Restartall kills every process of the listed names.
  const std::string masterName = "ORVANE_E2E_" + std::to_string(::getpid());
  WriteConfs("CHECK_INTERVAL=-1\nPROCNAME=" + masterName + "\n", "MIN_TAV_INTERVAL=5\nCHECK_INTERVAL=1\n");
  StartMasterByCtl();
  int agent = 0;
  ASSERT_TRUE(WaitUntil([&] {
    agent = AgentPid();
    return Running(agent) && AgentLog().find("ORVANE process checked") != std::string::npos;
  }, 60)) << AgentLog();
  const int stopped = m_master;
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  // Its alive file goes stale 60 seconds after its last touch; the watchdog looks every 60.
  EXPECT_TRUE(WaitUntil([&] { return !Running(stopped); }, 240)) << AgentLog();
  EXPECT_NE(AgentLog().find("REST[" + Home("TAVAgent") + "bin/Restartall " + Home("TAVAgent") + "]"),
            std::string::npos) << AgentLog();
  ASSERT_TRUE(WaitForNewPair(stopped, agent, 120)) << ReadFile(Home("TAVAgent") + "bin/Restartall.log");
  Ctl("Orvane", "orvanectl", {"-stop"});
  EXPECT_TRUE(WaitUntil([&] { return Named(masterName) == 0 && Named(m_name) == 0; }, 30)) << MasterLog();
}

}  // namespace
