// The agent pair in a temporary run-time tree: both programs installed from the build by
// `cmake --install`, the master's and the monitoring agent's configuration files, the master
// started in its bin folder (it starts the monitoring agent itself), and the helpers a test
// needs to watch both processes and stop them.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "common/Poll.h"
#include "common/StatusFile.h"
#include "support/FreeUdpPort.h"
#include "support/TempDir.h"

namespace e2e {

constexpr const char* kMasterKey = "pair-master-key-0815";
constexpr const char* kManagerKey = "pair-manager-key-4711";

// A pid whose process still runs (a zombie counts as ended).
inline bool Running(int pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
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

  // Writes MasterAgent.conf, ManagerInfo.conf and TAVAgent.conf (extra lines appended).
  void WriteConfs(const std::string& masterExtra, const std::string& tavExtra) {
    const std::string tav = Home("TAVAgent");
    m_dir.write("tree/Orvane/conf/MasterAgent.conf",
                "# master agent of the pair\nMASTER_AGENT_HOME_PATH=" + Home("Orvane") + "\nMASTER_AGENT_KEY=" +
                    kMasterKey + "\nMASTER_AGENT_LISTEN_PORT=" + std::to_string(m_port) +
                    "\nMASTER_AGENT_ID=2\nLOOPBACK_IP=127.0.0.1\nLOG_PATH=log/\nLOG_MODE=NORMAL\nCMD_SCHEDULE_TYPE=2\n"
                    "CONNECT_TRY_TIME=30\nMODULE1_AGENT_ID=4\nMODULE1_AGENT_HOME_PATH=" + tav +
                    "\nMODULE1_AGENT_START_CMD=" + tav + "bin/tavagent_start.sh\nMODULE1_AGENT_STOP_CMD=" + tav +
                    "bin/tavagent_stop.sh\nMODULE1_AGENT_AUTO_RUN=TRUE\n" + masterExtra);
    m_dir.write("tree/Orvane/conf/ManagerInfo.conf", std::string("# managers\nMANAGER1_KEY=") + kManagerKey +
                                                         "\nMANAGER1_IP=127.0.0.1\nMANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\n"
                                                         "MANAGER1_CONNECT_TYPE=2\n");
    m_dir.write("tree/TAVAgent/conf/TAVAgent.conf", "# monitoring agent of the pair\nTAV_AGENT_HOME_PATH=" + tav +
                                                        "\nPROCNAME=" + m_name +
                                                        "\nLOG_PATH=log/\nLOG_MODE=NORMAL\nCMD_SCHEDULE_TYPE=1\n"
                                                        "USEREVENT_UDP_PORT=" + std::to_string(FreeUdpPort()) + "\n" +
                                                        tavExtra);
    for (const char* f : {"Orvane/conf/MasterAgent.conf", "Orvane/conf/ManagerInfo.conf", "TAVAgent/conf/TAVAgent.conf"}) {
      ::chmod((m_root + "/" + f).c_str(), 0600);
    }
  }

  // Starts the master in its bin folder and waits until it listens.
  void StartMaster() {
    m_master = ::fork();
    ASSERT_GE(m_master, 0);
    if (m_master == 0) {
      if (::chdir((Home("Orvane") + "bin").c_str()) != 0) ::_exit(126);
      ::execl("./ORVANE", "ORVANE", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(WaitUntil([&] { return MasterLog().find("Listen success") != std::string::npos; }, 30))
        << MasterLog();
  }

  std::string MasterLog() const { return FolderText(Home("Orvane") + "log"); }
  std::string AgentLog() const { return FolderText(Home("TAVAgent") + "log"); }
  std::string MasterStatus() const { return Home("Orvane") + "bin/orvane_status_" + std::to_string(m_master); }

  // The monitoring agent's pid from its status file name, 0 when there is none.
  int AgentPid() const {
    int pid = 0;
    if (DIR* d = ::opendir((Home("TAVAgent") + "bin").c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::string(e->d_name).compare(0, 16, "tavagent_status_") == 0) pid = std::atoi(e->d_name + 16);
      }
      ::closedir(d);
    }
    return pid;
  }

  // A manager session on the master: the key exchange done, the answer line in *answer.
  std::unique_ptr<PeerProcess> Manager(const std::string& key, std::string* answer) {
    auto peer = std::make_unique<PeerProcess>(
        std::vector<std::string>{"connect", std::to_string(m_port), key, "1"});
    *answer = peer->WaitFor("ANSWER", 10);
    return peer;
  }

  // Sends a GET of the identifiers to process id pid and returns the answer line ("" when
  // none came within the seconds).
  std::string Get(PeerProcess& peer, int pid, const std::string& oids, int seconds = 10) {
    const int req = ++m_req;
    peer.Send("ask " + std::to_string(pid) + " 3 " + std::to_string(req) + " 0 " + oids);
    for (std::string line = peer.WaitFor("PKT", seconds); !line.empty(); line = peer.WaitFor("PKT", seconds)) {
      if (Field(line, "req") == std::to_string(req)) return line;
    }
    return "";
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
  int m_req = 5000;
};

}  // namespace e2e
