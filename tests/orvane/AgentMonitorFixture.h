// Tests of the agent monitor labor: the master's tree with three module agents in
// MasterAgent.conf (4 the monitoring agent, 25 and 30), the monitoring agent's folders, a
// recording command scheduler that can run the configuration script's line, a stand-in of that
// script that records its arguments and then does the shipped script's work, and the master's
// TCP unit (recording what it is asked to send) with the inventory gather unit on top of it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/CPropManager.h"
#include "common/Clock.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/SendRecordingTmu.h"
#include "orvane/gather/CDINVInfoGatherUnit.h"
#include "orvane/labors/CAgentMonitorLabor.h"
#include "support/ManualClock.h"

namespace orvtest {

class AgentMonitorTree : public MasterLaborTree {
 protected:
  static constexpr long long kStart = 1800000000;

  void SetUp() override {
    MasterLaborTree::SetUp();
    for (const char* d : {"TAVAgent", "TAVAgent/conf", "TAVAgent/bin", "TAVAgent/aproc", "TAVAgent/aproc/shell",
                          "Orvane/bin/shell", "Orvane/bin/shell/LINUX", "utils", "utils/ETC"}) {
      ::mkdir(m_dir.file(d).c_str(), 0755);
    }
    // The shipped script beside its stand-in, and the setter program it runs (in place of the
    // recording one) where the tree holds it.
    Script("Orvane/bin/shell/LINUX/Confset.shipped.sh",
           ReadFile(ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/LINUX/Confset.sh"));
    ::unlink(m_dir.file("utils/ETC/Confset").c_str());
    ::symlink(ORV_CONFSET_PROGRAM, m_dir.file("utils/ETC/Confset").c_str());
    // The script's stand-in: its arguments one a line, "--", then the shipped script's work.
    Script("Orvane/bin/shell/LINUX/Confset.sh",
           "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\necho -- >> \"$0.args\"\n"
           "exec sh \"$(dirname \"$0\")/Confset.shipped.sh\" \"$@\"\n");
    s_queued.clear();
    s_runConfset = true;
    g_pfnCmdSave = &Queue;
    g_nAliveSendFlag = 0;
    g_nIsManagerFlag = 1;
    g_nModuleAgentSet = 0;
  }
  void TearDown() override {
    Release();
    g_pfnCmdSave = nullptr;
    g_nAliveSendFlag = 0;
    g_nIsManagerFlag = 0;
    g_nModuleAgentSet = 0;
    g_stOrvaneConf = ST_ORVANE_CONF();
    MasterLaborTree::TearDown();
  }

  // The recording scheduler: "<key> <command>" per hand-over; the configuration script's
  // line runs at once (in the bin folder, as the scheduler runs it) while s_runConfset is set.
  static int Queue(const char* key, const char* command) {
    s_queued.push_back(std::string(key) + " " + command);
    if (s_runConfset && std::string(key) == "2.2_Confset_MAAR") {
      const int rc = std::system(command);
      (void)rc;
    }
    return 0;
  }

  // The module-agent slots of every test.
  std::string Agents() const {
    const std::string tav = m_dir.file("TAVAgent/");
    return "MODULE1_AGENT_ID=4\nMODULE1_AGENT_VERSION=5.1.0\nMODULE1_AGENT_HOME_PATH=" + tav +
           "\nMODULE1_AGENT_START_CMD=start-tav\nMODULE1_AGENT_STOP_CMD=stop-tav\nMODULE1_AGENT_BIN_TYPE=LINUX_X64\n"
           "MODULE1_AGENT_AUTO_RUN=TRUE\n"
           "MODULE2_AGENT_ID=25\nMODULE2_AGENT_START_CMD=start-hob\nMODULE2_AGENT_STOP_CMD=stop-hob\n"
           "MODULE2_AGENT_AUTO_RUN=TRUE_NO\n"
           "MODULE3_AGENT_ID=30\nMODULE3_AGENT_VERSION=1.0\nMODULE3_AGENT_START_CMD=NULL\n"
           "MODULE3_AGENT_AUTO_RUN=FALSE\n";
  }

  // The run's registry and logger from MasterAgent.conf (extra lines, then the agents),
  // ManagerInfo.conf and TAVAgent.conf; the TCP unit with its sessions and the inventory unit
  // with its labors; m_labor is the unit's agent monitor labor.
  void Build(const std::string& extra = "", const std::string& tavConf = "# monitoring agent\n",
             const std::string& managers = "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\nMANAGER1_KEY=key-of-one\n") {
    Release();
    WriteConf("MasterAgent.conf", MasterConf(m_homeSetting.empty() ? Home() : m_homeSetting, extra + Agents()));
    WriteConf("ManagerInfo.conf", managers);
    m_dir.write("TAVAgent/conf/TAVAgent.conf", tavConf);
    m_top = new CDUnitManagerUnit();
    ASSERT_EQ(m_top->fDMakeConfManager(), 1);
    m_pm = m_top->fGetPropManager();
    m_tmu = std::make_unique<SendRecordingTmu>();
    m_tmu->fAddUnit("ORVANE", m_top);
    ASSERT_EQ(m_tmu->fInitUnit(m_pm), 1);
    m_igu = std::make_unique<CDINVInfoGatherUnit>();
    m_igu->fAddUnit("TMU", m_tmu.get());
    ASSERT_EQ(m_igu->fInitUnit(m_pm), D_MASTER_LABOR_LISTED);
    m_labor = m_igu->m_pclAgentMonitorLabor;
    ASSERT_NE(m_labor, nullptr);
  }
  void Release() {
    m_igu.reset();
    m_tmu.reset();
    delete m_top;
    m_top = nullptr;
    m_labor = nullptr;
  }

  // The agent session of process id id.
  ST_TCPSESSION_LNKLST_* Session(int id) { return m_tmu->fGetAgentSession()->fGetNode(static_cast<char>(id)); }
  void Connect(int id, time_t at) {
    Session(id)->m_nConnectFlag = 1;
    Session(id)->m_nConnectTime = at;
  }
  void Drop(int id) {
    Session(id)->m_nConnectFlag = 0;
    Session(id)->m_nConnectTime = 0;
  }
  // One performance pass ten seconds on: the bindings it adds to its message.
  std::vector<std::string> Pass(ManualClock& clock) {
    clock.advance(10);
    CQapData msg;
    m_labor->fTAVGatherStart(&msg);
    return Bindings(msg);
  }
  std::string Item(int item, int slot) {
    return Answer(*m_labor, "2.2.1." + std::to_string(item) + "." + std::to_string(slot));
  }
  std::string MasterConfText() const { return ReadFile(Conf("MasterAgent.conf")); }
  bool ConfHas(const std::string& line) const {
    return ("\n" + MasterConfText()).find("\n" + line + "\n") != std::string::npos;
  }
  std::string Shell(const std::string& name) const { return m_dir.file("TAVAgent/aproc/shell/" + name); }
  // The marker file name made (when missing) with its modification time age seconds before
  // the process clock's now.
  void Age(const std::string& name, long age) const {
    const std::string path = Shell(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) m_dir.write("TAVAgent/aproc/shell/" + name, "");
    const time_t t = fgClockNow() - age;
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  std::string m_homeSetting;  // MASTER_AGENT_HOME_PATH as Build writes it ("": Home())
  CPropManager* m_pm = nullptr;
  std::unique_ptr<SendRecordingTmu> m_tmu;
  std::unique_ptr<CDINVInfoGatherUnit> m_igu;
  CAgentMonitorLabor* m_labor = nullptr;

  static std::vector<std::string> s_queued;
  static bool s_runConfset;
};

inline std::vector<std::string> AgentMonitorTree::s_queued;
inline bool AgentMonitorTree::s_runConfset = true;

}  // namespace orvtest
