// The agent control programs beyond the edge-case table: the start's clean-up, restore and
// detached start, the kill list and kill scripts, a stop the agent never answers (on a fast
// clock, in process), and a run outside the bin folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CtlTree.h"
#include "common/Poll.h"
#include "common/StatusFile.h"
#include "tools/orvanectl/COrvaneCtl.h"
#include "tools/tavagentctl/CTAVAgentCtl.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(AgentCtl, TavagentctlStartCleansUpRestoresAndDetaches) {
  CtlTree tree;
  tree.InstallCtl("TAVAgent");
  for (const char* f : {"TAVAgent/bin/tavagent_status_99", "TAVAgent/bin/tavagent_status_99.tmp5",
                        "TAVAgent/bin/locale.txt", "TAVAgent/aproc/shell/a.dat", "TAVAgent/aproc/shell/b.txt",
                        "TAVAgent/aproc/shell/sult_", "TAVAgent/aproc/shell/4_alive", "TAVAgent/aproc/shell/errlog_3",
                        "TAVAgent/aproc/shell/errpt_p.log", "TAVAgent/aproc/shell/Glance9", "utils/ETC/klog.log",
                        "TAVAgent/aproc/shell/keep.log", "TAVAgent/aproc/shell/.hidden.dat", "TAVAgent/bin/keep.txt"}) {
    tree.Write(f, "x");
  }
  tree.Write("TAVAgent/conf/TAVAgent.conf", "");
  tree.Write("TAVAgent/conf/TAVAgent.conf_b", "LOG_MODE=ERROR\n", 0644);
  tree.WriteRecorder("TAVAgent/bin/shell/SERVICE_LOG/logger/ServiceLogKill.sh", "echo noise; echo noise >&2\n");
  // A descriptor of the caller that the agent must not inherit.
  const int leak = ::open("/dev/null", O_RDONLY);
  ASSERT_GT(leak, 2);

  const CtlRun run = tree.Run("TAVAgent", {"-start"});
  ::close(leak);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  for (const char* gone : {"TAVAgent/bin/tavagent_status_99", "TAVAgent/bin/tavagent_status_99.tmp5",
                           "TAVAgent/bin/locale.txt", "TAVAgent/aproc/shell/a.dat", "TAVAgent/aproc/shell/b.txt",
                           "TAVAgent/aproc/shell/sult_", "TAVAgent/aproc/shell/4_alive",
                           "TAVAgent/aproc/shell/errlog_3", "TAVAgent/aproc/shell/errpt_p.log",
                           "TAVAgent/aproc/shell/Glance9", "utils/ETC/klog.log"}) {
    EXPECT_FALSE(tree.Exists(gone)) << gone;
  }
  for (const char* kept : {"TAVAgent/aproc/shell/keep.log", "TAVAgent/aproc/shell/.hidden.dat", "TAVAgent/bin/keep.txt"}) {
    EXPECT_TRUE(tree.Exists(kept)) << kept;
  }
  EXPECT_EQ(tree.Read("TAVAgent/conf/TAVAgent.conf"), "LOG_MODE=ERROR\n");
  EXPECT_EQ(ModeOf(tree.Root() + "/TAVAgent/conf/TAVAgent.conf"), 0600u);
  EXPECT_FALSE(tree.Exists("TAVAgent/aproc/shell/cp_TAVAgent.conf.out"));
  EXPECT_NE(tree.Scripts().find("./shell/SERVICE_LOG/logger/ServiceLogKill.sh 0:"), std::string::npos);
  EXPECT_NE(tree.CtlLog("TAVAgent").find("../conf/TAVAgent.conf restored from its backup\n"), std::string::npos);

  // The agent runs detached: in a session of its own, with only descriptors 0, 1 and 2.
  const std::string bin = tree.Bin("TAVAgent");
  ASSERT_GT(tree.StartedPid(bin), 0) << tree.CtlLog("TAVAgent");
  const std::vector<std::string> start = SplitBar(tree.Starts(bin).at(0));
  ASSERT_EQ(start.size(), 5u);
  EXPECT_NE(start[1], std::to_string(::getsid(0)));
  EXPECT_EQ(start[2], "0,1,2");
  EXPECT_EQ(start[3], "TAVAGENT");
}

TEST(AgentCtl, OrvanectlStartEmptiesShellWithoutFollowingLinksAndKeepsAWholeConf) {
  CtlTree tree;
  tree.InstallCtl("Orvane");
  tree.Write("outside/precious", "keep me");
  tree.Write("Orvane/aproc/shell/x.dat", "x");
  tree.Write("Orvane/aproc/shell/sub/deep/file", "x");
  tree.Write("Orvane/aproc/shell/socket/socket_data_1_2_3_4", "x");
  tree.Write("Orvane/aproc/shell/.dot", "x");
  ASSERT_EQ(::symlink((tree.Root() + "/outside").c_str(), (tree.Root() + "/Orvane/aproc/shell/link").c_str()), 0);
  for (const char* f : {"Orvane/bin/orvane_status_12", "Orvane/bin/locale.txt", "Orvane/bin/zv_cmd_1.sh"}) {
    tree.Write(f, "x");
  }
  // A small but whole configuration (about what the set-up script writes) stays as it is.
  const std::string master = "MASTER_AGENT_HOME_PATH=/opt/orvane/Orvane/\n" + std::string(400, '#') + "\n";
  tree.Write("Orvane/conf/MasterAgent.conf", master, 0600);
  tree.Write("Orvane/conf/MasterAgent.conf_b", "OLDER=1\n", 0600);
  tree.Write("Orvane/conf/ManagerInfo.conf_b", "MANAGER1_KEY=k\n", 0644);
  tree.WriteRecorder("Orvane/bin/init_cmd.sh");

  const CtlRun run = tree.Run("Orvane", {"-start"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  for (const char* gone : {"Orvane/aproc/shell/x.dat", "Orvane/aproc/shell/sub", "Orvane/aproc/shell/socket",
                           "Orvane/aproc/shell/link", "Orvane/bin/orvane_status_12", "Orvane/bin/locale.txt",
                           "Orvane/bin/zv_cmd_1.sh"}) {
    EXPECT_FALSE(tree.Exists(gone)) << gone;
  }
  EXPECT_TRUE(tree.Exists("Orvane/aproc/shell/.dot"));
  EXPECT_EQ(tree.Read("outside/precious"), "keep me");
  EXPECT_EQ(tree.Read("Orvane/conf/MasterAgent.conf"), master);
  EXPECT_EQ(tree.Read("Orvane/conf/ManagerInfo.conf"), "MANAGER1_KEY=k\n");
  EXPECT_EQ(ModeOf(tree.Root() + "/Orvane/conf/ManagerInfo.conf"), 0600u);
  EXPECT_NE(tree.Scripts().find("./init_cmd.sh 0:"), std::string::npos);
  ASSERT_GT(tree.StartedPid(tree.Bin("Orvane")), 0);
  EXPECT_EQ(SplitBar(tree.Starts(tree.Bin("Orvane")).at(0)).at(3), "ORVANE");
}

TEST(AgentCtl, MasterConfIsRestoredWhenEmpty) {
  CtlTree tree;
  tree.InstallCtl("Orvane");
  tree.Write("Orvane/conf/MasterAgent.conf", "");
  tree.Write("Orvane/conf/MasterAgent.conf_b", "MASTER_AGENT_ID=2\n", 0600);
  EXPECT_EQ(tree.Run("Orvane", {"-start"}).status, 0);
  EXPECT_EQ(tree.Read("Orvane/conf/MasterAgent.conf"), "MASTER_AGENT_ID=2\n");
  // No backup of ManagerInfo.conf: nothing is made up.
  EXPECT_FALSE(tree.Exists("Orvane/conf/ManagerInfo.conf"));
}

TEST(AgentCtl, KillRunsTheKillListAndTheKillScriptWithTheNameAsOneArgument) {
  CtlTree tree;
  tree.InstallCtl("TAVAgent");
  tree.InstallCtl("Orvane");
  tree.Write("TAVAgent/conf/TAVAgent.conf", "PROCNAME=TAV-kill.name\n");
  tree.Write("Orvane/conf/MasterAgent.conf", "PROCNAME=ORV_kill\n");
  tree.WriteRecorder("TAVAgent/bin/shell/WebServiceKill.sh");
  // ./shell/AIX/Micro_kill.sh is missing: passed over.
  tree.WriteRecorder("TAVAgent/bin/shell/SERVICE_LOG/logger/ServiceLogKill.sh");
  tree.WriteRecorder("TAVAgent/bin/shell/TAVAgent_ps_kill.sh");
  tree.WriteRecorder("Orvane/bin/shell/Orvane_ps_kill.sh");

  EXPECT_EQ(tree.Run("TAVAgent", {"-kill"}).err, "");
  EXPECT_EQ(tree.Scripts(),
            "./shell/WebServiceKill.sh 0:\n./shell/SERVICE_LOG/logger/ServiceLogKill.sh 0:\n"
            "./shell/TAVAgent_ps_kill.sh 1:TAV-kill.name\n");
  EXPECT_EQ(tree.Run("Orvane", {"-kill"}).err, "");
  EXPECT_NE(tree.Scripts().find("\n./shell/Orvane_ps_kill.sh 1:ORV_kill\n"), std::string::npos);

  // A stop runs the kill list first as well.
  tree.Write("scripts.log", "");
  EXPECT_EQ(tree.Run("TAVAgent", {"-stop"}).status, 0);
  EXPECT_EQ(tree.Scripts(), "./shell/WebServiceKill.sh 0:\n./shell/SERVICE_LOG/logger/ServiceLogKill.sh 0:\n");
}

TEST(AgentCtl, RunOutsideItsBinFolderEndsAfterTheStatFailure) {
  CtlTree tree;
  const CtlRun run = tree.RunIn(tree.Root() + "/TAVAgent/conf", ORV_TAVAGENTCTL, {"-start"});
  EXPECT_EQ(run.status, 0);
  const std::string log = tree.CtlLog("TAVAgent");
  EXPECT_NE(log.find("-start tavgentctl PPID["), std::string::npos) << log;
  EXPECT_NE(log.find("-tavagentctl file stat failed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("fStartCtl"), std::string::npos);
  EXPECT_TRUE(tree.Starts(tree.Bin("TAVAgent")).empty());
}

struct NoAnswerCase {
  const char* name;
  const char* agent;
  int tries;
};

void PrintTo(const NoAnswerCase& c, std::ostream* os) { *os << c.name; }

class AgentCtlNoAnswer : public ::testing::TestWithParam<NoAnswerCase> {};

// In process, so the tries run on a fast clock: the stop record stays unanswered, every try
// is made, the agent is left running.
TEST_P(AgentCtlNoAnswer, StopGivesUpAfterItsTriesAndKillsNothing) {
  const NoAnswerCase& c = GetParam();
  const bool tav = c.agent == std::string("TAVAgent");
  CtlTree tree;
  const std::string bin = tree.Bin(c.agent);
  tree.AgentConf(c.agent, "ignore", tav ? "tavagent_status_" : "orvane_status_");
  const pid_t agent = Spawn({ORV_TEST_AGENT}, bin);
  ASSERT_GT(agent, 0);
  const std::string status = bin + (tav ? "/tavagent_status_" : "/orvane_status_") + std::to_string(agent);
  ASSERT_TRUE(WaitUntil([&] { return ::access(status.c_str(), F_OK) == 0; }, 10));

  const std::string errFile = tree.Root() + "/stop.err";
  int rc = 0;
  {
    InProcessRun inBin(bin, errFile);
    CTAVAgentCtl tavCtl;
    COrvaneCtl orvCtl;
    CAgentCtl& ctl = tav ? static_cast<CAgentCtl&>(tavCtl) : orvCtl;
    ctl.fGetProcName();
    rc = ctl.fStartCtl(D_CTL_STOP);
  }

  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(Alive(agent));
  int first = -1;
  int second = -1;
  char text[D_STATUS_TTY_SIZE];
  ASSERT_EQ(BFileRead(status.c_str(), &first, &second, text), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  if (tav) {
    const std::string log = tree.CtlLog(c.agent);
    EXPECT_EQ(Count(log, "-waiting response from agent\n"), static_cast<size_t>(c.tries)) << log;
    EXPECT_NE(log.find("no answer from the agent after 10 tries\n"), std::string::npos);
    EXPECT_EQ(log.find("fStopProc"), std::string::npos);
  } else {
    EXPECT_EQ(ReadFile(errFile), std::string(static_cast<size_t>(c.tries), '\n'));
  }
  ::kill(agent, SIGKILL);
  ::waitpid(agent, nullptr, 0);
}

const NoAnswerCase kNoAnswer[] = {{"Tavagentctl", "TAVAgent", 10}, {"Orvanectl", "Orvane", 15}};
INSTANTIATE_TEST_SUITE_P(Table, AgentCtlNoAnswer, ::testing::ValuesIn(kNoAnswer),
                         [](const ::testing::TestParamInfo<NoAnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
