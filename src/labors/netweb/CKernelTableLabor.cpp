// CKernelTableLabor: the script run of the gather thread and the publishing pass.
#include "labors/netweb/CKernelTableLabor.h"

#include <cerrno>
#include <cstdio>

#include "labors/host/HostLaborLog.h"

namespace {
// The thread's nap between checks of the gather interval, in one-second naps.
constexpr int kNaps = 30;
}  // namespace

CKernelTableLabor::CKernelTableLabor(const char* code, int logItem, const char* command, const char* const* oids,
                                     size_t count, int addEveryPass)
    : CNetwebLabor(code, logItem),
      m_strCommand(command),
      m_pOids(oids),
      m_nOidCount(count),
      m_nAddEveryPass(addEveryPass) {}

int CKernelTableLabor::fINVGatherStart(CQapData* msg) {
  HOST_LOGE_AS(m_nLogItem, fGetCode(), "INV start");
  const bool created = m_nThreadStart == 0 && fStartGatherThread(fGatherTh) == 1;
  if (created || m_nAddEveryPass != 0) {
    for (size_t i = 0; i < m_nOidCount; ++i) {
      ST_VB_LNKLST_* rec = nullptr;
      if (fCheckOIDIn(m_pclVBList, m_pOids[i], &rec, nullptr, 0) != 1) fAddEmpty(m_pOids[i], 2);
    }
  }
  HOST_LOGE_AS(m_nLogItem, fGetCode(), "INV end");
  if (m_nInvRunFlag == 1) {
    fTAVGatherStart(msg);
    return 1;
  }
  return 0;
}

int CKernelTableLabor::fTAVGatherStart(CQapData*) {
  if (!m_clHandOver.fBeginCopy()) return 0;
  HOST_LOGE_AS(m_nLogItem, fGetCode(), "TAV start");
  fPublish();
  m_clHandOver.fEndCopy();
  HOST_LOGE_AS(m_nLogItem, fGetCode(), "TAV end");
  return 1;
}

int CKernelTableLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, m_pOids, m_nOidCount);
}

int CKernelTableLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

void CKernelTableLabor::fRunScript() {
  HOST_LOGE_AS(m_nLogItem, fGetCode(), "thread start");
  FILE* p = popen(m_strCommand, "re");
  if (p == nullptr) {
    HOST_LOGE_AS(m_nLogItem, fGetCode(), "popen failed(%s)[%d]", m_strCommand, errno);
    return;
  }
  char line[1024];
  while (std::fgets(line, sizeof(line), p) != nullptr) {
    if (fQualifies(line)) fTakeLine(line);
  }
  pclose(p);
}

void CKernelTableLabor::fGatherTh(CHostLabor* base) {
  static_cast<CKernelTableLabor*>(base)->fIntervalLoop(fReadScript, kNaps);
}

void CKernelTableLabor::fReadScript(CHostLabor* base) { static_cast<CKernelTableLabor*>(base)->fRunScript(); }
