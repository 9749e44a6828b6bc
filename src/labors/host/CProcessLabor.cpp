// CProcessLabor: construction, identifier check, the SET that starts a real-time list, and the
// main thread's copies of the real-time list and of the gathered table (the threads are in
// CProcessLaborThreads.cpp).
#include "labors/host/CProcessLabor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

#define PROC_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(14), __VA_ARGS__)
#define PROC_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(14), __VA_ARGS__)

const char* const CProcessLabor::kKnownOids[] = {"4.14.2.0", "4.14.11.0"};
const size_t CProcessLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

const char kTableOid[] = "4.14.2.0";
const char kRequestOid[] = "4.14.10.0";
const char kRealOid[] = "4.14.11.0";
// Bindings one SET call looks at, from its position on.
constexpr int kSetScan = 4;
// The gather reader's previous samples are marked at this copy count and pruned at the next.
constexpr int kPruneMark = 20;

// The length of a table without its end row; 0 when its last 17 characters lack the end row.
size_t fgWholeLength(const char* table, size_t length) {
  size_t body = 0;
  return fgTableBody(table, length, &body) ? body : 0;
}

}  // namespace

CProcessLabor::CProcessLabor()
    : CHostLabor("4.14", LOG_ITEM_LAB(14)),
      m_pclPollProc(new CMM_PROC_Info()),
      m_pclPushProc(new CMM_PROC_Info()),
      m_pclRealProc(new CMM_PROC_Info()),
      m_nActionType(-1),
      m_nRealDoneFlag(-1),
      m_nRealDataSaveTime(0),
      m_nIsLnkList(0),
      m_nVMWareFlag(0),
      m_nInvFirstFlag(0),
      m_nOldProcListInit(0),
      m_nPushPruneStage(0),
      m_tPushMarkTime(0) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
}

CProcessLabor::~CProcessLabor() {
  fStopThreads();  // the real-time thread included: it ends its walk first
  delete m_pclPollProc;
  delete m_pclPushProc;
  delete m_pclRealProc;
}

void CProcessLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  for (CMM_PROC_Info* reader : {m_pclPollProc, m_pclPushProc, m_pclRealProc}) reader->fSetHostRoot(root);
}

void CProcessLabor::fSetVMFlag(int gatherFlag, int isVMware) { m_pclPollProc->fSetVMFlag(gatherFlag, isVMware); }

int CProcessLabor::fINVGatherStart(CQapData*) {
  if (m_nInvFirstFlag == 0) {
    fAddEmpty(kTableOid, 2);
    fAddEmpty(kRealOid, 2);
    m_nInvFirstFlag = 1;
  }
  return 0;
}

int CProcessLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (oid != nullptr && std::strstr(oid, kRealOid) != nullptr) PROC_LOGN("D_OID_PROC_REAL_LIST update");
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CProcessLabor::fTAVGatherStart(CQapData*) {
  if (fStartGatherThreads(fProcessGatherTh, "fProcessGatherTh", fProcessPushGatherTh, "fProcessPushGatherTh") != 1) {
    return 0;
  }
  if (m_nRctHangInitFlag == 1) {
    const char* const perf[] = {kTableOid};
    fInitTavVBList(perf, 1);
    PROC_LOGN("fInitTavVBList init success");
    m_nRctHangInitFlag = -1;
  }
  fRealCopy();
  return fTableCopy();
}

void CProcessLabor::fRealCopy() {
  if (m_nActionType != 1) return;
  // Claims the finished list in one step: a list still being built is never read.
  int finished = 1;
  if (!m_nRealDoneFlag.compare_exchange_strong(finished, -1, std::memory_order_acq_rel)) return;
  fJoinThread(2);  // its last step was the store just claimed
  const char* list = m_pclRealProc->fGetProcInfo();
  if (list == nullptr) {
    PROC_LOGE("real_proc_null");
  } else {
    const size_t length = fgWholeLength(list, std::strlen(list));
    if (length == 0) {
      PROC_LOGE("real_proc_bad");
    } else if (fPutText(kRealOid, list, length, 3) == 1) {
      PROC_LOGN("D_OID_PROC_REAL_LIST update [%d]", static_cast<int>(length));
    } else {
      PROC_LOGE("D_OID_PROC_REAL_LIST update failed [%d]", static_cast<int>(length));
    }
  }
  m_nActionType = -1;
  m_nRealDataSaveTime = fgClockNow();
}

int CProcessLabor::fTableCopy() {
  if (!m_clGather.fBeginCopy()) return 0;
  PROC_LOGN("TAV start(%d,%d)", m_clGather.fGatherEnd(), m_clGather.fVBUpdateEnd());
  fMarkStart();
  const char* table = m_pclPollProc->fGetProcInfo();
  const int count = m_pclPollProc->fMGetNProcs();
  if (table == nullptr) {
    PROC_LOGE("fMGetProc() is null. end");
    m_clGather.fEndCopy();
    fMarkEnd();
    return -1;
  }
  const size_t full = std::strlen(table);
  const size_t length = fgWholeLength(table, full);
  if (length == 0) {
    PROC_LOGE("proc_bad");
    m_clGather.fEndCopy();
    return -1;
  }
  if (fPutText(kTableOid, table, length, 3) != 1) {
    // Only a table beyond what one binding holds, or a missing item, gets here.
    PROC_LOGE("proc table not stored len[%d]", static_cast<int>(length));
    m_clGather.fEndCopy();
    fMarkEnd();
    return -1;
  }
  // The map keeps a sample per process id ever seen: processes that ended leave it when a
  // whole walk has passed without them.
  if (m_nOldProcListInit == kPruneMark) {
    m_pclPollProc->fProcMapUpdate();
  } else if (m_nOldProcListInit == kPruneMark + 1) {
    m_pclPollProc->fProcMapErase();
    m_nOldProcListInit = 0;
  }
  ++m_nOldProcListInit;
  m_clGather.fEndCopy();
  fMarkEnd();
  PROC_LOGN("TAV end len[%d], cnt[%d]", static_cast<int>(full), count);
  return 1;
}

int CProcessLabor::fSetBinding(CQapData* request, int pos, CQapData* reply, unsigned long long* value) {
  int length = 0;
  const char type = request->get_vb_value_info(pos, &length);
  if (type == D_QAP_NO_VB) return -1;
  char oid[256] = {};
  char text[64] = {};
  request->get_vb(pos, oid, sizeof(oid), text, sizeof(text));
  if (std::strcmp(oid, kRequestOid) != 0) {
    PROC_LOGE("%s labor SET failed invalid oid", fGetCode());
    return 0;
  }
  if (type != D_VB_UNSIGNED32) {
    PROC_LOGE("%s labor SET failed %d", fGetCode(), static_cast<int>(static_cast<unsigned char>(type)));
    return 0;
  }
  reply->set_vb(oid, D_VB_UNSIGNED32, text);
  PROC_LOGN("%s labor SET value %s", fGetCode(), text);
  *value = std::strtoull(text, nullptr, 10);
  return 1;
}

int CProcessLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    PROC_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
              static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  PROC_LOGN("SET event received");
  int result = -1;
  int taken = 0;
  for (int i = pos; i < pos + kSetScan; ++i) {
    unsigned long long value = 0;
    const int got = fSetBinding(request, i, reply, &value);
    if (got != 1) {
      // The labor's own binding was refused: the SET fails there. A later binding of
      // another item only ends the scan; the event unit hands it to its labor.
      if (got == 0 && i == pos) return 0;
      break;
    }
    ++taken;
    if (value != 1) {
      result = -1;
    } else if (m_nActionType == 1 && m_nRealDoneFlag.load(std::memory_order_acquire) != 1) {
      PROC_LOGN("process thread is running. process gather was skipped");
      result = -1;
    } else {
      result = 1;
    }
  }
  // Each binding taken is echoed once: the event unit goes on after them.
  *count = taken;
  if (result == 1 && fStartRealList() != 1) return 0;
  return 1;
}

int CProcessLabor::fStartRealList() {
  fPutEmpty(kRealOid);
  // Set before the thread exists, so that a copy of the previous list can no longer claim the
  // reader the new thread rewrites.
  m_nRealDoneFlag.store(-1, std::memory_order_release);
  int err = 0;
  if (fStartThread(2, fProcessRealTh, &err) != 1) {
    m_nActionType = -1;
    PROC_LOGE("pthread_create_real failed.[%d][%s]", err, std::strerror(err));
    return 0;
  }
  m_nActionType = 1;
  PROC_LOGN("pthread_create_real success");
  return 1;
}
