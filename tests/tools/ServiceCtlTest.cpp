// sievelogctl and ftpshipctl against the stand-in program (tools_test_agent under the name
// "sievelog" or "ftpship") in a temporary folder: the usage, the detached start with the
// configuration path as the only argument, the removal of the logger's status files, and
// -kill, which ends every process of the exact name and nothing else. -kill reaches every such
// process of the host, so those runs happen inside a PID namespace of their own.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CtlTree.h"
#include "ToolTest.h"
#include "common/Poll.h"

namespace {

struct CtlProgram {
  const char* ctl;        // the control program's name
  const char* path;       // its built file
  const char* program;    // the program it starts and kills
  const char* usage;      // the usage text
  bool removesStatus;     // "sievelog_status*" goes before a start
};

const CtlProgram kSievelogCtl = {
    "sievelogctl", ORV_SIEVELOGCTL_PROGRAM, "sievelog",
    "\nInput Command Error!!\n######### Agent Usage ########\n -start servicelog.conf : Agent start\n"
    " -kill     : Agent stop\n\n",
    true};
const CtlProgram kFtpshipCtl = {
    "ftpshipctl", ORV_FTPSHIPCTL_PROGRAM, "ftpship",
    "\nInput Command Error!!\n######### Agent Usage ########\n -start ftpinfo.conf   : Agent start\n"
    " -kill     : Agent stop\n\n",
    false};

// The program's folder: the control program and the stand-in linked in.
std::string MakeFolder(const TempDir& tmp, const CtlProgram& p, const std::string& relative) {
  const std::string dir = tmp.file(relative);
  EXPECT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  EXPECT_EQ(::symlink(p.path, (dir + "/" + p.ctl).c_str()), 0);
  EXPECT_EQ(::symlink(ORV_TEST_AGENT, (dir + "/" + p.program).c_str()), 0);
  return dir;
}

// Runs ./<ctl> args in dir with standard error to errFile; its exit code, -1 when it hung.
int RunCtl(const CtlProgram& p, const std::string& dir, const std::vector<std::string>& args,
           const std::string& errFile = "/dev/null") {
  std::vector<std::string> argv{std::string("./") + p.ctl};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = tooltest::Start(argv, dir, errFile);
  int status = 0;
  if (!tooltest::WaitExit(pid, 30, &status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return tooltest::ExitCode(status);
}

// The stand-in's start lines ("pid|sid|fds|argv0|argv1...") whose argv0 is name.
std::vector<std::vector<std::string>> Starts(const std::string& dir, const std::string& name) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : tooltest::Lines(ReadFile(dir + "/testagent.argv"))) {
    std::vector<std::string> fields = SplitBar(line);
    if (fields.size() >= 4 && fields[3] == name) out.push_back(fields);
  }
  return out;
}

struct UsageCase {
  const CtlProgram* program;
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.program->ctl << "_" << c.name; }
class ServiceCtlUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ServiceCtlUsage, PrintsTheUsageAndStartsNothing) {
  const UsageCase& c = GetParam();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  TempDir tmp;
  const std::string dir = MakeFolder(tmp, *c.program, "bin");
  tmp.write("bin/sievelog_status_1", "x");
  const std::vector<std::string> before = tooltest::Names(dir);
  EXPECT_EQ(RunCtl(*c.program, dir, c.args, tmp.file("err")), 0);
  EXPECT_EQ(ReadFile(tmp.file("err")), c.program->usage);
  // A started program would have come back to this process, the subreaper.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(tooltest::Names(dir), before);
}

std::vector<UsageCase> UsageCases() {
  std::vector<UsageCase> out;
  for (const CtlProgram* p : {&kSievelogCtl, &kFtpshipCtl}) {
    out.push_back({p, "NoArgument", {}});
    out.push_back({p, "Stop", {"-stop"}});
    out.push_back({p, "StartWithoutPath", {"-start"}});
    out.push_back({p, "KillOver31Characters", {"-kill" + std::string(27, 'l')}});
    out.push_back({p, "CaseMatters", {"-START", "x.conf"}});
  }
  return out;
}
INSTANTIATE_TEST_SUITE_P(Table, ServiceCtlUsage, ::testing::ValuesIn(UsageCases()),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                           return std::string(info.param.program->ctl) + "_" + info.param.name;
                         });

class ServiceCtlStart : public ::testing::TestWithParam<const CtlProgram*> {};

TEST_P(ServiceCtlStart, ReturnsAtOnceWithTheProgramDetached) {
  const CtlProgram& p = *GetParam();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  TempDir tmp;
  const std::string dir = MakeFolder(tmp, p, "bin");
  const std::string outside = tmp.write("outside.txt", "kept");
  for (const char* name : {"sievelog_status_1", "sievelog_status_", "xsievelog_status_2"}) {
    tmp.write(std::string("bin/") + name, "old");
  }
  ::mkdir((dir + "/sievelog_status_dir").c_str(), 0755);
  ASSERT_EQ(::symlink(outside.c_str(), (dir + "/sievelog_status_link").c_str()), 0);
  // A descriptor of the caller that the program must not inherit.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCtl(p, dir, {"-start", "/etc/orv/x y.conf"}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ASSERT_TRUE(WaitUntil([&] { return Starts(dir, p.program).size() == 1; }, 10));
  const std::vector<std::string> s = Starts(dir, p.program)[0];
  const pid_t pid = std::stoi(s[0]);
  EXPECT_TRUE(Alive(pid));
  EXPECT_NE(std::stol(s[1]), static_cast<long>(::getsid(0)));
  EXPECT_EQ(s[2], "0,1,2");
  EXPECT_EQ(std::vector<std::string>(s.begin() + 3, s.end()), (std::vector<std::string>{p.program, "/etc/orv/x y.conf"}));

  std::vector<std::string> want{p.ctl, "sievelog_status_dir", p.program, "testagent.argv", "xsievelog_status_2"};
  if (!p.removesStatus) want = {p.ctl, "sievelog_status_", "sievelog_status_1", "sievelog_status_dir",
                                "sievelog_status_link", p.program, "testagent.argv", "xsievelog_status_2"};
  std::sort(want.begin(), want.end());
  std::vector<std::string> names = tooltest::Names(dir);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.rfind("tavagent_status_", 0) == 0; }),
              names.end());
  EXPECT_EQ(names, want);
  EXPECT_EQ(ReadFile(outside), "kept");
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10));
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceCtlStart, ::testing::Values(&kSievelogCtl, &kFtpshipCtl),
                         [](const ::testing::TestParamInfo<const CtlProgram*>& info) {
                           return std::string(info.param->ctl);
                         });

// Runs body as the first process of a new PID namespace with a /proc of its own; its exit
// code, or -1 with *why when no such namespace can be made here.
int InPidNamespace(const std::function<int()>& body, std::string* why) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(250);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(251);
    const pid_t init = ::fork();
    if (init < 0) ::_exit(252);
    if (init == 0) {
      if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) ::_exit(253);
      ::_exit(body());
    }
    int status = 0;
    while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 254);
  }
  int status = 0;
  if (!tooltest::WaitExit(child, 90, &status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return 255;
  }
  const int code = tooltest::ExitCode(status);
  if (code >= 250 && code <= 253) {
    *why = "no PID namespace with its own /proc here (step " + std::to_string(code) + ")";
    return -1;
  }
  return code;
}

class ServiceCtlKill : public ::testing::TestWithParam<const CtlProgram*> {};

TEST_P(ServiceCtlKill, EndsEveryInstanceButNoOtherProcess) {
  const CtlProgram& p = *GetParam();
  TempDir tmp;
  const std::string dir = MakeFolder(tmp, p, "TAVAgent/bin/shell/SERVICE_LOG/x");
  tmp.write("TAVAgent/bin/shell/SERVICE_LOG/x/testagent.conf", "");
  const std::string script = dir + "/ServiceLogKill.sh";
  ASSERT_EQ(std::system(("cp '" ORV_SOURCE_DIR "/dist/tree/TAVAgent/bin/shell/SERVICE_LOG/logger/ServiceLogKill.sh' '" +
                         script + "'").c_str()),
            0);
  const std::string notes = tmp.file("notes");
  auto note = [&](const std::string& text) { std::ofstream(notes, std::ios::app) << text << "\n"; };

  // Everything below runs in the namespace's first process: no test macros, a code per step.
  auto body = [&]() -> int {
    auto reap = [] {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    };
    auto gone = [&](const std::vector<std::vector<std::string>>& starts) {
      return WaitUntil([&] {
        reap();
        for (const auto& s : starts) {
          if (::kill(std::stoi(s[0]), 0) == 0) return false;
        }
        return true;
      }, 10);
    };
    auto alive = [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; };
    // Look-alikes: the stand-in under other names holding the program's name.
    std::vector<pid_t> alikes;
    for (const std::string& name : {std::string(p.program) + "x", std::string(p.ctl), "x" + std::string(p.program)}) {
      const std::string link = tmp.file(name);
      if (::symlink(ORV_TEST_AGENT, link.c_str()) != 0) return 9;
      alikes.push_back(tooltest::Start({link}, dir));
    }
    if (RunCtl(p, dir, {"-start", "a.conf"}) != 0 || RunCtl(p, dir, {"-start", "b.conf"}) != 0) return 10;
    if (!WaitUntil([&] { return Starts(dir, p.program).size() == 2; }, 10)) return 11;
    const auto first = Starts(dir, p.program);
    note("started " + first[0][0] + " " + first[1][0]);
    if (RunCtl(p, dir, {"-kill"}, tmp.file("kill.err")) != 0) return 12;
    if (!gone(first)) return 13;
    for (pid_t a : alikes) {
      if (!alive(a)) return 14;
    }
    // The script the agent's control program runs, from another folder: its shell survives.
    if (RunCtl(p, dir, {"-start", "c.conf"}) != 0) return 15;
    if (!WaitUntil([&] { return Starts(dir, p.program).size() == 3; }, 10)) return 16;
    const auto third = std::vector<std::vector<std::string>>{Starts(dir, p.program)[2]};
    if (std::string(p.ctl) == "sievelogctl") {
      if (tooltest::Run({"/bin/sh", "-c", "./shell/SERVICE_LOG/x/ServiceLogKill.sh"}, tmp.file("TAVAgent/bin"), tmp) != 0) {
        return 17;
      }
    } else if (RunCtl(p, dir, {"-kill"}) != 0) {
      return 17;
    }
    if (!gone(third)) return 18;
    // Nothing of the name runs: nothing happens, no file is left.
    const std::vector<std::string> before = tooltest::Names(dir);
    if (RunCtl(p, dir, {"-kill"}) != 0) return 19;
    if (tooltest::Names(dir) != before) return 20;
    for (pid_t a : alikes) {
      if (!alive(a)) return 21;
      ::kill(a, SIGKILL);
    }
    reap();
    return 0;
  };
  std::string why;
  const int code = InPidNamespace(body, &why);
  if (code == -1) GTEST_SKIP() << why;
  EXPECT_EQ(code, 0) << ReadFile(notes) << ReadFile(tmp.file("kill.err"));
  EXPECT_EQ(ReadFile(tmp.file("kill.err")), "");
  const std::vector<std::string> names = tooltest::Names(dir);
  EXPECT_EQ(std::count(names.begin(), names.end(), "qod.out") + std::count(names.begin(), names.end(), "zarv_stop.out"),
            0);
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceCtlKill, ::testing::Values(&kSievelogCtl, &kFtpshipCtl),
                         [](const ::testing::TestParamInfo<const CtlProgram*>& info) {
                           return std::string(info.param->ctl);
                         });

}  // namespace
