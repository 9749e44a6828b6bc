// The shipped check script of the master agent's job wrappers: it ends exactly the processes
// whose arguments hold "./<stem>.sh" or the given script path, compares as plain text, and
// never ends itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"

namespace {

const std::string kScript = std::string(ORV_SOURCE_DIR) + "/dist/tree/Orvane/bin/ProcCheck.sh";

// A shell that waits, with arg among its arguments, in a group of its own (so its sleep can
// be ended with it).
pid_t Holder(const std::string& arg) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", "sleep 100; :", arg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// One call of the check script with holders of each held argument running: the exit code and,
// per holder, whether it was ended by SIGKILL.
struct Case {
  std::string arg;
  int exit;
  std::vector<bool> ended;  // per held argument
};

void ExpectEnded(const std::string& script, const std::vector<std::string>& held, const Case& c, const TempDir& tmp) {
  SCOPED_TRACE(c.arg);
  std::vector<pid_t> pids;
  for (const std::string& arg : held) pids.push_back(Holder(arg));
  // Each holder shows its arguments once its shell runs.
  for (pid_t pid : pids) {
    ASSERT_TRUE(WaitUntil([&] {
      return ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find("sleep 100") != std::string::npos;
    }));
  }
  std::string err;
  EXPECT_EQ(tooltest::Run({"/bin/bash", script, c.arg}, tmp.path(), tmp, &err), c.exit) << err;
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    if (c.ended[i]) {
      EXPECT_TRUE(tooltest::WaitExit(pids[i], 10, &status)) << held[i];
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << held[i];
    } else {
      EXPECT_EQ(::waitpid(pids[i], &status, WNOHANG), 0) << held[i];
    }
    ::kill(-pids[i], SIGKILL);
    ::waitpid(pids[i], &status, 0);
  }
}

TEST(ProcCheck, EndsExactlyTheProcessesThatHoldTheWrapperOrThePath) {
  TempDir tmp;
  // Names of this test alone, so tests that run at the same time are not touched.
  const std::string stem = "zv_cmd_" + std::to_string(::getpid()) + "_7_all";
  const std::string path = "/opt/orvane-test/Orvane/bin/zv_cmd_" + std::to_string(::getpid()) + "_7.sh";
  const std::vector<std::string> held = {"./" + stem + ".sh", "./" + stem + ".sh.bak", "x./" + stem + ".sh", path};
  const Case cases[] = {
      {stem, 0, {true, false, false, false}},
      {path, 0, {false, false, false, true}},
      {"zv_cmd_" + std::to_string(::getpid()) + "_*", 0, {false, false, false, false}},
      {"/opt/orvane-test/*", 0, {false, false, false, false}},
      {"", 2, {false, false, false, false}},
  };
  for (const Case& c : cases) ExpectEnded(kScript, held, c, tmp);
}

// The monitoring agent's check script for remote command jobs: it ends exactly the processes
// that hold the script name it is given, compared as plain text.
TEST(ProcCheck, CommandJobScriptEndsOnlyExactHolders) {
  TempDir tmp;
  const std::string script = std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/ProcCheck.sh";
  const std::string name = "./job_" + std::to_string(::getpid()) + ".sh";
  // A name holding a line feed is one argument: no line of it alone is compared.
  const std::string twoLines = name + "\nx";
  const std::vector<std::string> held = {name, name + ".bak", "x" + name, twoLines};
  const Case cases[] = {
      {name, 0, {true, false, false, false}},
      {"./job_" + std::to_string(::getpid()) + "*", 0, {false, false, false, false}},
      {twoLines, 0, {false, false, false, true}},
      {"", 2, {false, false, false, false}},
  };
  for (const Case& c : cases) ExpectEnded(script, held, c, tmp);
}

}  // namespace
