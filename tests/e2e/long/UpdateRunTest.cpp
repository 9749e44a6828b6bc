// An update run end to end (long: the run waits 17 seconds before it starts the master again):
// the installed pair runs under per-test program names, an update server on 127.0.0.1 offers
// packages for the monitoring agent and the master, and Renewer3 stops both, unpacks, writes
// the versions and starts the master, which starts the monitoring agent; a manager's relayed
// GET answers afterwards. With a verification key set, one bad signature stops nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "AgentPair.h"
#include "UpdateTree.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

const std::string kList = "[LINUX_ALL]\nF|4|2.0|TAVAgent|\nF|2|2.5|Orvane|\n";

class UpdateRun : public AgentPair {
 protected:
  void SetUp() override {
    AgentPair::SetUp();
    if (IsSkipped()) return;
    m_masterName = "ORVANE_UPD_" + std::to_string(::getpid());
    // The master runs its update tool Renewer at its first pass; here the test alone runs the
    // update (Renewer3), so the master's tool is a stand-in that ends at once.
    m_dir.write("tree/utils/RENEWER/Renewer", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(m_dir.file("tree/utils/RENEWER/Renewer").c_str(), 0755), 0);
    m_server = std::make_unique<UpdateServer>(m_dir, m_dir.file("www"), true);
    ASSERT_TRUE(m_server->Ready());
  }
  void TearDown() override {
    Ctl({"-stop"});
    m_master = MasterPid();
    AgentPair::TearDown();
  }

  // Packages for ids 4 and 2, each adding a marker file to its agent's folder.
  void ServePackages() {
    Sh("mkdir -p '" + m_dir.file("www/renewer") + "' '" + m_dir.file("pkg/TAVAgent") + "' '" +
       m_dir.file("pkg/Orvane") + "'");
    m_dir.write("www/renewer/update_list.txt", kList);
    m_dir.write("pkg/TAVAgent/marker4.txt", "agent 4 package\n");
    m_dir.write("pkg/Orvane/marker2.txt", "agent 2 package\n");
    ASSERT_EQ(Sh("tar -cf '" + Www("TAVAgent_LINUX.tar") + "' -C '" + m_dir.file("pkg") + "' TAVAgent/marker4.txt"), 0);
    ASSERT_EQ(Sh("tar -cf '" + Www("Orvane_LINUX.tar") + "' -C '" + m_dir.file("pkg") + "' Orvane/marker2.txt"), 0);
  }
  std::string Www(const std::string& name) const { return m_dir.file("www/renewer/" + name); }

  void Configure(const std::string& extra) {
    WriteConfs("CHECK_INTERVAL=-1\nPROCNAME=" + m_masterName + "\nAUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=" +
                   std::to_string(m_server->Port()) +
                   "\nMASTER_AGENT_BIN_TYPE=LINUX\nMASTER_AGENT_VERSION=1.0\nMODULE1_AGENT_BIN_TYPE=LINUX\n"
                   "MODULE1_AGENT_VERSION=1.0\n" + extra,
               "MIN_TAV_INTERVAL=5\n");
  }

  // Runs orvanectl with args in the master's bin folder and waits for it.
  void Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"./orvanectl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const std::string bin = Home("Orvane") + "bin";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      if (::chdir(bin.c_str()) != 0) ::_exit(126);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    WaitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 60);
  }

  // Starts the pair with orvanectl and waits until a manager reads the monitoring agent.
  void StartPair() {
    Ctl({"-start"});
    ASSERT_TRUE(WaitUntil([&] {
      m_master = MasterPid();
      return Running(m_master) && MasterLog().find("Listen success") != std::string::npos;
    }, 30)) << MasterLog();
    std::string answer;
    auto manager = Manager(e2e::kManagerKey, &answer);
    ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
    ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
    manager->Finish();
  }

  // Runs Renewer3 as the master would (in its bin folder) and waits, as subreaper, for its
  // worker to end.
  void RunRenewer3() {
    const std::string tool = m_root + "/utils/RENEWER/Renewer3";
    const std::string conf = Home("Orvane") + "conf/MasterAgent.conf";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir((Home("Orvane") + "bin").c_str()) != 0) ::_exit(126);
      ::execl(tool.c_str(), "Renewer3", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10));
    // The worker is a child of the program; it comes back here when the program ends.
    ASSERT_TRUE(WaitUntil([&] {
      const std::string log = ReadFile(m_root + "/utils/RENEWER/update.log");
      return log.find("fVerify failed") != std::string::npos || ::access(EndFile().c_str(), F_OK) == 0;
    }, 120)) << ReadFile(m_root + "/utils/RENEWER/update.log");
  }
  std::string EndFile() const { return m_root + "/utils/RENEWER/renewer.end"; }

  // Every log of the tree: the agents', the update tool's and the progress lines excluded.
  std::string AllLogs() const {
    return MasterLog() + AgentLog() + ReadFile(m_root + "/utils/RENEWER/update.log");
  }

  std::string m_masterName;
  std::unique_ptr<UpdateServer> m_server;
};

TEST_F(UpdateRun, Renewer3UpdatesAndRestartsThePair) {
  ServePackages();
  Configure("");
  StartPair();
  const int firstMaster = m_master;
  const int firstAgent = AgentPid();

  RunRenewer3();
  EXPECT_EQ(ReadFile(EndFile()), "Auto Update End.");
  EXPECT_EQ(ReadFile(Home("TAVAgent") + "marker4.txt"), "agent 4 package\n");
  EXPECT_EQ(ReadFile(Home("Orvane") + "marker2.txt"), "agent 2 package\n");
  const std::string conf = ReadFile(Home("Orvane") + "conf/MasterAgent.conf");
  EXPECT_NE(conf.find("MODULE1_AGENT_VERSION=2.0\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("MASTER_AGENT_VERSION=2.5\n"), std::string::npos) << conf;
  EXPECT_FALSE(Running(firstMaster));
  EXPECT_FALSE(Running(firstAgent));

  // The master came back, started the monitoring agent, and a relayed GET answers.
  ASSERT_TRUE(WaitUntil([&] {
    m_master = MasterPid();
    const std::string log = MasterLog();
    return m_master != firstMaster && Running(m_master) &&
           log.find("Listen success") != log.rfind("Listen success");
  }, 30)) << MasterLog();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  EXPECT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  manager->Finish();
  EXPECT_NE(AgentPid(), firstAgent);

  EXPECT_NE(m_server->Up().find(std::string("(") + e2e::kMasterKey + ")UPDATE_END"), std::string::npos)
      << m_server->Up();
  EXPECT_EQ(AllLogs().find(e2e::kMasterKey), std::string::npos);
}

TEST_F(UpdateRun, OneBadSignatureStopsNothing) {
  ServePackages();
  const std::string key = m_dir.file("update.pem");
  const std::string pub = m_dir.file("update.pub");
  ASSERT_EQ(Sh("openssl genpkey -algorithm ed25519 -out '" + key + "' && openssl pkey -in '" + key +
               "' -pubout -out '" + pub + "'"),
            0);
  for (const char* f : {"update_list.txt", "TAVAgent_LINUX.tar"}) {
    ASSERT_EQ(Sh("openssl pkeyutl -sign -rawin -inkey '" + key + "' -in '" + Www(f) + "' -out '" + Www(f) + ".sig'"),
              0);
  }
  // The master's package carries the signature of another file.
  ASSERT_EQ(Sh("cp '" + Www("TAVAgent_LINUX.tar.sig") + "' '" + Www("Orvane_LINUX.tar.sig") + "'"), 0);
  Configure("AUTO_UPGRADE_VERIFY_KEY=" + pub + "\n");
  StartPair();
  const int master = m_master;
  const int agent = AgentPid();

  RunRenewer3();
  const std::string log = ReadFile(m_root + "/utils/RENEWER/update.log");
  EXPECT_NE(log.find("fVerify failed(" + m_root + "/Orvane_LINUX.tar)"), std::string::npos) << log;
  EXPECT_FALSE(::access(EndFile().c_str(), F_OK) == 0);
  EXPECT_TRUE(Running(master));
  EXPECT_TRUE(Running(agent));
  EXPECT_EQ(MasterPid(), master);
  EXPECT_FALSE(::access((Home("TAVAgent") + "marker4.txt").c_str(), F_OK) == 0);
  EXPECT_EQ(ReadFile(Home("Orvane") + "conf/MasterAgent.conf").find("VERSION=2"), std::string::npos);
  EXPECT_EQ(AllLogs().find(e2e::kMasterKey), std::string::npos);
}

}  // namespace
