// CDTAVInfoGatherUnit: set-up, the performance pass and the ".tav" files.
#include "orvane/gather/CDTAVInfoGatherUnit.h"

#include <cstdio>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/DebugDetail.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/SocketDump.h"
#include "unit/CLaborAbstract.h"
#include "unit/CTCPManagerUnit.h"

namespace {

const char kSource[] = "CDTAVInfoGatherUnit.cpp";

}  // namespace

CDTAVInfoGatherUnit::CDTAVInfoGatherUnit() { fSetCode("TGU"); }

int CDTAVInfoGatherUnit::fDInitUnit(CPropManager* pm) {
  ORV_DEBUG_STEP(5270, kSource, "fDInitUnit");
  m_pclConfManager = pm->fGetConfManager("MasterAgent.conf");
  m_pclMInfoConfManager = pm->fGetConfManager("ManagerInfo.conf");
  return m_pclConfManager != nullptr && m_pclMInfoConfManager != nullptr ? 1 : 0;
}

int CDTAVInfoGatherUnit::fOidWrite(CLaborAbstract* labor) {
  ORV_DEBUG_STEP(5271, kSource, "fOidWrite");
  const char* home = m_pclConfManager != nullptr ? m_pclConfManager->fGetOpt("MASTER_AGENT_HOME_PATH") : nullptr;
  return fgOidFileWrite(labor, home, ".tav", false, true, D_MASTER_TAV_FORM, "WRITE : ", fgSocketKeyOid);
}

int CDTAVInfoGatherUnit::fDInfoGather(CLaborAbstract* labor) {
  static const char kFunc[] = "fDInfoGather";
  ORV_DEBUG_STEP(5280, kSource, kFunc);
  CQapData msg;
  int result = 0;
  const bool walked = fgGatherPassWalk(m_pclLaborList, labor, [&](CLaborAbstract* l) {
    if (l->fGetGtrRunType() != 1) return;
    if (l->fGetGtrType() != 1 && g_nPrint != 1) return;
    const char* code = l->fGetCode();
    if (g_nPrint == 1) std::fprintf(stderr, "[OID:%s] labor gathering..\n", code);
    result = l->fSyncTAVGather(&msg);
    if (result == 0) {
      if (g_nPrint == 1) std::fprintf(stderr, "%s labor tav gather failed", code);
    } else if (g_nPrint == 1) {
      std::fprintf(stderr, "%s labor gather success\n", code);
      const int written = fOidWrite(l);
      std::fprintf(stderr, "%s labor gather info oid file write : %d\n", code, written);
    }
  });
  ORV_DEBUG_STEP(5281, kSource, kFunc);
  return walked ? result : 0;
}
