// pagelogctl against a stand-in ./pagelog in a temporary folder: usage and argument counts,
// start, stop and kill of the one process named "pagelog", and a stop that is never answered
// (in process, on a fast clock).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CtlTree.h"
#include "common/Poll.h"
#include "tools/pagelogctl/CPageLogCtl.h"

namespace {

const char kUsage[] =
    "\nInput Command Error!!\n######### Agent Usage ########\n -start {1|2} {Install Path}   : Agent start\n"
    " -stop     : Agent stop\n\n";

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

struct PageLogCase {
  const char* name;
  std::vector<std::string> args;
  const char* want;  // all of standard error, once the run and any daemon of it have written
};

void PrintTo(const PageLogCase& c, std::ostream* os) { *os << c.name; }

class PageLogCtlArgs : public ::testing::TestWithParam<PageLogCase> {};

TEST_P(PageLogCtlArgs, AnswersOnStandardError) {
  const PageLogCase& c = GetParam();
  CtlTree tree;
  const std::string dir = tree.Root() + "/utils/ETC";
  ASSERT_EQ(::symlink(ORV_PAGELOGCTL, (dir + "/pagelogctl").c_str()), 0);
  const std::set<std::string> before = Names(dir);
  const CtlRun run = tree.RunIn(dir, "./pagelogctl", c.args);
  EXPECT_EQ(run.status, 0);
  std::string err;
  EXPECT_TRUE(WaitUntil([&] { return (err = ReadFile(run.errFile)) == c.want; }, 5)) << err;
  EXPECT_EQ(Names(dir), before);
}

const PageLogCase kArgCases[] = {
    {"NoArgumentPrintsUsage", {}, kUsage},
    {"OtherKeywordPrintsUsage", {"-restart"}, kUsage},
    {"KeywordOver31CharactersPrintsUsage", {"-stop" + std::string(27, 'p')}, kUsage},
    {"StopWithoutStatusFile", {"-stop"}, "agent is already dead.\n"},
    {"StartWithoutArgumentsRunsNothing", {"-start"}, " pagelog START.\n pagelog END.\n"},
    {"StartWithFourArgumentsRunsNothing", {"-start", "1", "/opt", "c", "d"}, " pagelog START.\n pagelog END.\n"},
    {"StartWithoutProgramEnds", {"-start", "1"}, " pagelog START.\n pagelog END.\n"},
};
INSTANTIATE_TEST_SUITE_P(Table, PageLogCtlArgs, ::testing::ValuesIn(kArgCases),
                         [](const ::testing::TestParamInfo<PageLogCase>& info) { return std::string(info.param.name); });

// The only test that runs processes named "pagelog": -kill ends every one on the host.
TEST(PageLogCtl, StartStopAndKillTheStandIn) {
  CtlTree tree;
  const std::string dir = tree.Root() + "/utils/ETC";
  ASSERT_EQ(::symlink(ORV_PAGELOGCTL, (dir + "/pagelogctl").c_str()), 0);
  ASSERT_EQ(::symlink(ORV_TEST_AGENT, (dir + "/pagelog").c_str()), 0);
  tree.Write("utils/ETC/testagent.conf", "mode=answer\nprefix=pagelog_status_\n");
  tree.Write("utils/ETC/pagelog_status_old", "x");

  // Three arguments are passed on, in order; the left-over status file goes first.
  CtlRun run = tree.RunIn(dir, "./pagelogctl", {"-start", "1", "/opt/install path", "x"});
  EXPECT_EQ(run.status, 0);
  const pid_t first = tree.StartedPid(dir);
  ASSERT_GT(first, 0) << run.err;
  const std::vector<std::string> start = SplitBar(tree.Starts(dir).at(0));
  EXPECT_EQ(std::vector<std::string>(start.begin() + 3, start.end()),
            (std::vector<std::string>{"pagelog", "1", "/opt/install path", "x"}));
  EXPECT_EQ(ReadFile(run.errFile), " pagelog START.\n");
  EXPECT_FALSE(tree.Exists("utils/ETC/pagelog_status_old"));
  const std::string status = "utils/ETC/pagelog_status_" + std::to_string(first);
  ASSERT_TRUE(WaitUntil([&] { return tree.Exists(status); }, 10));

  // The stand-in answers the stop record and ends.
  run = tree.RunIn(dir, "./pagelogctl", {"-stop"});
  EXPECT_EQ(run.err, "pagelog DOWN.\n");
  EXPECT_TRUE(WaitUntil([&] { return !Alive(first); }, 5));

  // -kill ends the process named pagelog, and neither the control program itself nor a
  // program whose name only contains "pagelog"; no id file is left behind.
  tree.Write("utils/ETC/testagent.conf", "mode=ignore\nprefix=pagelog_status_\n");
  run = tree.RunIn(dir, "./pagelogctl", {"-start", "2"});
  const pid_t second = tree.StartedPid(dir, 1);
  ASSERT_GT(second, 0) << run.err;
  const pid_t lookalike = ::fork();
  if (lookalike == 0) {
    ::execl("/bin/sleep", "xpagelogctl", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(WaitUntil([&] { return tree.Exists("utils/ETC/pagelog_status_" + std::to_string(second)); }, 10));
  run = tree.RunIn(dir, "./pagelogctl", {"-kill"});
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(WaitUntil([&] { return !Alive(second); }, 5));
  EXPECT_TRUE(Alive(lookalike));
  EXPECT_FALSE(tree.Exists("utils/ETC/qod.out"));
  ::kill(lookalike, SIGKILL);
  ::waitpid(lookalike, nullptr, 0);

  // With nothing running -kill leaves nothing behind.
  const std::set<std::string> before = Names(dir);
  run = tree.RunIn(dir, "./pagelogctl", {"-kill"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Names(dir), before);
}

struct StopCase {
  const char* name;
  const char* mode;  // the stand-in's answer to the stop record
  int want;
  const char* last;  // the last line said
  bool stays;        // the stand-in still runs afterwards (nothing is killed)
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class PageLogCtlStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(PageLogCtlStop, EndsAsTheStatusFileSays) {
  const StopCase& c = GetParam();
  CtlTree tree;
  const std::string dir = tree.Root() + "/utils/ETC";
  tree.Write("utils/ETC/testagent.conf", std::string("mode=") + c.mode + "\nprefix=pagelog_status_\n");
  // Not under the name pagelog: no -kill of another test may reach it.
  const pid_t standIn = Spawn({ORV_TEST_AGENT}, dir);
  ASSERT_GT(standIn, 0);
  ASSERT_TRUE(WaitUntil([&] { return tree.Exists("utils/ETC/pagelog_status_" + std::to_string(standIn)); }, 10));

  const std::string errFile = tree.Root() + "/stop.err";
  int rc = 0;
  {
    InProcessRun inDir(dir, errFile);
    CPageLogCtl ctl;
    rc = ctl.fStop();
  }

  EXPECT_EQ(rc, c.want);
  const std::string err = ReadFile(errFile);
  EXPECT_EQ(err.substr(err.size() - std::string(c.last).size()), c.last) << err;
  if (c.want == 0) {
    size_t waits = 0;
    for (size_t at = err.find("waiting response from agent..\n\n"); at != std::string::npos;
         at = err.find("waiting response from agent..\n\n", at + 1)) {
      ++waits;
    }
    EXPECT_EQ(waits, 15u);
  }
  EXPECT_EQ(Alive(standIn), c.stays);
  ::kill(standIn, SIGKILL);
  ::waitpid(standIn, nullptr, 0);
}

const StopCase kStopCases[] = {
    {"NeverAnsweredGivesUpAfter15Tries", "ignore", 0,
     "pagelog is already down or pagelog is not working !!, try again\n", true},
    {"RemovedFileMeansDown", "remove", 1, "pagelog DOWN.\n", true},
    {"AnswerMeansDown", "answer-stay", 1, "pagelog DOWN.\n", true},
};
INSTANTIATE_TEST_SUITE_P(Table, PageLogCtlStop, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
