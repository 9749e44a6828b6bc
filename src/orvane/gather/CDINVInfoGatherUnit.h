// CDINVInfoGatherUnit: the master agent's inventory gather unit "IGU". It creates and owns the
// master's fifteen labors and the labor list that the performance gather unit and the event
// unit share, runs the inventory pass that writes each labor's ".inv" file, and sends the
// event bindings the labors raise to every manager that takes events.
#pragma once

#include "unit/CInfoGatherUnit.h"
#include "unit/OidFile.h"

class CConfManager;
class CQapData;
class CMasterAgentLabor;
class CManagerMonitorLabor;
class CAgentMonitorLabor;
class CCmdActionLabor;
class CSwdLabor;
class COSLabor;
class CServerLabor;
class CIPUpdateLabor;
class CIpHostNameRecoveryLabor;
class CPasswdChangeLabor;
class CGatherSetLabor;
class CFileManagementLabor;
class CScriptDistributeLabor;
class CHostsUpdateLabor;
class CServerStatusLabor;

// Labors the unit enters into the labor list (two more are created but not listed).
constexpr int D_MASTER_LABOR_LISTED = 13;
// The last manager slot of ManagerInfo.conf that receives the master's events.
constexpr int D_MASTER_EVENT_MANAGER_MAX = 50;
// The ".inv" line form: OCTET STRING values longer than 924 bytes are cut to 924 bytes and
// "..."; 0xC1 values as signed decimals.
constexpr ST_OID_LINE_FORM D_MASTER_INV_FORM = {924, 924, true, 2047};

// Owns: the fifteen labors and the labor list. Not owned: the configuration handles. Main
// thread only: initialisation before the main loop, "GATHER" from the main loop and
// single-labor passes from the event unit.
class CDINVInfoGatherUnit : public CInfoGatherUnit {
 public:
  // Code "IGU"; no labors, no list, no configuration handles.
  CDINVInfoGatherUnit();
  // Deletes the fifteen labors and the labor list.
  ~CDINVInfoGatherUnit() override;

  // Needs "TMU" among this unit's registered units and "MasterAgent.conf" in pm (else 0,
  // nothing created); creates and sets up the fifteen labors, builds the list of thirteen
  // and lets the gather-set labor apply its saved switches. 13 when "ManagerInfo.conf" is
  // registered too, else 0 (the labors stay created and listed).
  int fDInitUnit(CPropManager* pm) override;
  // Enters the thirteen listed labors under their labor ids; 13 whatever the list accepted.
  int fAddLaborList();
  // The inventory pass over every listed labor (labor null) or over that labor: each labor
  // whose run type is 1 runs fSyncINVGather, and one that returned non-zero has its ".inv"
  // file rewritten. The event bindings raised go to the managers. Returns the last labor's
  // gather or file result; 0 when the list is missing or empty.
  int fDInfoGather(CLaborAbstract* labor) override;
  // Writes "<MASTER_AGENT_HOME_PATH>aproc/inv/<code>.inv": the bindings of gather flag 1, and
  // of flag 3 in print mode. 1 when written (also without a table), 0 when the labor is null
  // or the file can't be created.
  int fOidWrite(CLaborAbstract* labor);

  CConfManager* m_pclConfManager = nullptr;       // "MasterAgent.conf"
  CConfManager* m_pclMInfoConfManager = nullptr;  // "ManagerInfo.conf"
  CMasterAgentLabor* m_pclMasterAgentLabor = nullptr;            // "2.1"
  CManagerMonitorLabor* m_pclManagerMonitorLabor = nullptr;      // "2.3"
  CAgentMonitorLabor* m_pclAgentMonitorLabor = nullptr;          // "2.2"
  CCmdActionLabor* m_pclCmdActionLabor = nullptr;                // "2.4"
  CSwdLabor* m_pclSwdLabor = nullptr;                            // "2.5"
  COSLabor* m_pclOSLabor = nullptr;                              // "2.7"
  CServerLabor* m_pclServerLabor = nullptr;                      // "2.6"
  CIPUpdateLabor* m_pclIPUpdateLabor = nullptr;                  // "2.12"
  CIpHostNameRecoveryLabor* m_pclIpHostNameRecoveryLabor = nullptr;  // "2.16", not listed
  CPasswdChangeLabor* m_pclPasswdChangeLabor = nullptr;          // "2.13"
  CGatherSetLabor* m_pclGatherSetLabor = nullptr;                // "2.9"
  CFileManagementLabor* m_pclFileManagermentLabor = nullptr;     // "2.10", not listed
  CScriptDistributeLabor* m_pclScriptDistributeLabor = nullptr;  // "2.11"
  CHostsUpdateLabor* m_pclHostsUpdateLabor = nullptr;            // "2.17"
  CServerStatusLabor* m_pclServerStatusLabor = nullptr;          // "2.18"
  int m_nFirstFlag = 0;  // not used by the master agent

 private:
  // Deletes the labors and the list and clears their pointers.
  void fReleaseLabors();
  // One labor's step of the pass; stores its result in *last unless the labor was skipped.
  void fGatherOne(CLaborAbstract* labor, CQapData* msg, int* last);
  // Stamps msg as an event and sends it to every manager 1 to 50 that takes events and has
  // a key, on the manager session with that key. The number of managers sent to.
  int fSendEvent(CQapData* msg);
};
