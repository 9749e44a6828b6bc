// The monitoring agent as a program: TAVAGENT started in a temporary run-time tree connects to a
// fake master agent on 127.0.0.1 (the Python QAP peer), exchanges keys, answers requests (a
// large answer through a socket-message file), survives harmless signals and stops on the
// control program's stop record with exit status 0.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "common/Poll.h"
#include "common/StatusFile.h"
#include "support/TempDir.h"

namespace {

const char kKey[] = "tav-e2e-key-0417";

// One binding of a peer line: identifier, type, value as the peer prints it ("-": empty).
struct Vb {
  std::string oid;
  int type;
  std::string value;
};

// Every "oid=... type=... key=..." triple of a peer line, in order.
std::vector<Vb> Bindings(const std::string& line) {
  std::vector<Vb> out;
  std::istringstream words(line);
  std::string w;
  Vb vb{};
  while (words >> w) {
    if (w.rfind("oid=", 0) == 0) vb.oid = w.substr(4);
    if (w.rfind("type=", 0) == 0) vb.type = std::stoi(w.substr(5));
    if (w.rfind("key=", 0) == 0) {
      vb.value = w.substr(4);
      out.push_back(vb);
    }
  }
  return out;
}

// Lines of every log file of the directory that contain text.
int LogLines(const std::string& dir, const std::string& text) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream in(ReadFile(dir + "/" + e->d_name));
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos ? 1 : 0;
  }
  ::closedir(d);
  return n;
}

// <root>/TAVAgent with bin/TAVAGENT (a link to the built program) and its settings, the master's
// Orvane/conf and aproc/shell/socket, and the scheduler's job folder. The parameter is the
// scheduler type; with type 2 the logger writes through its writer thread too.
class AgentProcessTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    for (const char* d : {"TAVAgent/bin", "TAVAgent/conf", "TAVAgent/aproc/shell", "TAVAgent/aproc/inv",
                          "TAVAgent/aproc/temp", "TAVAgent/aproc/buf", "TAVAgent/buffer", "TAVAgent/log",
                          "Orvane/bin", "Orvane/aproc/shell/socket", "utils/ETC/jobsched_job/4", "utils/INSTALL"}) {
      m_tmp.write(std::string(d) + "/.keep", "");
    }
    ::chmod(m_tmp.file("Orvane/aproc/shell/socket").c_str(), 0700);
    m_home = m_tmp.file("TAVAgent/");
    m_port = FreePort();
    m_tmp.write("TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + m_home +
                                                   "\nLOG_PATH=log/\nLOG_MODE=ERROR\nCMD_SCHEDULE_TYPE=" +
                                                   std::to_string(GetParam()) + "\nLOG_WRITE_THREAD=" +
                                                   (GetParam() == 2 ? "1" : "0") + "\n");
    m_tmp.write("Orvane/conf/MasterAgent.conf", std::string("MASTER_AGENT_KEY=") + kKey +
                                                    "\nMASTER_AGENT_LISTEN_PORT=" + std::to_string(m_port) + "\n");
    m_tmp.write("Orvane/conf/ManagerInfo.conf", "MANAGER1_ID=1\n");
    ASSERT_EQ(::symlink(ORV_TAVAGENT_PROGRAM, (m_home + "bin/TAVAGENT").c_str()), 0);
  }
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  // Starts the agent in its bin directory, its standard error in <root>/stderr.txt.
  void Start() {
    const std::string bin = m_home + "bin";
    const std::string err = m_tmp.file("stderr.txt");
    m_pid = ::fork();
    if (m_pid == 0) {
      if (::chdir(bin.c_str()) != 0 || std::freopen("/dev/null", "r", stdin) == nullptr ||
          std::freopen(err.c_str(), "w", stderr) == nullptr) {
        ::_exit(126);
      }
      ::execl("./TAVAGENT", "TAVAGENT", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Waits for the agent's exit: its wait status, or -1 when it still runs after the seconds.
  int WaitExit(int seconds) {
    int status = -1;
    const bool ended = WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, seconds);
    if (!ended) return -1;
    m_pid = -1;
    return status;
  }
  bool Running() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
  std::string Status() const { return m_home + "bin/tavagent_status_" + std::to_string(m_pid); }
  std::string LogDir() const { return m_home + "log"; }

  // Sends a request of the manager with index 1 and returns the agent's answer line with the
  // same request id ("PKT ..." or "FILEPKT ..."), skipping events and alive checks.
  std::string Ask(PeerProcess& peer, int pdu, int req, const std::string& oids) {
    peer.Send("ask 4 " + std::to_string(pdu) + " " + std::to_string(req) + " 1 " + oids);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string line = peer.Line(10);
      if (line.empty()) break;
      if ((line.rfind("PKT ", 0) == 0 || line.rfind("FILEPKT ", 0) == 0) && Field(line, "pdu") == "7" &&
          Field(line, "req") == std::to_string(req)) {
        return line;
      }
    }
    return "";
  }

  TempDir m_tmp;
  std::string m_home;
  int m_port = 0;
  pid_t m_pid = -1;
};

TEST_P(AgentProcessTest, AnswersTheMasterAndStopsOnTheStopRecord) {
  PeerProcess master({"listen", kKey, "2", "--port", std::to_string(m_port), "--socket-dir",
                      m_tmp.file("Orvane/aproc/shell/socket")});
  ASSERT_EQ(master.WaitFor("PORT"), "PORT " + std::to_string(m_port));
  Start();

  // Key exchange: process id 4, one OCTET STRING "2.1.4.0" holding the master agent's key.
  const std::string auth = master.WaitFor("REQUEST", 15);
  ASSERT_FALSE(auth.empty()) << ReadFile(m_tmp.file("stderr.txt"));
  EXPECT_EQ(Field(auth, "pid"), "4");
  EXPECT_EQ(Field(auth, "pdu"), "2");
  EXPECT_EQ(Field(auth, "oid"), "2.1.4.0");
  EXPECT_EQ(Field(auth, "key"), Hex(kKey));

  // WALK of "4": one empty OCTET STRING per listed labor, named by its code, in labor order.
  const std::string walk = Ask(master, 5, 501, "4");
  ASSERT_FALSE(walk.empty());
  EXPECT_EQ(Field(walk, "pid"), "1");
  EXPECT_EQ(Field(walk, "mgr"), "1");
  EXPECT_EQ(Field(walk, "err"), "0");
  const std::vector<Vb> labors = Bindings(walk);
  ASSERT_EQ(labors.size(), 41u);
  int lastId = 0;
  for (const Vb& vb : labors) {
    EXPECT_EQ(vb.oid.rfind("4.", 0), 0u) << vb.oid;
    EXPECT_EQ(vb.oid.find('.', 2), std::string::npos) << vb.oid;
    const int id = std::stoi(vb.oid.substr(2));
    EXPECT_GT(id, lastId) << vb.oid;
    lastId = id;
    EXPECT_EQ(vb.type, 4) << vb.oid;
    EXPECT_EQ(vb.value, "-") << vb.oid;
  }

  // GET: a labor's own code is served without a value, and so is an item of the VMware labor
  // (off on this host, its table empty); items nobody serves are NULL.
  struct Case {
    std::string oid;
    int type;
  };
  const Case gets[] = {{"4.3", 4}, {"4.4", 4}, {"4.30.24.0", 4}, {"4.99.1.0", 5}};
  int req = 600;
  for (const Case& c : gets) {
    const std::vector<Vb> got = Bindings(Ask(master, 3, ++req, c.oid));
    ASSERT_EQ(got.size(), 1u) << c.oid;
    EXPECT_EQ(got[0].oid, c.oid);
    EXPECT_EQ(got[0].type, c.type) << c.oid;
    EXPECT_EQ(got[0].value, "-") << c.oid;
  }

  // GETNEXT: the bare process id asks the first labor alone (the server labor, whose vendor
  // item is empty without a hardware table); a labor id walks on to the first labor at or after
  // it that holds a binding (past the software, user-event and VMware labors to the
  // gather-set labor's).
  const struct {
    std::string oid;
    Vb want;
  } nexts[] = {{"4", {"4.1.1.0", 4, "-"}},
               {"4.25", {"4.32.1.0", 4, Hex("4.32")}},
               {"4.32", {"4.32.1.0", 4, Hex("4.32")}}};
  req = 700;
  for (const auto& c : nexts) {
    const std::vector<Vb> next = Bindings(Ask(master, 4, ++req, c.oid));
    ASSERT_EQ(next.size(), 1u) << c.oid;
    EXPECT_EQ(next[0].oid, c.want.oid) << c.oid;
    EXPECT_EQ(next[0].type, c.want.type) << c.oid;
    EXPECT_EQ(next[0].value, c.want.value) << c.oid;
  }

  // A GET of 800 bindings answers with more than 10,240 bytes: it comes as a message file.
  std::string many;
  for (int i = 0; i < 800; ++i) many += (i > 0 ? " " : "") + std::string("4.99.1.") + std::to_string(20000 + i) + ".0";
  const std::string big = Ask(master, 3, 801, many);
  ASSERT_EQ(big.rfind("FILEPKT ", 0), 0u) << big.substr(0, 80);
  const std::vector<Vb> answers = Bindings(big);
  ASSERT_EQ(answers.size(), 800u);
  EXPECT_EQ(answers[799].oid, "4.99.1.20799.0");
  EXPECT_EQ(answers[799].type, 5);

  // Harmless signals: the agent runs on and the loop writes one line for each.
  const struct {
    int signo;
    const char* line;
  } signals[] = {{SIGHUP, "Catched SIGHUP signal"}, {SIGPIPE, "Catched SIGPIPE signal"}, {SIGUSR1, "Catched UNKNOWN:10 signal"}};
  for (const auto& s : signals) {
    ASSERT_EQ(::kill(m_pid, s.signo), 0);
    EXPECT_TRUE(WaitUntil([&] { return LogLines(LogDir(), s.line) == 1; }, 10)) << s.line;
    EXPECT_TRUE(Running()) << s.line;
  }
  EXPECT_EQ(Field(Ask(master, 3, 901, "4.99.1.0"), "req"), "901");

  // The stop record as the control program writes it: a normal stop and exit status 0.
  const std::string status = Status();
  const int pid = m_pid;
  ASSERT_EQ(BFileWrite(status.c_str(), 0, 0, ""), 1);
  const auto asked = std::chrono::steady_clock::now();
  const int exitStatus = WaitExit(15);
  ASSERT_NE(exitStatus, -1) << "still running";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  ASSERT_TRUE(WIFEXITED(exitStatus)) << exitStatus;
  EXPECT_EQ(WEXITSTATUS(exitStatus), 0) << ReadFile(m_tmp.file("stderr.txt"));
  EXPECT_EQ(LogLines(LogDir(), "TAVAGENT NORMAL STOP(" + std::to_string(pid) + ")"), 1);
  struct stat st;
  EXPECT_NE(::stat(status.c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(SchedulerTypes, AgentProcessTest, ::testing::Values(1, 2));

// Ends other than the stop record, with a recording stand-in of the stack-dump script.
class AgentEndTest : public AgentProcessTest {};

TEST_P(AgentEndTest, TermEndsAtOnceAndAMemoryFaultLogsItsDumpAndExitsNonZero) {
  m_tmp.write("utils/INSTALL/stacktrace.sh", "#!/bin/sh\necho \"$1\" > " + m_tmp.file("dumped") + "\necho \"stack of $1\"\n");
  ::chmod(m_tmp.file("utils/INSTALL/stacktrace.sh").c_str(), 0755);
  const struct {
    int signo;
    bool byExit;   // ended by exit (status 1) rather than by the signal itself
    const char* line;  // the log line it leaves, or "" for none
  } cases[] = {{SIGTERM, false, ""}, {SIGSEGV, true, "Catched SIGSEGV signal"}};
  for (const auto& c : cases) {
    PeerProcess master({"listen", kKey, "2", "--port", std::to_string(m_port)});
    ASSERT_EQ(master.WaitFor("PORT"), "PORT " + std::to_string(m_port));
    Start();
    ASSERT_FALSE(master.WaitFor("REQUEST", 15).empty()) << c.signo;
    const std::string status = Status();
    const int pid = m_pid;
    // A memory fault is raised on the thread that faults: the signal goes to the main thread,
    // as a fault in the loop would, not to whichever thread the kernel picks for the process.
    ASSERT_EQ(::syscall(SYS_tgkill, m_pid, m_pid, c.signo), 0);
    const int ended = WaitExit(10);
    ASSERT_NE(ended, -1) << c.signo;
    if (c.byExit) {
      ASSERT_TRUE(WIFEXITED(ended)) << ended;
      EXPECT_EQ(WEXITSTATUS(ended), 1);
      EXPECT_EQ(LogLines(LogDir(), c.line), 1);
      EXPECT_EQ(ReadFile(m_tmp.file("dumped")), std::to_string(pid) + "\n");
      EXPECT_EQ(LogLines(LogDir(), "stack of " + std::to_string(pid)), 1);
    } else {
      ASSERT_TRUE(WIFSIGNALED(ended)) << ended;
      EXPECT_EQ(WTERMSIG(ended), c.signo);
    }
    // No stop sequence ran: the status file stays and no normal stop is logged.
    struct stat st;
    EXPECT_EQ(::stat(status.c_str(), &st), 0) << c.signo;
    EXPECT_EQ(LogLines(LogDir(), "TAVAGENT NORMAL STOP(" + std::to_string(pid) + ")"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(QueueScheduler, AgentEndTest, ::testing::Values(2));

}  // namespace
