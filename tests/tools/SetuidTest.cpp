// The set-user-id path of the agent control programs, run for real: a root-owned set-user-id
// copy of tavagentctl run as nobody with a caller's environment. In its bin folder it becomes
// root with the fixed environment; through a link from another folder it keeps no rights.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CtlTree.h"
#include "common/FileIo.h"
#include "common/Poll.h"

namespace {

constexpr const char kSetpriv[] = "/usr/bin/setpriv";

struct SetuidCase {
  const char* name;
  const char* folder;  // where the program runs: "TAVAgent" (its bin) or "Other" (a link to it)
  const char* uid;     // the user the kill-list script runs as
  bool fixedEnv;       // the script sees only the fixed PATH
};

void PrintTo(const SetuidCase& c, std::ostream* os) { *os << c.name; }

class AgentCtlSetuid : public ::testing::TestWithParam<SetuidCase> {};

TEST_P(AgentCtlSetuid, KillListSeesTheRightUserAndEnvironment) {
  const SetuidCase& c = GetParam();
  if (::getuid() != 0) GTEST_SKIP() << "needs root: it makes a root-owned set-user-id copy and runs it as nobody";
  if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "no " << kSetpriv << " to run the program as nobody";
  CtlTree tree;
  // The tree is opened to everyone for this row, so nobody can reach the program.
  ::chmod((tree.Root() + "/..").c_str(), 0755);
  const std::string bin = tree.Bin("TAVAgent");
  const std::string program = bin + "/tavagentctl";
  ASSERT_EQ(fgCopyFile(ORV_TAVAGENTCTL, program.c_str()), 1);
  ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  tree.Write("Other/bin/shell/.keep", "");
  ASSERT_EQ(::symlink(program.c_str(), (tree.Root() + "/Other/bin/tavagentctl").c_str()), 0);

  // The caller's environment: its own PATH first (with an "id" that leaves a marker), a
  // BASH_ENV and ENV that would leave the marker, an IFS, a variable of its own.
  const std::string evil = tree.Root() + "/evil";
  const std::string marker = tree.Root() + "/marker";
  tree.Write("evil/id", "#!/bin/sh\necho evil > '" + marker + "'\n", 0755);
  tree.Write("evil/rc.sh", "echo sourced > '" + marker + "'\n", 0644);
  const std::string out = tree.Write("env.out", "", 0666);
  for (const char* folder : {"TAVAgent", "Other"}) {
    tree.Write(std::string(folder) + "/bin/shell/WebServiceKill.sh",
               "#!/bin/bash\n{ /usr/bin/id -u; /usr/bin/id -ru; /usr/bin/env; } > '" + out + "'\nid > /dev/null 2>&1\n",
               0755);
  }

  std::vector<std::string> env{"PATH=" + evil + ":/usr/bin:/bin", "BASH_ENV=" + evil + "/rc.sh",
                               "ENV=" + evil + "/rc.sh", "IFS=/", "CALLER_MARK=1"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const char* argv[] = {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "./tavagentctl", "-stop",
                        nullptr};
  const std::string dir = tree.Root() + "/" + c.folder + "/bin";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(kSetpriv, const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::istringstream lines(ReadFile(out));
  std::string effective;
  std::string real;
  std::getline(lines, effective);
  std::getline(lines, real);
  EXPECT_EQ(effective, c.uid);
  EXPECT_EQ(real, c.uid);
  std::set<std::string> names;
  std::string path;
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('='));
    names.insert(name);
    if (name == "PATH") path = line.substr(5);
  }
  if (c.fixedEnv) {
    EXPECT_EQ(path, "/usr/sbin:/usr/bin:/sbin:/bin");
    // What remains besides PATH is what bash sets for itself.
    for (const std::string& n : names) {
      EXPECT_TRUE(n == "PATH" || n == "PWD" || n == "SHLVL" || n == "_") << n;
    }
    EXPECT_FALSE(tree.Exists("marker")) << tree.Read("marker");
    const std::string log = tree.CtlLog("TAVAgent");
    EXPECT_NE(log.find("getuid[65534], fileid[0], mode[2048]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("setuid 0 set\n"), std::string::npos) << log;
  } else {
    // Through the link nothing was borrowed: the caller's own environment and user.
    EXPECT_EQ(names.count("CALLER_MARK"), 1u);
    EXPECT_EQ(tree.CtlLog("TAVAgent").find("setuid 0 set"), std::string::npos);
  }
}

const SetuidCase kSetuidCases[] = {
    {"InItsBinFolderBecomesRootWithTheFixedEnvironment", "TAVAgent", "0", true},
    {"ThroughALinkElsewhereKeepsNoRights", "Other", "65534", false},
};
INSTANTIATE_TEST_SUITE_P(Table, AgentCtlSetuid, ::testing::ValuesIn(kSetuidCases),
                         [](const ::testing::TestParamInfo<SetuidCase>& info) { return std::string(info.param.name); });

}  // namespace
