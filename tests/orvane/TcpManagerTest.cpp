// The master's TCP manager unit: its agent information, the module-agent sessions built from
// MasterAgent.conf, a manager's key exchange, a refused key, and the write-back of sessions;
// with the gather and event units on top, the manager sessions read and replaced over sockets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "QapClient.h"
#include "common/CPropManager.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneTree.h"
#include "orvane/gather/CDINVInfoGatherUnit.h"
#include "orvane/labors/CManagerMonitorLabor.h"
#include "unit/CDEventUnit.h"
#include "unit/CTCPManagerUnit.h"
#include "common/Poll.h"

namespace {

using orvtest::OrvaneTree;

constexpr const char* kMasterKey = "master-secret-key";
constexpr const char* kManagerKey = "manager-one-key";

class OrvaneTcp : public OrvaneTree {
 protected:
  void TearDown() override {
    // No key reaches the log.
    const std::string text = LogText();
    for (const char* key : {kMasterKey, kManagerKey, "intruder-key"}) {
      EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    OrvaneTree::TearDown();
  }

  // MasterAgent.conf for the test's port with the given extra lines (module agents 4 and 25
  // in slots 1 and 2 unless told otherwise).
  std::string Master(const std::string& extra = "MODULE1_AGENT_ID=4\nMODULE2_AGENT_ID=25\n") const {
    std::string text = orvtest::MasterConf(Home(), extra);
    const std::string from = "MASTER_AGENT_LISTEN_PORT=0";
    text.replace(text.find(from), from.size(), "MASTER_AGENT_LISTEN_PORT=" + std::to_string(port));
    return text;
  }
  std::string Managers() const {
    return std::string("# managers\nMANAGER1_KEY=") + kManagerKey +
           "\nMANAGER1_IP=127.0.0.1\nMANAGER1_ID=1\nMANAGER1_CONNECT_TYPE=2\nMANAGER1_EVENT_FLAG=1\n";
  }
  // Creates the units, loads the registry and initialises the TCP unit as a run does.
  int Start(const std::string& master, const std::string& managers) {
    WriteConf("MasterAgent.conf", master);
    WriteConf("ManagerInfo.conf", managers);
    top.fDCreateUnit();
    if (top.fDMakeConfManager() != 1) return -1;
    tmu = top.fGetTCPManagerUnit();
    return tmu->fInitUnit(top.fGetPropManager());
  }
  int Cmd(const char* command) {
    CVorMsg msg;
    msg.fSetCommand(command, "TMU");
    const int rc = tmu->fSetEvent(&msg);
    last = msg.fGetResult(1) != nullptr ? msg.fGetResult(1) : "";
    return rc;
  }
  // Runs accept passes until the peer prints a line beginning with prefix; the line.
  std::string PumpUntil(PeerProcess& peer, const std::string& prefix) {
    return ::PumpUntil(peer, prefix, [&] { Cmd("SELECT"); });
  }
  PeerProcess Connect(const std::string& key, int pid) {
    return PeerProcess({"connect", std::to_string(port), key, std::to_string(pid)});
  }

  int port = FreePort();
  CDUnitManagerUnit top;
  CDTCPManagerUnit* tmu = nullptr;
  std::string last;
};

TEST_F(OrvaneTcp, AgentSessionsFollowTheModuleTable) {
  ASSERT_EQ(Start(Master(), Managers()), 1);
  CTcpSessionList* agents = tmu->fGetAgentSession();
  ASSERT_EQ(agents->fGetNodeCnt(), 2);
  const ST_TCPSESSION_LNKLST_* a = agents->fGetHeadNode();
  const int ids[] = {4, 25};
  for (int i = 0; i < 2; ++i, a = a->m_pstNext) {
    EXPECT_EQ(a->m_chRemoteProcessID, ids[i]);
    EXPECT_EQ(a->m_nIndex, i + 1);
    EXPECT_STREQ(a->m_pstrManagerKey, kMasterKey);
    EXPECT_STREQ(a->m_strAgentIP, "127.0.0.1");
    EXPECT_STREQ(a->m_strManagerIP, "127.0.0.1");
    EXPECT_EQ(a->m_nManagerPort, port);
    EXPECT_EQ(a->m_nConnectType, 1);
    EXPECT_EQ(a->m_nConnectFlag, 0);
    EXPECT_EQ(a->m_nEventFlag, 1);
    EXPECT_EQ(a->m_pclClientSocket, nullptr);
  }
  ASSERT_EQ(tmu->fGetManagerSession()->fGetNodeCnt(), 1);
  EXPECT_STREQ(tmu->fGetManagerSession()->fGetHeadNode()->m_pstrManagerKey, kManagerKey);
  EXPECT_TRUE(Logged("LoopBack IP = 127.0.0.1"));
  EXPECT_TRUE(Logged("Load completed manager session info : 1 count"));
  EXPECT_TRUE(Logged("Load completed agent session info : 2 count"));
  EXPECT_EQ(tmu->fGetAgentInfoList(), top.fGetAgentList());
}

TEST_F(OrvaneTcp, SessionsLoadWithNormalLinesOff) {
  std::string master = Master();
  master.replace(master.find("LOG_MODE=DEBUG"), 14, "LOG_MODE=ERROR");
  ASSERT_EQ(Start(master, Managers()), 1);
  EXPECT_EQ(tmu->fGetAgentSession()->fGetNodeCnt(), 2);
  EXPECT_EQ(tmu->fGetManagerSession()->fGetNodeCnt(), 1);
  EXPECT_FALSE(Logged("Load completed"));
}

TEST_F(OrvaneTcp, LoopbackAddressFromTheFile) {
  ASSERT_EQ(Start(Master("LOOPBACK_IP=127.0.0.9\nMODULE1_AGENT_ID=4\n"), Managers()), 1);
  EXPECT_STREQ(tmu->fGetAgentSession()->fGetHeadNode()->m_strManagerIP, "127.0.0.9");
}

TEST_F(OrvaneTcp, AgentInformationMustBeComplete) {
  struct Case {
    const char* name;
    const char* drop;     // line removed from the file
    const char* replace;  // line put in its place
  } cases[] = {{"NoKey", "MASTER_AGENT_KEY=master-secret-key\n", ""},
               {"NoPort", "MASTER_AGENT_LISTEN_PORT=", "X="},
               {"NoId", "MASTER_AGENT_ID=2\n", ""},
               {"IdZero", "MASTER_AGENT_ID=2\n", "MASTER_AGENT_ID=0\n"},
               {"IdAbove127", "MASTER_AGENT_ID=2\n", "MASTER_AGENT_ID=130\n"}};
  for (const Case& c : cases) {
    std::string text = Master();
    text.replace(text.find(c.drop), std::string(c.drop).size(), c.replace);
    WriteConf("MasterAgent.conf", text);
    WriteConf("ManagerInfo.conf", Managers());
    CDUnitManagerUnit unit;
    EXPECT_EQ(unit.fUnitRun(), 0) << c.name;
    EXPECT_EQ(unit.fGetRunStarted(), 0) << c.name;
    EXPECT_TRUE(Logged("TMU : Init fail")) << c.name;
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
  }
}

TEST_F(OrvaneTcp, ManagerKeyExchangeCompletesAndIsWrittenBack) {
  ASSERT_EQ(Start(Master(), Managers()), 1);
  ASSERT_EQ(Cmd("BIND"), 1);
  EXPECT_EQ(last, "OK");
  PeerProcess peer = Connect(kManagerKey, 1);
  const std::string answer = PumpUntil(peer, "ANSWER");
  ASSERT_FALSE(answer.empty()) << LogText();
  EXPECT_EQ(Field(answer, "err"), "0");
  EXPECT_EQ(Field(answer, "pid"), "2");
  EXPECT_EQ(Field(answer, "key"), Hex(kMasterKey));
  const ST_TCPSESSION_LNKLST_* s = tmu->fGetManagerSession()->fGetNode(const_cast<char*>(kManagerKey));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nConnectFlag, 1);
  // The session change went through the top unit's table; a session is no setting, so
  // ManagerInfo.conf stays as it was.
  EXPECT_TRUE(Logged("Update completed manager session : 1 count"));
  EXPECT_EQ(ReadFile(Conf("ManagerInfo.conf")), Managers());
  peer.Finish();
}

// Managers that connect in, in every order of connect, close and reconnect: ManagerInfo.conf
// stays byte for byte as it was, and every manager's key exchange is accepted each time.
TEST_F(OrvaneTcp, SessionsThatComeAndGoLeaveTheManagerFileAsItWas) {
  const std::vector<std::string> keys = {"manager-one-key", "manager-two-key", "manager-three-key"};
  std::string managers = "# managers that connect in\n";
  for (int n = 1; n <= 3; ++n) {
    const std::string m = "MANAGER" + std::to_string(n);
    managers += m + "_KEY=" + keys[n - 1] + "\n" + m + "_IP=127.0.0.1\n" + m + "_PORT=0\n" + m +
                "_AGENT_IP=127.0.0.1\n" + m + "_CONNECT_TYPE=2\n" + m + "_EVENT_FLAG=1\n" + m + "_ID=1\n";
  }
  ASSERT_EQ(Start(Master(), managers), 1);
  ASSERT_EQ(Cmd("BIND"), 1);
  const std::string before = ReadFile(Conf("ManagerInfo.conf"));
  const int oldMax = g_nAliveCheckMaxCount;
  g_nAliveCheckMaxCount = 1000;  // the clients here never answer an alive check

  // One sequence: (manager, step) with step 'c' connect, 'x' close, 'r' reconnect. The unit's
  // sessions are loaded afresh from the file for each sequence, as a restart would.
  auto run = [&](const std::vector<std::pair<int, char>>& steps, const std::string& name) {
    ASSERT_EQ(tmu->fInitUnit(top.fGetPropManager()), 1);
    std::vector<QapClient> clients(3);
    for (const auto& step : steps) {
      const int m = step.first;
      const std::string& key = keys[static_cast<size_t>(m)];
      if (step.second == 'x') {
        clients[static_cast<size_t>(m)].Close();
        ASSERT_TRUE(WaitUntil([&] {
          Cmd("RCV|ALL");
          const ST_TCPSESSION_LNKLST_* s = tmu->fGetManagerSession()->fGetNode(const_cast<char*>(key.c_str()));
          return s == nullptr || s->m_nConnectFlag == 0;
        })) << name;
        Cmd("SCHECK");
      } else {
        ASSERT_EQ(clients[static_cast<size_t>(m)].Connect(port, key, 1), 1) << name;
        ASSERT_EQ(clients[static_cast<size_t>(m)].Answer([&] { Cmd("SELECT"); }), 0) << name << " " << m;
        const ST_TCPSESSION_LNKLST_* s = tmu->fGetManagerSession()->fGetNode(const_cast<char*>(key.c_str()));
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->m_nIndex, m + 1) << name;  // its slot, whoever came before
        Cmd("SCHECK");
      }
      ASSERT_EQ(ReadFile(Conf("ManagerInfo.conf")), before) << name << " after " << m << step.second;
    }
    for (QapClient& c : clients) c.Close(true);
  };

  // Two managers: every interleaving of their connect, close and reconnect.
  std::string order = "000111";
  do {
    std::vector<std::pair<int, char>> steps;
    int seen[2] = {0, 0};
    for (char who : order) {
      const int m = who - '0';
      steps.emplace_back(m, "cxr"[seen[m]++]);
    }
    run(steps, "two " + order);
  } while (std::next_permutation(order.begin(), order.end()));

  // Three managers: every order of connecting, then every order of closing and reconnecting.
  std::vector<int> first = {0, 1, 2};
  do {
    std::vector<int> second = {0, 1, 2};
    do {
      std::vector<std::pair<int, char>> steps;
      for (int m : first) steps.emplace_back(m, 'c');
      for (int m : second) {
        steps.emplace_back(m, 'x');
        steps.emplace_back(m, 'r');
      }
      run(steps, "three " + std::to_string(first[0]) + std::to_string(first[1]) + std::to_string(first[2]) + "/" +
                     std::to_string(second[0]) + std::to_string(second[1]) + std::to_string(second[2]));
    } while (std::next_permutation(second.begin(), second.end()));
  } while (std::next_permutation(first.begin(), first.end()));
  g_nAliveCheckMaxCount = oldMax;
}

// A manager leaves the file only when a request drops it; the others keep their slots.
TEST_F(OrvaneTcp, OnlyADropByRequestRemovesAManager) {
  const std::string managers = Managers() + "MANAGER2_KEY=manager-two-key\nMANAGER2_IP=127.0.0.1\nMANAGER2_ID=1\n"
                                            "MANAGER2_CONNECT_TYPE=2\nMANAGER2_EVENT_FLAG=1\n";
  ASSERT_EQ(Start(Master(), managers), 1);
  ASSERT_EQ(Cmd("BIND"), 1);
  Cmd("SCHECK");
  Cmd("DISCONNECT|MANAGER");
  EXPECT_EQ(ReadFile(Conf("ManagerInfo.conf")), managers);
  EXPECT_EQ(Cmd("SESSNDROP|MANAGER|manager-two-key"), 1);
  EXPECT_EQ(ReadFile(Conf("ManagerInfo.conf")), Managers());
  // The dropped key no longer lets its manager in; the other one still gets in.
  QapClient two;
  ASSERT_EQ(two.Connect(port, "manager-two-key", 1), 1);
  EXPECT_EQ(two.Answer([&] { Cmd("SELECT"); }), 1);
  QapClient one;
  ASSERT_EQ(one.Connect(port, kManagerKey, 1), 1);
  EXPECT_EQ(one.Answer([&] { Cmd("SELECT"); }), 0);
}

TEST_F(OrvaneTcp, WrongKeyIsRefusedWithoutTheMastersKey) {
  ASSERT_EQ(Start(Master(), Managers()), 1);
  ASSERT_EQ(Cmd("BIND"), 1);
  const std::string before = ReadFile(Conf("ManagerInfo.conf"));
  PeerProcess peer = Connect("intruder-key", 1);
  const std::string answer = PumpUntil(peer, "ANSWER");
  ASSERT_FALSE(answer.empty()) << LogText();
  EXPECT_EQ(Field(answer, "err"), "1");
  EXPECT_EQ(Field(answer, "key"), "-");
  EXPECT_EQ(Field(answer, "raw").find(Hex(kMasterKey)), std::string::npos);
  EXPECT_EQ(tmu->fGetManagerSession()->fGetNode(const_cast<char*>("intruder-key")), nullptr);
  EXPECT_EQ(tmu->fGetManagerSession()->fGetHeadNode()->m_nConnectFlag, 0);
  EXPECT_EQ(ReadFile(Conf("ManagerInfo.conf")), before);
  peer.Finish();
}

TEST_F(OrvaneTcp, UnlistedModuleAgentIsWrittenBack) {
  ASSERT_EQ(Start(Master(), Managers()), 1);
  ASSERT_EQ(Cmd("BIND"), 1);
  const std::string before = ReadFile(Conf("MasterAgent.conf"));
  PeerProcess peer = Connect(kMasterKey, 30);
  const std::string answer = PumpUntil(peer, "ANSWER");
  ASSERT_FALSE(answer.empty()) << LogText();
  EXPECT_EQ(Field(answer, "err"), "0");
  const ST_TCPSESSION_LNKLST_* s = tmu->fGetAgentSession()->fGetNode(static_cast<char>(30));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nConnectFlag, 1);
  EXPECT_EQ(s->m_nIndex, 3);

  EXPECT_EQ(tmu->fUpdateAgentSession(), 1);
  const ST_MODULEAGENT_LNKLST_* a = top.fGetAgentList()->fGetNode(static_cast<char>(30));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_nIndex, 3);
  EXPECT_EQ(a->m_nAlive, 1);
  EXPECT_EQ(a->m_nStartTime, s->m_nConnectTime);
  EXPECT_STREQ(a->m_strStartCmd, "");
  EXPECT_EQ(ReadFile(Conf("MasterAgent.conf")),
            before +
                "MODULE1_AGENT_VERSION=NULL\nMODULE1_AGENT_HOME_PATH=NULL\nMODULE1_AGENT_START_CMD=NULL\n"
                "MODULE1_AGENT_STOP_CMD=NULL\nMODULE1_AGENT_BIN_TYPE=MODDEF\nMODULE1_AGENT_AUTO_RUN=FALSE\n"
                "MODULE2_AGENT_VERSION=NULL\nMODULE2_AGENT_HOME_PATH=NULL\nMODULE2_AGENT_START_CMD=NULL\n"
                "MODULE2_AGENT_STOP_CMD=NULL\nMODULE2_AGENT_BIN_TYPE=MODDEF\nMODULE2_AGENT_AUTO_RUN=FALSE\n"
                "MODULE3_AGENT_ID=30\nMODULE3_AGENT_VERSION=NULL\nMODULE3_AGENT_HOME_PATH=NULL\n"
                "MODULE3_AGENT_START_CMD=NULL\nMODULE3_AGENT_STOP_CMD=NULL\nMODULE3_AGENT_BIN_TYPE=MODDEF\n"
                "MODULE3_AGENT_AUTO_RUN=FALSE\n");
  peer.Finish();
}

TEST_F(OrvaneTcp, AgentWithoutASessionLeavesTheTable) {
  ASSERT_EQ(Start(Master(), Managers()), 1);
  ASSERT_EQ(tmu->fAgentSessionDrop(25), 1);
  EXPECT_EQ(tmu->fUpdateAgentSession(), 1);
  ASSERT_EQ(top.fGetAgentList()->fGetNodeCnt(), 1);
  EXPECT_EQ(top.fGetAgentList()->fGetHeadNode()->m_chAgentID, 4);
  // Its slot stays in the file as it was.
  EXPECT_NE(ReadFile(Conf("MasterAgent.conf")).find("MODULE2_AGENT_ID=25\n"), std::string::npos);
}

TEST_F(OrvaneTcp, WithoutTheTopUnitNothingChanges) {
  CDTCPManagerUnit lone;
  EXPECT_EQ(lone.fReFreshAgentSession(), 0);
  EXPECT_EQ(lone.fReFreshManagerSession(), 0);
  EXPECT_EQ(lone.fUpdateManagerSession(), 0);
  EXPECT_EQ(lone.fUpdateAgentSession(), 0);
  EXPECT_EQ(lone.fGetAgentInfoList(), nullptr);
}

// The open descriptors of a process (number -> what it points at).
std::vector<std::pair<int, std::string>> OpenFds(const std::string& pid) {
  std::vector<std::pair<int, std::string>> fds;
  const std::string dir = "/proc/" + pid + "/fd";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[256] = {0};
      if (::readlink((dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1) < 0) continue;
      fds.emplace_back(std::atoi(e->d_name), target);
    }
    ::closedir(d);
  }
  return fds;
}

// A module agent started by the master inherits none of its sockets: the listening socket
// and a manager's session are close-on-exec, whether the start command closes descriptors
// (the shipped start command) or not (a plain background command).
TEST_F(OrvaneTcp, StartedAgentInheritsNoSocket) {
  ASSERT_EQ(Start(Master(), Managers()), 1);
  ASSERT_EQ(Cmd("BIND"), 1);
  PeerProcess peer = Connect(kManagerKey, 1);
  ASSERT_FALSE(PumpUntil(peer, "ANSWER").empty()) << LogText();
  int sockets = 0;
  for (const auto& fd : OpenFds("self")) {
    if (fd.second.compare(0, 7, "socket:") != 0) continue;
    ++sockets;
    EXPECT_NE(::fcntl(fd.first, F_GETFD) & FD_CLOEXEC, 0) << fd.first;
  }
  EXPECT_GE(sockets, 2);

  // A stand-in agent program that leaves its pid and then waits.
  ::mkdir(m_dir.file("TAVAgent").c_str(), 0755);
  ::mkdir(m_dir.file("TAVAgent/bin").c_str(), 0755);
  const std::string pidFile = m_dir.file("agent.pid");
  const std::string agent = m_dir.write("TAVAgent/bin/TAVAGENT", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 30\n");
  ::chmod(agent.c_str(), 0755);
  const std::string bin = m_dir.file("TAVAgent/bin");
  ASSERT_EQ(::symlink(ORV_TAVAGENTCTL, (bin + "/tavagentctl").c_str()), 0);

  struct Case {
    std::string command;
    bool ownSession;  // the shipped command: new session, only 0-2 left
  };
  const Case cases[] = {{"cd '" + bin + "';./tavagentctl -start", true}, {"'" + agent + "' &", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ::unlink(pidFile.c_str());
    EXPECT_EQ(top.fStartModProcess(c.command.c_str()), 1);
    std::string pid;
    ASSERT_TRUE(WaitUntil([&] {
      pid = ReadFile(pidFile);
      return !pid.empty() && pid.back() == '\n';
    }, 10));
    pid.pop_back();
    // Wait for the exec of sleep: the stand-in's own script descriptor goes with it.
    char exe[256] = {0};
    ASSERT_TRUE(WaitUntil([&] {
      const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof(exe) - 1);
      return n > 0 && std::string(exe, static_cast<size_t>(n)).find("sleep") != std::string::npos;
    }, 10));
    if (c.ownSession) {
      // sleep opens its locale files for a moment as it starts (a moment that a loaded machine
      // stretches), an inherited descriptor stays: the look comes once sleep sleeps.
      ASSERT_TRUE(WaitUntil([&] {
        const std::string call = ReadFile("/proc/" + pid + "/syscall");
        const long nr = std::atol(call.c_str());
        return !call.empty() && (nr == SYS_clock_nanosleep || nr == SYS_nanosleep);
      }, 30));
    }
    for (const auto& fd : OpenFds(pid)) {
      EXPECT_NE(fd.second.compare(0, 7, "socket:"), 0) << fd.first << " " << fd.second;
      if (c.ownSession) {
        EXPECT_LE(fd.first, 2) << fd.second;
      }
    }
    if (c.ownSession) {
      EXPECT_NE(::getsid(std::atoi(pid.c_str())), ::getsid(0));
    }
    ::kill(std::atoi(pid.c_str()), SIGKILL);
  }
  peer.Finish();
}

// The master as a run starts it: the TCP unit bound, the inventory gather unit's labors shared
// with the event unit, which answers what managers and module agents ask of the master.
class OrvaneManagers : public OrvaneTcp {
 protected:
  void TearDown() override {
    g_nCpuStrType = 0;
    g_nIsManagerFlag = 0;
    OrvaneTcp::TearDown();
  }
  // 1 when every unit started and the port is bound.
  int StartAll(const std::string& managers) {
    if (Start(Master(), managers) != 1) return -1;
    CPropManager* pm = top.fGetPropManager();
    CDINVInfoGatherUnit* igu = top.fGetINVInfoGatherUnit();
    if (igu->fInitUnit(pm) != D_MASTER_LABOR_LISTED || top.fGetEventUnit()->fInitUnit(pm) != 1) return -1;
    top.fGetEventUnit()->fSetLaborList(igu->fGetLaborList());
    labor = igu->m_pclManagerMonitorLabor;
    return labor != nullptr && Cmd("BIND") == 1 ? 1 : -1;
  }
  // One pass of the unit as the run makes it: accept, then read every session.
  void Pass() {
    Cmd("SELECT");
    Cmd("RCV|ALL");
  }
  std::string PumpPasses(PeerProcess& peer, const std::string& prefix) {
    return ::PumpUntil(peer, prefix, [&] { Pass(); });
  }
  // A manager entry of ManagerInfo.conf.
  static std::string Entry(int n, const std::string& key, const std::string& ip, int port, int type) {
    const std::string m = "MANAGER" + std::to_string(n);
    return m + "_ID=1\n" + m + "_KEY=" + key + "\n" + m + "_IP=" + ip + "\n" + m + "_PORT=" + std::to_string(port) +
           "\n" + m + "_AGENT_IP=127.0.0.1\n" + m + "_CONNECT_TYPE=" + std::to_string(type) + "\n" + m +
           "_EVENT_FLAG=1\n";
  }

  CManagerMonitorLabor* labor = nullptr;
};

// The module agent's WALK of the manager sessions, from its own session presenting the master's
// key: every item of the 50 sessions in ascending index, the keys among them.
TEST_F(OrvaneManagers, ModuleAgentWalkOverItsSessionAnswersEveryManager) {
  std::string managers = "# fifty managers, the last slot first\n";
  for (int n = 50; n >= 1; --n) managers += Entry(n, "key-" + std::to_string(n), "10.0.1.1", 7000 + n, 2);
  ASSERT_EQ(StartAll(managers), 1);
  PeerProcess agent = Connect(kMasterKey, 4);
  const std::string answer = PumpUntil(agent, "ANSWER");
  ASSERT_FALSE(answer.empty()) << LogText();
  ASSERT_EQ(Field(answer, "err"), "0");

  const std::vector<int> items = {1, 2, 3, 4, 5, 7, 9};
  agent.Send("ask 2 " + std::to_string(D_PDU_WALK) + " 77 0 2.3.1.1 2.3.1.2 2.3.1.3 2.3.1.4 2.3.1.5 2.3.1.7 2.3.1.9");
  const std::string reply = PumpPasses(agent, "PKT");
  ASSERT_FALSE(reply.empty()) << LogText();
  EXPECT_EQ(Field(reply, "pdu"), std::to_string(D_PDU_RESPONSE));
  EXPECT_EQ(Field(reply, "req"), "77");
  EXPECT_EQ(Field(reply, "err"), "0");
  ASSERT_EQ(Field(reply, "vbs"), std::to_string(items.size() * 50));
  // " oid=X type=T key=V" per binding, in the order they came.
  size_t at = 0;
  for (int item : items) {
    for (int n = 1; n <= 50; ++n) {
      at = reply.find(" oid=", at);
      ASSERT_NE(at, std::string::npos);
      const std::string rest = reply.substr(at);
      const std::string oid = "2.3.1." + std::to_string(item) + "." + std::to_string(n);
      ASSERT_EQ(Field(rest, "oid"), oid);
      if (item == 3) {
        EXPECT_EQ(Field(rest, "key"), Hex("key-" + std::to_string(n))) << oid;
      }
      if (item == 5) {
        EXPECT_EQ(Field(rest, "type"), std::to_string(static_cast<unsigned char>(D_VB_UNSIGNED32))) << oid;
      }
      ++at;
    }
  }
  agent.Finish();
}

// A connect target replaces every manager session with one session to the target whose key is a
// random placeholder: what is written back admits nobody presenting "1", and the target's first
// key exchange puts its own key in the placeholder's place, in the session and in the file.
TEST_F(OrvaneManagers, ConnectTargetsPlaceholderKeyGivesWayToTheTargetsKey) {
  const int gone = FreePort();
  ASSERT_EQ(StartAll(Entry(1, kManagerKey, "127.0.0.1", gone, 1) + Entry(2, "manager-two-key", "127.0.0.1", 0, 2)),
            1);
  PeerProcess target({"listen", "manager-target-key", "1"});
  const std::string portLine = target.WaitFor("PORT");
  ASSERT_FALSE(portLine.empty());
  const std::string where = "127.0.0.1:" + portLine.substr(5);

  ASSERT_EQ(labor->fSetQuorixIpPort(where.c_str(), tmu->fGetManagerSession()), 1);
  Pass();  // the replaced sessions go
  CTcpSessionList* sessions = tmu->fGetManagerSession();
  ASSERT_EQ(sessions->fGetNodeCnt(), 1);
  const std::string placeholder = sessions->fGetHeadNode()->m_pstrManagerKey;
  EXPECT_EQ(placeholder.size(), 32u);
  const std::string written = ReadFile(Conf("ManagerInfo.conf"));
  EXPECT_NE(written.find("MANAGER1_KEY=" + placeholder + "\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("_KEY=1\n"), std::string::npos) << written;
  EXPECT_EQ(written.find(kManagerKey), std::string::npos) << written;

  // The old well-known placeholder lets nobody in.
  PeerProcess intruder = Connect("1", 1);
  const std::string refused = PumpUntil(intruder, "ANSWER");
  ASSERT_FALSE(refused.empty()) << LogText();
  EXPECT_EQ(Field(refused, "err"), "1");
  EXPECT_EQ(Field(refused, "key"), "-");
  EXPECT_EQ(sessions->fGetNodeCnt(), 1);
  EXPECT_EQ(sessions->fGetHeadNode()->m_nConnectFlag, 0);
  EXPECT_EQ(ReadFile(Conf("ManagerInfo.conf")), written);
  intruder.Finish();

  // The master connects to the target presenting its own key and takes the target's.
  Cmd("CONNECT|MANAGER");
  const std::string request = target.WaitFor("REQUEST");
  ASSERT_FALSE(request.empty()) << LogText();
  EXPECT_EQ(Field(request, "key"), Hex(kMasterKey));
  ASSERT_TRUE(WaitUntil([&] {
    Pass();
    const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode();
    return s != nullptr && s->m_nConnectFlag == 1;
  })) << LogText();
  EXPECT_STREQ(sessions->fGetHeadNode()->m_pstrManagerKey, "manager-target-key");
  const std::string adopted = ReadFile(Conf("ManagerInfo.conf"));
  EXPECT_NE(adopted.find("MANAGER1_KEY=manager-target-key\n"), std::string::npos) << adopted;
  EXPECT_EQ(adopted.find(placeholder), std::string::npos) << adopted;
  target.Finish();
}

}  // namespace
