// CDTAVInfoGatherUnit: the monitoring agent's performance gather unit "TGU". On each "GATHER"
// it runs the performance gather of the labors of the shared list, watches the gather threads
// of the core labors for a hang, writes ".tav" files in print mode and sends the bindings the
// pass raised as one event.
#pragma once

#include "tavagent/GatherOutput.h"
#include "unit/CInfoGatherUnit.h"

class CConfManager;

// A hang event: the three bindings of a user event.
struct _ST_STATUS_EVSEND_INFO {
  char m_strEventID[128];
  int m_nFaultLevel;
  char m_strEventMsg[128];
};

// Owns no labor and no list: the list is the inventory gather unit's, handed over by the unit
// manager. Not owned: the configuration handles. Main thread only; the hang check reads the
// gather stamps that the labors' threads write (atomics of the labor contract).
class CDTAVInfoGatherUnit : public CInfoGatherUnit {
 public:
  // Code "TGU"; no configuration handles; run type 1.
  CDTAVInfoGatherUnit();
  ~CDTAVInfoGatherUnit() override = default;

  // Needs "TAVAgent.conf" in pm (else 0); reads GATHERRUNTYPE (1 when absent). 1 when
  // "ManagerInfo.conf" is registered too, else 0.
  int fDInitUnit(CPropManager* pm) override;
  // The performance pass over every listed labor (labor null) or over one labor; returns the
  // last labor's result (1 after a successful gather in print mode), 0 with no list or an
  // empty one. The bindings raised go to every manager with an event flag, or once to
  // process id 1, manager id 1 when there is none.
  int fDInfoGather(CLaborAbstract* labor) override;
  // Writes the labor's performance file (gather flag 3 only). 1 when the file was opened, 0
  // when the labor is missing or the file can't be created.
  int fOidWrite(CLaborAbstract* labor);
  // The hang check of one watched labor: 1 when it added a hang event to msg, else 0.
  int fChkTavThreadHang(CLaborAbstract* labor, CQapData* msg);
  // A new 60-byte text (the caller frees it with free()) holding the display name of a
  // watched code, empty for any other code; null when memory runs out.
  char* fGetLaborName(const char* code);
  // The number of managers 1 to 49 that receive events.
  int fGetMSessionCnt();
  // Appends the three user-event bindings of info to msg.
  void fUserEventSend(const _ST_STATUS_EVSEND_INFO& info, CQapData* msg);

  CConfManager* m_pclConfManager = nullptr;       // "TAVAgent.conf"
  CConfManager* m_pclMInfoConfManager = nullptr;  // "ManagerInfo.conf"
  int m_nGtrRunType = 1;

 private:
  // One labor's step of the pass; stores its result in *last unless the labor was skipped.
  void fGatherOne(CLaborAbstract* labor, CQapData* msg, int* last);

  CGatherEventSender m_clEventSender;
};
