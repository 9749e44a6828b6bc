// CDUnitManagerUnit: the monitoring agent's top unit "TAVAGENT": creates its four units (TCP
// manager, inventory gather, performance gather, event) and wires them to each other by code,
// makes the configuration registry through the settings loader, and runs the agent.
#pragma once

#include <ctime>

#include "common/MessageQueue.h"
#include "tavagent/CDAgentSettings.h"
#include "unit/CUnitManagerUnit.h"

class CDEventUnit;
class CDINVInfoGatherUnit;
class CDTAVInfoGatherUnit;
class CDTCPManagerUnit;

// Owns the four units and (through CDAgentSettings) the registry. The main thread creates,
// initialises and runs it; the units' fields are not touched by other threads.
class CDUnitManagerUnit : public CUnitManagerUnit, public CDAgentSettings {
 public:
  // Code "TAVAGENT", no units, counters and flags clear, UDP bind check 1, creation time now;
  // resets g_nEvsendFirstFlag to 0 and g_nCpuUsedInWIO to 1.
  CDUnitManagerUnit();
  // Deletes the four units (the registry goes with the settings base).
  ~CDUnitManagerUnit() override;

  // Creates the TCP unit, the inventory gather unit, the performance gather unit and the event
  // unit, in this order, and registers them: here "TMU", "IGU", "TGU", "EVU"; in "TMU" the
  // manager and "EVU"; in "EVU" the manager, "TMU" and "IGU"; in "TGU" and "IGU" "TMU". 1.
  int fDCreateUnit() override;
  // The agent's main loop; for now a placeholder that returns 1 at once.
  int fDUnitRun() override;
  // Runs the settings loader: 1 when the registry was made, 0 otherwise.
  int fDMakeConfManager() override;
  CPropManager* fGetPropManager() override { return m_pclPropManager; }

  CDTCPManagerUnit* m_pclDTCPManagerUnit = nullptr;
  CDINVInfoGatherUnit* m_pclDINVInfoGatherUnit = nullptr;
  CDTAVInfoGatherUnit* m_pclDTAVInfoGatherUnit = nullptr;
  CDEventUnit* m_pclDEventUnit = nullptr;
  char m_strLastGatherTime[6] = {};
  time_t m_nRunTime;
  int m_nCheckCount = 0;
  int m_nCheckPSCount = 0;
  int m_nCheckFirstFlag = 0;
  int m_nCheckPSFirstFlag = 0;
  char m_strLogMsg[1024] = {};
  Queue<MessageQData*>* m_pcQueue = nullptr;
  int m_nLogIndex = 0;
};
