// CDataBufferLabor: the main thread's side: set-up, SET and RESPONSE, the buffering state,
// the WALK to the master agent and the sending of ready batches.
#include "labors/jobs/CDataBufferLabor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "labors/host/HostLaborSettings.h"
#include "labors/jobs/DataBufferLog.h"
#include "labors/jobs/JobsBinding.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "tavagent/CDTCPManagerUnit.h"

namespace {

// PDU type of a batch packet of buffer records.
constexpr char kPduBufferedData = 10;
constexpr int kLastManager = 49;
constexpr int kReqIdWrap = 1000000;
constexpr int kWalkSeconds = 29;
// The immediate-send slot raised while a batch waits, so the main loop runs its next
// performance pass at once instead of at its regular pace.
constexpr int kBatchSlot = 1;

using jobs::Binding;
using jobs::ReadBinding;

// Hands msg to the TCP manager unit for the master agent. The unit's result, -1 without one.
int SendToMaster(CDTCPManagerUnit* unit, CQapData* msg) {
  msg->makePacket();
  CVorMsg vor;
  if (unit == nullptr || vor.fSetQapData(msg) != 1) return -1;
  vor.fSetCommand("SEND|AGENT_ID|2", "TMU|TMU");
  return unit->fEventListen(&vor);
}

}  // namespace

CDataBufferLabor::CDataBufferLabor() {
  fSetCode("4.60");
  m_nGatherType = 1;
  fSetWevChkFlag(1);
}

CDataBufferLabor::~CDataBufferLabor() {
  m_bStop.store(true, std::memory_order_release);
  fWake();
  if (m_clThread.joinable()) m_clThread.join();
  delete m_pclQapData;
}

int CDataBufferLabor::fSetPropManager(CPropManager* pm) {
  m_pclPropManager = pm;
  std::memset(m_strTAVHomePath, 0, sizeof(m_strTAVHomePath));
  CConfManager* conf = pm != nullptr ? pm->fGetConfManager("TAVAgent.conf") : nullptr;
  if (conf == nullptr) {
    ORV_DBUF_LOGE("labor Get Homedir Path Failed_1");
    return 1;
  }
  const char* home = conf->fGetOpt("TAV_AGENT_HOME_PATH");
  if (home == nullptr) {
    ORV_DBUF_LOGE("labor Get Homedir Path Failed_2");
    return 1;
  }
  std::snprintf(m_strTAVHomePath, sizeof(m_strTAVHomePath), "%s", home);
  return 1;
}

int CDataBufferLabor::fCheckOID(char*, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  return -1;
}

void CDataBufferLabor::fWake() {
  std::lock_guard<std::mutex> hold(m_clWakeLock);
  m_clWake.notify_all();
}

int CDataBufferLabor::fINVGatherStart(CQapData*) {
  if (m_stSettings.config == 0) return 1;
  if (m_nFirstFlag == 0) {
    m_nDataBufferFileReadSize = m_stSettings.fileReadSize;
    m_nFirstFlag = 1;
  }
  if (m_nThreadStart == 1) return 1;
  try {
    m_clThread = std::thread([this] { fDataBufferTh(this); });
  } catch (const std::system_error& e) {
    ORV_DBUF_LOGE("pthread_create failed.[%d]", e.code().value());
    return 0;
  }
  m_nThreadStart = 1;
  ORV_DBUF_LOGN("pthread_create success");
  return 1;
}

int CDataBufferLabor::fSetOID(CQapData* request, int pos, int* /*count*/, CQapData* reply) {
  if (m_stSettings.config == 0) return 1;
  if (request == nullptr || reply == nullptr) {
    ORV_DBUF_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                  fGetCode(), static_cast<void*>(request), static_cast<void*>(nullptr), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return fRespMSessionInfo(0, request);
  ORV_DBUF_LOGN("fSetOID event");
  for (int i = pos; i < request->getVBLength(); ++i) {
    const Binding b = ReadBinding(request, i);
    if (std::strncmp(b.oid, "4.60.1.0", 8) == 0) {
      if (b.type != D_VB_UNSIGNED32) {
        ORV_DBUF_LOGE("4.60.1.0 type error");
      } else if (m_nRequestID.load(std::memory_order_acquire) < 1) {
        const long long size = m_nCurBufSize.load(std::memory_order_acquire);
        ORV_DBUF_LOGN("recv = buffer data send [%lld]", size);
        reply->set_vb("4.60.1.0", D_VB_UNSIGNED32, std::to_string(size).c_str());
        m_nRequestID.store(static_cast<int>(std::strtol(b.value.c_str(), nullptr, 10)), std::memory_order_release);
        m_nManagerID = request->getManagerID();
        fSaveManagerID();
        m_nDataBufferPushRun.store(1, std::memory_order_release);
        fWake();
      } else {
        ORV_DBUF_LOGN("already push running, do nothing");
      }
    } else if (std::strncmp(b.oid, "4.60.4.0", 8) == 0) {
      if (b.type != D_VB_OCTETSTRING) {
        ORV_DBUF_LOGE("4.60.4.0 type error");
      } else if (b.value == "delete") {
        reply->set_vb(b.oid, D_VB_OCTETSTRING, b.value.c_str());
        ORV_DBUF_LOGN("set buf all files delete,  buffer_mode=%d", g_nDataBufferMode.load(std::memory_order_acquire));
        m_nBufFileDelete.store(1, std::memory_order_release);
        fWake();
      } else {
        ORV_DBUF_LOGE("4.60.4.0 data strange");
      }
    }
  }
  return 1;
}

void CDataBufferLabor::fSaveManagerID() {
  CConfManager* managers = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (managers == nullptr) {
    ORV_DBUF_LOGE("ManagerInfo.conf file open fail");
    return;
  }
  managers->fReFresh();
  char key[32];
  std::snprintf(key, sizeof(key), "MANAGER%d_KEY", m_nManagerID);
  if (const char* value = managers->fGetOpt(key)) {
    std::snprintf(m_strManagerKEY, sizeof(m_strManagerKEY), "%s", value);
  }
}

int CDataBufferLabor::fChkPLUManagerKey(const char* key) const {
  if (key == nullptr || *key == '\0') return -1;
  for (const std::string& except : m_stSettings.exceptKeys) {
    if (std::strstr(except.c_str(), key) != nullptr) return 1;
  }
  return -1;
}

int CDataBufferLabor::fRespMSessionInfo(int index, CQapData* response) {
  if (response == nullptr) return 0;
  // Only the master's answer to our own WALK decides; another manager's or module agent's
  // RESPONSE, or one to another labor's request, changes nothing.
  if (!m_bWalkSent || response->getRequestID() != m_nWalkReqID || m_nSetSessionProcessID != D_MASTER_AGENT_PID) {
    return 0;
  }
  std::set<long> excluded;
  int connected = 0;
  for (int i = index; i < response->getVBLength(); ++i) {
    const Binding b = ReadBinding(response, i);
    if (std::strcmp(b.oid, "4.32.5.0") == 0) return 0;
    const char* dot = std::strrchr(b.oid, '.');
    const long session = dot != nullptr ? std::strtol(dot + 1, nullptr, 10) : 0;
    if (std::strncmp(b.oid, "2.3.1.3.", 8) == 0) {
      if (fChkPLUManagerKey(b.value.c_str()) == 1) excluded.insert(session);
    } else if (std::strncmp(b.oid, "2.3.1.9.", 8) == 0 && excluded.count(session) == 0) {
      if (b.type == D_VB_NULL) {
        connected = 0;
        ORV_DBUF_LOGN("fRespMSessionInfo data null,ConnectFlag=[0]");
      } else {
        // The master's connect flag: 1 connected, 0 not.
        connected = std::strtol(b.value.c_str(), nullptr, 10) == 1 ? 1 : 0;
        ORV_DBUF_LOGN("fRespMSessionInfo ConnectFlag=[%d]", connected);
      }
      if (connected == 1) break;
    }
  }
  if (connected == 0) {
    ORV_DBUF_LOGN("Buffering on, current size[%lld]", m_nCurBufSize.load(std::memory_order_acquire));
    g_nDataBufferMode.store(1, std::memory_order_release);
    m_nQrxBufferOldMode = 1;
    return 1;
  }
  if (m_nQrxBufferOldMode == 1) {
    // Buffering is held for six connected answers after it began, so a flapping session
    // does not switch the files back and forth.
    if (++m_nMoreCnt > 5) m_nQrxBufferOldMode = 0;
    return 1;
  }
  g_nDataBufferMode.store(0, std::memory_order_release);
  m_nMoreCnt = 0;
  fWake();
  return 1;
}

int CDataBufferLabor::fRequestManagerInfo() {
  m_nReqID = m_nReqID + 1 > kReqIdWrap ? 0 : m_nReqID + 1;
  CQapData walk;
  walk.setSysTime(static_cast<int>(fgClockNow()));
  walk.setProcessID(D_MASTER_AGENT_PID);
  walk.setManagerID(0);
  walk.setVersion(1);
  walk.setRequestID(static_cast<unsigned int>(m_nReqID));
  walk.setPduType(D_PDU_WALK);
  walk.set_vb("2.3.1.3", D_VB_NULL, "");
  walk.set_vb("2.3.1.9", D_VB_NULL, "");
  // Remembered before the hand-over: the answer may come within the same pass.
  m_nWalkReqID = static_cast<unsigned int>(m_nReqID);
  m_bWalkSent = true;
  const int result = SendToMaster(m_pclTCPManagerUnit, &walk);
  if (result < 1) ORV_DBUF_LOGE("request manager info send failed");
  return result;
}

int CDataBufferLabor::fSendPushResult(CQapData* msg) {
  msg->setSysTime(static_cast<int>(fgClockNow()));
  msg->setPduType(kPduBufferedData);
  msg->setRequestID(static_cast<unsigned int>(m_nRequestID.load(std::memory_order_acquire)));
  msg->setVersion(1);
  msg->setErrorStatus(0);
  msg->setErrorIndex(0);
  msg->makePacket();
  ORV_DBUF_LOGN("fSendPushResult size = %d", msg->getTotalLength());
  CConfManager* managers = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  int sent = 0;
  if (managers != nullptr && m_strManagerKEY[0] != '\0') {
    managers->fReFresh();
    char key[32];
    for (int n = 1; n <= kLastManager; ++n) {
      std::snprintf(key, sizeof(key), "MANAGER%d_KEY", n);
      const char* value = managers->fGetOpt(key);
      if (value == nullptr || std::strcmp(value, m_strManagerKEY) != 0) continue;
      msg->setProcessID(1);
      msg->setManagerID(static_cast<char>(n));
      if (SendToMaster(m_pclTCPManagerUnit, msg) >= 1) ++sent;
    }
  }
  if (sent == 0) {
    ORV_DBUF_LOGE("push send failed");
    return -1;
  }
  return 1;
}

int CDataBufferLabor::fTAVGatherStart(CQapData*) {
  if (m_stSettings.config == 0) return 1;
  if (m_nDataSendFlag.load(std::memory_order_acquire) == 1) {
    // The slot is lowered before the flag: the thread raises it again only after it saw the
    // flag cleared, so its next batch is never left without a pass.
    fSetImmediateSendFlag(kBatchSlot, 0);
    fSendPushResult(m_pclQapData);
    m_nDataSendFlag.store(0, std::memory_order_release);
    fWake();
  }
  const long long now = fgClockMonoSec();
  if (m_tLastRequest != 0 && now - m_tLastRequest < kWalkSeconds) return 0;
  m_tLastRequest = now;
  ORV_DBUF_LOGN("TAV start");
  fRequestManagerInfo();
  fOldFileUnlink();
  ORV_DBUF_LOGN("TAV end");
  return 0;
}
