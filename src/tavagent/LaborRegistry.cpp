// The labor registry of the inventory gather unit: the one table of the agent's labors, their
// creation and set-up in table order, the labor list by labor id, the push queue hand-out and
// the release of the labors.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "common/CObjectBuffer.h"
#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/CFileMonitorLabor.h"
#include "labors/filemon/CSystemLogGatherLabor.h"
#include "labors/filemon/CTamEventLogLabor.h"
#include "labors/filemon/CUserEventLabor.h"
#include "labors/filemon/CWtmplogLabor.h"
#include "labors/host/CCpuLabor.h"
#include "labors/host/CDiskIOLabor.h"
#include "labors/host/CFileSystemLabor.h"
#include "labors/host/CGpuLabor.h"
#include "labors/host/CHBALabor.h"
#include "labors/host/CInterfaceInfoLabor.h"
#include "labors/host/CMemoryLabor.h"
#include "labors/host/CMessageQLabor.h"
#include "labors/host/COSLabor.h"
#include "labors/host/CPCILabor.h"
#include "labors/host/CPageLabor.h"
#include "labors/host/CProcessLabor.h"
#include "labors/host/CSemLabor.h"
#include "labors/host/CServerLabor.h"
#include "labors/host/CShmLabor.h"
#include "labors/host/CSwapLabor.h"
#include "labors/host/virt/CLIBVirtLabor.h"
#include "labors/host/virt/CRHEVLabor.h"
#include "labors/host/virt/CVMWareLabor.h"
#include "labors/host/virt/CXenServerLabor.h"
#include "labors/jobs/CDataBufferLabor.h"
#include "labors/jobs/CGatherSetLabor.h"
#include "labors/jobs/CPLUCmdLabor.h"
#include "labors/jobs/CPLUFileTransferLabor.h"
#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/CLogRegexLabor.h"
#include "labors/netweb/CClusterInfoLabor.h"
#include "labors/netweb/CConnectLabor.h"
#include "labors/netweb/CIPCSLabor.h"
#include "labors/netweb/CIcmpPingLabor.h"
#include "labors/netweb/CNetstatLabor.h"
#include "labors/netweb/COSTableLabor.h"
#include "labors/netweb/CRouterLabor.h"
#include "labors/netweb/CSoftwareLabor.h"
#include "labors/netweb/CSystemStatusLabor.h"
#include "labors/netweb/CWebServiceLabor.h"
#include "labors/netweb/CWhoLabor.h"
#include "metrics/MetricGlobals.h"
#include "tavagent/CDINVInfoGatherUnit.h"
#include "tavagent/CDTCPManagerUnit.h"
#include "tavagent/PushTarget.h"
#include "tavagent/TAVGlobals.h"
#include "unit/UnitLog.h"

// What a row's own set-up may use.
struct CDINVInfoGatherUnit::Context {
  CDTCPManagerUnit* tmu;
  CPropManager* pm;
  CConfManager* conf;  // "TAVAgent.conf"
};

namespace {

using Context = CDINVInfoGatherUnit::Context;

// Values of the timing columns besides a number of seconds.
enum : int {
  kKeep = 0,              // the contract's default stays
  kMinTav = -1,           // MIN_TAV_INTERVAL
  kOsInterval = -2,       // OS_TAV_GATHER_INTERVAL
  kClusterInterval = -3,  // CLUSTER_GATHER_INTERVAL
};

// Who sets the always-gather flag: kLabor rows get it from the labor's constructor alone.
enum class Always { kNo, kLabor, kUnit, kIfCpu, kIfCpuOrDisk };

// One labor of the agent. steps: the order of its set-up, each letter one step: I inventory
// minimum, T performance minimum, G gather interval, A always-gather flag, O the row's own
// set-up.
struct LaborRow {
  CLaborAbstract* (*make)();
  int invMin;
  int tavMin;
  int interval;
  Always always;
  const char* steps;
  void (*setup)(CLaborAbstract*, const Context&);
};

template <class T>
CLaborAbstract* Make() {
  return new T();
}

template <class T>
void GiveTmuThenProp(CLaborAbstract* labor, const Context& c) {
  static_cast<T*>(labor)->fSetTCPManagerUnit(c.tmu);
  static_cast<T*>(labor)->fSetPropManager(c.pm);
}

template <class T>
void GivePropThenTmu(CLaborAbstract* labor, const Context& c) {
  static_cast<T*>(labor)->fSetPropManager(c.pm);
  static_cast<T*>(labor)->fSetTCPManagerUnit(c.tmu);
}

template <class T>
void GiveProp(CLaborAbstract* labor, const Context& c) {
  static_cast<T*>(labor)->fSetPropManager(c.pm);
}

// LINUX_MEM_FREE: the words it names (absent: MemFree, Buffers and Cached).
int MemFreeMask(CConfManager* conf) {
  const char* value = conf->fGetOpt("LINUX_MEM_FREE");
  if (value == nullptr) return 7;
  return (std::strstr(value, "free") != nullptr ? 1 : 0) + (std::strstr(value, "buffers") != nullptr ? 2 : 0) +
         (std::strstr(value, "cached") != nullptr ? 4 : 0) + (std::strstr(value, "SReclaimable") != nullptr ? 8 : 0);
}

void SetUpMemory(CLaborAbstract* labor, const Context& c) {
  static_cast<CMemoryLabor*>(labor)->fSetMemFreeFlag(MemFreeMask(c.conf));
}

// The process labor's gather reader adds the hypervisor's process rows on a VMware host.
void SetUpProcess(CLaborAbstract* labor, const Context&) {
  static_cast<CProcessLabor*>(labor)->fSetVMFlag(g_nVMWareGtrFlag, g_nVMWareFlag);
}

// The VMware labor's mode, thread interval and script time limit come from the loaded settings.
void SetUpVMWare(CLaborAbstract* labor, const Context&) {
  static_cast<CVMWareLabor*>(labor)->fSetVMWareSettings(g_nVMWareGtrFlag, g_nVMWareFlag, g_nVMWareGtrInterval,
                                                        g_nRuntoTimeOut);
}

// The gather settings labor also names the push sender's receiver.
void SetUpGatherSet(CLaborAbstract* labor, const Context& c) {
  GivePropThenTmu<CGatherSetLabor>(labor, c);
  static_cast<CGatherSetLabor*>(labor)->fSetPushTargetWriter(fgSetPushTarget);
}

// The remote command labor takes its slot count (CMD_MAX_JOB_COUNT) as loaded.
void SetUpCmd(CLaborAbstract* labor, const Context& c) {
  GivePropThenTmu<CPLUCmdLabor>(labor, c);
  static_cast<CPLUCmdLabor*>(labor)->fSetMaxJobCount(g_nCmdMaxJobCount);
}

// The file-transfer labor takes its table size (MAX_FILETRANSFER_COUNT) as loaded.
void SetUpTransfer(CLaborAbstract* labor, const Context& c) {
  GivePropThenTmu<CPLUFileTransferLabor>(labor, c);
  static_cast<CPLUFileTransferLabor*>(labor)->fSetMaxTransferCount(g_nMaxFileTransferCount);
}

// The data buffer labor takes its settings and the excluded manager keys as loaded.
void SetUpDataBuffer(CLaborAbstract* labor, const Context& c) {
  GiveTmuThenProp<CDataBufferLabor>(labor, c);
  DataBufferSettings s;
  s.config = g_nDataBufferConfig;
  s.fileReadSize = g_nDataBufferFileReadSize;
  s.setVbCnt = g_nDataBufferSetVbCnt;
  s.validDay = g_nDataBufferValidDay;
  for (int i = 0; i < g_nPLUManagerCnt && i < D_PLU_MANAGER_MAX; ++i) s.exceptKeys.emplace_back(g_strPLUManagerKey[i]);
  static_cast<CDataBufferLabor*>(labor)->fSetBufferSettings(s);
}

// The regular-expression log monitor's watchdog waits as long as the agent's setting says.
void SetUpLogRegex(CLaborAbstract* labor, const Context& c) {
  GiveTmuThenProp<CLogRegexLabor>(labor, c);
  static_cast<CLogRegexLabor*>(labor)->fSetThreadCheckWaitTime(g_nThreadCheckWaitTime);
}

// The interface labor's NFS call count and hypervisor NICs follow the loaded settings.
void SetUpInterface(CLaborAbstract* labor, const Context&) {
  static_cast<CInterfaceInfoLabor*>(labor)->fSetSettings(g_nVarkeFlag, g_nVMWareGtrFlag, g_nVMWareFlag);
}

void SetUpFileMonitor(CLaborAbstract* labor, const Context& c) {
  auto* fm = static_cast<CFileMonitorLabor*>(labor);
  fm->m_nMd5GatherFlag = g_nFileMonitorMd5Gather == 1 ? 1 : 0;
  const char* subpath = c.conf->fGetOpt("FMONITOR_SUBPATH_GTR");
  if (subpath == nullptr || std::strncmp(subpath, "TRUE", 4) != 0) return;
  fm->m_nGetSubPathInfoFlag = 1;
  if (const char* depth = c.conf->fGetOpt("FIND_DEPTH_LIMIT")) fm->m_nDepthLimit = std::atoi(depth);
}

void SetUpUserEvent(CLaborAbstract* labor, const Context& c) {
  const char* port = c.conf->fGetOpt("USEREVENT_UDP_PORT");
  auto* user = static_cast<CUserEventLabor*>(labor);
  const char* levelFlag = c.conf->fGetOpt("EVSEND_LEVEL_MESSAGE_FLAG");
  user->m_nLevelMessageFlag = levelFlag != nullptr ? std::atoi(levelFlag) : 0;
  user->fSetUDPPort(port != nullptr ? std::atoi(port) : 21004);
}

// The system-log labor's keys, read from the configuration as the port above is: a missing key,
// or a su-log path shorter than 2 characters, gives "NULL", which names no file.
void SetUpSystemLog(CLaborAbstract* labor, const Context& c) {
  auto* sys = static_cast<CSystemLogGatherLabor*>(labor);
  const auto path = [&](const char* key, size_t shortest) {
    const char* value = c.conf->fGetOpt(key);
    return value != nullptr && std::strlen(value) >= shortest ? std::string(value) : std::string("NULL");
  };
  const char* flag = c.conf->fGetOpt("SYSTEM_LOG_GATHER_FLAG");
  sys->m_nSystemLogGatherFlag = flag != nullptr ? std::atoi(flag) : 0;
  sys->m_strSulogPath = path("SULOG_PATH", 2);
  sys->m_strSystemLogPath = path("LINUX_SYSTEMLOG_PATH", 1);
  sys->m_strWtmpPath = path("LINUX_WTMP_PATH", 1);
}

// The web-server labor's job slots, reading pauses and extended layout follow the settings.
void SetUpWebService(CLaborAbstract* labor, const Context&) {
  static_cast<CWebServiceLabor*>(labor)->fSetSettings(g_nQodJobMaxCount, g_nQodLogSleepCount, g_nQodFormatSeq);
}

// Rows whose labors have an index here are reached by the registry's own steps.
enum Row : int { kRowGatherSet = 8, kRowLog = 22 };

// The agent's labors in creation order (rows 38 and 39, 4.100 and 4.57, are created but not
// listed). Changing a row changes what the agent serves.
const LaborRow kLabors[D_LABOR_CREATED] = {
    {Make<CServerLabor>, 43200, 60, kKeep, Always::kNo, "ITGA", nullptr},
    {Make<CCpuLabor>, 43200, kMinTav, kKeep, Always::kIfCpu, "ITGA", nullptr},
    {Make<CDiskIOLabor>, 43200, kMinTav, kKeep, Always::kIfCpuOrDisk, "ITGA", nullptr},
    {Make<CInterfaceInfoLabor>, 43200, kMinTav, kKeep, Always::kIfCpu, "ITGA", SetUpInterface},
    {Make<CMemoryLabor>, 43200, kMinTav, kKeep, Always::kIfCpu, "ITGAO", SetUpMemory},
    {Make<COSLabor>, 43200, kKeep, kOsInterval, Always::kLabor, "ITGA", nullptr},
    {Make<CPCILabor>, 86400, kKeep, kKeep, Always::kNo, "ITGA", nullptr},
    {Make<CSoftwareLabor>, 86400, kKeep, kKeep, Always::kNo, "OITGA", GiveProp<CSoftwareLabor>},
    {Make<CGatherSetLabor>, kKeep, 60, 10, Always::kNo, "OITGA", SetUpGatherSet},
    {Make<CFileSystemLabor>, 600, kMinTav, kKeep, Always::kIfCpu, "ITGA", nullptr},
    {Make<CVMWareLabor>, kKeep, kKeep, kKeep, Always::kNo, "ITGAO", SetUpVMWare},
    {Make<CRHEVLabor>, 50, 50, 50, Always::kNo, "TIGA", nullptr},
    {Make<CLIBVirtLabor>, 50, 50, 50, Always::kNo, "TIGA", nullptr},
    {Make<CXenServerLabor>, 50, 50, 50, Always::kNo, "TIGA", nullptr},
    {Make<CHBALabor>, 86400, 60, 60, Always::kUnit, "ITGA", nullptr},
    {Make<CGpuLabor>, 86400, 60, 60, Always::kUnit, "ITGA", nullptr},
    {Make<CMessageQLabor>, kKeep, 600, 600, Always::kNo, "ITGA", nullptr},
    {Make<CPageLabor>, kKeep, kMinTav, kKeep, Always::kIfCpu, "ITGA", nullptr},
    {Make<CProcessLabor>, kKeep, 60, 60, Always::kUnit, "OITGA", SetUpProcess},
    {Make<CSemLabor>, kKeep, 600, 600, Always::kNo, "ITGA", nullptr},
    {Make<CShmLabor>, kKeep, 600, 600, Always::kNo, "ITGA", nullptr},
    {Make<CSwapLabor>, kKeep, kMinTav, kKeep, Always::kIfCpu, "ITGA", nullptr},
    {Make<CLogLabor>, 3, 3, 3, Always::kUnit, "ITGOA", GiveTmuThenProp<CLogLabor>},
    {Make<CLogRegexLabor>, 60, 10, 10, Always::kUnit, "ITGOA", SetUpLogRegex},
    {Make<CColumnLogServiceLabor>, kKeep, 5, kKeep, Always::kNo, "OITGA", GiveProp<CColumnLogServiceLabor>},
    {Make<CFileMonitorLabor>, 60, kKeep, 60, Always::kNo, "ITGAO", SetUpFileMonitor},
    {Make<CNetstatLabor>, kKeep, 60, 60, Always::kUnit, "ITGA", nullptr},
    {Make<CIcmpPingLabor>, 10, 60, kKeep, Always::kLabor, "ITGA", nullptr},
    {Make<CConnectLabor>, 10, 60, kKeep, Always::kNo, "ITGA", nullptr},
    {Make<CClusterInfoLabor>, 3600, kKeep, kClusterInterval, Always::kUnit, "ITGA", nullptr},
    {Make<CWhoLabor>, kKeep, 60, kKeep, Always::kLabor, "ITGA", nullptr},
    {Make<CRouterLabor>, kKeep, 60, kKeep, Always::kNo, "ITGA", nullptr},
    {Make<CWebServiceLabor>, kKeep, 60, kKeep, Always::kNo, "ITGA", SetUpWebService},
    {Make<CUserEventLabor>, 5, 5, 5, Always::kNo, "ITGAO", SetUpUserEvent},
    {Make<CSystemLogGatherLabor>, 60, 60, 10, Always::kNo, "ITGAO", SetUpSystemLog},
    {Make<COSTableLabor>, 864, 60, 60, Always::kLabor, "ITGA", nullptr},
    {Make<CIPCSLabor>, 86400, 60, 60, Always::kLabor, "ITGA", nullptr},
    {Make<CSystemStatusLabor>, kKeep, 60, kKeep, Always::kNo, "ITGA", nullptr},
    {Make<CWtmplogLabor>, kKeep, 60, kKeep, Always::kNo, "ITGA", nullptr},
    {Make<CPLUCmdLabor>, kKeep, 10, kKeep, Always::kNo, "OITGA", SetUpCmd},
    {Make<CTamEventLogLabor>, kKeep, 5, kKeep, Always::kNo, "ITOGA", GiveTmuThenProp<CTamEventLogLabor>},
    {Make<CDataBufferLabor>, 3600, 30, 10, Always::kUnit, "OITGA", SetUpDataBuffer},
    {Make<CPLUFileTransferLabor>, kKeep, 10, 10, Always::kNo, "OITGA", SetUpTransfer},
};

// The order in which the listed labors enter the list, as rows of kLabors.
const int kListOrder[D_LABOR_LISTED] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                        14, 15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 28, 27, 33,
                                        29, 30, 31, 32, 24, 34, 35, 36, 37, 23, 40, 41, 42};

// Codes of the labors the unit leaves in place when it is destroyed: their threads may
// outlive the unit, so they stay reachable here for the rest of the process. The socket table,
// cluster and HBA labors are not among them: their destructors stop and join their threads,
// which would otherwise go on reading the clock and settings while the process exits.
const char* const kKeptCodes[] = {"4.16", "4.45", "4.18", "4.63"};
// (Never destroyed, so they stay reachable until the process ends.)
std::vector<CLaborAbstract*>& KeptLabors() {
  static auto* kept = new std::vector<CLaborAbstract*>();
  return *kept;
}

int Seconds(int value) {
  switch (value) {
    case kMinTav:
      return g_nMinTavInterval;
    case kOsInterval:
      return g_nOS_TAV_Gather_Interval;
    case kClusterInterval:
      return g_nClusterGatherInterval;
    default:
      return value;
  }
}

bool UnitSetsAlways(Always always) {
  switch (always) {
    case Always::kUnit:
      return true;
    case Always::kIfCpu:
      return g_nCpuStrType == 1;
    case Always::kIfCpuOrDisk:
      return g_nCpuStrType == 1 || g_nDiskStrType == 1;
    default:
      return false;
  }
}

void SetUp(CLaborAbstract* labor, const LaborRow& row, const Context& c) {
  for (const char* step = row.steps; *step != '\0'; ++step) {
    switch (*step) {
      case 'I':
        if (row.invMin != kKeep) labor->fSetINVMinimumTime(Seconds(row.invMin));
        break;
      case 'T':
        if (row.tavMin != kKeep) labor->fSetTAVMinimumTime(Seconds(row.tavMin));
        break;
      case 'G':
        if (row.interval != kKeep) labor->fSetGtrTime(Seconds(row.interval));
        break;
      case 'A':
        if (UnitSetsAlways(row.always)) labor->fSetWevChkFlag(1);
        break;
      case 'O':
        if (row.setup != nullptr) row.setup(labor, c);
        break;
      default:
        break;
    }
  }
}

// The labor id of a code: the decimal number after its first ".".
int LaborId(const char* code) {
  const char* dot = std::strchr(code, '.');
  return dot != nullptr ? std::atoi(dot + 1) : 0;
}

}  // namespace

int CDINVInfoGatherUnit::fDInitUnit(CPropManager* pm) {
  auto* tmu = dynamic_cast<CDTCPManagerUnit*>(static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject("TMU")));
  if (tmu == nullptr) {
    ORV_UNI_LOGE("[%s] TMU unit not found", fGetCode());
    return 0;
  }
  m_pclConfManager = pm->fGetConfManager("TAVAgent.conf");
  if (m_pclConfManager == nullptr) {
    ORV_UNI_LOGE("[%s] TAVAgent.conf not found", fGetCode());
    return 0;
  }

  const Context context{tmu, pm, m_pclConfManager};
  for (int row = 0; row < D_LABOR_CREATED; ++row) {
    m_pclLabors[row] = kLabors[row].make();
    SetUp(m_pclLabors[row], kLabors[row], context);
  }

  fSetLaborList(new CObjectList(D_LIST_ASCENDING, 100, 0));
  static_cast<CLogLabor*>(m_pclLabors[kRowLog])->fSetTCPManagerUnit(tmu);
  static_cast<CLogLabor*>(m_pclLabors[kRowLog])->fSetSyslogNoPath(g_nSyslogNameNoPathFlag);
  auto* gatherSet = static_cast<CGatherSetLabor*>(m_pclLabors[kRowGatherSet]);
  gatherSet->fSetLaborList(m_pclLaborList);
  const int count = fAddLaborList();
  ORV_UNI_LOGE("added labor count : %d", count);

  m_pclMInfoConfManager = pm->fGetConfManager("ManagerInfo.conf");
  const int result = m_pclMInfoConfManager != nullptr ? count : 0;
  const char* runType = m_pclConfManager->fGetOpt("GATHERRUNTYPE");
  m_nGtrRunType = runType != nullptr ? std::atoi(runType) : 1;
  gatherSet->fGatherFileChk();
  return result;
}

int CDINVInfoGatherUnit::fAddLaborList() {
  for (int row : kListOrder) {
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = LaborId(m_pclLabors[row]->fGetCode());
    node.m_pvdData = m_pclLabors[row];
    m_pclLaborList->fAddNode(&node);
  }
  return D_LABOR_LISTED;
}

int CDINVInfoGatherUnit::fSetMessageQ(Queue<MessageQData*>* queue) {
  if (m_pclLaborList == nullptr) {
    ORV_UNI_LOGE("Labor list is null");
    return -1;
  }
  if (m_pclLaborList->fGetHeadNode() == nullptr) {
    ORV_UNI_LOGE("Labor node is null");
    return -1;
  }
  for (ST_OBJECTLIST_LNKLST_* node = m_pclLaborList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    static_cast<CLaborAbstract*>(node->m_pvdData)->m_pcQueue = queue;
  }
  return 1;
}

void CDINVInfoGatherUnit::fReleaseLabors() {
  for (CLaborAbstract*& labor : m_pclLabors) {
    if (labor == nullptr) continue;
    bool kept = false;
    for (const char* code : kKeptCodes) kept = kept || std::strcmp(labor->fGetCode(), code) == 0;
    if (kept) {
      KeptLabors().push_back(labor);
    } else {
      delete labor;
    }
    labor = nullptr;
  }
  delete m_pclLaborList;
  m_pclLaborList = nullptr;
}
