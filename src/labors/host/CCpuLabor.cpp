// CCpuLabor: construction, slot dispatch, identifier check, and the /proc/cpuinfo inventory
// and main-thread gather of the direct setting (the threads are in CCpuLaborThreads.cpp).
#include "labors/host/CCpuLabor.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/CpuInfo.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

#define CPU_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(3), __VA_ARGS__)
#define CPU_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(3), __VA_ARGS__)

const char* const CCpuLabor::kKnownOids[] = {
    "4.3.1.0",   "4.3.2.0",   "4.3.3.0",    "4.3.4.0",    "4.3.5.0",    "4.3.6.0",    "4.3.7.0",
    "4.3.9.0",   "4.3.10.0",  "4.3.11.0",   "4.3.12.0",   "4.3.13.1",   "4.3.13.2",   "4.3.13.3",
    "4.3.13.4",  "4.3.13.5",  "4.3.13.6",   "4.3.13.8",   "4.3.13.9",   "4.3.13.10",  "4.3.13.11",
    "4.3.13.12", "4.3.20.0",  "4.3.23.0",   "4.3.24.0",   "4.3.25.0",
};
const size_t CCpuLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

// Host items in share order: system, user, I/O wait, idle, used.
const char* const kHostOids[5] = {"4.3.3.0", "4.3.4.0", "4.3.5.0", "4.3.6.0", "4.3.7.0"};

// The five shares of a reader row in percent: system, user, I/O wait, idle, used. Used is
// 100 - idle, less the I/O wait unless it counts as used; never below 0.
void fgCpuShares(const unsigned long long* row, float out[5]) {
  out[0] = static_cast<float>(row[CPU_SYS]) / 10.0f;
  out[1] = static_cast<float>(row[CPU_USER]) / 10.0f;
  out[2] = static_cast<float>(row[CPU_WIO]) / 10.0f;
  out[3] = static_cast<float>(row[CPU_IDLE]) / 10.0f;
  float used = g_nCpuUsedInWIO == 1 ? 100.0f - out[3] : 100.0f - out[3] - out[2];
  out[4] = used <= 0.0f ? 0.0f : used;
}

bool fgIdleOk(float idle) { return idle >= 0.0f && idle <= 100.0f; }

// A rate or count as an UNSIGNED32: negative gives 0, beyond the type its largest value.
unsigned int fgToU32(double value) {
  if (!(value > 0.0)) return 0;
  return value >= 4294967295.0 ? 0xFFFFFFFFU : static_cast<unsigned int>(value);
}

}  // namespace

CCpuLabor::CCpuLabor()
    : CHostLabor("4.3", LOG_ITEM_LAB(3)),
      m_pclUtil(new CSSUtil()),
      m_pclCpu(new CMM_CPU_Info()),
      m_pclPushCpu(new CMM_CPU_Info()),
      m_pclRUL6Cpu(new CMM_CPU_Info()),
      m_pclInvCpu(nullptr),
      m_pclCpuLoadAvg(new CMM_LA_Info()),
      m_pclPushCpuLoadAvg(new CMM_LA_Info()),
      m_pclCpuWaitProc(new CMM_VM_Info()),
      m_pclPushCpuWaitProc(new CMM_VM_Info()),
      m_pclRUL6CpuWaitProc(new CMM_VM_Info()),
      m_pdVm(nullptr),
      m_pdRUL6Vm(nullptr),
      m_fLoadAvg{0.0f, 0.0f, 0.0f},
      m_nCollectChk{0, 0, 0, 0},
      m_fLogicalCpuCnt(0.0f),
      m_uCpuNum(0),
      m_nIsLnkList(0),
      m_nFirstFlag(0),
      m_nRUL6ThreadStart(0),
      m_nINVExecuteCheck(0),
      m_nINVShellExecute(1),
      m_nGatherFirstFlag(0),
      m_nSetting(g_nCpuStrType == 1 ? SETTING_STRING
                                    : (g_nRUL6CPURealTimeFlag == 1 ? SETTING_RUL6 : SETTING_DIRECT)),
      m_nRUL6CpuOk(0),
      m_nPollCpuOk(0),
      m_pdPushLoad{0.0, 0.0, 0.0} {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
  m_pclVBListRPM = new CVBList();
  if (m_nSetting == SETTING_STRING) m_pclInvCpu = new CMM_CPU_Info();
  struct utsname un;
  if (uname(&un) == 0) m_strMachine = un.machine;
}

CCpuLabor::~CCpuLabor() {
  fStopThreads();
  delete m_pclUtil;
  delete m_pclCpu;
  delete m_pclPushCpu;
  delete m_pclRUL6Cpu;
  delete m_pclInvCpu;
  delete m_pclCpuLoadAvg;
  delete m_pclPushCpuLoadAvg;
  delete m_pclCpuWaitProc;
  delete m_pclPushCpuWaitProc;
  delete m_pclRUL6CpuWaitProc;
  delete m_pclVBListRPM;
  m_pclVBListRPM = nullptr;
}

void CCpuLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  CMM_INIT_Info* readers[] = {m_pclCpu,          m_pclPushCpu,         m_pclRUL6Cpu,         m_pclInvCpu,
                              m_pclCpuLoadAvg,   m_pclPushCpuLoadAvg,  m_pclCpuWaitProc,     m_pclPushCpuWaitProc,
                              m_pclRUL6CpuWaitProc};
  for (CMM_INIT_Info* reader : readers) {
    if (reader != nullptr) reader->fSetHostRoot(root);
  }
}

void CCpuLabor::fSetMachine(const char* machine) { m_strMachine = machine != nullptr ? machine : ""; }

int CCpuLabor::fTAVGatherStart(CQapData*) {
  switch (m_nSetting) {
    case SETTING_STRING: return fStrTAVGather();
    case SETTING_RUL6: return fRUL6OldTAVGather();
    default: return fOldTAVGather();
  }
}

int CCpuLabor::fINVGatherStart(CQapData*) {
  CPU_LOGN("INV Start");
  return m_nSetting == SETTING_STRING ? fStrINVGather() : fOldINVGather();
}

int CCpuLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  // A real-time GET in the version-6 setting reads the real-time table; in the direct setting
  // the main table, which the gather forced by that request has just refreshed.
  CVBList* table = m_pclVBList;
  if (m_nSetting == SETTING_RUL6 && g_nRUL6CPURealGather == 1) {
    table = m_pclVBListRPM;
    if (table == nullptr) {
      if (rec != nullptr) *rec = nullptr;
      return 0;
    }
  }
  return fCheckOIDIn(table, oid, rec, kKnownOids, kKnownOidCount);
}

int CCpuLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

void CCpuLabor::fBufWrite(const char* oid, const char* value) {
  if (g_nDataBufferConfig == 1) fgHostBufWrite("CPU", oid, value);
}

int CCpuLabor::fOldINVGather() {
  CPU_LOGN("INV start");
  const int machine = fgCpuInfoMachine(m_strMachine.c_str());
  m_lRctGtrTimeTav = 0;
  fWakeThreads();  // the gather thread looks at once
  const std::string path = fHostPath("/proc/cpuinfo");
  if (CSSUtil::fFile2Str(path.c_str(), &m_strCpuInfo) < 1) {
    CPU_LOGE("INV [%s file open failed]", path.c_str());
    return -1;
  }
  ST_CPUINFO info;
  fgParseCpuInfo(m_strCpuInfo.c_str(), machine, &info);
  m_uCpuNum = info.m_uCount;

  m_pclVBList->fClearLinkedList();
  m_pclVBListRPM->fClearLinkedList();
  char fpu = static_cast<char>(info.m_nFpu);
  fAddTo(m_pclVBList, const_cast<char*>("4.3.1.0"), D_VB_BOOLEAN, 1, &fpu, 1);
  if (info.m_uCount > 0) {
    fAddU32("4.3.2.0", info.m_uCount, 1);
  } else {
    fAddEmpty("4.3.2.0", 0);
  }
  if (info.m_uPackages > 0) fAddU32("4.3.15.0", info.m_uPackages, 1);
  if (info.m_nHyperThread != 0) fAddText("4.3.18.0", "on", 1);
  if (info.m_uCores > 0) {
    fAddU32("4.3.19.0", info.m_uCores, 1);
  } else {
    fAddEmpty("4.3.19.0", 0);
  }
  for (const char* oid : kHostOids) {
    fAddEmpty(oid, 2);
    fAddEmpty(oid, 2, 1);
  }
  fAddEmpty("4.3.9.0", 2);
  fAddEmpty("4.3.9.0", 2, 1);
  for (const char* oid : {"4.3.10.0", "4.3.11.0", "4.3.12.0", "4.3.20.0", "4.3.25.0"}) fAddEmpty(oid, 2);

  // Every processor carries the first processor's vendor, model and clock.
  const bool shortKnown = info.m_strShort != "UNKNOWN";
  const bool modelKnown = info.m_strModel != "UNKNOWN";
  const bool vendorKnown = info.m_strVendor != "UNKNOWN";
  char oid[64];
  char name[32];
  for (unsigned int n = 1; n <= info.m_uCount; ++n) {
    std::snprintf(oid, sizeof(oid), "4.3.13.1.%u", n);
    fAddU32(oid, n, 1);
    std::snprintf(oid, sizeof(oid), "4.3.13.2.%u", n);
    std::snprintf(name, sizeof(name), "CPU%u", n);
    fAddText(oid, name, 1);
    std::snprintf(oid, sizeof(oid), "4.3.13.3.%u", n);
    shortKnown ? fAddText(oid, info.m_strShort.c_str(), 1) : fAddEmpty(oid, 0);
    std::snprintf(oid, sizeof(oid), "4.3.13.4.%u", n);
    modelKnown ? fAddText(oid, info.m_strModel.c_str(), 1) : fAddEmpty(oid, 0);
    std::snprintf(oid, sizeof(oid), "4.3.13.5.%u", n);
    vendorKnown ? fAddText(oid, info.m_strVendor.c_str(), 1) : fAddEmpty(oid, 0);
    std::snprintf(oid, sizeof(oid), "4.3.13.6.%u", n);
    info.m_uMhz > 0 ? fAddU32(oid, info.m_uMhz, 1) : fAddEmpty(oid, 0);
    for (int item = 8; item <= 12; ++item) {
      std::snprintf(oid, sizeof(oid), "4.3.13.%d.%u", item, n);
      fAddEmpty(oid, 2);
    }
  }
  m_pclVBList->fQSort();
  m_pclVBListRPM->fQSort();
  m_nIsLnkList = 1;
  CPU_LOGN("INV end");
  return 1;
}

int CCpuLabor::fPutHostShares(CMM_CPU_Info* cpu, int rpm, float* used) {
  const unsigned long long row[CPU_SLOTS] = {cpu->fMGetCpuSys(), cpu->fMGetCpuUser(), cpu->fMGetCpuIdle(),
                                             cpu->fMGetCpuWio(), 0};
  float shares[5];
  fgCpuShares(row, shares);
  if (!fgIdleOk(shares[3])) return 0;
  for (int i = 0; i < 5; ++i) {
    if (shares[i] >= 0.0f && shares[i] <= 100.0f) {
      fPutFloat(kHostOids[i], shares[i], 3, rpm);
    } else {
      fPutEmpty(kHostOids[i], rpm);
    }
  }
  *used = shares[4];
  return 1;
}

int CCpuLabor::fPutCpuRows() {
  // The inventory names processor k "CPUk" at 4.3.13.2.k; a name no longer there (the table
  // was emptied since) stops the rows, and processors beyond the inventory's count get none.
  unsigned int k = 1;
  bool named = true;
  char oid[64];
  char name[32];
  for (unsigned int n = 0; n < m_uCpuNum; ++n) {
    const unsigned long long* row = m_pclCpu->fMGetCpuNext();
    if (row == nullptr) return 0;
    float shares[5];
    fgCpuShares(row, shares);
    if (!fgIdleOk(shares[3])) return 0;
    if (!named) continue;
    std::snprintf(oid, sizeof(oid), "4.3.13.2.%u", k);
    const int nameLen = std::snprintf(name, sizeof(name), "CPU%u", k);
    {
      CVBList::Guard hold(*m_pclVBList);
      const ST_VB_LNKLST_* rec = m_pclVBList->fGetNode(oid);
      named = rec != nullptr && rec->m_chValueType == D_VB_OCTETSTRING && rec->m_nGtrFlag == 1 &&
              rec->m_nLength == nameLen && std::memcmp(rec->m_strValue, name, static_cast<size_t>(nameLen)) == 0;
    }
    if (!named) continue;
    for (int i = 0; i < 5; ++i) {
      std::snprintf(oid, sizeof(oid), "4.3.13.%d.%u", 8 + i, k);
      if (shares[i] >= 0.0f) {
        fPutFloat(oid, shares[i], 3);
      } else {
        fPutEmpty(oid);
      }
    }
    ++k;
  }
  return 1;
}

void CCpuLabor::fPutRunQueueIntrLoad(double elapsed, int stamp) {
  const double* vm = m_pclCpuWaitProc->fMGetVmStat(elapsed);
  if (vm != nullptr) {
    fPutU32("4.3.9.0", fgToU32(vm[VM_RUNQ]), 3);
  } else {
    if (stamp != 0) fStamp();
    CPU_LOGE("WaitProcess Gtr Failed(fMGetVmStat is Null)");
  }
  const double* intr = m_pclCpu->fMGetCpuInterrupt(elapsed);
  if (intr != nullptr) {
    fPutU32("4.3.20.0", fgToU32(*intr), 3);
  } else {
    if (stamp != 0) fStamp();
    CPU_LOGE("WaitProcess Gtr Failed(fMGetCpuInterrupt is Null)");
  }
  const double* load = m_pclCpuLoadAvg->fMGetLoadAvg();
  if (load != nullptr) {
    const char* const oids[3] = {"4.3.10.0", "4.3.11.0", "4.3.12.0"};
    for (int i = 0; i < 3; ++i) {
      if (load[i] >= 0.0) {
        fPutFloat(oids[i], static_cast<float>(load[i]), 3);
      } else {
        fPutEmpty(oids[i]);
      }
    }
  } else {
    if (stamp != 0) fStamp();
    CPU_LOGE("LoadAvg Gtr Failed(fMGetLoadAvg is Null)");
  }
}

int CCpuLabor::fOldTAVGather() {
  if (m_nFirstFlag == 0) {
    // The first samples only lay down the counters the rates start from.
    const double elapsed = m_pclUtil->fGetElapsedTime();
    if (m_pclCpu->fMGetCpu() == nullptr) HOST_LOG_READER(m_pclCpu);
    m_pclCpuWaitProc->fMGetVmStat(elapsed);
    m_pclCpu->fMGetCpuInterrupt(elapsed);
    m_nFirstFlag = 1;
    fgUSleep(1000000);
  }
  if (m_nIsLnkList != 1 || (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1)) {
    return (m_nIsLnkList != 1 && fCheckMinimumTime() == 1) ? 0 : 1;
  }
  fTavGtrInit();
  CPU_LOGN("TAV start");
  fMarkStart();
  const double elapsed = m_pclUtil->fGetElapsedTime();
  if (m_pclCpu->fMGetCpu() == nullptr) {
    HOST_LOG_READER(m_pclCpu);
    fStamp();
    return 0;
  }
  float used = 0.0f;
  if (fPutHostShares(m_pclCpu, 0, &used) == 0 || fPutCpuRows() == 0) {
    fStamp();
    return 0;
  }
  fPutRunQueueIntrLoad(elapsed, 1);
  fStamp();
  fMarkEnd();
  CPU_LOGN("TAV end");
  return 1;
}
