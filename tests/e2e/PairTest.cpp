// The agent pair end to end: the master starts the monitoring agent through its start
// command, a manager on 127.0.0.1 exchanges keys with the master and reads the monitoring
// agent through it, a request for an absent module agent and a wrong key are refused, a storm
// of harmless signals leaves both answering, and a stop record to the master ends both agents.
#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

// The inodes of the sockets that listen on port (from /proc/net/tcp).
std::vector<std::string> ListenInodes(int port) {
  std::vector<std::string> inodes;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char hexPort[8];
  std::snprintf(hexPort, sizeof(hexPort), ":%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(in >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hexPort) inodes.push_back(inode);
  }
  return inodes;
}

// Every socket of a process: "fd inode flags" (flags in octal from fdinfo).
struct SocketFd {
  int fd;
  std::string inode;
  unsigned long flags;
};
std::vector<SocketFd> Sockets(int pid) {
  std::vector<SocketFd> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[128] = {0};
      if (::readlink((dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1) < 0) continue;
      const std::string t = target;
      if (t.compare(0, 8, "socket:[") != 0) continue;
      std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
      std::string key;
      unsigned long flags = 0;
      while (info >> key) {
        if (key == "flags:") {
          std::string v;
          info >> v;
          flags = std::strtoul(v.c_str(), nullptr, 8);
          break;
        }
      }
      out.push_back({std::atoi(e->d_name), t.substr(8, t.size() - 9), flags});
    }
    ::closedir(d);
  }
  return out;
}

class Pair : public AgentPair {};

TEST_F(Pair, ManagerReachesTheMonitoringAgentThroughTheMaster) {
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  // The local check manager that scripts/setup.sh lists for scripts/check.sh.
  std::ofstream(Home("Orvane") + "conf/ManagerInfo.conf", std::ios::app)
      << "MANAGER50_KEY=pair-check-key-5050\nMANAGER50_IP=127.0.0.1\nMANAGER50_ID=1\nMANAGER50_CONNECT_TYPE=2\n"
         "MANAGER50_EVENT_FLAG=0\n";
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_FALSE(answer.empty()) << MasterLog();
  EXPECT_EQ(Field(answer, "err"), "0");
  EXPECT_EQ(Field(answer, "pid"), "2");
  EXPECT_EQ(Field(answer, "key"), Hex(e2e::kMasterKey));

  const std::string got = GetWhenConnected(*manager);
  ASSERT_EQ(Field(got, "err"), "0") << got << "\n" << MasterLog() << AgentLog();
  EXPECT_EQ(Field(got, "pdu"), "7");
  EXPECT_EQ(Field(got, "pid"), "1");
  EXPECT_EQ(Field(got, "mgr"), "0");
  EXPECT_EQ(Field(got, "oid"), "4.3.10.0");

  // The check of the README: one command, one GET of a CPU value through the master.
  const std::string check = "bash '" ORV_SOURCE_DIR "/scripts/check.sh' '" + m_root + "' 2>&1";
  FILE* out = ::popen(check.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), out) != nullptr) said += buf;
  EXPECT_EQ(::pclose(out), 0) << said;
  EXPECT_NE(said.find("the pair answers: 1-minute load average (4.3.10.0) = "), std::string::npos) << said;

  // An absent module agent: error status 3 from the master.
  const std::string absent = Get(*manager, 25, "4.3.10.0");
  EXPECT_EQ(Field(absent, "err"), "3") << absent;

  // A wrong key is refused and learns no key.
  std::string refused;
  auto intruder = Manager("intruder-key-0000", &refused);
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(Field(refused, "err"), "1");
  EXPECT_EQ(Field(refused, "key"), "-");
  EXPECT_EQ(Field(refused, "raw").find(Hex(e2e::kMasterKey)), std::string::npos);
  EXPECT_EQ(Field(refused, "raw").find(Hex(e2e::kManagerKey)), std::string::npos);
  intruder->Finish();

  // The monitoring agent holds none of the master's sockets, and every socket of both
  // agents is close-on-exec.
  const int agent = AgentPid();
  ASSERT_TRUE(Running(agent));
  const std::vector<std::string> listening = ListenInodes(m_port);
  ASSERT_FALSE(listening.empty());
  for (int pid : {m_master, agent}) {
    const std::vector<SocketFd> sockets = Sockets(pid);
    EXPECT_FALSE(sockets.empty()) << pid;
    for (const SocketFd& s : sockets) {
      EXPECT_NE(s.flags & O_CLOEXEC, 0u) << pid << " fd " << s.fd;
      if (pid == agent) {
        for (const std::string& l : listening) EXPECT_NE(s.inode, l) << "fd " << s.fd;
      }
    }
  }

  // A stop record to the master ends both agents cleanly.
  manager->Finish();
  EXPECT_EQ(StopMaster(120), 0) << MasterLog() << AgentLog();
  EXPECT_TRUE(WaitUntil([&] { return !Running(agent); }, 60)) << AgentLog();
  const std::string masterLog = MasterLog();
  EXPECT_NE(masterLog.find("ORVANE NORMAL STOP("), std::string::npos);
  EXPECT_NE(masterLog.find("Module agent(agent id : 4) stop(command:"), std::string::npos);
  EXPECT_NE(AgentLog().find("TAVAGENT NORMAL STOP(" + std::to_string(agent) + ")"), std::string::npos) << AgentLog();
  EXPECT_EQ(AgentPid(), 0);
  for (const std::string& log : {masterLog, AgentLog()}) {
    EXPECT_EQ(log.find(e2e::kMasterKey), std::string::npos);
    EXPECT_EQ(log.find(e2e::kManagerKey), std::string::npos);
  }
}

// SIGHUP, SIGPIPE and SIGUSR1 sent 1,000 times each to both agents while a manager reads
// through them: neither stops answering, and each logs a line for each kind of signal.
TEST_F(Pair, BothAgentsKeepAnsweringThroughASignalStorm) {
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  const int agent = AgentPid();
  ASSERT_TRUE(Running(agent));

  std::atomic<bool> done{false};
  std::thread storm([&] {
    for (int i = 0; i < 1000; ++i) {
      for (int signo : {SIGHUP, SIGPIPE, SIGUSR1}) {
        ::kill(m_master, signo);
        ::kill(agent, signo);
      }
      if (i % 50 == 0) std::this_thread::yield();
    }
    done = true;
  });
  int answered = 0;
  while (!done.load()) answered += Field(Get(*manager, 4, "4.3.10.0"), "err") == "0" ? 1 : 0;
  storm.join();
  EXPECT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  std::printf("answers during the storm: %d\n", answered);

  for (const char* line : {"Catched SIGHUP signal", "Catched SIGPIPE signal", "Catched UNKNOWN:10 signal"}) {
    EXPECT_TRUE(WaitUntil([&] { return MasterLog().find(line) != std::string::npos; }, 10)) << "master: " << line;
    EXPECT_TRUE(WaitUntil([&] { return AgentLog().find(line) != std::string::npos; }, 10)) << "agent: " << line;
  }
  EXPECT_TRUE(Running(m_master));
  EXPECT_TRUE(Running(agent));
  manager->Finish();
  EXPECT_EQ(StopMaster(120), 0) << MasterLog() << AgentLog();
  EXPECT_TRUE(WaitUntil([&] { return !Running(agent); }, 60)) << AgentLog();
}

}  // namespace
