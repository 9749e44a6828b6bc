// CGatherSetLabor: SET and RESPONSE handling, the push receiver, and the request that asks a
// manager for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "labors/jobs/CGatherSetLabor.h"
#include "labors/jobs/GatherSetLog.h"
#include "labors/jobs/JobsBinding.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "tavagent/CDTCPManagerUnit.h"

namespace {

constexpr int kLastManager = 50;
constexpr int kReqIdWrap = 10000000;

using jobs::Binding;
using jobs::ReadBinding;

// 1 when text is a port number 1 to 65535 written in decimal digits alone.
bool PortNumber(const char* text, int* port) {
  if (*text == '\0' || std::strlen(text) > 5 || std::strspn(text, "0123456789") != std::strlen(text)) return false;
  const long n = std::strtol(text, nullptr, 10);
  if (n < 1 || n > 65535) return false;
  *port = static_cast<int>(n);
  return true;
}

}  // namespace

int CGatherSetLabor::fSetOne(CQapData* request, int pos, int offset, CQapData* reply) {
  const Binding b = ReadBinding(request, pos);
  if (b.type == D_QAP_NO_VB) return -1;
  if (g_nPrint == 1 || g_nPrint == 2) {
    std::fprintf(stderr, "[%s] GatherSetLabor oid check [%d(%d + %d)] : oid[%s], type[%d], value[%s], flag[%d]\n",
                 fGetCode(), pos, pos - offset, offset, b.oid, b.type, b.value.c_str(), 0);
  }
  static const char* const kOids[] = {"4.32.1.0", "4.32.2.0", "4.32.3.0", "4.32.4.0", "4.32.5.0"};
  int which = -1;
  for (int i = 0; i < 5; ++i) {
    if (std::strncmp(b.oid, kOids[i], 8) == 0) which = i;
  }
  if (which < 0) return -1;
  if (b.type != D_VB_OCTETSTRING) {
    if (which == 0) {
      ORV_GSET_LOGE("%s labor SET failed : index[%d], GatherSet index vaule type[D_VB_OCTETSTRING:%d] is error(request "
                    "value type[%d])",
                    fGetCode(), pos, D_VB_OCTETSTRING, b.type);
    } else {
      ORV_GSET_LOGE("%s labor SET failed : index[%d], GatherSet index vaule type[D_VB_OCTETSTRING:%d]  error(request "
                    "value type[%d])",
                    fGetCode(), pos, D_VB_OCTETSTRING, b.type);
    }
    return 0;
  }
  const char* answer = b.value.c_str();
  switch (which) {
    case 0:
      fChkLinkedList(b.value.c_str());
      break;
    case 1:
      fSetGatherRunGet();
      answer = m_strGatherInfo;
      break;
    case 2:
      fChkIntervalLinkedList(b.value.c_str());
      break;
    case 3:
      fChkRealIntervalLinkedList(b.value.c_str());
      m_nStartReqPushManInfo = 1;
      break;
    default:
      fSetPushIpPort(b.value.c_str());
      break;
  }
  reply->set_vb(b.oid, D_VB_OCTETSTRING, answer);
  return 1;
}

int CGatherSetLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  ORV_GSET_LOGN("fSetOID event");
  if (request == nullptr || count == nullptr || reply == nullptr) {
    ORV_GSET_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                  fGetCode(), static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return fRespMSessionInfo(0, request);
  int result = -1;
  int taken = 0;
  for (int k = 0; k < 2; ++k) {
    const int r = fSetOne(request, pos + k, pos, reply);
    if (r == -1) break;
    ++taken;
    result = r;
    if (r == 0) break;
  }
  *count = taken;
  return result;
}

int CGatherSetLabor::fSetPushIpPort(const char* value) {
  const char* text = value != nullptr ? value : "";
  ORV_GSET_LOGN("fSetPushIpPort[%.127s]", text);
  const char* colon = std::strchr(text, ':');
  int port = 0;
  // Only a dotted IPv4 address and a real port number reach the push sender.
  if (std::strlen(text) > sizeof(m_strOldPushIpPort) - 1 || colon == nullptr || colon == text) {
    ORV_GSET_LOGE("set push manager ip,port invalid[%.127s]", text);
    return 1;
  }
  const std::string ip(text, static_cast<size_t>(colon - text));
  if (fgIPVaildCheck(ip.c_str()) != 1 || !PortNumber(colon + 1, &port)) {
    ORV_GSET_LOGE("set push manager ip,port invalid[%s]", text);
    return 1;
  }
  if (std::strcmp(text, m_strOldPushIpPort) == 0) {
    ORV_GSET_LOGN("No change Push manager ip, port, new: %s, old: %s", text, m_strOldPushIpPort);
    return 1;
  }
  ORV_GSET_LOGN("change Push manager ip, port new: %s, old: %s", text, m_strOldPushIpPort);
  if (m_pfnPushTarget != nullptr) m_pfnPushTarget(ip.c_str(), port);
  std::snprintf(m_strOldPushIpPort, sizeof(m_strOldPushIpPort), "%s:%d", ip.c_str(), port);
  return 1;
}

int CGatherSetLabor::fRespMSessionInfo(int index, CQapData* response) {
  ORV_GSET_LOGN("fRespOID event");
  if (response == nullptr) return 0;
  const int count = response->getVBLength();
  // Answers to other requests (the data buffer labor's, another manager's) pass by; only our
  // own push-receiver GET, answered over the master agent's session, may move the receiver.
  bool carries = false;
  for (int i = index; i < count && !carries; ++i) {
    carries = std::strncmp(ReadBinding(response, i).oid, "4.32.5.0", 8) == 0;
  }
  if (!carries) return 0;
  if (m_nPushReqID == 0 || response->getRequestID() != m_nPushReqID || m_nSetSessionProcessID != D_MASTER_AGENT_PID) {
    ORV_GSET_LOGE("push manager info RESPONSE ignored : not an answer to our request(req id[%u], process id[%d])",
                  response->getRequestID(), m_nSetSessionProcessID);
    return 0;
  }
  int result = 0;
  for (int i = index; i < count; ++i) {
    const Binding b = ReadBinding(response, i);
    ORV_GSET_LOGN("fRespOID [%s]", b.oid);
    const char* dot = std::strrchr(b.oid, '.');
    if (dot != nullptr && std::strtol(dot + 1, nullptr, 10) < 0) {
      ORV_GSET_LOGE("labor RESP recv failed index[%d],oid[%s]", i, b.oid);
      break;
    }
    if (std::strncmp(b.oid, "4.32.5.0", 8) != 0) continue;
    if (b.type != D_VB_OCTETSTRING) {
      ORV_GSET_LOGE("%s labor SET failed : index[%d], GatherSet index vaule type[D_VB_OCTETSTRING:%d]  error(request "
                    "value type[%d])",
                    fGetCode(), i, D_VB_OCTETSTRING, b.type);
      break;
    }
    fSetPushIpPort(b.value.c_str());
    result = 1;
  }
  return result;
}

int CGatherSetLabor::fRequestPushManagerInfo() {
  CConfManager* managers = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (managers == nullptr) {
    ORV_GSET_LOGE("l_pclConfManager-ManagerInfo.conf null");
    return -1;
  }
  managers->fReFresh();
  int manager = 0;
  char key[32];
  for (int n = 1; n <= kLastManager && manager == 0; ++n) {
    std::snprintf(key, sizeof(key), "MANAGER%d_KEY", n);
    if (managers->fGetOpt(key) != nullptr) manager = n;
  }
  if (manager == 0) {
    ORV_GSET_LOGE("req-push manager info not found");
    return -1;
  }
  m_nReqID = m_nReqID + 1 > kReqIdWrap ? 0 : m_nReqID + 1;
  CQapData request;
  request.setSysTime(static_cast<int>(fgClockNow()));
  request.setProcessID(1);
  request.setManagerID(static_cast<char>(manager));
  request.setRequestID(static_cast<unsigned int>(m_nReqID));
  request.setVersion(1);
  request.setPduType(D_PDU_GET);
  request.setErrorStatus(0);
  request.setErrorIndex(0);
  request.set_vb("4.32.5.0", D_VB_NULL, "");
  request.makePacket();
  // Remembered before the hand-over: an answer may be relayed within the same pass.
  m_nPushReqID = static_cast<unsigned int>(m_nReqID);
  CVorMsg vor;
  int result = -1;
  if (vor.fSetQapData(&request) == 1 && m_pclTCPManagerUnit != nullptr) {
    vor.fSetCommand("SEND|AGENT_ID|2", "TMU|TMU");
    result = m_pclTCPManagerUnit->fEventListen(&vor);
  }
  if (result < 1) {
    ORV_GSET_LOGE("request push manager info send failed.");
    return -1;
  }
  return 1;
}

int CGatherSetLabor::fTAVGatherStart(CQapData*) {
  if (g_nCpuStrType == 0) return 0;
  if (m_lRctGtrTimeTav != 0 && fCheckMinimumTime() != 1) return 1;
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  ORV_GSET_LOGN("TAV start [%d]", m_nStartReqPushManInfo);
  if (m_nStartReqPushManInfo == 1) fRequestPushManagerInfo();
  ORV_GSET_LOGN("TAV end");
  return 1;
}
