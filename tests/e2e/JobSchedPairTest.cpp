// The agent pair with the command scheduler in its daemon mode (CMD_SCHEDULE_TYPE 0) in both
// agents: the CPU labor's background inventory command, queued in the monitoring agent's
// scheduler home, is started with the shipped start script, taken by the daemon from the
// tree's utils/ETC and run through the home's cmd_exec.sh from the agent's bin; the manager
// still reads the monitoring agent through the master; and the stop record ends both agents
// and, through the monitoring agent's stop of its scheduler, the daemon.
#include <unistd.h>

#include <string>

#include "AgentPair.h"
#include "support/JobSchedHome.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

class JobSchedPair : public AgentPair {
 protected:
  // Every daemon a status file of the tree names is stopped.
  void TearDown() override {
    for (const char* agent : {"2", "4"}) StopJobSchedDaemons(m_root + "/utils/ETC/jobsched_job/" + agent + "/");
    AgentPair::TearDown();
  }

  // Both configuration files with the scheduler's daemon mode.
  void DaemonMode() {
    for (const char* conf : {"tree/Orvane/conf/MasterAgent.conf", "tree/TAVAgent/conf/TAVAgent.conf"}) {
      std::string text = ReadFile(m_dir.file(conf));
      const size_t at = text.find("CMD_SCHEDULE_TYPE=");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, text.find('\n', at) - at, "CMD_SCHEDULE_TYPE=0");
      m_dir.write(conf, text);
    }
  }
};

TEST_F(JobSchedPair, AgentCommandRunsThroughItsSchedulerDaemon) {
  for (const char* agent : {"2", "4"}) {
    for (const char* script : {"cmd_exec.sh", "jobsched_start.sh", "jobsched_stop.sh"}) {
      EXPECT_EQ(::access((m_root + "/utils/ETC/jobsched_job/" + agent + "/" + script).c_str(), X_OK), 0) << agent << script;
    }
  }
  ASSERT_EQ(::access((m_root + "/utils/ETC/jobsched").c_str(), X_OK), 0);
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\nCPU_STR_GATHER=1\n");
  DaemonMode();
  // The inventory tool's stand-in records its arguments in the agent's bin.
  m_dir.write("tree/TAVAgent/bin/gathrix", "#!/bin/sh\necho \"$*\" >> ./gathrix.rec\n");
  ::chmod((m_root + "/TAVAgent/bin/gathrix").c_str(), 0755);
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();

  // The agent's first gathers may already start its own daemon (the XenServer labor queues its
  // script when it finds no file); the test's start below comes after that, not at the same
  // moment, since two start scripts that each find no daemon start one each.
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  // The CPU labor's background inventory command, handed to the monitoring agent's scheduler
  // home as the agent's scheduler does it (from the agent's bin), starts the daemon there (or
  // is taken by the one that runs).
  const std::string bin = Home("TAVAgent") + "bin";
  const std::string home = Home("TAVAgent") + "../utils/ETC/jobsched_job/4/";
  ScheduleFrom(bin, home, "cpu_inv_1", "../../utils/ETC/Runto 1200 ./gathrix 1 2&");
  ASSERT_TRUE(WaitUntil([&] { return ::access((home + "runto_cpu_inv_1.cmd.end").c_str(), F_OK) == 0; }, 30))
      << ReadFile(home + "jobsched.log");
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(bin + "/gathrix.rec").find("1 2\n") != std::string::npos; }, 20))
      << ReadFile(bin + "/gathrix.rec");
  EXPECT_NE(ReadFile(home + "jobsched.log").find("cmd exec end : " + home + "runto_cpu_inv_1.cmd.end"),
            std::string::npos);
  const int daemon = JobSchedDaemonPid(home);
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(Running(daemon));

  // A relayed GET answers while the daemon runs.
  std::string got;
  EXPECT_TRUE(WaitUntil([&] {
    got = Get(*manager, 4, "4.3.10.0", 2);
    return Field(got, "err") == "0";
  }, 45)) << got << "\n" << MasterLog() << AgentLog();
  EXPECT_EQ(Field(got, "oid"), "4.3.10.0");

  // The stop record ends both agents; the monitoring agent stops its daemon on its way out.
  const int agent = AgentPid();
  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
  EXPECT_TRUE(WaitUntil([&] { return !Running(agent); }, 20));
  EXPECT_TRUE(WaitUntil([&] { return !Running(daemon); }, 20)) << ReadFile(home + "jobsched.log");
  EXPECT_EQ(JobSchedDaemonPid(home), 0);
  const std::string log = ReadFile(home + "jobsched.log");
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 21), "command scheduler end\n");
}

}  // namespace
