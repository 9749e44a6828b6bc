// CIcmpPingLabor: the SET of the target table, the check threads, one check and the gather
// pass that publishes the results of all targets.
#include "labors/netweb/CIcmpPingLabor.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/netweb/NetwebSettings.h"
#include "labors/netweb/ReachTarget.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

#define PING_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(20), __VA_ARGS__)
#define PING_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(20), __VA_ARGS__)

namespace {

const char* const kKnownItems[] = {"4.20.1.1", "4.20.1.2", "4.20.1.3", "4.20.1.4"};
const char kRunto[] = "../../utils/ETC/Runto";
const char kScript[] = "./shell/n_icmp_ping.sh";
constexpr int kNoResult = -99999;

// The item of column col (1 to 5) of target index.
std::string ItemOid(int col, int index) { return "4.20.1." + std::to_string(col) + "." + std::to_string(index); }

// Reads the result line of the ping script.
struct PingOutput {
  bool found = false;
  int value = kNoResult;
};

void TakePingLine(const char* text, void* context) {
  PingOutput* out = static_cast<PingOutput*>(context);
  if (out->found) return;
  const char* mark = std::strstr(text, "ZARV|");
  if (mark == nullptr) {
    PING_LOGN("script result nomatch[%s]", text);
    return;
  }
  out->found = true;
  out->value = static_cast<int>(std::strtol(mark + 5, nullptr, 10));
}

}  // namespace

CIcmpPingLabor::CIcmpPingLabor()
    : CHostLabor("4.20", LOG_ITEM_LAB(20)),
      m_stST_QUORIX_IP_INFO(nullptr),
      m_nSlots(g_nMaxPingThCount > 0 ? g_nMaxPingThCount : 0),
      m_nTAV_GCount(0),
      m_nTAVGatherFlag(0),
      m_lNapUs(5000000) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
  if (m_nSlots > 0) m_stST_QUORIX_IP_INFO = new _ST_QUORIX_IP_INFO*[m_nSlots]();
}

CIcmpPingLabor::~CIcmpPingLabor() {
  for (int i = 0; i < m_nSlots; ++i) {
    if (m_stST_QUORIX_IP_INFO[i] != nullptr) fEndTarget(m_stST_QUORIX_IP_INFO[i]);
  }
  delete[] m_stST_QUORIX_IP_INFO;
}

int CIcmpPingLabor::fINVGatherStart(CQapData*) { return 1; }

int CIcmpPingLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownItems, sizeof(kKnownItems) / sizeof(kKnownItems[0]));
}

int CIcmpPingLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (fgReachSetOpen(m_nLogItem, fGetCode(), request, count, reply) != 1) return -1;
  ST_REACH_BINDING b;
  int index = 0;
  int action = 0;  // 1 add or change, 3 removal
  bool refused = false;
  std::string addr;
  for (int n = 0; n < 2; ++n) {
    fgReachReadBinding(request, pos + n, &b);
    if (b.m_chType == D_QAP_NO_VB) break;
    const int col = fgReachColumn("4.20.1", 2, b.m_strOID, n == 0, &index);
    if (col < 0) {
      refused = true;
      break;
    }
    if (col == 0) break;
    const bool col1 = col == 1;
    const bool col2 = col == 2;
    if (col1 && b.m_chType == D_VB_NULL) {
      reply->set_vb(b.m_strOID, b.m_chType, "");
      action = 3;
      break;
    }
    if (col1 && b.m_chType == D_VB_UNSIGNED32) {
      reply->set_vb(b.m_strOID, b.m_chType, b.m_strValue.c_str());
      action = 1;
      ++*count;
      continue;
    }
    if (col2 && b.m_chType == D_VB_NULL) {
      reply->set_vb(b.m_strOID, b.m_chType, "");
      action = 1;
      ++*count;
      continue;
    }
    // An address reaches the ping command as an argument: only an address or a host name is
    // taken, so no value can turn into an option of the command.
    if (col2 && (b.m_chType == D_VB_OCTETSTRING || b.m_chType == D_VB_IPADDRESS) &&
        (b.m_strValue.empty() || fgReachAddressOk(b.m_strValue.data(), b.m_strValue.size()) == 1)) {
      reply->set_vb(b.m_strOID, b.m_chType, b.m_strValue.c_str());
      addr = b.m_strValue;
      action = 1;
      ++*count;
      continue;
    }
    refused = true;
    break;
  }
  if (refused || action == 0) {
    *count = 0;
    return fgReachRefuse(m_nLogItem, fGetCode(), reply, b, action);
  }
  m_nTAVGatherFlag = 1;
  if (action == 3) {
    PING_LOGN("SET DEL[%d]", index);
    std::lock_guard<std::mutex> lock(m_clMutex);
    for (int i = 0; i < m_nSlots; ++i) {
      _ST_QUORIX_IP_INFO* rec = m_stST_QUORIX_IP_INFO[i];
      if (rec != nullptr && rec->m_nSetIndex == index) rec->m_nActionType = 3;
    }
    return 1;
  }
  PING_LOGN("SET QUORIX add-update [%d][%s]", index, addr.c_str());
  m_nTAV_GCount = 10;
  int done = -1;
  int empty = -1;
  {
    std::lock_guard<std::mutex> lock(m_clMutex);
    for (int i = 0; i < m_nSlots; ++i) {
      _ST_QUORIX_IP_INFO* rec = m_stST_QUORIX_IP_INFO[i];
      if (rec == nullptr) {
        if (empty < 0) empty = i;
        continue;
      }
      if (rec->m_nSetIndex != index) continue;
      std::snprintf(rec->m_strTmpIp, sizeof(rec->m_strTmpIp), "%s", addr.c_str());
      rec->m_nActionType = 2;
      rec->m_nThRunningFlag = 1;
      done = 2;
      break;
    }
  }
  if (done < 0 && empty >= 0) {
    _ST_QUORIX_IP_INFO* rec = new (std::nothrow) _ST_QUORIX_IP_INFO();
    if (rec == nullptr) return fgReachRefuse(m_nLogItem, fGetCode(), reply, b, action);
    rec->m_nSetIndex = index;
    std::snprintf(rec->m_strIp, sizeof(rec->m_strIp), "%s", addr.c_str());
    rec->m_nActionType = 1;
    rec->m_nThRunningFlag = 1;
    rec->m_nVBUpdateEnd = 1;
    rec->vpIcmpPingLabor = this;
    const int err = ::pthread_create(&rec->m_nThreadID, nullptr, fgPingMonitoringTh, rec);
    if (err != 0) {
      // The gather pass would wait for this target's check for ever: the target is not kept.
      PING_LOGE("fgPingMonitoringTh Thread Creation1 Failed[%s]", std::strerror(err));
      delete rec;
      *count = 0;
      return fgReachRefuse(m_nLogItem, fGetCode(), reply, b, action);
    }
    PING_LOGN("fgPingMonitoringTh Thread Creation1 success[%lu]", static_cast<unsigned long>(rec->m_nThreadID));
    {
      std::lock_guard<std::mutex> lock(m_clMutex);
      m_stST_QUORIX_IP_INFO[empty] = rec;
    }
    fAddTargetItems(rec);
    done = 1;
  }
  PING_LOGN("SET vb act type[%d]", done);
  return 1;
}

void CIcmpPingLabor::fAddTargetItems(const _ST_QUORIX_IP_INFO* rec) {
  const int i = rec->m_nSetIndex;
  fAddU32(ItemOid(1, i).c_str(), static_cast<unsigned int>(i), 1);
  fAddTo(m_pclVBList, const_cast<char*>(ItemOid(2, i).c_str()), D_VB_OCTETSTRING,
         static_cast<int>(std::strlen(rec->m_strIp)), const_cast<char*>(rec->m_strIp), 1);
  fAddEmpty(ItemOid(3, i).c_str(), 2);
  fAddEmpty(ItemOid(4, i).c_str(), 2);
  fAddU32(ItemOid(5, i).c_str(), 2, 3);
  m_pclVBList->fQSort();
}

void CIcmpPingLabor::fEndTarget(_ST_QUORIX_IP_INFO* rec) {
  {
    std::lock_guard<std::mutex> lock(m_clMutex);
    rec->m_nStopFlag = 1;
  }
  m_clWake.notify_all();
  ::pthread_join(rec->m_nThreadID, nullptr);
  delete rec;
}

void* CIcmpPingLabor::fgPingMonitoringTh(void* record) {
  _ST_QUORIX_IP_INFO* rec = static_cast<_ST_QUORIX_IP_INFO*>(record);
  CIcmpPingLabor* self = static_cast<CIcmpPingLabor*>(rec->vpIcmpPingLabor);
  std::unique_lock<std::mutex> lock(self->m_clMutex);
  for (;;) {
    self->m_clWake.wait_for(lock, std::chrono::microseconds(self->m_lNapUs.load()),
                            [rec] { return rec->m_nStopFlag != 0; });
    if (rec->m_nStopFlag != 0) break;
    const time_t now = fgClockMonoSec();
    if (rec->m_nThRunningFlag != 1 || rec->m_nVBUpdateEnd != 1) continue;
    if (rec->m_lThTimeTav != 0 && now - rec->m_lThTimeTav < self->fGetGtrTime()) continue;
    rec->m_nGatherEnd = 0;
    char ip[sizeof(rec->m_strIp)];
    std::memcpy(ip, rec->m_strIp, sizeof(ip));
    lock.unlock();
    int result = kNoResult;
    self->fConnectTimeCheck(ip, &result);
    lock.lock();
    rec->m_lIcmpPingTime = result;
    rec->m_nGatherEnd = 1;
    rec->m_nThRunningFlag = 0;
    rec->m_lThTimeTav = fgClockMonoSec();
  }
  return nullptr;
}

int CIcmpPingLabor::fConnectTimeCheck(char* ip, int* result) {
  char wait[16];
  std::snprintf(wait, sizeof(wait), "%d", g_nConnectLaborWaitTime);
  const char* argv[] = {kRunto, "30", kScript, ip, wait, nullptr};
  PingOutput out;
  if (fgReachRun(argv, TakePingLine, &out) != 1) PING_LOGE("popen failed");
  if (!out.found) PING_LOGE("ping result unknown");
  *result = out.found ? out.value : kNoResult;
  return 0;
}

int CIcmpPingLabor::fTAVGatherStart(CQapData*) {
  if (m_nTAVGatherFlag == 0) return 0;
  if (++m_nTAV_GCount <= 3) return 1;
  m_nTAV_GCount = 1;
  {
    std::lock_guard<std::mutex> lock(m_clMutex);
    bool any = false;
    for (int i = 0; i < m_nSlots; ++i) {
      const _ST_QUORIX_IP_INFO* rec = m_stST_QUORIX_IP_INFO[i];
      if (rec == nullptr) continue;
      any = true;
      if (rec->m_nGatherEnd == 0) return 1;
    }
    if (!any) return 1;
    for (int i = 0; i < m_nSlots; ++i) {
      if (m_stST_QUORIX_IP_INFO[i] != nullptr) m_stST_QUORIX_IP_INFO[i]->m_nVBUpdateEnd = 0;
    }
  }
  PING_LOGN("TAV start");
  // The threads start no check while m_nVBUpdateEnd is 0, so the records are read and changed
  // here without the lock.
  for (int i = 0; i < m_nSlots; ++i) {
    _ST_QUORIX_IP_INFO* rec = m_stST_QUORIX_IP_INFO[i];
    if (rec == nullptr) continue;
    const int n = rec->m_nSetIndex;
    int status;
    if (rec->m_lIcmpPingTime == kNoResult) {
      fPutEmpty(ItemOid(3, n).c_str());
      fPutEmpty(ItemOid(4, n).c_str());
      status = 3;
    } else {
      const bool up = rec->m_lIcmpPingTime >= 0;
      const float ms = up ? static_cast<float>(rec->m_lIcmpPingTime) : -1.0f;
      const char reach = up ? 1 : 0;
      fPutFloat(ItemOid(3, n).c_str(), ms, 3);
      fUpdateIn(m_pclVBList, const_cast<char*>(ItemOid(4, n).c_str()), D_VB_BOOLEAN, 1, const_cast<char*>(&reach), 3);
      status = up ? 1 : 0;
    }
    fPutU32(ItemOid(5, n).c_str(), static_cast<unsigned int>(status), 3);
    PING_LOGN("tavping info get[%s][%d msec] action[%d]", rec->m_strIp, rec->m_lIcmpPingTime, rec->m_nActionType);
    if (rec->m_nActionType == 2) {
      rec->m_nActionType = 0;
      std::memcpy(rec->m_strIp, rec->m_strTmpIp, sizeof(rec->m_strIp));
      fPutText(ItemOid(2, n).c_str(), rec->m_strIp, std::strlen(rec->m_strIp), 3);
    } else if (rec->m_nActionType == 3) {
      PING_LOGN("ping_thread exit [%d]", n);
      for (int col = 1; col <= 5; ++col) m_pclVBList->fDeleteNode(ItemOid(col, n).c_str());
      {
        std::lock_guard<std::mutex> lock(m_clMutex);
        m_stST_QUORIX_IP_INFO[i] = nullptr;
      }
      fEndTarget(rec);
    } else {
      rec->m_nActionType = 0;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_clMutex);
    for (int i = 0; i < m_nSlots; ++i) {
      _ST_QUORIX_IP_INFO* rec = m_stST_QUORIX_IP_INFO[i];
      if (rec == nullptr) continue;
      rec->m_nVBUpdateEnd = 1;
      rec->m_nGatherEnd = 0;
      rec->m_nThRunningFlag = 1;
    }
  }
  m_clWake.notify_all();
  PING_LOGN("TAV end");
  return 1;
}
