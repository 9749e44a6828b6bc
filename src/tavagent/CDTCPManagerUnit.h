// CDTCPManagerUnit: the monitoring agent's TCP manager unit "TMU": exactly one session, to the
// master agent on the loopback address, authenticated with the master agent's key.
#pragma once

#include "unit/CTCPManagerUnit.h"

// The master agent's process id: the peer of the monitoring agent's one session, over which
// the master's requests and its answers to ours arrive.
constexpr char D_MASTER_AGENT_PID = 2;

// Fills the base's own key, listen port, process id (4) and loopback address from
// "MasterAgent.conf" and builds the one agent session. Main thread only (see CTCPManagerUnit).
class CDTCPManagerUnit : public CTCPManagerUnit {
 public:
  // Code "TMU".
  CDTCPManagerUnit();
  ~CDTCPManagerUnit() override = default;

  // fDInitAgentInfo, then the session list: 1, or 0 when the agent information is missing.
  int fDInitUnit(CPropManager* pm) override;
  // Reads MASTER_AGENT_KEY (also copied to g_ptrAgentKey for the push texts),
  // MASTER_AGENT_LISTEN_PORT and LOOPBACK_IP ("127.0.0.1" without it) of "MasterAgent.conf";
  // the unit's process id becomes 4. 1, or 0 when the file, the key or the port is missing.
  int fDInitAgentInfo(CPropManager* pm) override;
  // The session list never changes after start: does nothing, 0.
  int fUpdateSessionList() override { return 0; }
  // Empties the agent session list (made when it is missing) and adds the master-agent
  // session: index 1, process id D_MASTER_AGENT_PID, the loopback address and listen port,
  // connect type 1, event flag 1, not connected. Returns 1.
  int fReFreshAgentSession() override;

 protected:
  char m_strLogMsg[1024] = {};
};
