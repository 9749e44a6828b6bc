// CHBALabor: the inventory tool cycle, the gather thread and the copy of its statistics table.
#include "labors/host/CHBALabor.h"

#include <unistd.h>


#include "labors/host/HostLaborLog.h"
#include "messaging/QapTypes.h"

#define HBA_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(62), __VA_ARGS__)
#define HBA_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(62), __VA_ARGS__)

const char* const CHBALabor::kKnownOids[] = {"4.62.1.0", "4.62.2.0", "4.62.3.0"};
const size_t CHBALabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

const char kCardFile[] = "../aproc/shell/HBACardINVStrInfo.dat";
const char kPortFile[] = "../aproc/shell/HBAPortINVStrInfo.dat";

}  // namespace

CHBALabor::CHBALabor()
    : CHostLabor("4.62", LOG_ITEM_LAB(62)), m_pclHBA(new CMM_HBA_Info()), m_nINVExecuteCheck(0), m_nINVShellExecute(1) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
}

CHBALabor::~CHBALabor() {
  fStopThreads();
  delete m_pclHBA;
}

void CHBALabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  m_pclHBA->fSetHostRoot(root);
}

int CHBALabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CHBALabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

// ---- inventory ----

int CHBALabor::fPublishInventory() {
  m_pclHBA->fGatherHBACardInv();
  m_pclHBA->fGatherHBAPortInv();
  m_nINVExecuteCheck = 0;
  m_pclHBA->fINVFileRemove();
  int result = 1;
  const struct {
    const char* oid;
    int count;
    const char* text;
    const char* missing;
  } tables[] = {
      {"4.62.1.0", m_pclHBA->fGetHBAINVCardCnt(), m_pclHBA->fGetStrHBACardINV(), "HBA_INV_CARD Data Null"},
      {"4.62.2.0", m_pclHBA->fGetHBAINVPortCnt(), m_pclHBA->fGetStrHBAPortINV(), "HBA_INV_PORT Data Null"},
  };
  for (const auto& t : tables) {
    if (t.count == 0) {
      HBA_LOGE("%s", t.missing);
      result = -1;
      continue;
    }
    fPutTextOrAdd(t.oid, t.text, 1);
  }
  m_pclVBList->fQSort();
  return result;
}

int CHBALabor::fINVGatherStart(CQapData*) {
  HBA_LOGN("INV Start");
  int result = 1;
  if (m_nINVShellExecute == 1) {
    fAddEmpty("4.62.1.0", 0);
    fAddEmpty("4.62.2.0", 0);
    fAddEmpty("4.62.3.0", 2);
    m_pclVBList->fQSort();
    HBA_LOGN("HBA inv gather script execute(foreground)");
    m_pclHBA->fCommandINV(1);
    m_nINVShellExecute = 2;
    result = fPublishInventory();
  } else if (m_nINVExecuteCheck == 0) {
    HBA_LOGN("HBA inv gather script execute(background)");
    m_pclHBA->fCommandINV(2);
  } else {
    result = fPublishInventory();
  }
  HBA_LOGN("INV End-card");
  return result;
}

// ---- statistics: gather thread and copy ----

int CHBALabor::fTAVGatherStart(CQapData* msg) {
  if (access(kPortFile, F_OK) == 0 && access(kCardFile, F_OK) == 0) {
    m_nINVExecuteCheck = 1;
    fINVGatherStart(msg);
  }
  int result = 0;
  if (fBeginThreadCopy(m_clGather, fHBAGatherTh, nullptr, nullptr, 0, "", &result) != 1) {
    // No finished pass: 0, as a labor that has nothing new answers.
    return result == 1 ? 0 : result;
  }
  const char* text = m_pclHBA->fGetHBATavInfo();
  if (m_pclHBA->fGetHBACount() != 0 && text != nullptr) {
    // Added when missing: a performance gather can come before the first inventory gather.
    fPutTextOrAdd("4.62.3.0", text, 3);
    result = 1;
    HBA_LOGN("TAV end");
  } else {
    HBA_LOGE("l_pstrHBAList is null.");
    result = -1;
  }
  m_clGather.fEndCopy();
  return result;
}

void CHBALabor::fHBAGatherTh(CHostLabor* base) {
  auto* self = static_cast<CHBALabor*>(base);
  self->m_pclHBA->fGatherHBATav();  // the first pass only lays the counters down
  if (!self->fNap(1000000)) return;
  self->fGatherLoop(self->m_clGather, [](CHostLabor* labor) {
    CMM_HBA_Info* hba = static_cast<CHBALabor*>(labor)->m_pclHBA;
    hba->fGatherHBATav();
    if (hba->fGetHBACount() == 0 || hba->fGetHBATavInfo() == nullptr) {
      HBA_LOGE("TAV GATHER Failed(fGetStrHBATAV is NULL)");
    }
  });
}
