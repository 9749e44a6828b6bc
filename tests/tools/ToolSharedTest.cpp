// The code the companion programs share: the status-file finder, the program name of a
// process and the exact-name walk over a /proc fixture, the guarded kill, the file steps of
// the start and the script runs; log-file name patterns.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CtlTree.h"
#include "common/Poll.h"
#include "support/TempDir.h"
#include "tools/shared/CtlFiles.h"
#include "tools/shared/CtlStatus.h"
#include "tools/shared/LogFileName.h"
#include "tools/shared/ProcessWalk.h"

namespace {

struct FinderCase {
  const char* name;
  std::vector<std::string> files;
  const char* want;  // the name found, "" for none
  const char* pid;
};

void PrintTo(const FinderCase& c, std::ostream* os) { *os << c.name; }

class StatusFinder : public ::testing::TestWithParam<FinderCase> {};

TEST_P(StatusFinder, TakesOnlyThePrefixAndDigits) {
  const FinderCase& c = GetParam();
  TempDir dir;
  for (const std::string& f : c.files) dir.write(f, "x");
  std::string path = "left";
  std::string pid = "left";
  const int rc = fgFindStatusFile(dir.path().c_str(), "tavagent_status_", &path, &pid);
  if (c.want[0] == '\0') {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(path, "");
    EXPECT_EQ(pid, "");
  } else {
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(path, dir.path() + "/" + c.want);
    EXPECT_EQ(pid, c.pid);
  }
}

const FinderCase kFinderCases[] = {
    {"PrefixAndPid", {"tavagent_status_4711", "other"}, "tavagent_status_4711", "4711"},
    {"TemporaryOfAWriteIsNoStatusFile", {"tavagent_status_4711.tmp99"}, "", ""},
    {"PrefixAlone", {"tavagent_status_"}, "", ""},
    {"LettersAfterThePrefix", {"tavagent_status_x", "tavagent_status_12x"}, "", ""},
    {"HiddenName", {".tavagent_status_1"}, "", ""},
    {"OtherAgentsFile", {"orvane_status_1"}, "", ""},
    {"StatusFileAmongTemporaries", {"tavagent_status_5.tmp1", "tavagent_status_5"}, "tavagent_status_5", "5"},
};
INSTANTIATE_TEST_SUITE_P(Table, StatusFinder, ::testing::ValuesIn(kFinderCases),
                         [](const ::testing::TestParamInfo<FinderCase>& info) { return std::string(info.param.name); });

TEST(StatusFinderErrors, MissingFolderAndPatternSearch) {
  TempDir dir;
  std::string path;
  EXPECT_EQ(fgFindStatusFile((dir.path() + "/none").c_str(), "tavagent_status_", &path, nullptr), -1);
  EXPECT_EQ(fgFindStatusFileByPattern((dir.path() + "/none").c_str(), "pagelog_status*", &path), -1);
  EXPECT_EQ(fgFindStatusFileByPattern(dir.path().c_str(), "pagelog_status*", &path), 0);
  dir.write("pagelog_status.x", "");
  EXPECT_EQ(fgFindStatusFileByPattern(dir.path().c_str(), "pagelog_status*", &path), 1);
  EXPECT_EQ(path, dir.path() + "/pagelog_status.x");
}

// A /proc of a few processes: full paths, arguments, a kernel thread, a rewritten argv[0]
// without its end, a path longer than one read, names that only begin like the one sought.
class ProcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Proc("1", std::string("/sbin/init\0splash\0", 18));
    Proc("22", std::string("pagelog\0-x\0", 11));
    Proc("23", std::string("/opt/x/pagelog\0", 15));
    Proc("24", std::string("pagelogctl\0-kill\0", 17));
    Proc("25", "");
    m_dir.write("proc/26/stat", "26 (gone) Z");
    Proc("27", "pagelog");
    Proc("28", "/" + std::string(5000, 'a') + "/pagelog" + std::string("\0", 1));
    Proc("29", std::string("/usr/bin/pagelog/\0", 18));
    Proc("30", "xpagelog" + std::string("\0", 1));
    Proc("abc", std::string("pagelog\0", 8));
  }
  void Proc(const std::string& pid, const std::string& cmdline) { m_dir.write("proc/" + pid + "/cmdline", cmdline); }
  TempDir m_dir;
};

TEST_F(ProcFixture, WalkFindsExactlyTheProgramName) {
  std::vector<pid_t> pids;
  EXPECT_EQ(fgFindProcessesByName(m_dir.path(), "pagelog", &pids), 4);
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(pids, (std::vector<pid_t>{22, 23, 27, 28}));
  pids.clear();
  EXPECT_EQ(fgFindProcessesByName(m_dir.path(), "pagelo", &pids), 0);
  EXPECT_EQ(fgFindProcessesByName(m_dir.path(), "", &pids), -1);
  EXPECT_EQ(fgFindProcessesByName(m_dir.path() + "/none", "pagelog", &pids), -1);
}

TEST_F(ProcFixture, ProgramNameOfOneProcess) {
  char name[16];
  EXPECT_EQ(fgProcessName(m_dir.path(), 24, name, sizeof(name)), 1);
  EXPECT_STREQ(name, "pagelogctl");
  EXPECT_EQ(fgProcessName(m_dir.path(), 1, name, sizeof(name)), 1);
  EXPECT_STREQ(name, "init");
  EXPECT_EQ(fgProcessName(m_dir.path(), 25, name, sizeof(name)), 0);
  EXPECT_EQ(fgProcessName(m_dir.path(), 26, name, sizeof(name)), 0);
  EXPECT_EQ(fgProcessName(m_dir.path(), 404, name, sizeof(name)), 0);
  char small[8];
  EXPECT_EQ(fgProcessName(m_dir.path(), 24, small, sizeof(small)), -1);
  EXPECT_STREQ(small, "");
}

struct KillCase {
  const char* name;
  const char* pid;  // "child" for the child's pid, "self" for this process's
  const char* program;
  int want;
  const char* reason;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KillIfNamed : public ::testing::TestWithParam<KillCase> {};

// A real child under the program name "ctl_kill_target": only a whole pid above 1, not the
// caller's, whose program name is the one given, gets the signal.
TEST_P(KillIfNamed, SendsSigkillOnlyToTheNamedProgram) {
  const KillCase& c = GetParam();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "ctl_kill_target", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  char name[64] = "";
  ASSERT_TRUE(WaitUntil([&] {
    return fgProcessName("", child, name, sizeof(name)) == 1 && std::string(name) == "ctl_kill_target";
  }));
  std::string pid = c.pid;
  if (pid == "child") pid = std::to_string(child);
  if (pid == "self") pid = std::to_string(::getpid());
  std::string reason;
  EXPECT_EQ(fgKillIfNamed("", pid.c_str(), c.program, &reason), c.want);
  EXPECT_EQ(reason, c.reason);
  int status = 0;
  if (c.want == 1) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  } else {
    EXPECT_TRUE(Alive(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
}

const KillCase kKillCases[] = {
    {"NamedChildIsKilled", "child", "ctl_kill_target", 1, ""},
    {"AnotherProgramIsNot", "child", "TAVAGENT", 0, "another program"},
    {"PidZeroIsNot", "0", "ctl_kill_target", 0, "process id 0 or 1"},
    {"PidOneIsNot", "1", "init", 0, "process id 0 or 1"},
    {"NegativePidIsNot", "-5", "ctl_kill_target", 0, "not a process id"},
    {"TrailingLettersAreNot", "12x", "ctl_kill_target", 0, "not a process id"},
    {"EmptyTextIsNot", "", "ctl_kill_target", 0, "not a process id"},
    {"HugeNumberIsNot", "99999999999", "ctl_kill_target", 0, "not a process id"},
    {"OwnProcessIsNot", "self", "test_tools", 0, "the control program itself"},
    {"EndedProcessIsNot", "4194305", "ctl_kill_target", 0, "no such process"},
};
INSTANTIATE_TEST_SUITE_P(Table, KillIfNamed, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

TEST(CtlFiles, RemoveMatchingTakesFilesAndLinksButNoFoldersOrHiddenNames) {
  TempDir dir;
  for (const char* f : {"a.dat", "b.dat", ".c.dat", "keep.txt", "folder.dat/inner"}) dir.write(f, "x");
  dir.write("outside/target.dat", "x");
  ASSERT_EQ(::symlink(dir.file("outside/target.dat").c_str(), dir.file("link.dat").c_str()), 0);
  EXPECT_EQ(fgRemoveMatching(dir.path().c_str(), "*.dat"), 3);
  for (const char* gone : {"a.dat", "b.dat", "link.dat"}) EXPECT_NE(::access(dir.file(gone).c_str(), F_OK), 0) << gone;
  for (const char* kept : {".c.dat", "keep.txt", "folder.dat/inner", "outside/target.dat"}) {
    EXPECT_EQ(::access(dir.file(kept).c_str(), F_OK), 0) << kept;
  }
  EXPECT_EQ(fgRemoveMatching(dir.file("none").c_str(), "*"), -1);
}

TEST(CtlFiles, ClearDirectoryNeverFollowsALinkOutOfTheFolder) {
  TempDir dir;
  dir.write("outside/precious", "keep");
  dir.write("shell/sub/deeper/file", "x");
  dir.write("shell/.hidden", "x");
  dir.write("shell/sub/.hidden", "x");
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("shell/sub/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("outside/precious").c_str(), dir.file("shell/filelink").c_str()), 0);
  EXPECT_EQ(fgClearDirectory(dir.file("shell").c_str()), 2);
  EXPECT_NE(::access(dir.file("shell/sub").c_str(), F_OK), 0);
  EXPECT_NE(::access(dir.file("shell/filelink").c_str(), F_OK), 0);
  EXPECT_EQ(::access(dir.file("shell/.hidden").c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(dir.file("outside/precious")), "keep");
  EXPECT_EQ(fgClearDirectory(dir.file("none").c_str()), -1);
}

struct RestoreCase {
  const char* name;
  const char* current;  // null: missing
  const char* backup;   // null: missing
  int want;
  const char* after;    // null: still missing
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreFromBackup : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreFromBackup, OnlyAMissingOrEmptyFile) {
  const RestoreCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("A.conf");
  if (c.current != nullptr) dir.write("A.conf", c.current);
  if (c.backup != nullptr) {
    dir.write("A.conf_b", c.backup);
    ::chmod(dir.file("A.conf_b").c_str(), 0644);
  }
  EXPECT_EQ(fgRestoreFromBackup(path.c_str()), c.want);
  if (c.after == nullptr) {
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    return;
  }
  EXPECT_EQ(ReadFile(path), c.after);
  if (c.want == 1) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

const RestoreCase kRestoreCases[] = {
    {"MissingIsRestored", nullptr, "K=1\n", 1, "K=1\n"},
    {"EmptyIsRestored", "", "K=1\n", 1, "K=1\n"},
    {"OneByteIsKept", "\n", "K=1\n", 0, "\n"},
    {"WholeFileIsKept", "K=2\n", "K=1\n", 0, "K=2\n"},
    {"NoBackupLeavesItMissing", nullptr, nullptr, 0, nullptr},
    {"NoBackupLeavesItEmpty", "", nullptr, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, RestoreFromBackup, ::testing::ValuesIn(kRestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(CtlFiles, RunScriptPassesTheArgumentWhole) {
  TempDir dir;
  const std::string log = dir.file("log");
  dir.write("s.sh", "#!/bin/sh\necho \"$#:$1\" >> '" + log + "'\n");
  dir.write("plain.sh", "echo \"plain $#:$1\" >> '" + log + "'\n");
  ::chmod(dir.file("s.sh").c_str(), 0755);
  ::chmod(dir.file("plain.sh").c_str(), 0755);
  EXPECT_EQ(fgRunScript(dir.file("s.sh").c_str(), "a b;$(touch x)", 1), 1);
  EXPECT_EQ(fgRunScript(dir.file("s.sh").c_str(), nullptr, 1), 1);
  // A script without a "#!" line runs through /bin/sh.
  EXPECT_EQ(fgRunScript(dir.file("plain.sh").c_str(), "p", 1), 1);
  EXPECT_EQ(fgRunScript(dir.file("missing.sh").c_str(), "x", 1), 0);
  EXPECT_EQ(ReadFile(log), "1:a b;$(touch x)\n0:\nplain 1:p\n");
  EXPECT_NE(::access(dir.file("x").c_str(), F_OK), 0);
}

// Name patterns at 2024-12-05 07:08:09 UTC (the tests run with TZ=UTC).
TEST(LogFileName, TokensBecomeTheTimeOrWildcards) {
  const time_t when = 1733382489;
  struct Case {
    const char* pattern;
    int checkType;
    int result;
    const char* want;  // the path, or the error text
  } cases[] = {
      {"/var/log/app_[YYYYMMDD].log", 1, 1, "/var/log/app_20241205.log"},
      {"/var/log/app_[YYYYMMDD].log", 0, 1, "/var/log/app_????????.log"},
      {"/l/[YYMDD]_[hhmmss]", 1, 1, "/l/24C05_070809"},
      {"/l/[YYMDD]_[hhmmss]", 0, 1, "/l/?????_??????"},
      {"/l/[YYYY]-[MM]", 7, 1, "/l/2024-12"},
      {"/l/[MMM]", 1, 1, "/l/12C"},
      {"/l/plain].log", 1, 1, "/l/plain].log"},
      {"/l/[].log", 1, 1, "/l/.log"},
      {"", 1, 1, ""},
      {"/l/app_[YYYY-MM].log", 1, -1, "[-4] log file name is invalid pattern : /l/app_[YYYY-MM].log"},
      {"/l/app_[YYY].log", 0, -1, "[-4] log file name is invalid pattern : /l/app_[YYY].log"},
      {"/l/app_[YYYY.log", 1, -1, "[-3] log file name is invalid pattern : /l/app_[YYYY.log"},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    std::string error;
    const int result = fLogFileNameConvert(c.pattern, c.checkType, when, &out, &error);
    EXPECT_EQ(result, c.result) << c.pattern;
    EXPECT_EQ(result == 1 ? out : error, c.want) << c.pattern;
  }
}

}  // namespace
