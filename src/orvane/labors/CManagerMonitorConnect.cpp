// CManagerMonitorLabor with CPU_STR_GATHER set: the requests to the connect-type-1 manager,
// the connect target that replaces the manager sessions, and the distribution managers held
// in DistbManagerList.conf and as the TCP manager unit's distribution sessions.
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/FileIo.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CManagerMonitorLabor.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

// Age in seconds up to which a connected manager session counts as fresh.
constexpr time_t kFreshSeconds = 30;
// Request ids restart at 0 once past this.
constexpr int kReqIdMax = 100000;
constexpr int kMaIndexMax = 999999;

// 32 random hexadecimal digits into out (33 bytes): true, false when no randomness came.
bool RandomKey(char* out) {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof(raw)) {
    const ssize_t n = ::getrandom(raw + got, sizeof(raw) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < sizeof(raw); ++i) std::snprintf(out + 2 * i, 3, "%02x", raw[i]);
  return true;
}

}  // namespace

int CManagerMonitorLabor::fConnectTAVGather() {
  if (fCheckCurrentManagerSession() == 1) {
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    fOldTAVGatherStart();
    return 0;
  }
  m_nFirstTAVFlag = 1;
  CTcpSessionList* sessions = m_pclTCPManagerUnit != nullptr ? m_pclTCPManagerUnit->fGetManagerSession() : nullptr;
  if (m_pclTCPManagerUnit != nullptr && sessions == nullptr) {
    MML_LOGE("manager session buffer is null");
    fOldTAVGatherStart();
    return -1;
  }
  if (m_strSetManagerIPPort[0] != '\0') {
    if (sessions != nullptr) {
      fSetQuorixIpPort(m_strSetManagerIPPort, sessions);
      m_strSetManagerIPPort[0] = '\0';
    } else {
      MML_LOGE("manager session buffer is null1");
    }
  }
  const time_t now = fgClockNow();
  if (now < m_nOldTAVTime) {
    m_nOldTAVTime = 0;
    MML_LOGN("time init");
    m_lRctGtrTimeTav = static_cast<long>(now);
    fOldTAVGatherStart();
    return 0;
  }
  if (now - m_nOldTAVTime >= g_stOrvaneConf.m_nConnManagerReqInterval) {
    m_nOldTAVTime = now;
    fGetManagerConnectInfo();
    const int check = fCheckDistbFile(m_strDistbManagerListFile, m_nDistbFileSize);
    MML_LOGN("DistbManagerList.conf check = %d, 0=normal", check);
    if (check == -1) {
      m_strOldQrxIpPortList[0] = '\0';
      fGetManagerList();
    }
  }
  fOldTAVGatherStart();
  MML_LOGD("TAV end");
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  return 0;
}

int CManagerMonitorLabor::fCheckCurrentManagerSession() {
  CTcpSessionList* sessions = m_pclTCPManagerUnit != nullptr ? m_pclTCPManagerUnit->fGetManagerSession() : nullptr;
  if (sessions == nullptr) {
    MML_LOGE("l_pclManagerSession null");
    m_strOldQuorixIpPort[0] = '\0';
    return -1;
  }
  const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode();
  while (s != nullptr && s->m_nDropMark != 0) s = s->m_pstNext;
  if (s == nullptr) {
    MML_LOGE("manager not connected");
    m_strOldQuorixIpPort[0] = '\0';
    return -1;
  }
  for (; s != nullptr && (s->m_nDropMark != 0 || s->m_nConnectType != 1); s = s->m_pstNext) {
  }
  if (s == nullptr) {
    MML_LOGD("session request no need");
    return 0;
  }
  const time_t age = fgClockNow() - s->m_nConnectTime;
  if (age <= 60) MML_LOGN("session time diff[%d], connect=[%d]", static_cast<int>(age), s->m_nConnectFlag);
  MML_LOGD("current managerinfo[%s][%d]", s->m_strManagerIP, s->m_nManagerPort);
  if (s->m_nConnectFlag == 1 && age <= kFreshSeconds) {
    if (m_nOldManagerGetFlag != 0) return 0;
    std::snprintf(m_strOldQuorixIpPort, sizeof(m_strOldQuorixIpPort), "%s:%d", s->m_strManagerIP, s->m_nManagerPort);
    MML_LOGN("session new setting [%s]", m_strOldQuorixIpPort);
    m_nOldManagerGetFlag = 1;
    fGetManagerConnectInfo();
    fGetManagerList();
    return 1;
  }
  m_nOldManagerGetFlag = 0;
  MML_LOGD("keep session");
  return 0;
}

int CManagerMonitorLabor::fGetManagerList() {
  return fRequestItem("2.3.2.0", &m_nReqID, &m_nReqSessionIndex, "fGetManagerList");
}

int CManagerMonitorLabor::fGetManagerConnectInfo() {
  return fRequestItem("2.3.3.0", &m_nReqIdRqMc, &m_nReqSessionIndexRqMc, "fGetManagerConnectInfo");
}

int CManagerMonitorLabor::fRequestItem(const char* item, int* counter, int* sessionIndex, const char* name) {
  MML_LOGN("%s start", name);
  const bool list = counter == &m_nReqID;
  CConfManager* conf = fManagerConf();
  if (conf == nullptr) MML_LOGE("send qapdata failed : ManagerInfo.conf is not found");
  int manager = 0;
  const char* key = nullptr;
  if (conf != nullptr) {
    conf->fReFresh();
    for (int n = 1; n <= 50 && manager == 0; ++n) {
      char name_[48];
      std::snprintf(name_, sizeof(name_), "MANAGER%d_KEY", n);
      const char* k = conf->fGetOpt(name_);
      if (k == nullptr) continue;
      std::snprintf(name_, sizeof(name_), "MANAGER%d_CONNECT_TYPE", n);
      const char* type = conf->fGetOpt(name_);
      if (type == nullptr || std::atoi(type) != 1) continue;
      manager = n;
      key = k;
    }
  }
  if (manager == 0) {
    MML_LOGN(list ? "manager-type2, getlist-skip" : "manager-type2, getconnectinfo-skip");
    return -1;
  }
  ++*counter;
  const long now = static_cast<long>(fgClockNow());
  CQapData msg;
  msg.setSysTime(static_cast<int>(now));
  msg.setPduType(D_PDU_GET);
  msg.setProcessID(1);
  msg.setManagerID(static_cast<char>(manager));
  msg.setRequestID(static_cast<unsigned int>(*counter));
  msg.setVersion(1);
  msg.setErrorStatus(0);
  msg.setErrorIndex(0);
  msg.set_vb(item, D_VB_NULL, "");
  msg.makePacket();
  // The answer is taken only from the session the request goes out on.
  const std::string keyText = key;
  CTcpSessionList* sessions = m_pclTCPManagerUnit != nullptr ? m_pclTCPManagerUnit->fGetManagerSession() : nullptr;
  const ST_TCPSESSION_LNKLST_* target = sessions != nullptr ? sessions->fGetNode(const_cast<char*>(keyText.c_str())) : nullptr;
  *sessionIndex = target != nullptr ? target->m_nIndex : -1;
  fSendQapData(&msg, keyText.c_str());
  if (*counter > kReqIdMax) *counter = 0;
  MML_LOGN("%s end", name);
  return 0;
}

int CManagerMonitorLabor::fSendQapData(CQapData* packet, const char* key) {
  if (!fgHandToManagerKey(m_pclTCPManagerUnit, packet, key)) MML_LOGE("get send failed");
  return 1;
}

bool CManagerMonitorLabor::fAnswersOwnRequest(const CQapData* response, int requestId, int sessionIndex) const {
  return sessionIndex != -1 && static_cast<int>(response->getRequestID()) == requestId &&
         m_nSetSessionIndex == sessionIndex;
}

int CManagerMonitorLabor::fConnectSetOID(CQapData* request, int index, int* count) {
  const bool answer = request->getPduType() == D_PDU_RESPONSE;
  const int total = request->getVBLength();
  int taken = 0;
  for (int i = index; i < total && i < index + 8; ++i) {
    char oid[256] = {};
    int length = 0;
    const char type = request->get_vb_value_info(i, &length);
    std::string value(static_cast<size_t>(length > 0 ? length : 0) + 64, '\0');
    request->get_vb(i, oid, sizeof(oid), &value[0], value.size());
    const bool list = std::strncmp(oid, "2.3.2.0", 7) == 0;
    const bool target = std::strncmp(oid, "2.3.3.0", 7) == 0;
    if (list || target) {
      if (type != D_VB_OCTETSTRING) {
        MML_LOGE("SET failed  not D_VB_OCTETSTRING");
        break;
      }
      // A RESPONSE counts only as the answer to the labor's own last request of the item.
      if (answer && !(list ? fAnswersOwnRequest(request, m_nReqID, m_nReqSessionIndex)
                           : fAnswersOwnRequest(request, m_nReqIdRqMc, m_nReqSessionIndexRqMc))) {
        MML_LOGE("%s labor RESPONSE refused : %s is no answer to the request sent (request id %u, session %d)",
                 fGetCode(), list ? "2.3.2.0" : "2.3.3.0", request->getRequestID(), m_nSetSessionIndex);
      } else if (list) {
        fSetManagerList(value.c_str());
      } else {
        std::snprintf(m_strSetManagerIPPort, sizeof(m_strSetManagerIPPort), "%s", value.c_str());
        MML_LOGN("fSetOID QUORIX_IP_PORT [%s]", m_strSetManagerIPPort);
      }
    }
    ++taken;
  }
  *count = taken;
  return 1;
}

int CManagerMonitorLabor::fSetManagerList(const char* list) {
  MML_LOGN("fSetManagerList[%s]", list);
  if (std::strcmp(list, m_strOldQrxIpPortList) == 0) {
    MML_LOGN("fSetManagerList data equql[%s]", list);
    return 0;
  }
  if (list[0] == '~' || list[0] == '\0') {
    MML_LOGE("set manager list ip,port info invalid[%s]", list);
    return 0;
  }
  std::snprintf(m_strOldQrxIpPortList, sizeof(m_strOldQrxIpPortList), "%s", list);
  FILE* fp = std::fopen(m_strWriteFileName, "we");
  if (fp == nullptr) {
    MML_LOGE("fSetManagerList write_1 failed");
    return -1;
  }
  const size_t len = std::strlen(list);
  const bool written = std::fwrite(list, 1, len, fp) == len;
  if (std::fclose(fp) != 0 || !written) {
    MML_LOGE("fSetManagerList write_1 failed");
    return -1;
  }
  const std::string listText(list, len);
  const int check = fCheckDistbFile(m_strWriteFileName, static_cast<int>(len));
  MML_LOGN("fSetManagerList write = [%d], normal=0", check);
  m_nDistbFileSize = static_cast<int>(len);
  fReadManagerListFile(m_strWriteFileName, 2);
  // DistbManagerList.conf is replaced whole by the written list.
  if (fgReplaceFile(m_strDistbManagerListFile, "_", listText.data(), listText.size(), 0644, false, false) != 1) {
    MML_LOGE("fSetManagerList copy to %s failed : %s", m_strDistbManagerListFile, std::strerror(errno));
    return -1;
  }
  return 0;
}

int CManagerMonitorLabor::fReadManagerListFile(const char* path, int mode) {
  MML_LOGN("fReadManagerListFile start mode [%d]", mode);
  CTcpSessionList* list = m_pclTCPManagerUnit != nullptr ? m_pclTCPManagerUnit->fGetDistbManagerSession() : nullptr;
  if (list == nullptr) {
    MML_LOGE("m_pclDistbManagerSession null");
    return -1;
  }
  FILE* fp = std::fopen(path, "re");
  if (fp == nullptr) {
    MML_LOGE("fReadManagerListFile open failed[%s]", path);
    return -1;
  }
  if (mode == 2) list->fFreeAll();
  char line[512] = {};
  if (std::fgets(line, sizeof(line), fp) == nullptr) line[0] = '\0';
  std::fclose(fp);
  std::snprintf(m_strOldQrxIpPortList, sizeof(m_strOldQrxIpPortList), "%s", line);
  char* at = line;
  while (at != nullptr) {
    char* next = std::strchr(at, '~');
    if (next != nullptr) *next++ = '\0';
    char* colon = std::strchr(at, ':');
    if (colon != nullptr) {
      *colon = '\0';
      const int port = std::atoi(colon + 1);
      MML_LOGN("ov_list_add[%s][%d]", at, port);
      fAddDistbManager(at, port, list);
    }
    at = next;
  }
  return 0;
}

int CManagerMonitorLabor::fAddDistbManager(const char* ip, int port, CTcpSessionList* list) {
  ++m_MaIndex;
  ST_TCPSESSION_LNKLST_ r{};
  r.m_nIndex = m_MaIndex;
  char key[64];
  std::snprintf(key, sizeof(key), "ManagKey_%d", m_MaIndex);
  r.m_pstrManagerKey = ::strdup(key);
  r.m_chRemoteProcessID = 1;
  std::snprintf(r.m_strAgentIP, sizeof(r.m_strAgentIP), "%s", "127.0.0.1");
  std::snprintf(r.m_strManagerIP, sizeof(r.m_strManagerIP), "%s", ip);
  r.m_nManagerPort = port;
  r.m_nConnectType = 1;
  r.m_nConnectTime = 1;
  r.m_nEventFlag = 1;
  r.m_nAliveCheck = 1;
  if (r.m_pstrManagerKey == nullptr || list->fAddNode(&r) != 1) std::free(r.m_pstrManagerKey);
  if (m_MaIndex > kMaIndexMax) m_MaIndex = 0;
  return 0;
}

int CManagerMonitorLabor::fCheckDistbFile(const char* path, int size) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    MML_LOGE("Distb[%s] no file", path);
    return -1;
  }
  if (st.st_size < size) {
    MML_LOGE("Distb[%s] size error [%d]", path, static_cast<int>(st.st_size));
    return -1;
  }
  return 0;
}

int CManagerMonitorLabor::fSetQuorixIpPort(const char* target, CTcpSessionList* list) {
  MML_LOGN("fSetQuorixIpPort[%s], OLD[%s]", target, m_strOldQuorixIpPort);
  char text[128];
  std::snprintf(text, sizeof(text), "%s", target);
  char* colon = std::strchr(text, ':');
  if (colon == nullptr || colon == text || colon[1] == '\0') {
    MML_LOGE("set manager ip,port info invalid[%s]", target);
    return 0;
  }
  *colon = '\0';
  const char* ip = text;
  const int port = std::atoi(colon + 1);
  bool any = false;
  const ST_TCPSESSION_LNKLST_* lastType1 = nullptr;
  bool same = false;
  for (const ST_TCPSESSION_LNKLST_* s = list->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    if (s->m_nDropMark != 0) continue;
    any = true;
    if (s->m_nConnectType == 1) lastType1 = s;
    if (s->m_nConnectFlag == 1 && std::strcmp(s->m_strManagerIP, ip) == 0 && s->m_nManagerPort == port) same = true;
  }
  if (std::strcmp(target, m_strOldQuorixIpPort) == 0) {
    if (!any) {
      MML_LOGE("Manager info empty2");
      return 0;
    }
    if (same) {
      MML_LOGN("current manager ip,port is the same as the previous manager ip,port");
      return 0;
    }
  }
  std::snprintf(m_strOldQuorixIpPort, sizeof(m_strOldQuorixIpPort), "%s", target);
  if (!any) {
    MML_LOGE("Manager info empty3");
    return 0;
  }
  char agentIP[40] = {};
  if (lastType1 != nullptr) std::snprintf(agentIP, sizeof(agentIP), "%s", lastType1->m_strAgentIP);
  // The replacement's key stands only until the first key exchange adopts the manager's: a
  // random one, so that no peer can present it meanwhile.
  char key[33];
  if (!RandomKey(key)) {
    MML_LOGE("set manager ip,port failed : no random key (%s)", std::strerror(errno));
    return 0;
  }
  std::free(m_pstSession->m_pstrManagerKey);
  *m_pstSession = ST_TCPSESSION_LNKLST_{};
  m_pstSession->m_nIndex = 1;
  m_pstSession->m_pstrManagerKey = ::strdup(key);
  m_pstSession->m_chRemoteProcessID = 1;
  std::snprintf(m_pstSession->m_strAgentIP, sizeof(m_pstSession->m_strAgentIP), "%s",
                agentIP[0] != '\0' ? agentIP : "127.0.0.1");
  std::snprintf(m_pstSession->m_strManagerIP, sizeof(m_pstSession->m_strManagerIP), "%.31s", ip);
  m_pstSession->m_nManagerPort = port;
  m_pstSession->m_nConnectType = 1;
  m_pstSession->m_nConnectFlag = 1;
  m_pstSession->m_nEventFlag = 1;
  if (m_pstSession->m_pstrManagerKey == nullptr) return 0;
  // Every session is dropped, and the replacement added, by the TCP manager unit at the start
  // of its next pass: a reply to the message being handled may still go out on one of them.
  if (m_pclTCPManagerUnit->fMarkManagerSessionsReplaced(m_pstSession) != 1) return 0;
  MML_LOGN("manager session all disconnect completed");
  return 1;
}

int CManagerMonitorLabor::fReadManagerInfoFile() {
  CConfManager* conf = fManagerConf();
  if (conf == nullptr) {
    MML_LOGE("ManagerInfo-fGetConfManager = NULL");
    return -1;
  }
  conf->fReFresh();
  for (int n = 1; n <= 50; ++n) {
    char name[48];
    std::snprintf(name, sizeof(name), "MANAGER%d_CONNECT_TYPE", n);
    const char* type = conf->fGetOpt(name);
    if (type != nullptr && std::atoi(type) != 1) continue;
    std::snprintf(name, sizeof(name), "MANAGER%d_IP", n);
    const char* ip = conf->fGetOpt(name);
    std::snprintf(name, sizeof(name), "MANAGER%d_PORT", n);
    const char* port = conf->fGetOpt(name);
    if (ip == nullptr || port == nullptr) continue;
    std::snprintf(m_strOldQuorixIpPort, sizeof(m_strOldQuorixIpPort), "%s:%s", ip, port);
    break;
  }
  MML_LOGN("QrxManConnect[%s]", m_strOldQuorixIpPort);
  return 0;
}
