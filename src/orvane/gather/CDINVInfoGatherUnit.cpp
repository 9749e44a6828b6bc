// CDINVInfoGatherUnit: the master's labors, their list, the inventory pass and its event.
#include "orvane/gather/CDINVInfoGatherUnit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CObjectBuffer.h"
#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/DebugDetail.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "messaging/SocketDump.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CAgentMonitorLabor.h"
#include "orvane/labors/CCmdActionLabor.h"
#include "orvane/labors/CFileManagementLabor.h"
#include "orvane/labors/CGatherSetLabor.h"
#include "orvane/labors/CHostsUpdateLabor.h"
#include "orvane/labors/CIPUpdateLabor.h"
#include "orvane/labors/CIpHostNameRecoveryLabor.h"
#include "orvane/labors/CManagerMonitorLabor.h"
#include "orvane/labors/CMasterAgentLabor.h"
#include "orvane/labors/COSLabor.h"
#include "orvane/labors/CPasswdChangeLabor.h"
#include "orvane/labors/CScriptDistributeLabor.h"
#include "orvane/labors/CServerLabor.h"
#include "orvane/labors/CServerStatusLabor.h"
#include "orvane/labors/CSwdLabor.h"
#include "unit/CLaborAbstract.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/EventManagers.h"
#include "unit/UnitLog.h"

namespace {

const char kSource[] = "CDINVInfoGatherUnit.cpp";

// The labor id of a code: the decimal number after its first ".".
int LaborId(const char* code) {
  const char* dot = std::strchr(code, '.');
  return dot != nullptr ? std::atoi(dot + 1) : 0;
}

}  // namespace

CDINVInfoGatherUnit::CDINVInfoGatherUnit() { fSetCode("IGU"); }

CDINVInfoGatherUnit::~CDINVInfoGatherUnit() { fReleaseLabors(); }

void CDINVInfoGatherUnit::fReleaseLabors() {
  delete m_pclMasterAgentLabor;
  delete m_pclAgentMonitorLabor;
  delete m_pclManagerMonitorLabor;
  delete m_pclCmdActionLabor;
  delete m_pclSwdLabor;
  delete m_pclGatherSetLabor;
  delete m_pclFileManagermentLabor;
  delete m_pclHostsUpdateLabor;
  delete m_pclOSLabor;
  delete m_pclServerLabor;
  delete m_pclServerStatusLabor;
  delete m_pclIPUpdateLabor;
  delete m_pclIpHostNameRecoveryLabor;
  delete m_pclPasswdChangeLabor;
  delete m_pclScriptDistributeLabor;
  m_pclMasterAgentLabor = nullptr;
  m_pclAgentMonitorLabor = nullptr;
  m_pclManagerMonitorLabor = nullptr;
  m_pclCmdActionLabor = nullptr;
  m_pclSwdLabor = nullptr;
  m_pclGatherSetLabor = nullptr;
  m_pclFileManagermentLabor = nullptr;
  m_pclHostsUpdateLabor = nullptr;
  m_pclOSLabor = nullptr;
  m_pclServerLabor = nullptr;
  m_pclServerStatusLabor = nullptr;
  m_pclIPUpdateLabor = nullptr;
  m_pclIpHostNameRecoveryLabor = nullptr;
  m_pclPasswdChangeLabor = nullptr;
  m_pclScriptDistributeLabor = nullptr;
  delete m_pclLaborList;
  m_pclLaborList = nullptr;
}

int CDINVInfoGatherUnit::fDInitUnit(CPropManager* pm) {
  static const char kFunc[] = "fDInitUnit";
  ORV_DEBUG_STEP(5240, kSource, kFunc);
  auto* tmu = dynamic_cast<CDTCPManagerUnit*>(static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject("TMU")));
  if (tmu == nullptr) {
    ORV_UNI_LOGE("[%s] TMU unit not found", fGetCode());
    return 0;
  }
  m_pclConfManager = pm->fGetConfManager("MasterAgent.conf");
  if (m_pclConfManager == nullptr) {
    ORV_UNI_LOGE("[%s] MasterAgent.conf not found", fGetCode());
    return 0;
  }
  fReleaseLabors();
  // A copy: the configuration's own text may be replaced when the file is reread. It ends
  // with one "/", so the labors join their file names to it with exactly one.
  const char* homeOpt = m_pclConfManager->fGetOpt("MASTER_AGENT_HOME_PATH");
  std::string home = fgDirPrefix(homeOpt);

  ORV_DEBUG_STEP(5241, kSource, kFunc);
  m_pclMasterAgentLabor = new CMasterAgentLabor();
  m_pclMasterAgentLabor->fSetPropManager(pm);
  m_pclMasterAgentLabor->fSetINVMinimumTime(60);
  m_pclMasterAgentLabor->fSetGtrTime(60);

  m_pclAgentMonitorLabor = new CAgentMonitorLabor();
  m_pclAgentMonitorLabor->fSetPropManager(pm);
  m_pclAgentMonitorLabor->fSetTCPManagerUnit(tmu);
  m_pclAgentMonitorLabor->fSetINVMinimumTime(10);
  m_pclAgentMonitorLabor->fSetTAVMinimumTime(10);
  m_pclAgentMonitorLabor->fSetGtrTime(10);

  m_pclManagerMonitorLabor = new CManagerMonitorLabor();
  m_pclManagerMonitorLabor->fSetPropManager(pm);
  m_pclManagerMonitorLabor->fSetTCPManagerUnit(tmu);
  m_pclManagerMonitorLabor->fSetINVMinimumTime(10);
  m_pclManagerMonitorLabor->fSetGtrTime(10);

  m_pclCmdActionLabor = new CCmdActionLabor();
  m_pclCmdActionLabor->fSetPropManager(pm);
  m_pclCmdActionLabor->fSetCurrentPath(&home[0]);
  m_pclCmdActionLabor->fSetTCPManagerUnit(tmu);
  m_pclCmdActionLabor->fSetINVMinimumTime(30);
  m_pclCmdActionLabor->fSetTAVMinimumTime(5);
  m_pclCmdActionLabor->fSetGtrTime(5);
  m_pclCmdActionLabor->fSetWevChkFlag(1);

  m_pclSwdLabor = new CSwdLabor();
  m_pclSwdLabor->fSetPropManager(pm);
  m_pclSwdLabor->fSetCurrentPath(&home[0]);

  m_pclGatherSetLabor = new CGatherSetLabor();
  m_pclFileManagermentLabor = new CFileManagementLabor();
  m_pclHostsUpdateLabor = new CHostsUpdateLabor();

  m_pclOSLabor = new COSLabor();
  m_pclOSLabor->fSetINVMinimumTime(86400);
  m_pclOSLabor->fSetTAVMinimumTime(60);

  m_pclServerLabor = new CServerLabor();
  m_pclServerLabor->fSetINVMinimumTime(86400);
  m_pclServerLabor->fSetTAVMinimumTime(60);
  m_pclServerLabor->fSetGtrTime(86400);

  m_pclServerStatusLabor = new CServerStatusLabor();
  m_pclServerStatusLabor->fSetTAVMinimumTime(60);
  m_pclServerStatusLabor->fSetGtrTime(60);
  m_pclServerStatusLabor->fSetServerHealthCheck(m_pclConfManager->fGetOpt("SERVER_HEALTH_CHECK"));
  m_pclServerStatusLabor->fSetServerHealthTime(m_pclConfManager->fGetOpt("SERVER_HEALTH_TIME"));
  m_pclServerStatusLabor->fSetDiskBufferKSize(g_stOrvaneConf.m_nServerHealthNobufferKsize);

  m_pclIPUpdateLabor = new CIPUpdateLabor();

  m_pclIpHostNameRecoveryLabor = new CIpHostNameRecoveryLabor();
  m_pclIpHostNameRecoveryLabor->fSetINVMinimumTime(600);
  m_pclIpHostNameRecoveryLabor->fSetGtrTime(600);
  m_pclIpHostNameRecoveryLabor->fSetTAVMinimumTime(60);

  m_pclPasswdChangeLabor = new CPasswdChangeLabor();

  m_pclScriptDistributeLabor = new CScriptDistributeLabor();
  m_pclScriptDistributeLabor->fSetPropManager(pm);

  ORV_DEBUG_STEP(5242, kSource, kFunc);
  fSetLaborList(new CObjectList(D_LIST_ASCENDING, 100, 0));
  m_pclGatherSetLabor->fSetLaborList(m_pclLaborList);
  const int count = fAddLaborList();
  ORV_UNI_LOGN("added labor count : %d", count);

  ORV_DEBUG_STEP(5243, kSource, kFunc);
  m_pclMInfoConfManager = pm->fGetConfManager("ManagerInfo.conf");
  m_pclGatherSetLabor->fGatherFileChk();
  if (m_pclMInfoConfManager == nullptr) {
    ORV_UNI_LOGE("[%s] ManagerInfo.conf not found", fGetCode());
    return 0;
  }
  return D_MASTER_LABOR_LISTED;
}

int CDINVInfoGatherUnit::fAddLaborList() {
  CLaborAbstract* const listed[D_MASTER_LABOR_LISTED] = {
      m_pclMasterAgentLabor, m_pclManagerMonitorLabor, m_pclAgentMonitorLabor, m_pclCmdActionLabor,
      m_pclSwdLabor,         m_pclOSLabor,             m_pclServerLabor,       m_pclIPUpdateLabor,
      m_pclPasswdChangeLabor, m_pclGatherSetLabor,     m_pclScriptDistributeLabor, m_pclHostsUpdateLabor,
      m_pclServerStatusLabor,
  };
  if (m_pclLaborList == nullptr) return D_MASTER_LABOR_LISTED;
  for (CLaborAbstract* labor : listed) {
    if (labor == nullptr) continue;
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = LaborId(labor->fGetCode());
    node.m_pvdData = labor;
    m_pclLaborList->fAddNode(&node);
  }
  return D_MASTER_LABOR_LISTED;
}

int CDINVInfoGatherUnit::fOidWrite(CLaborAbstract* labor) {
  static const char kFunc[] = "fOidWrite";
  ORV_DEBUG_STEP(5250, kSource, kFunc);
  const char* home = m_pclConfManager != nullptr ? m_pclConfManager->fGetOpt("MASTER_AGENT_HOME_PATH") : nullptr;
  const int result =
      fgOidFileWrite(labor, home, ".inv", true, g_nPrint == 1, D_MASTER_INV_FORM, "oid-file write msg success : ",
                     fgSocketKeyOid);
  ORV_DEBUG_STEP(5251, kSource, kFunc);
  return result;
}

void CDINVInfoGatherUnit::fGatherOne(CLaborAbstract* labor, CQapData* msg, int* last) {
  if (labor->fGetGtrRunType() != 1) return;
  const char* code = labor->fGetCode();
  if (g_nPrint == 1) std::fprintf(stderr, "[OID:%s] labor gathering..\n", code);
  int result = labor->fSyncINVGather(msg);
  if (result != 0) {
    if (g_nPrint == 1) std::fprintf(stderr, "%s labor gather success\n", code);
    result = fOidWrite(labor);
    if (g_nPrint == 1) std::fprintf(stderr, "%s labor gather info oid file write : %d\n", code, result);
  } else if (g_nPrint == 1) {
    std::fprintf(stderr, "%s labor inv gather failed", code);
  }
  *last = result;
}

int CDINVInfoGatherUnit::fDInfoGather(CLaborAbstract* labor) {
  static const char kFunc[] = "fDInfoGather";
  ORV_DEBUG_STEP(5260, kSource, kFunc);
  CQapData msg;
  int result = 0;
  if (!fgGatherPassWalk(m_pclLaborList, labor, [&](CLaborAbstract* l) { fGatherOne(l, &msg, &result); })) return 0;
  ORV_DEBUG_STEP(5261, kSource, kFunc);
  if (msg.getVBLength() > 0) fSendEvent(&msg);
  ORV_DEBUG_STEP(5262, kSource, kFunc);
  return result;
}

int CDINVInfoGatherUnit::fSendEvent(CQapData* msg) {
  const long now = static_cast<long>(fgClockNow());
  msg->setSysTime(static_cast<int>(now));
  msg->setRequestID(static_cast<unsigned int>(now));
  msg->setPduType(D_PDU_EVENT);
  msg->setVersion(1);
  int sent = 0;
  std::string command;
  fgForEventManagers(m_pclMInfoConfManager, D_MASTER_EVENT_MANAGER_MAX, [&](int n, int id) {
    msg->setProcessID(static_cast<char>(id));
    msg->setManagerID(0);
    msg->makePacket();
    CVorMsg vor;
    if (vor.fSetQapData(msg) != 1) return;
    char name[64];
    std::snprintf(name, sizeof(name), "MANAGER%d_KEY", n);
    const char* managerKey = m_pclMInfoConfManager->fGetOpt(name);
    if (managerKey == nullptr) return;
    command.assign("SEND|MANAGER_KEY|").append(managerKey);
    vor.fSetCommand(command.c_str(), "TMU|TMU");
    // The manager is named by its slot only: its key never reaches the log.
    ORV_TCP_LOG_ALWAYS(LOG_ERROR, "EVENT SEND : [%d]MANAGER", n);
    g_nAliveSendFlag = 0;
    fEventListen(&vor);
    ++sent;
  });
  return sent;
}
