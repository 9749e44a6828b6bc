// The restart programs: Restartall's pass in process on a recording clock against recording
// stand-ins of orvanectl and the process-name script, its name walk on a /proc fixture with a
// recording kill; Marestart and Keypost run as programs in a temporary install tree.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/Clock.h"
#include "common/Poll.h"
#include "tools/restartall/CRestartall.h"

namespace {

std::string RealPath(const std::string& path) {
  char out[PATH_MAX];
  return ::realpath(path.c_str(), out) != nullptr ? std::string(out) : path;
}

// A process clock whose sleeps return at once and are written as "sleep <us>" lines to the
// stand-ins' log, so they show among the programs' calls; the current folder is put back.
class RecordingSleeps {
 public:
  explicit RecordingSleeps(const std::string& log) : m_clock(log) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_cwd = cwd;
    fgClockSet(&m_clock);
  }
  ~RecordingSleeps() {
    fgClockSet(nullptr);
    if (!m_cwd.empty() && ::chdir(m_cwd.c_str()) != 0) ADD_FAILURE() << "can't go back to " << m_cwd;
  }
  RecordingSleeps(const RecordingSleeps&) = delete;
  RecordingSleeps& operator=(const RecordingSleeps&) = delete;

 private:
  class Clock : public CClockSource {
   public:
    explicit Clock(std::string log) : m_log(std::move(log)) {}
    void now(struct timeval* tv) override { ::gettimeofday(tv, nullptr); }
    void sleepUs(long us) override { std::ofstream(m_log, std::ios::app) << "sleep " << us << "\n"; }

   private:
    std::string m_log;
  };
  Clock m_clock;
  std::string m_cwd;
};

// The install tree of the update tools' tests with an orvanectl stand-in that also records its
// folder and fails its stop.
class RestartTree : public UpdateTree {
 public:
  RestartTree() {
    Write("Orvane/bin/orvanectl",
          "#!/bin/sh\necho \"orvanectl $* in $(pwd -P)\" >> '" + Root() +
              "scripts.log'\n[ \"$1\" = -stop ] && exit 1\nexit 0\n",
          true);
  }
  std::string Home() const { return Root() + "TAVAgent/"; }
  std::string Bin() const { return RealPath(Root() + "Orvane/bin"); }
};

// One edge case of the restart: the files it starts from and what it must have done.
struct RestartCase {
  const char* name;
  int withHome;           // 1: the home is given; 0: the program runs without its argument
  int shortConf;          // 1: MasterAgent.conf under 15 bytes
  int tavProcName;        // 1: TAVAgent.conf names the monitoring agent's process TAV_TEST
  int agentKilled;        // 1: a stand-in of the monitoring agent is among the TAV_TEST pids
  const char* scripts;    // the stand-ins' log, "%B" the master agent's bin folder
  const char* logHolds;   // lines Restartall.log must hold, "%H" the home
  int result;             // fRunRestart's result
};

const RestartCase kRestartCases[] = {
    {"StopWaitKillWaitStart", 1, 0, 1, 0,
     "orvanectl -stop in %B\nsleep 10000000\nbrontaletavchk.sh TAV_TEST\nbrontaletavchk.sh ORV_TEST\n"
     "sleep 2000000\norvanectl -start in %B\n",
     "ProcName=TAV_TEST\nProcName=ORV_TEST\nfStopAgentCmd\nkill refused[]\nOV_START[cd %H../Orvane/bin;./orvanectl -start]\n",
     1},
    {"NoArgumentRestartsNothing", 0, 0, 1, 0, "", "", 0},
    {"ShortMasterConfStopsNothing", 1, 1, 1, 0, "",
     "fMakeConf, l_stFileStat.st_size < 15\nfMakeConf failed(%H)\n", 0},
    {"ModuleWithoutProcNameKilledByDefaultName", 1, 0, 0, 0,
     "orvanectl -stop in %B\nsleep 10000000\nbrontaletavchk.sh TAVAGENT\nbrontaletavchk.sh ORV_TEST\n"
     "sleep 2000000\norvanectl -start in %B\n",
     "ProcName=TAVAGENT\n", 1},
    {"MonitoringAgentKilledRestartCarriesOn", 1, 0, 1, 1,
     "orvanectl -stop in %B\nsleep 10000000\nbrontaletavchk.sh TAV_TEST\nbrontaletavchk.sh ORV_TEST\n"
     "sleep 2000000\norvanectl -start in %B\n",
     "OV_START[", 1},
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

std::string Fill(std::string text, const std::string& bin, const std::string& home) {
  for (size_t at = text.find("%B"); at != std::string::npos; at = text.find("%B", at)) text.replace(at, 2, bin);
  for (size_t at = text.find("%H"); at != std::string::npos; at = text.find("%H", at)) text.replace(at, 2, home);
  return text;
}

class RestartallTable : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartallTable, Restarts) {
  const RestartCase& c = GetParam();
  RestartTree t;
  if (c.shortConf != 0) {
    t.Write("Orvane/conf/MasterAgent.conf", "PROCNAME=X\n");
  } else {
    t.WriteConf();
  }
  t.Write("TAVAgent/conf/TAVAgent.conf", std::string("TAV_AGENT_HOME_PATH=") + t.Home() + "\n" +
                                             (c.tavProcName != 0 ? "PROCNAME=TAV_TEST\n" : ""));
  pid_t agent = -1;
  if (c.agentKilled != 0) {
    agent = ::fork();
    if (agent == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  // An empty line in the process list would have been kill(0), the whole process group.
  t.PsOutput("TAV_TEST", "\n" + (agent > 0 ? std::to_string(agent) + "\n" : std::string()));

  if (c.withHome == 0) {
    std::string err;
    TempDir tmp;
    EXPECT_EQ(tooltest::Run({ORV_RESTARTALL}, t.Root() + "TAVAgent/bin", tmp, &err), 0);
    EXPECT_EQ(err, "usage error\n");
  } else {
    CRestartall r;
    RecordingSleeps sleeps(t.Root() + "scripts.log");
    ASSERT_EQ(::chdir((t.Root() + "TAVAgent/bin").c_str()), 0);
    EXPECT_EQ(r.fRunRestart(t.Home().c_str()), c.result);
  }
  EXPECT_EQ(t.Scripts(), Fill(c.scripts, t.Bin(), t.Home()));
  const std::string log = t.Read("TAVAgent/bin/Restartall.log");
  for (const std::string& line : tooltest::Lines(Fill(c.logHolds, t.Bin(), t.Home()))) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  if (c.withHome == 0) {
    EXPECT_FALSE(t.Exists("TAVAgent/bin/Restartall.log"));
  }
  if (agent > 0) {
    int status = 0;
    ASSERT_TRUE(tooltest::WaitExit(agent, 10, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  // Nothing of a restart goes to the update server.
  EXPECT_EQ(t.Server().Up(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartallTable, ::testing::ValuesIn(kRestartCases),
                         [](const ::testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

// A restart whose kills are recorded instead of sent.
class RecordingRestartall : public CRestartall {
 public:
  int fKill(pid_t pid) override {
    m_killed.push_back(pid);
    return 1;
  }
  std::vector<pid_t> m_killed;
};

// The agent walk kills exact program names only, in the order ORVANE, TAVAGENT, TRENAGENT,
// WEVAGENT, never pid 1 or itself; a command line that merely holds a name is left alone.
TEST(RestartallWalk, KillsExactNamesOnAProcFixture) {
  TempDir tmp;
  const std::string me = std::to_string(::getpid());
  const std::vector<std::pair<std::string, std::string>> procs = {
      {"1", std::string("ORVANE\0", 7)},
      {"4242", std::string("/opt/R/Orvane/bin/ORVANE\0-x\0", 28)},
      {"4243", std::string("ORVANEX\0", 8)},
      {"4244", std::string("./TAVAGENT\0", 11)},
      {"4245", std::string("WEVAGENT\0", 9)},
      {"4246", std::string("TRENAGENT\0", 10)},
      {"4247", std::string("grep\0ORVANE\0", 12)},
      {me, std::string("TAVAGENT\0", 9)},
  };
  for (const auto& p : procs) tmp.write("host/proc/" + p.first + "/cmdline", p.second);
  const std::string left = tmp.write("ps_kill.out", "4243\n");

  RecordingRestartall r;
  r.fSetHostRoot(tmp.file("host"));
  EXPECT_EQ(r.fKillProcess(left.c_str()), 1);
  EXPECT_EQ(r.m_killed, (std::vector<pid_t>{4242, 4244, 4246, 4245}));
  EXPECT_FALSE(tooltest::Exists(left));
  EXPECT_EQ(r.fCheckProc(tmp.file("ps_check.out").c_str()), 2);

  RecordingRestartall none;
  none.fSetHostRoot(tmp.file("nohost"));
  EXPECT_EQ(none.fKillProcess(left.c_str()), -1);
  EXPECT_EQ(none.fCheckProc(left.c_str()), -1);
  EXPECT_TRUE(none.m_killed.empty());
}

// The child of this process whose kernel name (/proc/PID/stat, cut at 15 characters) is
// name's base name, 0 when there is none. A child that ended and is not waited for still shows.
pid_t ChildNamed(const std::string& name) {
  const std::string comm = "(" + name.substr(name.rfind('/') + 1).substr(0, 15) + ") ";
  const std::string parent = " " + std::to_string(::getpid()) + " ";
  pid_t found = 0;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      // "pid (comm) state ppid ...": the state is one letter.
      const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
      const size_t at = stat.find(comm);
      if (at == std::string::npos || stat.compare(at + comm.size() + 1, parent.size(), parent) != 0) continue;
      found = static_cast<pid_t>(std::atol(e->d_name));
      break;
    }
    ::closedir(d);
  }
  return found;
}

// Waits for the orphan that this process (a subreaper) took over from the program and returns
// its exit code (ExitCode), -1 when it did not end within seconds. Other children stay as they
// are: in a run of the whole executable, earlier tests leave orphans of their own behind.
int WaitOrphan(const std::string& program, int seconds) {
  pid_t orphan = 0;
  int code = -1;
  WaitUntil([&] {
    if (orphan == 0) orphan = ChildNamed(program);
    int status = 0;
    if (orphan == 0 || ::waitpid(orphan, &status, WNOHANG) != orphan) return false;
    code = tooltest::ExitCode(status);
    return true;
  }, seconds);
  return code;
}

// Marestart from the master agent's bin folder with "../../": both orvanectl calls run in that
// folder, the child's lines come in order and it ends with 1 after the parent's 0.
TEST(Marestart, StopsAndStartsTheMasterFromItsBinFolder) {
  struct Case {
    std::vector<std::string> args;
    const char* child;    // the child's lines after "child ....", in order
    const char* scripts;  // the stand-ins' log, "%B" the bin folder
  };
  const Case cases[] = {
      {{ORV_MARESTART, "../../"},
       "argc ....(2)\nargv ....(../../)\nchdir : ../../Orvane/bin/\nsystem : ./orvanectl -stop\nagent stoped.\n"
       "chdir : ../../Orvane/bin/\nsystem : ../../Orvane/bin/orvanectl -start\nagent started.\nchild end.\n",
       "orvanectl -stop in %B\norvanectl -start in %B\n"},
      {{ORV_MARESTART}, "argc ....(1)\nchild end.\n", ""},
  };
  for (const Case& c : cases) {
    RestartTree t;
    TempDir tmp;
    const std::string errFile = tmp.file("marestart.err");
    const pid_t parent = tooltest::Start(c.args, t.Root() + "Orvane/bin", errFile);
    int status = 0;
    ASSERT_TRUE(tooltest::WaitExit(parent, 30, &status));
    EXPECT_EQ(tooltest::ExitCode(status), 0);
    EXPECT_EQ(WaitOrphan(ORV_MARESTART, 30), 1);
    std::string parentLines, childLines;
    const std::vector<std::string> lines = tooltest::Lines(ReadFile(errFile));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "forking....");
    bool inChild = false;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].compare(0, 6, "parent") == 0) {
        parentLines += lines[i] + "\n";
      } else if (inChild) {
        childLines += lines[i] + "\n";
      } else {
        EXPECT_EQ(lines[i], "child ....");
        inChild = true;
      }
    }
    EXPECT_EQ(parentLines, "parent ....\nparent end.\n");
    EXPECT_EQ(childLines, c.child);
    EXPECT_EQ(t.Scripts(), Fill(c.scripts, t.Bin(), ""));
  }
}

// Keypost against the update server stand-in: exactly "<key> AGENT" and 1, the address kept
// whole on a last line without a line end; 255 for a refused connect, an unreadable file and
// an address that is not dotted IPv4 (nothing sent); "usage2 error" without its argument.
TEST(Keypost, PostsTheKeyOrFailsWith255) {
  UpdateTree t;
  ASSERT_TRUE(t.Server().Ready());
  const std::string port = std::to_string(t.Server().Port());
  struct Case {
    const char* name;
    std::string conf;  // empty: no file
    int code;
    const char* sent;  // the line the server must have logged, "" none
    const char* err;   // standard error, nullptr unchecked
  };
  const Case cases[] = {
      {"NotDotted", "AUTO_UPGRADE_IP=localhost\nAUTO_UPGRADE_PORT=" + port + "\nMASTER_AGENT_KEY=k-1\n", 255, "",
       "keypost: AUTO_UPGRADE_IP is not a dotted IPv4 address: localhost\n"},
      {"Lines", "# master\nAUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=" + port + "\nMASTER_AGENT_KEY=key-4711\n", 1,
       "key-4711 AGENT", ""},
      {"IPLastWithoutLineEnd", "MASTER_AGENT_KEY=key-0815\r\nAUTO_UPGRADE_PORT=" + port + "\nAUTO_UPGRADE_IP=127.0.0.1",
       1, "key-0815 AGENT", ""},
      {"Refused", "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=" + std::to_string(tooltest::FreeTcpPort()) +
       "\nMASTER_AGENT_KEY=k-2\n", 255, "", ""},
      {"Unreadable", "", 255, "", nullptr},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string conf = c.conf.empty() ? tmp.file("missing.conf") : tmp.write("MasterAgent.conf", c.conf);
    std::string err;
    EXPECT_EQ(tooltest::Run({ORV_KEYPOST, conf}, t.Root(), tmp, &err), c.code);
    if (c.err != nullptr) {
      EXPECT_EQ(err, c.err);
    }
    if (*c.sent != '\0') {
      expected += std::string(c.sent) + "\n";
      EXPECT_TRUE(WaitUntil([&] { return t.Server().Requests() == expected; }, 10)) << t.Server().Requests();
    }
  }
  // Every case has run; a stray send would show beside the expected lines.
  EXPECT_EQ(t.Server().Requests(), expected);
  TempDir tmp;
  std::string err;
  EXPECT_EQ(tooltest::Run({ORV_KEYPOST}, t.Root(), tmp, &err), 0);
  EXPECT_EQ(err, "usage2 error\n");
}

}  // namespace
