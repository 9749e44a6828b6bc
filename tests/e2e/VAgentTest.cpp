// The automatic update end to end, against the fake update server of the update tools' tests
// on 127.0.0.1 and stand-ins of the update tools that send it their requests and leave their
// files: in virtual-agent mode the first configuration is downloaded, applied and reported
// (VAGENT_TYPE becomes 2); an answer with a new agent key is written into MasterAgent.conf
// alone and restarts the master instead; normal mode runs the update tool at its first pass;
// and a module agent that the alive-file watch finds stale is reported to the manager by a
// "GATHER_DELAY" status event.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Seen;
using e2e::Vbs;

class VAgentPair : public AgentPair {
 protected:
  void SetUp() override {
    AgentPair::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* role : {"Renewer", "Confpull", "Resultpost", "Marestart"}) {
      std::string lower = role;
      lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
      const std::string path = m_root + "/utils/RENEWER/" + role;
      m_dir.write(std::string("tree/utils/RENEWER/") + role,
                  "#!/bin/sh\nexec python3 '" ORV_SOURCE_DIR "/tests/e2e/update_tools_standin.py' " + lower +
                      " \"$@\"\n");
      ::chmod(path.c_str(), 0755);
    }
  }
  void TearDown() override {
    AgentPair::TearDown();
    if (m_server > 0) {
      ::kill(m_server, SIGKILL);
      ::waitpid(m_server, nullptr, 0);
    }
  }

  // Starts the fake update server of the update tools' tests with the configuration answer
  // and the result reply as its pages; its port goes to m_updatePort.
  void StartServer(const std::string& answer, const std::string& reply) {
    m_dir.write("www/agent/vagent.jsp", answer);
    m_dir.write("www/agent/vagent_result.jsp", reply);
    m_dir.write("www/renewer/update_list.txt", "# no package\n");
    m_server = ::fork();
    ASSERT_GE(m_server, 0);
    if (m_server == 0) {
      ::execlp("python3", "python3", ORV_SOURCE_DIR "/tests/tools/update_server.py", "--root", m_dir.file("www").c_str(),
               "--port-file", m_dir.file("port").c_str(), "--requests", m_dir.file("requests.log").c_str(), "--up",
               m_dir.file("up.log").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(m_dir.file("port")).empty(); }, 10));
    m_updatePort = std::stoi(ReadFile(m_dir.file("port")));
  }
  std::string Server() const { return "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=" + std::to_string(m_updatePort) + "\n"; }
  std::string Requests() const { return ReadFile(m_dir.file("requests.log")); }
  std::string MasterConf() const { return ReadFile(Home("Orvane") + "conf/MasterAgent.conf"); }
  bool ConfHas(const std::string& line) const { return ("\n" + MasterConf()).find("\n" + line + "\n") != std::string::npos; }
  std::string Tool(const std::string& name) const { return m_root + "/utils/RENEWER/" + name; }

  int m_server = -1;
  int m_updatePort = 0;
};

TEST_F(VAgentPair, FirstConfigurationIsAppliedAndReported) {
  StartServer(std::string("V_AGENT_KEY=") + e2e::kMasterKey + "\nV_UPDATE_TIME=60\nV_TAV_INSTALL=TRUE_NO\n",
              std::string("V_AGENT_KEY=") + e2e::kMasterKey + "\n");
  WriteConfs("VAGENT_TYPE=1\nCHECK_INTERVAL=-1\n" + Server(), "", "", "FALSE");
  StartMaster();
  ASSERT_TRUE(WaitUntil([&] { return ConfHas("VAGENT_TYPE=2"); }, 90)) << MasterLog() << Requests();
  // The answer switched the monitoring agent on: the master started it.
  EXPECT_TRUE(WaitUntil([&] { return e2e::Running(AgentPid()); }, 30)) << MasterLog();
  EXPECT_TRUE(ConfHas("AUTO_UPDATE_TIME=3600")) << MasterConf();
  EXPECT_TRUE(ConfHas("MODULE1_AGENT_AUTO_RUN=TRUE_NO")) << MasterConf();
  EXPECT_EQ(ReadFile(Tool("result_code.dat")), "00");
  EXPECT_EQ(ReadFile(Tool("result_msg.dat")), "Success");
  // The update list, then the configuration, then the result, in that order.
  const std::string requests = Requests();
  const std::string query = "?key=02%3A00%3A00%3A00%3A00%3A01&ip=127.0.0.1&port=" + std::to_string(m_port) + "&mode=1";
  const size_t list = requests.find("POST /renewer/update_list.txt HTTP/1.0");
  const size_t config = requests.find("POST /agent/vagent.jsp" + query + " HTTP/1.0");
  const size_t result =
      requests.find("POST /agent/vagent_result.jsp" + query + "&result_code=00&result=Success HTTP/1.0");
  ASSERT_NE(list, std::string::npos) << requests;
  ASSERT_NE(config, std::string::npos) << requests;
  ASSERT_NE(result, std::string::npos) << requests;
  EXPECT_LT(list, config);
  EXPECT_LT(config, result);
  EXPECT_NE(MasterLog().find("Result Send success"), std::string::npos) << MasterLog();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
  EXPECT_NE(MasterLog().find("virtual agent thread stopped"), std::string::npos);
}

TEST_F(VAgentPair, NewAgentKeyIsWrittenIntoMasterAgentConfOnlyAndTheMasterRestarts) {
  const std::string fresh = "fresh-agent-key-from-the-update-server";
  StartServer("V_AGENT_KEY=" + fresh + "\n", "V_AGENT_KEY=" + fresh + "\n");
  WriteConfs("VAGENT_TYPE=1\nCHECK_INTERVAL=-1\n" + Server(), "", "", "FALSE");
  StartMaster();
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(Tool("Marestart.args")).empty(); }, 90)) << MasterLog() << Requests();
  EXPECT_EQ(ReadFile(Tool("Marestart.args")), "../../\n--\n");
  EXPECT_TRUE(ConfHas("MASTER_AGENT_KEY=" + fresh)) << MasterConf();
  struct stat st;
  ASSERT_EQ(::stat((Home("Orvane") + "conf/MasterAgent.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(::access(Tool("result_code.dat").c_str(), F_OK), -1);
  EXPECT_EQ(::access(Tool("result_msg.dat").c_str(), F_OK), -1);
  EXPECT_EQ(Requests().find("_result.jsp"), std::string::npos) << Requests();
  EXPECT_FALSE(ConfHas("VAGENT_TYPE=2"));
  // Neither a log, a command line the scheduler ran, nor the configuration backup holds it.
  EXPECT_EQ(MasterLog().find(fresh), std::string::npos);
  EXPECT_EQ(ReadFile(Home("Orvane") + "conf/MasterAgent.conf_b").find(fresh), std::string::npos);
  for (const char* args : {"Renewer.args", "Confpull.args", "Marestart.args"}) {
    EXPECT_EQ(ReadFile(Tool(args)).find(fresh), std::string::npos) << args;
  }
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

TEST_F(VAgentPair, NormalModeRunsTheUpdateToolAtItsFirstPass) {
  StartServer("", "");
  WriteConfs("CHECK_INTERVAL=-1\n" + Server(), "", "", "FALSE");
  StartMaster();
  ASSERT_TRUE(WaitUntil([&] { return MasterLog().find("Renewer End1") != std::string::npos; }, 30)) << MasterLog();
  EXPECT_EQ(ReadFile(Tool("Renewer.args")), Home("Orvane") + "conf/MasterAgent.conf\n--\n");
  EXPECT_NE(Requests().find("POST /renewer/update_list.txt HTTP/1.0"), std::string::npos) << Requests();
  const std::string log = MasterLog();
  EXPECT_LT(log.find("Listen success"), log.find("Renewer Start1"));
  EXPECT_LT(log.find("Renewer Start1"), log.find("Renewer End1"));
  EXPECT_EQ(log.find("Renewer try start"), std::string::npos);
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

// With CHECK_AGENT_PS_CMD 1 a stale module agent is reported, not restarted: the agent set to
// run by the manager has no alive file, so the watch's next pass sends the event.
TEST_F(VAgentPair, StaleAgentIsReportedToTheManagerByAStatusEvent) {
  StartServer("", "");
  const std::string hob = Home("HOBAgent");
  ::mkdir(hob.c_str(), 0755);
  WriteConfs("CHECK_INTERVAL=1\nCHECK_AGENT_PS_CMD=1\nCHECK_AGENT_EVSEND_LEVEL=3\nCHECK_PS_EVSEND_MESSAGE= is late\n"
             "MODULE2_AGENT_ID=25\nMODULE2_AGENT_HOME_PATH=" + hob +
                 "\nMODULE2_AGENT_START_CMD=true\nMODULE2_AGENT_STOP_CMD=true\nMODULE2_AGENT_AUTO_RUN=FALSE\n" + Server(),
             "", "", "FALSE");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  const std::string set = Set(*manager, "2.2.2.1.0 4 25 2.2.2.2.0 4 TRUE", 40);
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  std::string event;
  for (std::string line = manager->WaitFor("PKT", 30); !line.empty(); line = manager->WaitFor("PKT", 30)) {
    if (Field(line, "pdu") == "9" && line.find(Hex("GATHER_DELAY")) != std::string::npos) {
      event = line;
      break;
    }
  }
  ASSERT_FALSE(event.empty()) << MasterLog();
  const std::vector<Seen> vbs = Vbs(event);
  ASSERT_EQ(vbs.size(), 3u) << event;
  EXPECT_EQ(vbs[0].oid, "4.27.1.0");
  EXPECT_EQ(vbs[0].hex, Hex("GATHER_DELAY"));
  EXPECT_EQ(vbs[1].oid, "4.27.2.0");
  EXPECT_EQ(vbs[1].hex, e2e::NumberHex(3));
  EXPECT_EQ(vbs[2].oid, "4.27.3.0");
  EXPECT_EQ(vbs[2].hex, Hex("[MAJOR] [HOBAGENT] is late"));
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
  manager->Finish();
}

}  // namespace
