// CInterfaceInfoLabor: the string setting: the inventory tool's cycle and its two tables, the
// gather thread and its copy into "4.6.7.0", and the push thread.
#include <unistd.h>

#include <cstring>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "labors/host/CInterfaceInfoLabor.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"

#define INF_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(6), __VA_ARGS__)
#define INF_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(6), __VA_ARGS__)

namespace {

const char kInvFile[] = "../aproc/shell/InterfaceINVStrInfo.dat";
const char kInvNewFile[] = "../aproc/shell/InterfaceINVNewStrInfo.dat";
const char* const kStrPerfOids[] = {"4.6.7.0"};

}  // namespace

// ---- inventory tool cycle ----

int CInterfaceInfoLabor::fStrPublish() {
  // Both tables, when the files hold them (the reader logs why not).
  const bool have = m_pclNwtStat->fGetInterfaceINV() == 1 && m_pclNwtStat->fGetInterfaceINVCnt() != 0;
  std::string first = have ? m_pclNwtStat->fGetStrInterfaceINV() : "";
  const bool haveNew = m_pclNwtStat->fGetInterfaceNewINV() == 1 && m_pclNwtStat->fGetInterfaceINVCnt() != 0;
  const char* second = haveNew ? m_pclNwtStat->fGetStrInterfaceNewINV() : nullptr;
  int result = 1;
  const struct {
    const char* oid;
    const char* text;
    const char* missing;
  } tables[] = {{"4.6.6.0", have ? first.c_str() : nullptr, "List Data Null"},
                {"4.6.10.0", second, "List Data New Null"}};
  for (const auto& t : tables) {
    if (t.text == nullptr) {
      INF_LOGE("%s", t.missing);
      result = -1;
      continue;
    }
    fPutTextOrAdd(t.oid, t.text, 1);
    // The inventory file ends up with the new-format table when there is one.
    fStrOidWrite("4.6", t.text);
  }
  m_pclVBList->fQSort();
  return result;
}

int CInterfaceInfoLabor::fStrINVGather() {
  return fInvToolCycle("interface", &m_nINVShellExecute, &m_nINVExecuteCheck, &m_nFirstInterfaceNameChk);
}

void CInterfaceInfoLabor::fInvToolEmpty() {
  fAddEmpty("4.6.6.0", 0);
  fAddEmpty("4.6.7.0", 2);
  fAddEmpty("4.6.5.2.0", 2);
  fAddEmpty("4.6.10.0", 0);
  m_pclVBList->fQSort();
}

// The tables are published while the tool's files are there.
int CInterfaceInfoLabor::fInvToolPublish(int stage) { return stage == 0 ? fStrPublish() : 0; }

void CInterfaceInfoLabor::fInvToolRemove() { m_pclNwtStat->fINVFileRemove(); }

void CInterfaceInfoLabor::fInvToolRun(int type) { m_pclNwtStat->fCommandINV(type); }

int CInterfaceInfoLabor::fInvToolNamesChanged() { return m_pclNwtStat->fInterfaceChangeCheck(); }

// ---- gather thread, copy, push thread ----

int CInterfaceInfoLabor::fStrTAVGather() {
  if (access(kInvFile, F_OK) == 0 && access(kInvNewFile, F_OK) == 0) {
    m_nINVExecuteCheck = 1;
    fINVGatherStart(nullptr);
  }
  int result = 0;
  if (fBeginThreadCopy(m_clGather, fInterfaceGatherTh, fInterfacePushGatherTh, kStrPerfOids, 1,
                       "fInitTavVBList init count", &result) != 1) {
    return result == 1 ? 0 : result;
  }
  const char* text = m_pclNwtStat->fGetInterfaceTAVCnt() != 0 ? m_pclNwtStat->fGetStrInterfaceTAV() : nullptr;
  if (text == nullptr) {
    INF_LOGE("fGetStrInterfaceTAV is null. end");
    fPutEmpty("4.6.7.0");
    result = -1;
  } else {
    // The one pass after the push interval changed keeps the previous text.
    const int interval = fGetQuorixRealTime();
    if (interval == m_nOldGatherType) {
      fPutText("4.6.7.0", text, std::strlen(text), 3);
      if (g_nDataBufferConfig == 1) fgHostBufWrite("INT", "4.6.7.0", text);
    }
    m_nOldGatherType = interval;
    result = 1;
  }
  if (m_nVarke == 1) fPutNfsCall();
  m_pclVBList->fQSort();
  m_clGather.fEndCopy();
  return result;
}

void CInterfaceInfoLabor::fInterfaceGatherTh(CHostLabor* base) {
  auto* self = static_cast<CInterfaceInfoLabor*>(base);
  CMM_NWT_Info* nwt = self->m_pclNwtStat;
  nwt->fMGetQuorixNetworkStat(0);  // lays down the counters
  if (!self->fNap(1000000)) return;
  while (self->fNapToGather(400000)) {
    if (self->fCheckTimeTAV() != 1 || !self->m_clGather.fBeginCycle()) continue;
    INF_LOGN("TAV Thread Start(IntervalTime:%d)", self->m_nGtrTimeTav.load());
    nwt->fMGetQuorixNetworkStat(0);
    const int rows = nwt->fGetInterfaceTAVCnt();
    if (rows != 0 && nwt->fGetStrInterfaceTAV() != nullptr) {
      if (self->m_nVarke == 1) self->fGetNFSCall();
      self->fStamp();
      self->m_clGather.fEndCycle();
      INF_LOGN("TAV Thread end(%d)", rows);
    } else {
      self->fStamp();
      self->m_clGather.fCancelCycle();
      INF_LOGE("TAV GATHER Failed(fGetStrInterfaceTAV is NULL)");
    }
  }
}

void CInterfaceInfoLabor::fInterfacePushGatherTh(CHostLabor* base) {
  static_cast<CInterfaceInfoLabor*>(base)->fPushLoop(0, 0);
}

void CInterfaceInfoLabor::fPushIntervalChanged(int oldInterval, int newInterval) {
  INF_LOGN("fInterfacePushGatherTh changed old[%d],new[%d]", oldInterval, newInterval);
}

int CInterfaceInfoLabor::fPushTakeText(int, std::string* text, time_t* when) {
  m_pclPushNwtStat->fMGetQuorixNetworkStat(1);
  *when = fgClockNow();
  const char* pushed = m_pclPushNwtStat->fGetStrInterfaceTAV();
  if (m_pclPushNwtStat->fGetInterfaceTAVCnt() == 0 || pushed == nullptr) return 0;
  text->assign(pushed);
  return 1;
}
