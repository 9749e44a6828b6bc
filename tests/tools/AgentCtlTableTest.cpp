// The agent control programs' edge cases as one table, each row a run of the real program in
// a temporary tree against the stand-in agent: echo and log-mode records, usage errors, the
// program name of PROCNAME, and the stop exchange with its guarded kill.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CtlTree.h"
#include "common/Poll.h"
#include "common/StatusFile.h"

namespace {

enum class Setup {
  kNoAgent,       // nothing runs, no status file
  kAgent,         // the stand-in runs in the given mode under the agent's program name
  kBadName,       // only a status file "tavagent_status_x" holding (1, 1, "")
  kOtherProcess,  // the stand-in (mode remove) names its status file with another program's pid
};

struct EdgeCase {
  const char* name;
  const char* agent;  // "TAVAgent" (tavagentctl) or "Orvane" (orvanectl)
  std::vector<std::string> args;
  Setup setup;
  const char* mode;       // the stand-in's mode for kAgent
  ErrTo err;              // standard error of the run
  const char* procName;   // PROCNAME value, null for no such line
  const char* wantErr;    // in standard error; "" means nothing at all
  const char* wantLog;    // in the control log (null: not checked)
  const char* wantSeen;   // in the stand-in's seen records; "" means none (null: not checked)
  int agentAfter;         // 1 the stand-in still runs, 0 it ended or was killed, -1 not checked
  const char* startedAs;  // -start: the program name the stand-in runs under (null: no start)
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongMode(248, 'M');
const std::string kOverlongMode(1024, 'M');
const std::string kName127(127, 'N');
const std::string kName128(128, 'N');

const EdgeCase kCases[] = {
    {"RonWithoutAgentSaysAndWritesNothing", "TAVAgent", {"-r", "on"}, Setup::kNoAgent, nullptr, ErrTo::kTerminal,
     nullptr, "", nullptr, nullptr, -1, nullptr},
    {"RonWritesTheTerminalOfStandardError", "TAVAgent", {"-r", "on"}, Setup::kAgent, "answer", ErrTo::kTerminal,
     nullptr, "debugging message console print -> on\r\n", nullptr, "-1|/dev/pts/", 1, nullptr},
    {"RonWithoutATerminalIsRefused", "TAVAgent", {"-r", "on"}, Setup::kAgent, "answer", ErrTo::kFile, nullptr,
     "-r on needs a terminal\n", nullptr, "", 1, nullptr},
    {"RoffWritesOff", "Orvane", {"-r", "off"}, Setup::kAgent, "answer", ErrTo::kFile, nullptr,
     "debugging message console print -> off\n", nullptr, "-1|OFF\n", 1, nullptr},
    {"LogAloneHasNoMode", "TAVAgent", {"-log"}, Setup::kAgent, "answer", ErrTo::kFile, nullptr,
     "-log <MODE> input failed.(log mode not found)\n", nullptr, "", 1, nullptr},
    {"LogWithAnEmptyModeHasNoMode", "Orvane", {"-log", ""}, Setup::kAgent, "answer", ErrTo::kFile, nullptr,
     "-log <MODE> input failed.(log mode not found)\n", nullptr, "", 1, nullptr},
    {"LogModeIsWritten", "TAVAgent", {"-log", "DEBUG"}, Setup::kAgent, "answer", ErrTo::kFile, nullptr,
     "logging mode setting -> DEBUG\n", "fStartCtl [6]\n", "-2|LOGMODE DEBUG\n", 1, nullptr},
    {"LogModeLongerThanTheRecordIsRefused", "Orvane", {"-log", kLongMode}, Setup::kAgent, "answer", ErrTo::kFile,
     nullptr, "-log <MODE> input failed.(log mode over 247 characters)\n", nullptr, "", 1, nullptr},
    {"LogModeOver1023PrintsUsage", "TAVAgent", {"-log", kOverlongMode}, Setup::kAgent, "answer", ErrTo::kFile,
     nullptr, "Input Command Error!!\n", nullptr, "", 1, nullptr},
    {"ThreeArgumentsPrintUsage", "TAVAgent", {"-r", "on", "now"}, Setup::kNoAgent, nullptr, ErrTo::kFile, nullptr,
     "Input Command Error!!\n######### Agent Usage ########\n -start    : Agent start\n",
     "print usage-, normal exit\n", nullptr, -1, nullptr},
    {"RWithAnotherWordPrintsUsage", "Orvane", {"-r", "maybe"}, Setup::kNoAgent, nullptr, ErrTo::kFile, nullptr,
     " -log <MODE> : Logging mode set\n", nullptr, nullptr, -1, nullptr},
    {"CommandOver31CharactersPrintsUsage", "TAVAgent", {"-start" + std::string(26, 'x')}, Setup::kNoAgent, nullptr,
     ErrTo::kFile, nullptr, "Input Command Error!!\n", nullptr, nullptr, -1, nullptr},
    {"ReIsNoCommandOfTavagentctl", "TAVAgent", {"-re"}, Setup::kNoAgent, nullptr, ErrTo::kFile, nullptr,
     "Input Command Error!!\n", nullptr, nullptr, -1, nullptr},
    {"ReOfOrvanectlDoesNothing", "Orvane", {"-re"}, Setup::kNoAgent, nullptr, ErrTo::kFile, nullptr, "",
     "fStartCtl [7]\n", nullptr, -1, nullptr},
    {"StartRunsTheProgramNamedByProcName", "TAVAgent", {"-start"}, Setup::kNoAgent, nullptr, ErrTo::kFile,
     "TAV_OTHER_NAME", "", "fStartCtl [1]\n", nullptr, -1, "TAV_OTHER_NAME"},
    {"StartTakesA127CharacterProcName", "Orvane", {"-start"}, Setup::kNoAgent, nullptr, ErrTo::kFile,
     kName127.c_str(), "", nullptr, nullptr, -1, kName127.c_str()},
    {"StartRefusesAPathAsProcName", "TAVAgent", {"-start"}, Setup::kNoAgent, nullptr, ErrTo::kFile, "../x", "",
     "PROCNAME is not one plain word ([A-Za-z0-9_.-], at most 127 characters): TAVAGENT used\n", nullptr, -1,
     "TAVAGENT"},
    {"StartRefusesA128CharacterProcName", "Orvane", {"-start"}, Setup::kNoAgent, nullptr, ErrTo::kFile,
     kName128.c_str(), "", "PROCNAME is not one plain word", nullptr, -1, "ORVANE"},
    {"StopKillsAnAgentThatRemovedItsFile", "TAVAgent", {"-stop"}, Setup::kAgent, "remove", ErrTo::kFile, nullptr, "",
     "fStopProc2\n", nullptr, 0, nullptr},
    {"OrvanectlStopJustEndsWhenTheFileIsRemoved", "Orvane", {"-stop"}, Setup::kAgent, "remove", ErrTo::kFile,
     nullptr, "", nullptr, nullptr, 1, nullptr},
    {"StopKillsAnAgentThatAnswered", "TAVAgent", {"-stop"}, Setup::kAgent, "answer-stay", ErrTo::kFile, nullptr, "",
     "fStopProc1\n", nullptr, 0, nullptr},
    {"OrvanectlStopEndsOnTheAnswer", "Orvane", {"-stop"}, Setup::kAgent, "answer", ErrTo::kFile, nullptr, "",
     nullptr, nullptr, 0, nullptr},
    {"StopWithoutAgentSaysItIsDead", "TAVAgent", {"-stop"}, Setup::kNoAgent, nullptr, ErrTo::kFile, nullptr, "",
     "agent is already dead.\n", nullptr, -1, nullptr},
    {"StopTakesNoPidFromANonNumericName", "TAVAgent", {"-stop"}, Setup::kBadName, nullptr, ErrTo::kFile, nullptr,
     "", "agent is already dead.\n", nullptr, -1, nullptr},
    {"StopNeverKillsAnotherProgram", "TAVAgent", {"-stop"}, Setup::kOtherProcess, "remove", ErrTo::kFile, nullptr,
     "", "not killed: another program\n", nullptr, 1, nullptr},
};

class AgentCtlEdge : public ::testing::TestWithParam<EdgeCase> {
 protected:
  // Any status file of the agent in its bin folder.
  bool HasStatusFile(const std::string& bin) {
    const bool tav = GetParam().agent == std::string("TAVAgent");
    std::string found;
    DIR* d = ::opendir(bin.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) {
      if (std::string(e->d_name).rfind(tav ? "tavagent_status" : "orvane_status", 0) == 0) found = e->d_name;
    }
    ::closedir(d);
    return !found.empty();
  }
};

TEST_P(AgentCtlEdge, Runs) {
  const EdgeCase& c = GetParam();
  CtlTree tree;
  tree.InstallCtl(c.agent);
  const bool tav = c.agent == std::string("TAVAgent");
  const std::string bin = tree.Bin(c.agent);
  const std::string defaultName = tav ? "TAVAGENT" : "ORVANE";
  const std::string prefix = tav ? "tavagent_status_" : "orvane_status_";
  if (c.procName != nullptr) {
    tree.Write(std::string(c.agent) + (tav ? "/conf/TAVAgent.conf" : "/conf/MasterAgent.conf"),
               "LOG_MODE=ERROR\nPROCNAME=" + std::string(c.procName) + "\n");
  }

  pid_t agent = 0;
  pid_t other = 0;
  if (c.setup == Setup::kOtherProcess) {
    other = Spawn({"/bin/sleep", "30"}, bin);
    ASSERT_GT(other, 0);
    tree.AgentConf(c.agent, c.mode, prefix, other);
  } else if (c.setup == Setup::kAgent) {
    tree.AgentConf(c.agent, c.mode, prefix);
  }
  if (c.setup == Setup::kAgent || c.setup == Setup::kOtherProcess) {
    agent = ::fork();
    if (agent == 0) {
      if (::chdir(bin.c_str()) == 0) ::execl(ORV_TEST_AGENT, defaultName.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string status = bin + "/" + prefix + std::to_string(other != 0 ? other : agent);
    ASSERT_TRUE(WaitUntil([&] { return ::access(status.c_str(), F_OK) == 0; }, 10)) << status;
  }
  if (c.setup == Setup::kBadName) {
    ASSERT_EQ(BFileWrite((bin + "/tavagent_status_x").c_str(), 1, 1, ""), 1);
  }

  const CtlRun run = tree.Run(c.agent, c.args, c.err);
  EXPECT_EQ(run.status, 0) << run.err;
  if (c.wantErr[0] == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.wantErr), std::string::npos) << run.err;
  }
  if (c.wantLog != nullptr) {
    EXPECT_NE(tree.CtlLog(c.agent).find(c.wantLog), std::string::npos) << tree.CtlLog(c.agent);
  }
  if (c.wantSeen != nullptr) {
    const std::string seen = tree.Seen(bin);
    if (c.wantSeen[0] == '\0') {
      EXPECT_EQ(seen, "");
    } else {
      EXPECT_NE(seen.find(c.wantSeen), std::string::npos) << seen;
    }
  }
  if (c.setup == Setup::kNoAgent && c.startedAs == nullptr) {
    EXPECT_FALSE(HasStatusFile(bin));
  }
  if (c.agentAfter == 1) {
    EXPECT_TRUE(Alive(agent));
  }
  if (c.agentAfter == 0) {
    EXPECT_TRUE(WaitUntil([&] { return !Alive(agent); }, 5));
  }
  if (other != 0) {
    EXPECT_TRUE(Alive(other));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
  }
  if (agent > 0) {
    ::kill(agent, SIGKILL);
    ::waitpid(agent, nullptr, 0);
  }

  if (c.startedAs != nullptr) {
    ASSERT_GT(tree.StartedPid(bin), 0);
    const std::vector<std::string> start = SplitBar(tree.Starts(bin).at(0));
    ASSERT_EQ(start.size(), 5u);
    EXPECT_EQ(start[3], c.startedAs);
    EXPECT_EQ(start[4], " ");
    EXPECT_TRUE(tree.Exists(std::string(c.agent) + "/bin/" + c.startedAs));
    EXPECT_EQ(tree.Exists(std::string(c.agent) + "/bin/" + defaultName), defaultName == c.startedAs);
    // Nothing left the bin folder.
    EXPECT_FALSE(tree.Exists(std::string(c.agent) + "/x"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AgentCtlEdge, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
