// CDTAVInfoGatherUnit: the master agent's performance gather unit "TGU": on each "GATHER" it
// runs the performance gather of the labors of the shared list; in print mode it writes each
// gathered labor's ".tav" file. It sends nothing.
#pragma once

#include "unit/CInfoGatherUnit.h"
#include "unit/OidFile.h"

class CConfManager;

// The ".tav" line form: OCTET STRING values whole, 0xC1 values as signed decimals; a line
// that would be longer than 1023 characters (its line end included) has its value cut so
// that the value's first bytes and "..." fill it.
constexpr ST_OID_LINE_FORM D_MASTER_TAV_FORM = {-1, 0, true, 1023};

// Owns nothing: the list is the inventory gather unit's. Main thread only.
class CDTAVInfoGatherUnit : public CInfoGatherUnit {
 public:
  // Code "TGU"; no configuration handles.
  CDTAVInfoGatherUnit();
  ~CDTAVInfoGatherUnit() override = default;

  // Stores "MasterAgent.conf" and "ManagerInfo.conf" of pm; 1 when both exist, else 0.
  int fDInitUnit(CPropManager* pm) override;
  // The performance pass over every listed labor (labor null) or that labor: a labor whose
  // run type is 1 and whose gather type is 1 (any gather type in print mode) runs
  // fSyncTAVGather with one shared scratch message, which is then dropped. Returns the last
  // gather's result; 0 when the list is missing or empty.
  int fDInfoGather(CLaborAbstract* labor) override;
  // Writes "<MASTER_AGENT_HOME_PATH>aproc/inv/<code>.tav": the bindings of gather flag 3. 1
  // when written, 0 when the labor is null or the file can't be created.
  int fOidWrite(CLaborAbstract* labor);

  CConfManager* m_pclConfManager = nullptr;       // "MasterAgent.conf"
  CConfManager* m_pclMInfoConfManager = nullptr;  // "ManagerInfo.conf"
};
