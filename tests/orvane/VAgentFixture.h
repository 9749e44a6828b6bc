// Tests of the automatic update and the configuration download: the agent monitor labor's
// tree (module agents 4, 25, 30 in MasterAgent.conf, the configuration script's recording
// stand-in, the TCP and inventory units) with the master's top unit seeing the inventory
// unit's labors, doubles of the address update and server labors, and a recording command
// scheduler that plays the update tools: the answer of the update server appears when the
// download is queued, the server's reply when the result post is, the look-up and host-kind
// files when their scripts are; configuration-script lines run for real.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/CObjectList.h"
#include "orvane/AgentMonitorFixture.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CIPUpdateLabor.h"
#include "orvane/labors/CServerLabor.h"

namespace orvtest {

// The address update labor: records "mac,proto,ip,netmask,gateway,dns1,dns2" per call and
// answers the scripted results (1 once they run out).
class IPUpdateDouble : public CIPUpdateLabor {
 public:
  int fIPUpdate(char* mac, char* proto, char* ip, char* netmask, char* gateway, char* dns1, char* dns2) override {
    calls.push_back(std::string(mac) + "," + proto + "," + ip + "," + netmask + "," + gateway + "," + dns1 + "," +
                    dns2);
    if (results.empty()) return 1;
    const int r = results.front();
    results.pop_front();
    return r;
  }
  std::vector<std::string> calls;
  std::deque<int> results;
};

class ServerDouble : public CServerLabor {
 public:
  int fHostNameUpdate(char* name) override {
    calls.push_back(name);
    return result;
  }
  std::vector<std::string> calls;
  int result = 1;
};

class VAgentTree : public AgentMonitorTree {
 protected:
  void SetUp() override {
    AgentMonitorTree::SetUp();
    s_jobs.clear();
    s_answer.reset();
    s_reply.reset();
    s_lookup.reset();
    s_pmType.reset();
    s_vdsmCount.reset();
    g_pfnCmdSave = &Record;
    ResetGlobals();
  }
  void TearDown() override {
    ResetGlobals();
    AgentMonitorTree::TearDown();
  }
  static void ResetGlobals() {
    g_nPMCheckFlag = -1;
    g_strPMType[0] = '\0';
    g_nTmpChkCnt = 0;
    g_nResultpostCheck = 0;
    g_nResultpostTry = 0;
    g_nResultpostTries = 0;
    g_nMarestartFlag = 0;
    g_nModuleAgentSet = 0;
  }

  // The tree of the agent monitor labor's tests, the top unit seeing the inventory unit, and
  // the two doubles in the labor list in place of labors 12 and 6.
  void BuildVAgent(const std::string& extra = "") {
    Build(extra);
    m_top->fAddUnit("IGU", m_igu.get());
    CObjectList* labors = m_igu->fGetLaborList();
    for (ST_OBJECTLIST_LNKLST_* n = labors->fGetHeadNode(); n != nullptr; n = n->m_pstNext) {
      if (n->m_nIndex == 12) n->m_pvdData = static_cast<CLaborAbstract*>(&m_ip);
      if (n->m_nIndex == 6) n->m_pvdData = static_cast<CLaborAbstract*>(&m_server);
    }
  }

  // The recording scheduler: "<key> <command>" per hand-over, and what the tools would leave.
  static int Record(const char* key, const char* command) {
    const std::string k = key;
    s_jobs.push_back(k + " " + command);
    auto leave = [](const char* path, const std::optional<std::string>& text) {
      if (!text) return;
      FILE* f = std::fopen(path, "w");
      if (f == nullptr) return;
      std::fputs(text->c_str(), f);
      std::fclose(f);
    };
    if (k == "ORVANE_Confpull") leave("../../utils/RENEWER/config_info.txt", s_answer);
    if (k == "ORVANE_Resultpost") leave("../../utils/RENEWER/result_send.txt", s_reply);
    if (k == "ORVANE_nslookup") leave("../aproc/shell/nslookup_ip.dat", s_lookup);
    if (k == "ORVANE_pm_check") {
      leave("../aproc/shell/ps_vdsm_cnt.dat", s_vdsmCount);
      leave("../aproc/shell/pm_type.dat", s_pmType);
    }
    if (k.compare(0, 14, "ORVANE_Confset") == 0) {
      const int rc = std::system(command);
      (void)rc;
    }
    return 0;
  }
  // The jobs whose key begins with prefix, in order.
  static std::vector<std::string> Jobs(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& j : s_jobs) {
      if (j.compare(0, prefix.size(), prefix) == 0) out.push_back(j);
    }
    return out;
  }
  std::string Renewer(const std::string& name) const { return m_dir.file("utils/RENEWER/" + name); }
  bool Exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

  IPUpdateDouble m_ip;
  ServerDouble m_server;

  static std::vector<std::string> s_jobs;
  static std::optional<std::string> s_answer;     // config_info.txt
  static std::optional<std::string> s_reply;      // result_send.txt
  static std::optional<std::string> s_lookup;     // nslookup_ip.dat
  static std::optional<std::string> s_pmType;     // pm_type.dat
  static std::optional<std::string> s_vdsmCount;  // ps_vdsm_cnt.dat
};

inline std::vector<std::string> VAgentTree::s_jobs;
inline std::optional<std::string> VAgentTree::s_answer;
inline std::optional<std::string> VAgentTree::s_reply;
inline std::optional<std::string> VAgentTree::s_lookup;
inline std::optional<std::string> VAgentTree::s_pmType;
inline std::optional<std::string> VAgentTree::s_vdsmCount;

}  // namespace orvtest
