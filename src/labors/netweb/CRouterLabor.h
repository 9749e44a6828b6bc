// CRouterLabor: the route labor, code "4.44". Runs the route script on demand in the caller's
// thread, at most once per performance minimum time unless a real-time request asks, and
// serves the route table as "4.44.1.0".
#pragma once

#include <memory>

#include "labors/host/CHostLabor.h"
#include "labors/netweb/RouterInfo.h"

// Owns the route reader. Main thread only.
class CRouterLabor : public CHostLabor {
 public:
  CRouterLabor();

  // Nothing to gather: 1.
  int fINVGatherStart(CQapData* msg) override;
  // Rebuilds and serves the route table when the minimum time has passed since the last
  // gather, none was made yet, or a real-time request is served: 1; otherwise 0.
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for "4.44.1.0" and its leading parts; -1
  // otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The route table is read-only: 0 for every SET.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

 private:
  std::unique_ptr<CMM_ROUTER_Info> m_pclRouter;
};
