// CDUnitManagerUnit: the monitoring agent's top unit "TAVAGENT": creates its four units (TCP
// manager, inventory gather, performance gather, event) and wires them to each other by code,
// makes the configuration registry through the settings loader, and runs the agent.
#pragma once

#include <ctime>

#include "common/MessageQueue.h"
#include "tavagent/CDAgentSettings.h"
#include "tavagent/CMasterWatchdog.h"
#include "tavagent/CPushSender.h"
#include "tavagent/StatusControl.h"
#include "unit/CUnitManagerUnit.h"

class CDEventUnit;
class CDMainLoop;
class CDINVInfoGatherUnit;
class CDTAVInfoGatherUnit;
class CDTCPManagerUnit;

// Owns the four units, (through CDAgentSettings) the registry, the main loop with its status
// control and watchdog, and the push sender. The main thread creates, initialises and runs it;
// the units' fields are not touched by other threads, the push sender's queue is shared with
// the labors' push threads through the queue's lock. Once the run has started, the push sender
// and labor threads use the unit until the process ends: it is not deleted then.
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
  // The agent's run: the start steps (status file, labor list to the event unit and the
  // performance gather unit, drop and list keys, push queue and sender thread, scheduler), the
  // passes while the agent runs, and the stop sequence. 0 after a stop ("TAVAGENT NORMAL
  // STOP(%d)" logged, status file removed): the process then ends with status 0; -1 when the
  // inventory gather unit has no labor list ("LABOR LIST IS NULL", status file removed).
  int fDUnitRun() override;
  // 1 once fDUnitRun was entered (the units initialised), else 0.
  int fGetRunStarted() const { return m_nRunStarted; }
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

 private:
  // Start steps 4 to 7 of the run, inside the main loop's start: 1, or -1 without labor list.
  int fPrepareRun();

  CDMainLoop* m_pclMainLoop = nullptr;
  CStatusControl m_clStatus;
  CMasterWatchdog m_clWatchdog;
  CPushSender m_clPushSender;
  int m_nRunStarted = 0;
};
