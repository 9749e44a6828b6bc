// CDINVInfoGatherUnit: construction, release and the inventory gather pass.
#include "tavagent/CDINVInfoGatherUnit.h"

#include <cstdio>

#include "common/CObjectList.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "unit/CLaborAbstract.h"

CDINVInfoGatherUnit::CDINVInfoGatherUnit() { fSetCode("IGU"); }

CDINVInfoGatherUnit::~CDINVInfoGatherUnit() { fReleaseLabors(); }

int CDINVInfoGatherUnit::fOidWrite(CLaborAbstract* labor) {
  return fgGatherOidWrite(labor, m_pclConfManager, ".inv", true, g_nPrint == 1);
}

void CDINVInfoGatherUnit::fGatherOne(CLaborAbstract* labor, CQapData* msg, int* last) {
  // A labor a manager stopped is skipped while the unit honours run types.
  if (m_nGtrRunType == 1 && labor->fGetGtrRunType() != 1) return;
  if (g_nPrint == 1) std::fprintf(stderr, "[OID:%s] labor gathering..\n", labor->fGetCode());
  int result = labor->fSyncINVGather(msg);
  if (result > 0) {
    if (g_nPrint == 1) std::fprintf(stderr, "%s labor gather success\n", labor->fGetCode());
    result = fOidWrite(labor);
    if (g_nPrint == 1) std::fprintf(stderr, "%s labor info oid-file write : %d\n", labor->fGetCode(), result);
  }
  *last = result;
}

int CDINVInfoGatherUnit::fDInfoGather(CLaborAbstract* labor) {
  CQapData msg;
  int result = 0;
  if (!fgGatherPassWalk(m_pclLaborList, labor, [&](CLaborAbstract* l) { fGatherOne(l, &msg, &result); })) return 0;
  if (msg.getVBLength() > 0) m_clEventSender.fSendToManagers(this, &msg, m_pclMInfoConfManager);
  return result;
}
