// CWhoLabor: the login table's gather thread and gather pass.
#include "labors/netweb/CWhoLabor.h"

#include <cstring>

#include "labors/host/HostLaborLog.h"
#include "labors/netweb/NetwebItems.h"

#define WHO_LOGN(...) HOST_LOGN(LOG_ITEM_NONE, __VA_ARGS__)

namespace {
const char* const kWhoOids[] = {"4.42.1.0"};
}  // namespace

CWhoLabor::CWhoLabor() : CNetwebLabor("4.42", LOG_ITEM_NONE), m_pclWho(new CMM_WHO_Info()) {}

CWhoLabor::~CWhoLabor() { fStopThreads(); }

int CWhoLabor::fINVGatherStart(CQapData*) { return 1; }

int CWhoLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CWhoLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) { return fCheckOIDIn(m_pclVBList, oid, rec, kWhoOids, 1); }

int CWhoLabor::fTAVGatherStart(CQapData*) {
  if (fStartGatherThread(fWhoGatherTh) != 1) return 0;
  if (!m_clHandOver.fBeginCopy()) return 0;
  WHO_LOGN("TAV start(%d,%d)", m_clHandOver.fGatherEnd(), m_clHandOver.fVBUpdateEnd());
  const char* text = m_pclWho->fMReturnWhoInfo();
  const size_t length = m_pclWho->fLength();
  const int flag = length > 0 ? 3 : 2;
  fgServeText(*this, kWhoOids[0], text, length, flag);
  m_clHandOver.fEndCopy();
  WHO_LOGN("TAV end");
  return 1;
}

void CWhoLabor::fWhoGatherTh(CHostLabor* base) { static_cast<CWhoLabor*>(base)->fIntervalLoop(fReadWho); }

void CWhoLabor::fReadWho(CHostLabor* base) {
  CWhoLabor* self = static_cast<CWhoLabor*>(base);
  self->m_pclWho->fSetRoot(self->m_strHostRoot);
  self->m_pclWho->fMGetWhoInfo();
}
