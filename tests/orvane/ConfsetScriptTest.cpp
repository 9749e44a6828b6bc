// The shipped configuration setter shell/LINUX/Confset.sh (a wrapper of the tree's setter
// utils/ETC/Confset) and what its callers rely on: the shipped timed runner passes every
// argument through unchanged (no shell), the setter replaces or appends the line under the
// file's lock, keeps the file's mode and takes the value as data; the master's queued
// automatic-update line writes the file for real.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Poll.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "support/TempDir.h"

namespace {

const char kConfsetSource[] = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/LINUX/Confset.sh";
const char kRunto[] = ORV_SOURCE_DIR "/dist/tree/utils/ETC/Runto";

// Lays the wrapper and the setter program into <root> as the tree holds them; the wrapper's
// path.
std::string LayConfset(const TempDir& dir) {
  for (const char* d : {"Orvane", "Orvane/bin", "Orvane/bin/shell", "Orvane/bin/shell/LINUX", "Orvane/conf", "utils",
                        "utils/ETC"}) {
    ::mkdir(dir.file(d).c_str(), 0755);
  }
  const std::string script = dir.write("Orvane/bin/shell/LINUX/Confset.sh", ReadFile(kConfsetSource));
  ::chmod(script.c_str(), 0755);
  ::symlink(ORV_CONFSET_PROGRAM, dir.file("utils/ETC/Confset").c_str());
  return script;
}

// Starts argv[0] with its arguments in folder dir, standard error to errFile. The pid.
pid_t Start(const std::vector<std::string>& args, const std::string& dir, const std::string& errFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// The names in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

// True once process pid runs the setter program and sleeps (its wait for the lock).
bool InLockWait(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (ReadFile(proc + "/comm") != "Confset\n") return false;
  const std::string call = ReadFile(proc + "/syscall");
  // nanosleep or clock_nanosleep on x86-64.
  return call.rfind("35 ", 0) == 0 || call.rfind("230 ", 0) == 0;
}

class ConfsetScript : public ::testing::Test {
 protected:
  ConfsetScript() : m_tree(), m_dir(), m_strConfset(LayConfset(m_tree)) {}
  std::string Path() const { return m_dir.file("f.conf"); }
  // Runs the setter in the test's folder; its exit status, standard error in *err.
  int Run(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::vector<std::string> argv{m_strConfset};
    argv.insert(argv.end(), args.begin(), args.end());
    const int rc = Wait(Start(argv, m_dir.path(), m_dir.file("err.txt")));
    if (err != nullptr) *err = ReadFile(m_dir.file("err.txt"));
    return rc;
  }
  // The folder holds only the file (and the captured standard error): no lock, no copy.
  void ExpectNoLeftovers() const {
    for (const std::string& n : Names(m_dir.path())) EXPECT_TRUE(n == "f.conf" || n == "err.txt") << n;
  }
  TempDir m_tree;
  TempDir m_dir;
  const std::string m_strConfset;
};

TEST_F(ConfsetScript, SettingTable) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> args;  // the file's path is added unless args has not one "="
    int status;
    std::string after;
    std::string err;
  };
  const std::string base = "A=1\n# note\nAUTO_UPDATE_TIME=5\nB=2\n";
  const std::string odd = "a b $(touch pwned);`touch pwned2` \\ & \"q\" * '";
  const Case cases[] = {
      {"replaced", base, {"AUTO_UPDATE_TIME=3600"}, 0, "A=1\n# note\nAUTO_UPDATE_TIME=3600\nB=2\n", ""},
      {"every line of the key", "K=1\nK=2\n", {"K=3"}, 0, "K=3\nK=3\n", ""},
      {"appended after a longer key", "KEYX=1\n", {"KEY=2"}, 0, "KEYX=1\nKEY=2\n", ""},
      {"appended to a last line without newline", "A=1", {"K=v"}, 0, "A=1\nK=v\n", ""},
      {"appended to an empty file", "", {"K=v"}, 0, "K=v\n", ""},
      {"the value is data", base, {"B=" + odd}, 0, "A=1\n# note\nAUTO_UPDATE_TIME=5\nB=" + odd + "\n", ""},
      {"a value holding =", base, {"B=x=y"}, 0, "A=1\n# note\nAUTO_UPDATE_TIME=5\nB=x=y\n", ""},
      {"an empty value", base, {"A="}, 0, "A=\n# note\nAUTO_UPDATE_TIME=5\nB=2\n", ""},
      {"a line feed in the value", base, {"B=1\nC=2"}, 1, base, "holds a line end"},
      {"a carriage return in the value", base, {"B=1\rC=2"}, 1, base, "holds a line end"},
      {"no =", base, {"B"}, 1, base, "has no '='"},
      {"no name", base, {"=2"}, 1, base, "no name before '='"},
      {"one argument", base, {}, 1, base, "Usage : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_dir.write("f.conf", c.before);
    std::vector<std::string> args = c.args;
    if (!args.empty()) args.push_back(Path());
    std::string err;
    EXPECT_EQ(Run(args, &err), c.status);
    EXPECT_EQ(ReadFile(Path()), c.after);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    ExpectNoLeftovers();
  }
  EXPECT_NE(::access(m_dir.file("pwned").c_str(), F_OK), 0);
  EXPECT_NE(::access(m_dir.file("pwned2").c_str(), F_OK), 0);
  std::string err;
  EXPECT_EQ(Run({"A=1", m_dir.file("missing.conf")}, &err), 1);
  EXPECT_NE(err.find("no file"), std::string::npos);
}

// The same value again still replaces the file (a caller may wait for it to change), with
// the file's mode.
TEST_F(ConfsetScript, FileIsReplacedWholeWithItsMode) {
  m_dir.write("f.conf", "A=1\n");
  ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
  const ino_t before = Inode(Path());
  EXPECT_EQ(Run({"A=1", Path()}), 0);
  EXPECT_EQ(ReadFile(Path()), "A=1\n");
  EXPECT_NE(Inode(Path()), before);
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ExpectNoLeftovers();
}

// A lock held by another process is waited for; the setter's own lock is gone afterwards.
TEST_F(ConfsetScript, WaitsForTheFilesLock) {
  m_dir.write("f.conf", "A=1\n");
  m_dir.write("f.conf_lock", "1");
  const pid_t pid = Start({m_strConfset, "A=2", Path()}, m_dir.path(), m_dir.file("err.txt"));
  ASSERT_TRUE(WaitUntil([&] { return InLockWait(pid); }, 10));
  EXPECT_EQ(ReadFile(Path()), "A=1\n");
  ASSERT_EQ(::unlink(m_dir.file("f.conf_lock").c_str()), 0);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ReadFile(Path()), "A=2\n");
  ExpectNoLeftovers();
}

// A lock that stands the same through ten waits is stale (its holder died) and taken over.
TEST_F(ConfsetScript, TakesOverAStaleLock) {
  m_dir.write("f.conf", "A=1\n");
  m_dir.write("f.conf_lock", "1");
  EXPECT_EQ(Run({"A=3", Path()}), 0);
  EXPECT_EQ(ReadFile(Path()), "A=3\n");
  ExpectNoLeftovers();
}

// The timed runner hands the command its arguments as they are: a blank, "$(...)" and ";"
// reach it unchanged and nothing runs them.
TEST(TimedRunner, PassesArgumentsThroughUnchanged) {
  TempDir dir;
  const std::string recorder = dir.write("rec", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.out\"\n");
  ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
  const std::vector<std::string> args{kRunto, "5", recorder, "a b", "$(touch pwned)", "x;touch pwned2", "'q'"};
  EXPECT_EQ(Wait(Start(args, dir.path(), dir.file("err.txt"))), 0);
  EXPECT_EQ(ReadFile(recorder + ".out"), "[a b]\n[$(touch pwned)]\n[x;touch pwned2]\n['q']\n");
  EXPECT_NE(::access(dir.file("pwned").c_str(), F_OK), 0);
  EXPECT_NE(::access(dir.file("pwned2").c_str(), F_OK), 0);
}

// The automatic-update time a manager set is queued as a shell line that, run from the
// master's bin folder with the shipped runner and setter, writes MasterAgent.conf.
TEST(TimedRunner, QueuedUpdateTimeLineWritesTheSetting) {
  TempDir dir;
  LayConfset(dir);
  dir.write("utils/ETC/Runto", ReadFile(kRunto));
  ::chmod(dir.file("utils/ETC/Runto").c_str(), 0755);
  dir.write("Orvane/conf/MasterAgent.conf", "MASTER_AGENT_ID=2\nAUTO_UPDATE_TIME=18000\n");

  static std::string s_line;
  g_pfnCmdSave = [](const char*, const char* command) {
    s_line = command;
    return 0;
  };
  CDUnitManagerUnit unit;
  g_nRenewerTime = 3600;
  unit.fRenewerTimeCheck(0);
  g_pfnCmdSave = nullptr;
  ASSERT_FALSE(s_line.empty());
  const pid_t pid = Start({"/bin/sh", "-c", s_line}, dir.file("Orvane/bin"), dir.file("err.txt"));
  EXPECT_EQ(Wait(pid), 0) << ReadFile(dir.file("err.txt"));
  EXPECT_EQ(ReadFile(dir.file("Orvane/conf/MasterAgent.conf")), "MASTER_AGENT_ID=2\nAUTO_UPDATE_TIME=3600\n");
}

}  // namespace
