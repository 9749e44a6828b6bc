// CConnectLabor: the SET into the pending list, the check thread, one check, the gather pass
// that collects a finished cycle and the application of the pending changes.
#include "labors/netweb/CConnectLabor.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "labors/host/HostLaborLog.h"
#include "labors/netweb/NetwebSettings.h"
#include "labors/netweb/ReachTarget.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

#define CONN_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(19), __VA_ARGS__)
#define CONN_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(19), __VA_ARGS__)

namespace {

const char* const kKnownItems[] = {"4.19.1.1", "4.19.1.2", "4.19.1.3", "4.19.1.4", "4.19.1.5"};
const char kRunto[] = "../../utils/ETC/Runto";
const char kScript[] = "./shell/LINUX/Chk_connect.sh";
const char kResultFile[] = "../aproc/shell/Chk_connect.dat";
constexpr int kNoResult = -999;

std::string ItemOid(int col, int index) { return "4.19.1." + std::to_string(col) + "." + std::to_string(index); }

}  // namespace

CConnectLabor::CConnectLabor()
    : CHostLabor("4.19", LOG_ITEM_LAB(19)),
      m_pclIpPortList(new CIpPortList()),
      m_pclSetIpPortList(new CIpPortList()),
      m_nThreadFlag(0),
      m_nGatherEnd(0),
      m_nVBUpdateEnd(1),
      m_nTAVFirstFlag(0),
      m_lNapUs(5000000) {
  m_nGatherType = 1;
}

CConnectLabor::~CConnectLabor() { fStopThreads(); }

int CConnectLabor::fINVGatherStart(CQapData*) { return 1; }

int CConnectLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownItems, sizeof(kKnownItems) / sizeof(kKnownItems[0]));
}

int CConnectLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (fgReachSetOpen(m_nLogItem, fGetCode(), request, count, reply) != 1) return -1;
  ST_REACH_BINDING b;
  int index = 0;
  int action = 0;  // 1 add or change, 3 removal
  bool refused = false;
  std::string addr;
  int port = -1;
  for (int n = 0; n < 3; ++n) {
    fgReachReadBinding(request, pos + n, &b);
    if (b.m_chType == D_QAP_NO_VB) break;
    const int col = fgReachColumn("4.19.1", 3, b.m_strOID, n == 0, &index);
    if (col < 0) {
      refused = true;
      break;
    }
    if (col == 0) break;
    const char t = b.m_chType;
    if (col == 1 && t == D_VB_NULL) {
      reply->set_vb(b.m_strOID, t, "");
      action = 3;
      break;
    }
    bool ok = false;
    if (t == D_VB_NULL && col != 1) {
      ok = true;
    } else if (col == 1) {
      ok = t == D_VB_UNSIGNED32;
    } else if (col == 2 && (t == D_VB_OCTETSTRING || t == D_VB_IPADDRESS)) {
      // The address reaches the connect script as an argument: only an address or a host name.
      ok = b.m_strValue.empty() || fgReachAddressOk(b.m_strValue.data(), b.m_strValue.size()) == 1;
      if (ok) addr = b.m_strValue;
    } else if (col == 3 && t == D_VB_UNSIGNED32) {
      const unsigned long long v = std::strtoull(b.m_strValue.c_str(), nullptr, 10);
      port = v > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(v);
      ok = true;
    }
    if (!ok) {
      refused = true;
      break;
    }
    reply->set_vb(b.m_strOID, t, t == D_VB_NULL ? "" : b.m_strValue.c_str());
    action = 1;
    ++*count;
  }
  if (refused || action == 0) {
    *count = 0;
    return fgReachRefuse(m_nLogItem, fGetCode(), reply, b, action);
  }
  if (action == 3) {
    CONN_LOGN("SET DEL[%d][%s][%d]", index, "", 0);
    m_pclSetIpPortList->fAddIpPort(index, "", 0, 3);
    return 1;
  }
  CONN_LOGN("SET ADD [%d][%s][%d]", index, addr.c_str(), port);
  m_pclSetIpPortList->fAddIpPort(index, addr.c_str(), port, 1);
  const std::string status = ItemOid(6, index);
  if (fFindVBList(status.c_str(), nullptr) != 1) {
    fAddU32(status.c_str(), 2, 3);
    m_pclVBList->fQSort();
  }
  return 1;
}

long CConnectLabor::fUpdateSetData() {
  m_pclSetIpPortList->fMoveFirst();
  while (const _ST_IPPORT_INFO* set = m_pclSetIpPortList->fMoveNext()) {
    const int i = set->m_nSetIndex;
    if (set->m_nActionType == 1) {
      _ST_IPPORT_INFO* target = m_pclIpPortList->fGetNode(i);
      if (target == nullptr) {
        m_pclIpPortList->fAddIpPort(i, set->m_strIp, set->m_nPort, 1);
        fAddU32(ItemOid(1, i).c_str(), static_cast<unsigned int>(i), 1);
        fAddTo(m_pclVBList, const_cast<char*>(ItemOid(2, i).c_str()), D_VB_OCTETSTRING,
               static_cast<int>(std::strlen(set->m_strIp)), const_cast<char*>(set->m_strIp), 1);
        fAddU32(ItemOid(3, i).c_str(), static_cast<unsigned int>(set->m_nPort), 1);
        fAddEmpty(ItemOid(4, i).c_str(), 2);
        fAddEmpty(ItemOid(5, i).c_str(), 2);
        m_pclVBList->fQSort();
        continue;
      }
      if (std::strlen(set->m_strIp) > 6) {
        std::memcpy(target->m_strIp, set->m_strIp, sizeof(target->m_strIp));
        fPutText(ItemOid(2, i).c_str(), target->m_strIp, std::strlen(target->m_strIp), 1);
      }
      if (set->m_nPort >= 1) {
        target->m_nPort = set->m_nPort;
        fPutU32(ItemOid(3, i).c_str(), static_cast<unsigned int>(target->m_nPort), 1);
      }
    } else if (set->m_nActionType == 3) {
      for (int col = 1; col <= 6; ++col) m_pclVBList->fDeleteNode(ItemOid(col, i).c_str());
      m_pclIpPortList->fDelIpPort(i);
    } else {
      CONN_LOGE("fUpdateSetData unknown ActionType");
    }
  }
  return m_pclSetIpPortList->fClearIpPort();
}

int CConnectLabor::fTAVGatherStart(CQapData*) {
  if (m_pclIpPortList->fGetNodeCnt() == 0 && m_pclSetIpPortList->fGetNodeCnt() == 0) return 1;
  bool collect = false;
  {
    std::lock_guard<std::mutex> lock(m_clLock);
    if (m_nGatherEnd == 1) {
      if (m_nTAVFirstFlag == 0) {
        m_nTAVFirstFlag = 1;
        return 0;
      }
      m_nVBUpdateEnd = 0;
      collect = true;
    }
  }
  if (collect) {
    CONN_LOGN("TAV start [%ld], set[%ld]", m_pclIpPortList->fGetNodeCnt(), m_pclSetIpPortList->fGetNodeCnt());
    for (_ST_IPPORT_INFO* t = m_pclIpPortList->fGetHeadNode(); t != nullptr; t = t->m_pstNext) {
      const int i = t->m_nSetIndex;
      CONN_LOGN("connect info get[%s:%d][%d usec]", t->m_strIp, t->m_nPort, t->m_lConnectTime);
      unsigned int status = 3;
      if (t->m_lConnectTime != kNoResult) {
        const bool up = t->m_lConnectTime >= 0;
        const float ms = up ? static_cast<float>(t->m_lConnectTime) / 1000.0f : -1.0f;
        const char flag = up ? 1 : 0;
        fPutFloat(ItemOid(4, i).c_str(), ms, 3);
        fUpdateIn(m_pclVBList, const_cast<char*>(ItemOid(5, i).c_str()), D_VB_BOOLEAN, 1, const_cast<char*>(&flag), 3);
        status = up ? 1 : 0;
      }
      fPutU32(ItemOid(6, i).c_str(), status, 3);
    }
    if (m_pclSetIpPortList->fGetNodeCnt() > 0) fUpdateSetData();
    {
      std::lock_guard<std::mutex> lock(m_clLock);
      m_nVBUpdateEnd = 1;
      m_nGatherEnd = 0;
    }
    CONN_LOGN("TAV end");
  }
  if (m_nThreadFlag == 0) {
    int err = 0;
    if (fStartThread(0, fgConnectMonitoringTh, &err) != 1) {
      CONN_LOGE("fgConnectMonitoringTh Thread Creation Failed[%s]", std::strerror(err));
    } else {
      m_nThreadFlag = 1;
    }
  }
  return 1;
}

void CConnectLabor::fgConnectMonitoringTh(CHostLabor* base) {
  CConnectLabor* self = static_cast<CConnectLabor*>(base);
  while (self->fNap(self->m_lNapUs)) {
    if (self->fCheckTimeTAV() != 1) continue;
    {
      std::lock_guard<std::mutex> lock(self->m_clLock);
      if (self->m_nVBUpdateEnd != 1 || self->m_nGatherEnd != 0) continue;
    }
    self->fCheckCycle();
  }
}

void CConnectLabor::fCheckCycle() {
  CONN_LOGN("connect thread... start");
  if (fCheckMinimumTime() == 1 || m_lRctGtrTimeTav.load() == 0) {
    fStamp();
    for (_ST_IPPORT_INFO* t = m_pclIpPortList->fGetHeadNode(); t != nullptr && !fStopping(); t = t->m_pstNext) {
      int result = -1;
      if (fConnectTimeCheck(t->m_strIp, t->m_nPort, &result) == kNoResult) result = kNoResult;
      t->m_lConnectTime = result;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_clLock);
    m_nGatherEnd = 1;
  }
  CONN_LOGN("connect thread... end");
}

int CConnectLabor::fConnectTimeCheck(char* ip, int port, int* result) {
  *result = -1;
  // A check whose script never wrote reads as no result, never as the previous target's.
  if (::unlink(kResultFile) != 0 && errno != ENOENT) CONN_LOGE("unlink failed[%s][%d]", kResultFile, errno);
  char limit[16];
  char portText[16];
  std::snprintf(limit, sizeof(limit), "%d", g_nConnectLaborWaitTime);
  std::snprintf(portText, sizeof(portText), "%d", port);
  const char* argv[] = {kRunto, limit, kScript, ip, portText, nullptr};
  if (fgReachRun(argv, nullptr, nullptr) != 1) CONN_LOGE("Runto failed[%d]", errno);
  FILE* fp = std::fopen(kResultFile, "r");
  if (fp == nullptr) return kNoResult;
  char line[257];
  if (std::fgets(line, sizeof(line), fp) != nullptr) *result = static_cast<int>(std::strtol(line, nullptr, 10));
  std::fclose(fp);
  return 1;
}
