// What the module agent's unit tests share: a temporary run-time tree with the three
// configuration files registered, a recording stand-in for the TCP manager unit, a labor that
// holds what a test gives it, and a free UDP port for the user-event labor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "support/FreeUdpPort.h"
#include "support/TempDir.h"
#include "tavagent/CDTCPManagerUnit.h"
#include "unit/CLaborAbstract.h"

// <root>/TAVAgent/{bin,conf,aproc/inv} and <root>/Orvane/conf; the agent's bin is the working
// directory while the tree lives (the gather-set labor's files are relative to it).
class AgentTree {
 public:
  AgentTree() {
    for (const char* d : {"TAVAgent/bin", "TAVAgent/conf", "TAVAgent/aproc/inv", "Orvane/conf"}) {
      m_dir.write(std::string(d) + "/.keep", "");
    }
    home = m_dir.file("TAVAgent/");
    char cwd[4096];
    m_oldCwd = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
    if (::chdir(m_dir.file("TAVAgent/bin").c_str()) != 0) m_oldCwd.clear();
    tav = "TAV_AGENT_HOME_PATH=" + home + "\nUSEREVENT_UDP_PORT=" + std::to_string(FreeUdpPort()) + "\n";
    master = "MASTER_AGENT_KEY=agent-key-0123\nMASTER_AGENT_LISTEN_PORT=" + std::to_string(FreeUdpPort()) + "\n";
  }
  ~AgentTree() {
    if (!m_oldCwd.empty() && ::chdir(m_oldCwd.c_str()) != 0) m_oldCwd.clear();
  }
  AgentTree(const AgentTree&) = delete;
  AgentTree& operator=(const AgentTree&) = delete;

  // Writes the files whose text is set (an empty text: the file is left out) and registers
  // them in a new registry.
  CPropManager* Registry() {
    pm = std::make_unique<CPropManager>();
    Register("TAVAgent.conf", "TAVAgent/conf/TAVAgent.conf", tav);
    Register("ManagerInfo.conf", "Orvane/conf/ManagerInfo.conf", managers);
    Register("MasterAgent.conf", "Orvane/conf/MasterAgent.conf", master);
    return pm.get();
  }
  std::string Inv(const std::string& name) const { return home + "aproc/inv/" + name; }
  bool Exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  const TempDir& dir() const { return m_dir; }

  std::string home;      // <root>/TAVAgent/
  std::string tav;       // TAVAgent.conf
  std::string managers = "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\n";  // ManagerInfo.conf
  std::string master;    // MasterAgent.conf
  std::unique_ptr<CPropManager> pm;

 private:
  void Register(const char* name, const char* relative, const std::string& text) {
    if (text.empty()) return;
    auto* conf = new CConfManager();
    conf->fFileInfoSet(m_dir.write(relative, text).c_str(), nullptr);
    pm->fAddConfManager(name, conf);
  }
  TempDir m_dir;
  std::string m_oldCwd;
};

// One envelope the stand-in was given.
struct Sent {
  std::string command;
  int processID;
  int managerID;
  int pdu;
  std::vector<std::string> oids;
  std::vector<std::string> values;
  unsigned int requestID;
};

// Stands in for "TMU": records every envelope and answers with `result`.
class RecordingTmu : public CDTCPManagerUnit {
 public:
  int fSetEvent(CVorMsg* msg) override {
    Sent s{};
    for (const char* w = msg->fGetCommand(); w != nullptr; w = msg->fGetCommand()) {
      s.command += (s.command.empty() ? "" : "|") + std::string(w);
    }
    if (CQapData* q = msg->fGetQapData()) {
      s.processID = q->getProcessID();
      s.managerID = q->getManagerID();
      s.pdu = q->getPduType();
      s.requestID = q->getRequestID();
      for (int i = 0; i < q->getVBLength(); ++i) {
        char oid[256] = {};
        char value[4096] = {};
        q->get_vb(i, oid, sizeof(oid), value, sizeof(value));
        s.oids.push_back(oid);
        s.values.push_back(value);
      }
    }
    sent.push_back(s);
    return result;
  }
  std::vector<std::pair<int, int>> Targets() const {
    std::vector<std::pair<int, int>> t;
    for (const Sent& s : sent) t.emplace_back(s.processID, s.managerID);
    return t;
  }
  std::vector<Sent> sent;
  int result = 1;
};

// A labor that holds the bindings a test gives it and reports the results a test sets; its
// performance gather adds `event` bindings to the pass's message and stamps its gather time.
class HeldLabor : public CLaborAbstract {
 public:
  explicit HeldLabor(const char* code, int gatherType = 1) {
    fSetCode(code);
    m_nGatherType = gatherType;
  }
  int fTAVGatherStart(CQapData* msg) override {
    ++tavCalls;
    if (m_nRctHangInitFlag == 1) m_nRctHangInitFlag = -1;
    for (const auto& e : event) msg->set_vb(e.first.c_str(), 4, e.second.c_str());
    return tavResult;
  }
  int fINVGatherStart(CQapData*) override {
    ++invCalls;
    return invResult;
  }
  int fCheckOID(char*, ST_VB_LNKLST_** rec) override {
    *rec = nullptr;
    return -1;
  }
  int fSetOID(CQapData*, int, int*, CQapData*) override { return -1; }

  int Add(const std::string& oid, char type, int length, const void* value, int flag) {
    return fAddVBList(const_cast<char*>(oid.c_str()), type, length, const_cast<void*>(value), flag);
  }
  int Text(const std::string& oid, const std::string& value, int flag = 1) {
    return Add(oid, 4, static_cast<int>(value.size()), value.c_str(), flag);
  }

  std::vector<std::pair<std::string, std::string>> event;
  int tavResult = 1;
  int invResult = 1;
  int tavCalls = 0;
  int invCalls = 0;
};
