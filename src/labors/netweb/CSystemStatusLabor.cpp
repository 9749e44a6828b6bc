// CSystemStatusLabor: two known items without values.
#include "labors/netweb/CSystemStatusLabor.h"

#include "labors/host/CHostLabor.h"

namespace {
const char* const kStatusOids[] = {"4.55.1.0", "4.55.2.0"};
}  // namespace

CSystemStatusLabor::CSystemStatusLabor() {
  fSetCode("4.55");
  m_nGatherType = 1;
}

int CSystemStatusLabor::fINVGatherStart(CQapData*) { return 0; }

int CSystemStatusLabor::fTAVGatherStart(CQapData*) { return 1; }

int CSystemStatusLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return CHostLabor::fCheckOIDIn(m_pclVBList, oid, rec, kStatusOids, 2);
}

int CSystemStatusLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }
