// Test-only TCP manager units: a master agent that reads MasterAgent.conf and ManagerInfo.conf
// from a temporary folder, listens and connects out to managers, and a module agent with its
// one session to the master. Both count their fUpdateSessionList calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/CPropManager.h"
#include "messaging/CTcpSessionList.h"
#include "support/TempDir.h"
#include "unit/CTCPManagerUnit.h"

class TestTcpUnit : public CTCPManagerUnit {
 public:
  // master: the master agent's lists (managers from ManagerInfo.conf, module agents from
  // MODULE%d_AGENT_ID); otherwise a module agent with one session to the master.
  explicit TestTcpUnit(bool master);
  ~TestTcpUnit() override;

  // Writes both files into dir and runs fInitUnit on a registry holding them.
  int Start(const TempDir& dir, const std::string& masterConf, const std::string& managerInfo);

  int fDInitUnit(CPropManager* pm) override;
  int fDInitAgentInfo(CPropManager* pm) override;
  int fUpdateSessionList() override {
    ++updates;
    return 1;
  }
  int fReFreshAgentSession() override;

  // Reads every packet waiting on the connected sessions and answers the alive packets among
  // them; the number of alive packets read.
  int ReadAlive();
  // The first session of a list that has the key / the process id.
  ST_TCPSESSION_LNKLST_* Manager(const std::string& key);
  ST_TCPSESSION_LNKLST_* Agent(char id);
  // Adds a session record (no socket) to a list.
  void AddSession(CTcpSessionList* list, int index, char id, const char* key, int type, int connected);

  // Turns the re-learning of this side's address at each manager connect on or off.
  void SetChangeIpUpdate(int on) { m_nChangeIpUpdateFlag = on; }

  int updates = 0;

 private:
  bool m_bMaster;
  std::unique_ptr<CPropManager> m_pm;
};

// The master's key in every test configuration, and two manager keys.
constexpr const char* kMasterKey = "master-secret-key-1234";
constexpr const char* kManagerKey1 = "manager-one-key";
constexpr const char* kManagerKey2 = "manager-two-key";

class CVorMsg;

// A stand-in event unit "EVU": records the command word and the packet of every envelope
// routed to it, and with answer set replies to a GET by "SEND" through the TCP manager unit
// from inside the receive pass (a RESPONSE with process id 1 and the request's manager id).
class RecordingEventUnit : public CAbstractUnitIF {
 public:
  explicit RecordingEventUnit(CTCPManagerUnit* tmu = nullptr) : m_tmu(tmu) { fSetCode("EVU"); }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg* msg) override;

  struct Seen {
    std::string word;
    int pdu;
    unsigned int req;
    int mgr;
  };
  std::vector<Seen> seen;
  int replies = 0;  // results of the "SEND" replies that reported 1

 private:
  CTCPManagerUnit* m_tmu;
};
