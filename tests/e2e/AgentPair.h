// The agent pair in a temporary run-time tree: both programs installed from the build by
// `cmake --install`, the master's and the monitoring agent's configuration files, the master
// started in its bin folder (it starts the monitoring agent itself), and the helpers a test
// needs to watch both processes and stop them.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "common/Poll.h"
#include "common/StatusFile.h"
#include "support/FreeUdpPort.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "tools/shared/ProcessWalk.h"

namespace e2e {

constexpr const char* kMasterKey = "pair-master-key-0815";
constexpr const char* kManagerKey = "pair-manager-key-4711";

// A shell command's standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A pid whose process still runs (a zombie counts as ended).
inline bool Running(int pid) { return ProcessRunning(pid); }

// The bindings of a peer's packet line: identifier, type and value in hex ("-" for none).
struct Seen {
  std::string oid, type, hex;
};
inline std::vector<Seen> Vbs(const std::string& line) {
  std::vector<Seen> out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    const std::string rest = line.substr(at);
    out.push_back({Field(rest, "oid"), Field(rest, "type"), Field(rest, "key")});
  }
  return out;
}

// A number as the codec sends an unsigned value: big-endian, fewest bytes.
inline std::string NumberHex(unsigned long long n) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
    n >>= 8;
  } while (n != 0);
  return Hex(bytes);
}

inline unsigned long long HexNumber(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

// The bytes a value in hex stands for ("-", the peer's mark for none, stands for none).
inline std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

class AgentPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // Agents that the master starts and that outlive it come back to this process.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::signal(SIGPIPE, SIG_IGN);
    m_root = m_dir.file("tree");
    const std::string install = "cmake --install '" ORV_BINARY_DIR "' --prefix '" + m_root + "' > '" +
                                m_dir.file("install.out") + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << ReadFile(m_dir.file("install.out"));
    if (::access((m_root + "/TAVAgent/bin/TAVAGENT").c_str(), X_OK) != 0) GTEST_SKIP() << "no TAVAgent program built";
    // The agent's control program ends every column logger of the host through this script,
    // those of tests running beside this one too: the pair runs without it.
    ::unlink((m_root + "/TAVAgent/bin/shell/SERVICE_LOG/logger/ServiceLogKill.sh").c_str());
    m_port = FreePort();
    m_name = "TAVAGENT_E2E_" + std::to_string(::getpid());
  }

  void TearDown() override {
    if (Running(m_master)) ::kill(m_master, SIGKILL);
    const int agent = AgentPid();
    if (Running(agent)) ::kill(agent, SIGKILL);
    // Reap what came back to us.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  std::string Home(const std::string& agent) const { return m_root + "/" + agent + "/"; }

  // Writes MasterAgent.conf, ManagerInfo.conf (managersExtra appended) and TAVAgent.conf (extra
  // lines appended); the monitoring agent's auto-run word is tavAutoRun ("FALSE": the master
  // does not start it).
  void WriteConfs(const std::string& masterExtra, const std::string& tavExtra, const std::string& managersExtra = "",
                  const std::string& tavAutoRun = "TRUE") {
    const std::string tav = Home("TAVAgent");
    m_dir.write("tree/Orvane/conf/MasterAgent.conf",
                "# master agent of the pair\nMASTER_AGENT_HOME_PATH=" + Home("Orvane") + "\nMASTER_AGENT_KEY=" +
                    kMasterKey + "\nMASTER_AGENT_LISTEN_PORT=" + std::to_string(m_port) +
                    "\nMASTER_AGENT_ID=2\nLOOPBACK_IP=127.0.0.1\nLOG_PATH=log/\nLOG_MODE=NORMAL\nCMD_SCHEDULE_TYPE=2\n"
                    "CONNECT_TRY_TIME=30\nMODULE1_AGENT_ID=4\nMODULE1_AGENT_HOME_PATH=" + tav +
                    "\nMODULE1_AGENT_START_CMD=cd " + tav + "bin;./tavagentctl -start\nMODULE1_AGENT_STOP_CMD=cd " +
                    tav + "bin;./tavagentctl -stop\nMODULE1_AGENT_AUTO_RUN=" + tavAutoRun + "\n" + masterExtra);
    m_dir.write("tree/Orvane/conf/ManagerInfo.conf", std::string("# managers\nMANAGER1_KEY=") + kManagerKey +
                                                         "\nMANAGER1_IP=127.0.0.1\nMANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\n"
                                                         "MANAGER1_CONNECT_TYPE=2\n" + managersExtra);
    m_dir.write("tree/TAVAgent/conf/TAVAgent.conf", "# monitoring agent of the pair\nTAV_AGENT_HOME_PATH=" + tav +
                                                        "\nPROCNAME=" + m_name +
                                                        "\nLOG_PATH=log/\nLOG_MODE=NORMAL\nCMD_SCHEDULE_TYPE=1\n"
                                                        "USEREVENT_UDP_PORT=" + std::to_string(FreeUdpPort()) + "\n" +
                                                        tavExtra);
    for (const char* f : {"Orvane/conf/MasterAgent.conf", "Orvane/conf/ManagerInfo.conf", "TAVAgent/conf/TAVAgent.conf"}) {
      ::chmod((m_root + "/" + f).c_str(), 0600);
    }
  }

  // Starts the master in its bin folder and waits until it listens. With quiet, its standard
  // output and error go to MasterOutput() instead of the test's.
  void StartMaster(bool quiet = false) {
    m_master = ::fork();
    ASSERT_GE(m_master, 0);
    if (m_master == 0) {
      // With a name set, the pair runs in a UTS namespace of its own under that host name.
      if (!m_utsName.empty() &&
          (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(m_utsName.c_str(), m_utsName.size()) != 0)) {
        ::_exit(125);
      }
      if (quiet) {
        const int fd = ::open(MasterOutput().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(125);
      }
      if (::chdir((Home("Orvane") + "bin").c_str()) != 0) ::_exit(126);
      ::execl("./ORVANE", "ORVANE", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(WaitUntil([&] { return MasterLog().find("Listen success") != std::string::npos; }, 30))
        << MasterLog();
  }

  std::string MasterOutput() const { return m_dir.file("master.out"); }
  std::string ManagerInfo() const { return ReadFile(Home("Orvane") + "conf/ManagerInfo.conf"); }
  std::string MasterLog() const { return FolderText(Home("Orvane") + "log"); }
  std::string AgentLog() const { return FolderText(Home("TAVAgent") + "log"); }
  std::string MasterStatus() const { return Home("Orvane") + "bin/orvane_status_" + std::to_string(m_master); }

  // The pid in the name of an agent's status file ("<prefix><pid>" in its bin folder), 0 when
  // there is none.
  int StatusPid(const std::string& agent, const std::string& prefix) const {
    int pid = 0;
    if (DIR* d = ::opendir((Home(agent) + "bin").c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) pid = std::atoi(e->d_name + prefix.size());
      }
      ::closedir(d);
    }
    return pid;
  }
  // The monitoring agent's pid from its status file name, 0 when there is none.
  int AgentPid() const { return StatusPid("TAVAgent", "tavagent_status_"); }
  // The master's pid from its status file name, 0 when there is none.
  int MasterPid() const { return StatusPid("Orvane", "orvane_status_"); }

  // A manager session on the master (with more peer options): the key exchange done, the
  // answer line in *answer.
  std::unique_ptr<PeerProcess> Manager(const std::string& key, std::string* answer,
                                       const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"connect", std::to_string(m_port), key, "1"};
    args.insert(args.end(), options.begin(), options.end());
    auto peer = std::make_unique<PeerProcess>(args);
    *answer = peer->WaitFor("ANSWER", 10);
    return peer;
  }

  // Waits until a GET through the master reaches the monitoring agent (it connects within
  // its connect cycle; until then the master answers with error status 3). true when it did.
  bool WaitForMonitoringAgent(PeerProcess& manager, int seconds = 40) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Field(Get(manager, 4, "4.3.10.0"), "err") == "0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

  // Sends a GET (or another reading request: pdu 4 GETNEXT, 5 WALK) of the identifiers to
  // process id pid and returns the answer line ("" when none came within the seconds).
  std::string Get(PeerProcess& peer, int pid, const std::string& oids, int seconds = 10, int pdu = 3) {
    const int req = ++m_req;
    peer.Send("ask " + std::to_string(pid) + " " + std::to_string(pdu) + " " + std::to_string(req) + " 0 " + oids);
    return Answer(peer, req, seconds);
  }

  // Sends a SET of "OID TYPE VALUE..." to the master and returns the answer line ("" when none
  // came within the seconds).
  std::string Set(PeerProcess& peer, const std::string& bindings, int seconds = 10) {
    const int req = ++m_req;
    peer.Send("set 2 " + std::to_string(req) + " 0 " + bindings);
    return Answer(peer, req, seconds);
  }

  // Sends a SET of "OID TYPE VALUE..." to the monitoring agent through the master and returns
  // the answer line ("" when none came within the seconds).
  std::string SetAgent(PeerProcess& peer, const std::string& bindings, int seconds = 30) {
    const int req = ++m_req;
    peer.Send("set 4 " + std::to_string(req) + " 0 " + bindings);
    return Answer(peer, req, seconds);
  }

  // The packet line that answers request id req ("" when none came within the seconds).
  std::string Answer(PeerProcess& peer, int req, int seconds) {
    for (std::string line = peer.WaitFor("PKT", seconds); !line.empty(); line = peer.WaitFor("PKT", seconds)) {
      if (Field(line, "req") == std::to_string(req)) return line;
    }
    return "";
  }

  // GETs of "4.3.10.0" for the monitoring agent until one is answered without error, half a
  // second apart for up to 40 seconds: it connects within its 30-second connect cycle, and
  // until then the master answers with error status 3. The last answer line.
  std::string GetWhenConnected(PeerProcess& peer) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
      got = Get(peer, 4, "4.3.10.0");
      if (Field(got, "err") == "0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return got;
  }

  // Runs ./<program> args in the bin folder of agent and waits for it; what it wrote to
  // standard error, "" also when it did not end within 60 seconds (then a failure).
  std::string Ctl(const std::string& agent, const std::string& program, const std::vector<std::string>& args) {
    const std::string errFile = m_dir.file("ctl.err");
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv{"./" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const std::string bin = Home(agent) + "bin";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(err, 2);
      if (::chdir(bin.c_str()) != 0) ::_exit(126);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(err);
    int status = -1;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60)) {
      ADD_FAILURE() << program << " did not end";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return "";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " " << status;
    return ReadFile(errFile);
  }

  // How many processes run under the program name.
  static size_t Named(const std::string& name) {
    std::vector<pid_t> pids;
    fgFindProcessesByName("", name.c_str(), &pids);
    return pids.size();
  }

  // Starts the master with orvanectl (under the PROCNAME its configuration gives) and waits
  // until it listens, its pid in m_master.
  void StartMasterByCtl() {
    EXPECT_EQ(Ctl("Orvane", "orvanectl", {"-start"}), "");
    ASSERT_TRUE(WaitUntil([&] {
      m_master = MasterPid();
      return Running(m_master) && MasterLog().find("Listen success") != std::string::npos;
    }, 30)) << MasterLog();
  }

  // Waits until a master and a monitoring agent other than oldMaster and oldAgent run (m_master
  // then the new master) and a manager's relayed GET is answered by them. true when so.
  bool WaitForNewPair(int oldMaster, int oldAgent, int seconds) {
    int agent = 0;
    if (!WaitUntil([&] {
          m_master = MasterPid();
          agent = AgentPid();
          return m_master != oldMaster && Running(m_master) && agent != oldAgent && Running(agent);
        }, seconds)) {
      ADD_FAILURE() << "no new pair\n" << MasterLog();
      return false;
    }
    std::string answer;
    auto manager = Manager(kManagerKey, &answer);
    if (Field(answer, "err") != "0") {
      ADD_FAILURE() << answer << MasterLog();
      return false;
    }
    const std::string got = GetWhenConnected(*manager);
    manager->Finish();
    EXPECT_EQ(Field(got, "err"), "0") << got << MasterLog() << AgentLog();
    return Field(got, "err") == "0";
  }

  // Asks the master to stop through its status file and waits for its exit status. The master
  // gives the monitoring agent up to 30 seconds to stop first, which a loaded machine may use up:
  // callers allow twice that and more.
  int StopMaster(int seconds) {
    EXPECT_EQ(BFileWrite(MasterStatus().c_str(), 0, 0, ""), 1);
    int status = -1;
    if (!WaitUntil([&] { return ::waitpid(m_master, &status, WNOHANG) == m_master; }, seconds)) return -1;
    m_master = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  TempDir m_dir;
  std::string m_root;
  std::string m_name;  // the monitoring agent's program name in this tree
  int m_port = 0;
  int m_master = -1;
  std::string m_utsName;  // set before StartMaster: the pair's own host name
  int m_req = 5000;
};

}  // namespace e2e
