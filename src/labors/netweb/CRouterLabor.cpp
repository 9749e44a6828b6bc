// CRouterLabor: the on-demand route gather.
#include "labors/netweb/CRouterLabor.h"

#include "labors/host/HostLaborLog.h"
#include "labors/netweb/NetwebItems.h"
#include "unit/UnitFlags.h"

namespace {
const char* const kRouterOids[] = {"4.44.1.0"};
}  // namespace

CRouterLabor::CRouterLabor()
    : CHostLabor("4.44", LOG_ITEM_NONE),
      m_pclRouter(new CMM_ROUTER_Info("./shell/LINUX/Router.sh > ../aproc/shell/router.dat",
                                      "../aproc/shell/router.dat")) {
  m_nGatherType = 0;
}

int CRouterLabor::fINVGatherStart(CQapData*) { return 1; }

int CRouterLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CRouterLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kRouterOids, 1);
}

int CRouterLabor::fTAVGatherStart(CQapData*) {
  const int real = g_nRealFlag.load();
  if (m_lRctGtrTimeTav.load() != 0 && real != 1 && fCheckMinimumTime() != 1) return 0;
  HOST_LOGN(LOG_ITEM_NONE, "TAV GATHER START(Time:%d,RealFlag:%d)", m_nTavMinimumTime.load(), real);
  m_pclRouter->fMGetRouterInfo();
  fgServeText(*this, kRouterOids[0], m_pclRouter->fMReturnRouterInfo(), m_pclRouter->fLength(), 3);
  fStamp();
  HOST_LOGN(LOG_ITEM_NONE, "TAV GATHER END");
  return 1;
}
