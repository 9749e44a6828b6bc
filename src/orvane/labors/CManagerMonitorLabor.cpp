// CManagerMonitorLabor: construction, the manager-session table (build and refresh), the
// identifier check and the SET of manager entries.
#include "orvane/labors/CManagerMonitorLabor.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/NStringLib.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"
#include "unit/UnitFlags.h"

namespace {

// The table's items "2.3.1.1" to "2.3.1.10"; a GET of one without a value is answered empty.
const char* const kItems[] = {"2.3.1.1", "2.3.1.2", "2.3.1.3", "2.3.1.4", "2.3.1.5",
                              "2.3.1.6", "2.3.1.7", "2.3.1.8", "2.3.1.9", "2.3.1.10"};
// The items a SET may name, with their types and the names of the refusal messages.
struct SetItem {
  char type;
  const char* name;
  const char* typeName;
};
const SetItem kSetItems[8] = {
    {D_VB_UNSIGNED32, "manager info index", "D_VB_UNSIGNED32"},
    {D_VB_UNSIGNED32, "manager id", "D_VB_UNSIGNED32"},
    {D_VB_OCTETSTRING, "manager key", "D_VB_OCTETSTRING"},
    {D_VB_IPADDRESS, "manager ip", "D_VB_IPADDRESS"},
    {D_VB_UNSIGNED32, "manager port", "D_VB_UNSIGNED32"},
    {D_VB_IPADDRESS, "manager-agent ip", "D_VB_IPADDRESS"},
    {D_VB_UNSIGNED32, "manager connect type", "D_VB_UNSIGNED32"},
    {D_VB_BOOLEAN, "manager event flag", "D_VB_BOOLEAN"},
};
// The mask of a SET that adds a session: items .1, .2, .3, .4 and .8.
constexpr int kAddMask = 143;

// "2.3.1.<item>.<n>" (made without printf: the table build makes eleven per session).
struct ItemOid {
  char text[32];
  ItemOid(int item, int n) {
    static const char kPrefix[] = "2.3.1.";
    std::memcpy(text, kPrefix, sizeof(kPrefix) - 1);
    char* at = std::to_chars(text + sizeof(kPrefix) - 1, text + sizeof(text) - 1, item).ptr;
    *at++ = '.';
    at = std::to_chars(at, text + sizeof(text) - 1, n).ptr;
    *at = '\0';
  }
};

// One binding read from a request: identifier, type, length and the value as text.
struct Binding {
  char oid[256] = {};
  char type = 0;
  int length = 0;
  std::vector<char> value;
  void read(CQapData* request, int i) {
    type = request->get_vb_value_info(i, &length);
    value.assign(static_cast<size_t>(length > 0 ? length : 0) + 64, '\0');
    request->get_vb(i, oid, sizeof(oid), value.data(), value.size());
  }
  void copyTo(CQapData* reply) const { reply->set_vb(oid, type, value.data()); }
};

bool IsDottedIPv4(const char* text) {
  in_addr a{};
  return ::inet_pton(AF_INET, text, &a) == 1;
}

}  // namespace

CManagerMonitorLabor::CManagerMonitorLabor() : m_pstSession(new ST_TCPSESSION_LNKLST_{}) {
  fSetCode("2.3");
  m_nGatherType = 1;
  std::snprintf(m_strDistbManagerListFile, sizeof(m_strDistbManagerListFile), "%s", "../conf/DistbManagerList.conf");
  std::snprintf(m_strWriteFileName, sizeof(m_strWriteFileName), "%s_w", m_strDistbManagerListFile);
}

CManagerMonitorLabor::~CManagerMonitorLabor() {
  if (m_pstSession != nullptr) {
    std::free(m_pstSession->m_pstrManagerKey);
    delete m_pstSession;
  }
}

CConfManager* CManagerMonitorLabor::fManagerConf() {
  return m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
}

int CManagerMonitorLabor::fINVGatherStart(CQapData*) {
  MML_LOGD("INV start");
  if (g_nCpuStrType == 0) return fINVOldGatherStart();
  fINVOldGatherStart();
  if (m_nFirstINVFlag == 0) {
    fReadManagerListFile(m_strDistbManagerListFile, 1);
    fReadManagerInfoFile();
    m_nFirstINVFlag = 1;
    return 0;
  }
  const time_t now = fgClockNow();
  if (now < m_nOldINVTime) {
    m_nOldINVTime = 0;
    MML_LOGN("time init");
  } else if (now - m_nOldINVTime >= g_stOrvaneConf.m_nManagerListReqInterval) {
    m_nOldINVTime = now;
    fGetManagerList();
    MML_LOGD("INV end");
  }
  return 0;
}

void CManagerMonitorLabor::fAddSessionItems(const ST_TCPSESSION_LNKLST_& s) {
  const int n = s.m_nIndex;
  uint32_t index = static_cast<uint32_t>(n);
  uint32_t id = static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(s.m_chRemoteProcessID)));
  const char* key = s.m_pstrManagerKey != nullptr ? s.m_pstrManagerKey : "";
  uint32_t port = static_cast<uint32_t>(s.m_nManagerPort);
  uint32_t type = static_cast<uint32_t>(s.m_nConnectType);
  char event = static_cast<char>(s.m_nEventFlag);
  char connected = static_cast<char>(s.m_nConnectFlag);
  uint32_t since = static_cast<uint32_t>(s.m_nConnectTime);
  uint32_t checks = static_cast<uint32_t>(s.m_nAliveResponseCheckCount);
  fAddVBList(ItemOid(1, n).text, D_VB_UNSIGNED32, sizeof(index), &index, 3);
  fAddVBList(ItemOid(2, n).text, D_VB_UNSIGNED32, sizeof(id), &id, 3);
  fAddVBList(ItemOid(3, n).text, D_VB_OCTETSTRING, static_cast<int>(std::strlen(key)), const_cast<char*>(key), 3);
  fAddVBList(ItemOid(4, n).text, D_VB_IPADDRESS, static_cast<int>(std::strlen(s.m_strManagerIP)),
             const_cast<char*>(s.m_strManagerIP), 3);
  fAddVBList(ItemOid(5, n).text, D_VB_UNSIGNED32, sizeof(port), &port, 3);
  fAddVBList(ItemOid(6, n).text, D_VB_IPADDRESS, static_cast<int>(std::strlen(s.m_strAgentIP)),
             const_cast<char*>(s.m_strAgentIP), 3);
  fAddVBList(ItemOid(7, n).text, D_VB_UNSIGNED32, sizeof(type), &type, 3);
  fAddVBList(ItemOid(8, n).text, D_VB_BOOLEAN, 1, &event, 3);
  fAddVBList(ItemOid(9, n).text, D_VB_BOOLEAN, 1, &connected, 3);
  fAddVBList(ItemOid(10, n).text, D_VB_TIMETICKS, sizeof(since), &since, 3);
  fAddVBList(ItemOid(99, n).text, D_VB_UNSIGNED32, sizeof(checks), &checks, 3);
}

int CManagerMonitorLabor::fINVOldGatherStart() {
  MML_LOGN("%s labor-in inv start", fGetCode());
  m_pclVBList->fClearLinkedList();
  m_lRctGtrTimeTav = 0;
  if (m_pclTCPManagerUnit == nullptr) {
    MML_LOGE("[%s] labor inv gather failed : TCPManagerUnit is null", fGetCode());
    return 0;
  }
  CTcpSessionList* sessions = m_pclTCPManagerUnit->fGetManagerSession();
  if (sessions == nullptr) {
    MML_LOGE("[%s] labor inv gather failed : Manager info buffer is null", fGetCode());
    return 0;
  }
  if (sessions->fGetHeadNode() == nullptr) {
    MML_LOGE("[%s] labor inv gather failed : Manager info empty", fGetCode());
    return 0;
  }
  for (const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    // A session handed over for removal is gone for the managers already.
    if (s->m_nDropMark != 0) continue;
    fAddSessionItems(*s);
    MML_LOGE("vb_update_manager[%s],status=%d,checkcnt=%d", s->m_strManagerIP, s->m_nConnectFlag,
             s->m_nAliveResponseCheckCount);
  }
  m_pclVBList->fQSort();
  MML_LOGN("%s labor-in inv end", fGetCode());
  return 1;
}

int CManagerMonitorLabor::fTAVGatherStart(CQapData*) {
  if (fCheckMinimumTime() == 0 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  MML_LOGD("TAV start");
  if (g_nCpuStrType != 0) return fConnectTAVGather();
  fOldTAVGatherStart();
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  return 0;
}

int CManagerMonitorLabor::fOldTAVGatherStart() {
  MML_LOGD("TAV start");
  if (fCheckMinimumTime() == 0 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 1;
  CTcpSessionList* sessions = m_pclTCPManagerUnit != nullptr ? m_pclTCPManagerUnit->fGetManagerSession() : nullptr;
  if (sessions == nullptr) {
    MML_LOGE("[%s] labor tav gather failed : Manager info buffer is null", fGetCode());
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    return 0;
  }
  if (sessions->fGetHeadNode() == nullptr) {
    g_nIsManagerFlag = 0;
    MML_LOGE("[%s] labor tav gather failed : Manager info empty", fGetCode());
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    return 0;
  }
  for (const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    g_nIsManagerFlag = 1;
    if (s->m_nDropMark != 0) continue;
    const int n = s->m_nIndex;
    uint32_t port = static_cast<uint32_t>(s->m_nManagerPort);
    char connected = static_cast<char>(s->m_nConnectFlag);
    uint32_t since = static_cast<uint32_t>(s->m_nConnectTime);
    fUpdateVBList(ItemOid(4, n).text, D_VB_IPADDRESS, static_cast<int>(std::strlen(s->m_strManagerIP)),
                  const_cast<char*>(s->m_strManagerIP), 3);
    fUpdateVBList(ItemOid(5, n).text, D_VB_UNSIGNED32, sizeof(port), &port, 3);
    fUpdateVBList(ItemOid(9, n).text, D_VB_BOOLEAN, 1, &connected, 3);
    fUpdateVBList(ItemOid(10, n).text, D_VB_TIMETICKS, sizeof(since), &since, 3);
  }
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  MML_LOGD("TAV end");
  return 1;
}

int CManagerMonitorLabor::fCheckOID(char* oid, ST_VB_LNKLST_** node) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, static_cast<int>(std::size(kItems)), node);
}

int CManagerMonitorLabor::fSetOID(CQapData* request, int index, int* count, CQapData* response) {
  if (g_nCpuStrType == 0) return fOldSetOID(request, index, count, response);
  MML_LOGN("fSetOID start");
  if (request == nullptr || count == nullptr || response == nullptr) {
    MML_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(response));
    return -1;
  }
  if (fManagerConf() == nullptr) {
    MML_LOGE("%s labor SET failed : ManagerInfo.conf file not found", fGetCode());
    return -1;
  }
  if (m_pclTCPManagerUnit == nullptr) return 1;
  if (m_pclTCPManagerUnit->fGetManagerSession() == nullptr) {
    MML_LOGE("%s labor SET failed : manager session buffer is null", fGetCode());
    return -1;
  }
  return fConnectSetOID(request, index, count);
}

int CManagerMonitorLabor::fOldSetOID(CQapData* request, int index, int* count, CQapData* response) {
  if (request == nullptr || count == nullptr || response == nullptr) {
    MML_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(response));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  MML_LOGN("fOldSetOID start");
  CConfManager* conf = fManagerConf();
  if (conf == nullptr) {
    MML_LOGE("%s labor SET failed : ManagerInfo.conf file not found", fGetCode());
    return -1;
  }
  if (m_pclTCPManagerUnit == nullptr) {
    MML_LOGE("%s labor SET failed : TCPManagerUnit is null", fGetCode());
    return -1;
  }
  CTcpSessionList* sessions = m_pclTCPManagerUnit->fGetManagerSession();
  if (sessions == nullptr) {
    MML_LOGE("%s labor SET failed : manager session buffer is null", fGetCode());
    return -1;
  }

  enum { kNone, kChange, kDelete } action = kNone;
  int mask = 0;
  int taken = 0;
  int n = 0;
  bool unsafe = false;
  bool lastCopied = false;
  uint32_t id = 0;
  std::string key;
  char managerIP[40] = {};
  char agentIP[40] = {};
  uint32_t port = 0;
  uint32_t connectType = 0;
  char eventFlag = 0;
  Binding vb;
  bool read = false;
  const int total = request->getVBLength();
  for (int i = index; i < total && i < index + 8; ++i) {
    vb.read(request, i);
    read = true;
    lastCopied = false;
    if (i == index) {
      const char* dot = std::strrchr(vb.oid, '.');
      n = dot != nullptr ? std::atoi(dot + 1) : 0;
      if (n < 1) {
        MML_LOGE("%s labor SET failed : index[%d], get oid index failed(%s)", fGetCode(), index, vb.oid);
        *count = 0;
        return 0;
      }
    }
    int item = 0;
    for (int k = 1; k <= 8 && item == 0; ++k) {
      if (std::strncmp(vb.oid, kItems[k - 1], 7) == 0) item = k;
    }
    if (item == 0) break;
    const SetItem& want = kSetItems[item - 1];
    const ItemOid expected(item, n);
    if (std::strcmp(vb.oid, expected.text) != 0) {
      if (item == 1) {
        MML_LOGE("%s labor SET failed : index[%d], request set manager info index oid[%s] not equal manager info "
                 "index oid[%s] error.",
                 fGetCode(), i, vb.oid, expected.text);
      } else {
        MML_LOGE("%s labor SET failed : index[%d], request set %s oid index[%s] is not equal %s oid index[%s] error.",
                 fGetCode(), i, want.name, vb.oid, want.name, expected.text);
      }
      break;
    }
    if (vb.type == D_VB_NULL) {
      vb.copyTo(response);
      lastCopied = true;
      if (item == 1) {
        action = kDelete;
        break;
      }
      ++taken;
      continue;
    }
    if (vb.type != want.type) {
      MML_LOGE("%s labor SET failed : index[%d], %s vaule type[%s:%d] is error(request value type[%d])", fGetCode(), i,
               want.name, want.typeName, want.type, vb.type);
      break;
    }
    const char* value = vb.value.data();
    // Values that go into ManagerInfo.conf: a key holding a line end or NUL would add settings
    // to the file, an address must be one.
    if (item == 3 && (std::strlen(value) != static_cast<size_t>(vb.length) || std::strpbrk(value, "\r\n") != nullptr)) {
      MML_LOGE("%s labor SET failed : index[%d], manager key of session %d holds a line end or NUL", fGetCode(), i, n);
      unsafe = true;
      break;
    }
    if ((item == 4 || item == 6) && !IsDottedIPv4(value)) {
      MML_LOGE("%s labor SET failed : index[%d], %s of session %d is not a dotted IPv4 address", fGetCode(), i,
               want.name, n);
      unsafe = true;
      break;
    }
    switch (item) {
      case 2: id = static_cast<uint32_t>(std::strtoul(value, nullptr, 10)); break;
      case 3: key.assign(value, std::min<size_t>(std::strlen(value), 511)); break;
      case 4: std::snprintf(managerIP, sizeof(managerIP), "%s", value); break;
      case 5: port = static_cast<uint32_t>(std::strtoul(value, nullptr, 10)); break;
      case 6: std::snprintf(agentIP, sizeof(agentIP), "%s", value); break;
      case 7: connectType = static_cast<uint32_t>(std::strtoul(value, nullptr, 10)); break;
      case 8: eventFlag = static_cast<char>(std::atoi(value)); break;
      default: break;
    }
    mask |= 1 << (item - 1);
    action = kChange;
    vb.copyTo(response);
    lastCopied = true;
    ++taken;
  }
  *count = taken;
  if (unsafe) return 0;

  ST_TCPSESSION_LNKLST_* session = nullptr;
  bool any = false;
  for (ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nDropMark != 0) continue;
    any = true;
    if (s->m_nIndex == n && session == nullptr) session = s;
  }
  if (!any) {
    MML_LOGE("[%s] labor SET failed : manager info empty", fGetCode());
    return 0;
  }
  if (action == kNone) {
    if (read && !lastCopied) vb.copyTo(response);
    MML_LOGE("%s labor SET failed : set oid check error.", fGetCode());
    return 0;
  }
  if (action == kDelete) {
    if (session == nullptr) {
      MML_LOGE("%s labor SET failed : delete oid[%s] not found", fGetCode(), ItemOid(1, n).text);
      return 0;
    }
    for (int item = 1; item <= 10; ++item) m_pclVBList->fDeleteNode(ItemOid(item, n).text);
    // The reply to this SET may go out on the session itself: the TCP manager unit drops it
    // at the start of its next pass.
    m_pclTCPManagerUnit->fMarkManagerSessionDrop(n);
  } else if (session != nullptr) {
    if ((mask & 8) != 0) {
      fUpdateVBList(ItemOid(4, n).text, D_VB_IPADDRESS, static_cast<int>(std::strlen(managerIP)), managerIP, 3);
      std::snprintf(session->m_strManagerIP, sizeof(session->m_strManagerIP), "%s", managerIP);
    }
    if ((mask & 16) != 0) {
      fUpdateVBList(ItemOid(5, n).text, D_VB_UNSIGNED32, sizeof(port), &port, 3);
      session->m_nManagerPort = static_cast<int>(port);
    }
    if ((mask & 32) != 0) {
      fUpdateVBList(ItemOid(6, n).text, D_VB_IPADDRESS, static_cast<int>(std::strlen(agentIP)), agentIP, 3);
      std::snprintf(session->m_strAgentIP, sizeof(session->m_strAgentIP), "%s", agentIP);
    }
    if ((mask & 64) != 0) {
      fUpdateVBList(ItemOid(7, n).text, D_VB_UNSIGNED32, sizeof(connectType), &connectType, 3);
      session->m_nConnectType = static_cast<int>(connectType);
    }
    if ((mask & 128) != 0) {
      fUpdateVBList(ItemOid(8, n).text, D_VB_BOOLEAN, 1, &eventFlag, 3);
      session->m_nEventFlag = eventFlag;
    }
    const int left = mask & ~(8 | 16 | 32 | 64 | 128);
    if (left != 0) {
      MML_LOGE("%s labor SET failed : update can't other item(flag:%X)", fGetCode(), left);
      return 0;
    }
  } else {
    if (mask != kAddMask) {
      MML_LOGE("%s labor SET(add action) failed : index[%d], set item count is not equal[flag:%d]", fGetCode(),
               index + taken, mask);
      return 0;
    }
    ST_TCPSESSION_LNKLST_ record{};
    record.m_nIndex = n;
    record.m_pstrManagerKey = ::strdup(key.c_str());
    if (record.m_pstrManagerKey == nullptr) {
      MML_LOGE("%s labor SET(add action) failed : session buffer alloc error(%s)", fGetCode(), std::strerror(errno));
      return 0;
    }
    record.m_chRemoteProcessID = static_cast<char>(id);
    std::snprintf(record.m_strAgentIP, sizeof(record.m_strAgentIP), "%s", agentIP);
    std::snprintf(record.m_strManagerIP, sizeof(record.m_strManagerIP), "%s", managerIP);
    record.m_nManagerPort = 0;
    record.m_nEventFlag = eventFlag;
    fAddSessionItems(record);
    m_pclVBList->fDeleteNode(ItemOid(99, n).text);
    m_pclVBList->fQSort();
    if (sessions->fAddNode(&record) != 1) {
      std::free(record.m_pstrManagerKey);
      MML_LOGE("%s labor SET(add action) failed : %s", fGetCode(), sessions->fGetErrorMsg());
      return 0;
    }
  }
  MML_LOGN("%s labor set-oid : ManagerInfo.conf file writing", fGetCode());
  conf->fFileWrite();
  MML_LOGN("%s labor set-oid : ManagerInfo.conf file writed", fGetCode());
  MML_LOGN("%s labor set-oid end", fGetCode());
  return 1;
}
