// CDTCPManagerUnit: the master agent's TCP manager unit "TMU": its own process id from the
// configuration, one session slot per module agent of MasterAgent.conf, the manager sessions
// of ManagerInfo.conf, and session changes written back into both files through the top
// unit's tables.
#pragma once

#include "unit/CTCPManagerUnit.h"

class CDUnitManagerUnit;
class CModuleAgentList;

// Owns nothing beyond its base. Finds the top unit by the code "ORVANE" in its registry; all
// of it runs on the main thread.
class CDTCPManagerUnit : public CTCPManagerUnit {
 public:
  CDTCPManagerUnit();
  ~CDTCPManagerUnit() override = default;

  // fDInitAgentInfo, then the manager sessions and the agent sessions. 1, or 0 when the
  // agent information is incomplete.
  int fDInitUnit(CPropManager* pm) override;
  // Own key, listen port, process id and loopback address from MasterAgent.conf. 1, or 0
  // when the file, MASTER_AGENT_KEY, MASTER_AGENT_LISTEN_PORT or MASTER_AGENT_ID is missing,
  // or the id does not fit a message header (1 to 127).
  int fDInitAgentInfo(CPropManager* pm) override;
  // Writes the manager sessions back (fUpdateManagerSession); their number.
  int fUpdateSessionList() override;
  // One agent session per module agent of the top unit's freshly reloaded table, in
  // ascending id order: the number added (0 without the top unit).
  int fReFreshAgentSession() override;

  // Copies the top unit's freshly reloaded manager table into the manager sessions (no
  // sockets). The number of records; 0 without the top unit.
  int fReFreshManagerSession();
  // Replaces the top unit's manager table by copies of the manager sessions and writes
  // ManagerInfo.conf. The number copied; 0 without sessions or the top unit.
  int fUpdateManagerSession();
  // Brings the module-agent table in line with the agent sessions and writes
  // MasterAgent.conf. The number of records added plus removed; 0 without sessions or table.
  int fUpdateAgentSession();
  // The top unit's module-agent table, or null.
  CModuleAgentList* fGetAgentInfoList();
  // Re-learning of this side's address at each manager connect (CHANGE_IP_UPDATE_FLAG).
  void fSetChangeIpUpdateFlag(int flag) { m_nChangeIpUpdateFlag = flag; }

 private:
  CDUnitManagerUnit* fTopUnit();
};
