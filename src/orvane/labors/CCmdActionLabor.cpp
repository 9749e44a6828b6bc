// CCmdActionLabor: set-up, paths, the reading of a SET, the finishing pass and the answers.
#include "orvane/labors/CCmdActionLabor.h"

#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"
#include "unit/QapBinding.h"
#include "unit/UnitFlags.h"

namespace {

constexpr int kMaxPlaces = 13;
constexpr int kAccountJob = 13;
constexpr int kDefaultJobs = 100;
const char* const kItems[] = {"2.4.1.0", "2.4.2.0", "2.4.3.0", "2.4.4.0"};

int SlotsFor(int count) { return count < 1 ? kDefaultJobs : count; }

}  // namespace

CCmdActionLabor::CCmdActionLabor()
    : m_stST_PLU_JOB_INFO(static_cast<size_t>(SlotsFor(g_stOrvaneConf.m_nMaxJobCount)), nullptr) {
  fSetCode("2.4");
  m_nGatherType = 1;
  m_nStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CCmdActionLabor::~CCmdActionLabor() {
  m_nStop.store(1, std::memory_order_release);
  if (m_nStopFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(m_nStopFd, &one, sizeof(one));
  }
  for (int slot = 0; slot < SlotCount(); ++slot) FreeJob(slot);
  if (m_nStopFd >= 0) ::close(m_nStopFd);
}

int CCmdActionLabor::fSetMaxJobCount(int count) {
  for (const _ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
    if (job != nullptr) return 0;
  }
  m_stST_PLU_JOB_INFO.assign(static_cast<size_t>(SlotsFor(count)), nullptr);
  return 1;
}

int CCmdActionLabor::fSetPropManager(CPropManager* pm) {
  CLaborPropLink::fSetPropManager(pm);
  fGetHomeDirPath();
  return 1;
}

int CCmdActionLabor::fGetHomeDirPath() {
  m_strDirPath[0] = '\0';
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  int found = 0;
  if (conf == nullptr) {
    CAL_LOGE("CMDACTION MasterAgent.conf is not found");
  } else {
    conf->fReFresh();
    found = 1;
    if (const char* home = conf->fGetOpt("MASTER_AGENT_HOME_PATH")) {
      std::snprintf(m_strDirPath, sizeof(m_strDirPath), "%.1023s", home);
      if (m_strDirPath[0] != '/') {
        CAL_LOGE("CMDACTION MASTER_AGENT_HOME_PATH is not an absolute path");
        m_strDirPath[0] = '\0';
      }
    } else {
      CAL_LOGE("CMDACTION MASTER_AGENT_HOME_PATH is not found");
    }
    if (const char* bin = conf->fGetOpt("BIN_PATH")) {
      std::snprintf(m_strBinPath, sizeof(m_strBinPath), "%s", bin);
    } else {
      CAL_LOGE("CMDACTION BIN_PATH is not found");
    }
  }
  // A home path too long for the field would name another folder when cut: left empty.
  const std::string bin = std::string(m_strDirPath) + "bin/";
  if (bin.size() < sizeof(m_strOrvaneBinPath)) {
    std::memcpy(m_strOrvaneBinPath, bin.c_str(), bin.size() + 1);
  } else {
    CAL_LOGE("CMDACTION MASTER_AGENT_HOME_PATH is too long for the bin path");
    m_strOrvaneBinPath[0] = '\0';
  }
  return found;
}

std::string CCmdActionLabor::fOutPath(const _ST_PLU_JOB_INFO& job) const {
  char path[1200];
  std::snprintf(path, sizeof(path), "%saproc/shell/%u_%uCmdActionMsg.dat", m_strDirPath, job.m_nIndex, job.m_nMSec);
  return path;
}

std::string CCmdActionLabor::fRetPath(const _ST_PLU_JOB_INFO& job) const {
  char path[1200];
  std::snprintf(path, sizeof(path), "%saproc/shell/%u_%uCmdActionRet.dat", m_strDirPath, job.m_nIndex, job.m_nMSec);
  return path;
}

int CCmdActionLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  const size_t n = std::strlen(oid);
  for (const char* item : kItems) {
    if (n > 0 && n <= std::strlen(item) && std::strncmp(item, oid, n) == 0) return 0;
  }
  return -1;
}

std::string CCmdActionLabor::fRequesterKey(int managerID) {
  CConfManager* managers = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (managers == nullptr) return "EMPTY";
  managers->fReFresh();
  char key[32];
  std::snprintf(key, sizeof(key), "MANAGER%d_KEY", managerID);
  const char* value = managers->fGetOpt(key);
  return value != nullptr ? value : "EMPTY";
}

int CCmdActionLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  CAL_LOGN("%s labor set-oid start", fGetCode());
  if (request == nullptr || count == nullptr || reply == nullptr) {
    CAL_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  _ST_PLU_JOB_INFO scratch;
  std::snprintf(scratch.m_strManagerID, sizeof(scratch.m_strManagerID), "%s",
                fRequesterKey(static_cast<unsigned char>(request->getManagerID())).c_str());
  struct timeval now;
  fgClockNowTv(&now);
  scratch.m_nMSec = static_cast<unsigned int>(now.tv_usec);
  scratch.m_nIndex = request->getRequestID();
  scratch.m_nRequestID = static_cast<int>(request->getRequestID());
  std::snprintf(scratch.m_strManagerKey, sizeof(scratch.m_strManagerKey), "%s", m_strSetSessionInfo);

  int counted = 0;
  int place = 0;
  for (; place < kMaxPlaces; ++place) {
    const QapBinding b = fgReadQapBinding(request, pos + place);
    if (b.type == D_QAP_NO_VB) break;
    if (b.type != D_VB_NPACKET) CAL_LOGN("OID[%s]%.256s", b.oid, b.value.c_str());
    bool failed = false;
    if (std::strncmp(b.oid, "2.4.1.0", 7) == 0) {
      if (b.type != D_VB_OCTETSTRING || b.value.size() < 2) {
        CAL_LOGE("SET failed : set value type error");
        failed = true;
      } else {
        ++counted;
        scratch.m_pstrExecuteContent = b.value;
        scratch.m_nContentSize = static_cast<int>(b.value.size());
        std::snprintf(scratch.m_strCommand, sizeof(scratch.m_strCommand), "%szv_cmd_%u_%u.sh", m_strOrvaneBinPath,
                      scratch.m_nIndex, scratch.m_nMSec);
        std::snprintf(scratch.m_strCmdFilePath, sizeof(scratch.m_strCmdFilePath), "./zv_cmd_%u_%u", scratch.m_nIndex,
                      scratch.m_nMSec);
        std::snprintf(scratch.m_strCmdNFilePath, sizeof(scratch.m_strCmdNFilePath), "./zv_cmd_%u_%u_all.sh",
                      scratch.m_nIndex, scratch.m_nMSec);
        scratch.m_nControlCode = 1;
      }
    } else if (std::strncmp(b.oid, "2.4.2.0", 7) == 0) {
      ++counted;
      if (b.type != D_VB_UNSIGNED32) {
        CAL_LOGE("%s labor SET failed : set value type error", fGetCode());
        failed = true;
      } else {
        scratch.m_nTimeOut = static_cast<time_t>(std::strtoul(b.value.c_str(), nullptr, 10));
      }
    } else if (std::strncmp(b.oid, "2.4.3.0", 7) == 0) {
      scratch.m_nRQExitValueFlag = 1;
    } else if (std::strncmp(b.oid, "2.4.5.0", 7) == 0) {
      // An account over 127 bytes cannot be held whole: refused like an empty one.
      if (b.type != D_VB_OCTETSTRING || b.value.size() < 2 || b.value.size() >= sizeof(scratch.m_strExecuteUser)) {
        CAL_LOGE("%s labor SET failed : index[%d], PLUCMD_COMMAND[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
                 fGetCode(), pos + place, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(b.type));
        failed = true;
      } else {
        counted = kAccountJob;
        std::snprintf(scratch.m_strExecuteUser, sizeof(scratch.m_strExecuteUser), "%s", b.value.c_str());
      }
    }
    if (failed) {
      counted = 0;
      ++place;
      break;
    }
  }
  *count = place;
  scratch.m_nOidCnt = counted;
  if (counted == kAccountJob) {
    // Only a job that runs as the account has its script in /tmp, made new for it; a job of the
    // master's own user keeps it in the bin folder, where no other user can place a file.
    const char* rest = std::strchr(scratch.m_strCmdFilePath, '/');
    char stem[1024];
    std::snprintf(stem, sizeof(stem), "/tmp/%.1000s", rest != nullptr ? rest + 1 : "");
    std::memcpy(scratch.m_strCmdFilePath, stem, sizeof(stem));
  }

  if (counted < 1) {
    CAL_LOGE("%s labor oid count no match", fGetCode());
    scratch.m_nErrCode = 2;
    std::snprintf(scratch.m_strErrorMsg, sizeof(scratch.m_strErrorMsg), "oid count no match[%d]", counted);
    return 1;
  }
  if (scratch.m_nControlCode != 1) return 1;
  if (std::strstr(scratch.m_strCommand, ".vbs") != nullptr || std::strstr(scratch.m_strCommand, ".dat") != nullptr) {
    CAL_LOGE("%s not execute command script", fGetCode());
    return 1;
  }
  fAccept(&scratch);
  return 1;
}

void CCmdActionLabor::fAccept(_ST_PLU_JOB_INFO* scratch) {
  CAL_LOGN("cmd job start[%u]", scratch->m_nIndex);
  int used = 0;
  for (const _ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
    if (job == nullptr) continue;
    ++used;
    if (job->m_nIndex == scratch->m_nIndex) {
      CAL_LOGE("execute job same oid, cmd job end");
      return;
    }
  }
  g_nSETRespSkip = 1;
  size_t slot = 0;
  while (slot < m_stST_PLU_JOB_INFO.size() && m_stST_PLU_JOB_INFO[slot] != nullptr) ++slot;
  if (slot == m_stST_PLU_JOB_INFO.size()) {
    CAL_LOGE("cmd job current cnt[%d], skip", used);
    // Refused like the other refusals: the manager gets the ordinary SET response.
    g_nSETRespSkip = 0;
    return;
  }
  auto* job = new _ST_PLU_JOB_INFO();
  job->m_nIndex = scratch->m_nIndex;
  job->m_nMSec = scratch->m_nMSec;
  job->m_nControlCode = 1;
  job->m_nTimeOut = scratch->m_nTimeOut;
  job->m_nRQExitValueFlag = scratch->m_nRQExitValueFlag;
  job->m_nRequestID = scratch->m_nRequestID;
  std::memcpy(job->m_strManagerKey, scratch->m_strManagerKey, sizeof(job->m_strManagerKey));
  std::memcpy(job->m_strManagerID, scratch->m_strManagerID, sizeof(job->m_strManagerID));
  std::memcpy(job->m_strCmdFilePath, scratch->m_strCmdFilePath, sizeof(job->m_strCmdFilePath));
  std::memcpy(job->m_strCmdNFilePath, scratch->m_strCmdNFilePath, sizeof(job->m_strCmdNFilePath));
  std::memcpy(job->m_strCommand, scratch->m_strCommand, sizeof(job->m_strCommand));
  job->m_pstrExecuteContent = scratch->m_pstrExecuteContent;
  job->m_nContentSize = scratch->m_nContentSize;
  job->m_nOidCnt = scratch->m_nOidCnt;
  if (job->m_nOidCnt == kAccountJob) std::memcpy(job->m_strExecuteUser, scratch->m_strExecuteUser, sizeof(job->m_strExecuteUser));
  job->vpCmdActionLabor = this;
  m_stST_PLU_JOB_INFO[slot] = job;
  CAL_LOGN("cmd job[%u] - going to thread", job->m_nIndex);
  // Set before the thread exists, so that a pass never reads a job its thread may still write.
  job->m_nThreadRunFlag.store(1, std::memory_order_release);
  try {
    job->m_clThread = std::thread(vgPLUCmdTh, job);
    CAL_LOGN("Index[%u] Thread Creation1 success", job->m_nIndex);
  } catch (const std::system_error& e) {
    const std::string text = e.code().message();
    CAL_LOGE("Index[%u], Thread Creation1 Failed [%s]", job->m_nIndex, text.c_str());
    job->m_nErrCode = 1;
    job->m_nStatus = 4;
    job->m_nDone = 1;
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "Thread Creation Failed[%s]", text.c_str());
    job->m_nThreadRunFlag.store(0, std::memory_order_release);
  }
}

int CCmdActionLabor::fTAVGatherStart(CQapData*) {
  CAL_LOGN("TAV start");
  // The flag is taken here and raised again at the end only: a job that ends while the slots
  // are walked keeps its raise, and its answer goes at the next pass.
  g_nImmediateSendFlag.store(0);
  int finished = 0;
  for (int slot = 0; slot < SlotCount(); ++slot) {
    _ST_PLU_JOB_INFO* job = m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)];
    if (job == nullptr) continue;
    const int flag = job->m_nThreadRunFlag.load(std::memory_order_acquire);
    if (flag == 1) {
      // Only the fields the main thread set before the thread started are read here.
      CAL_LOGN("cont-Job Index[%d][%u],Timeout[%d],Flag[%d]", slot, job->m_nIndex, static_cast<int>(job->m_nTimeOut), flag);
      continue;
    }
    job->m_nChangeFlag1 = 0;
    CAL_LOGN("Job Index[%d][%u],Status[%d],Code[%d],Timeout[%d],Flag[%d],RetCode[%d]", slot, job->m_nIndex,
             job->m_nStatus, job->m_nErrCode, static_cast<int>(job->m_nTimeOut), flag, job->m_nReturnCode);
    if (job->m_nStatus != 3 && job->m_nStatus != 4) continue;
    CAL_LOGN("FREE %u", job->m_nIndex);
    fSendResult(slot);
    finished = 1;
  }
  if (finished == 1) g_nImmediateSendFlag.store(1);
  m_lRctGtrTimeTav.store(static_cast<long>(fgClockNow()));
  int left = 0;
  for (const _ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) left += job != nullptr ? 1 : 0;
  CAL_LOGN("TAV end current job count %d", left);
  return 1;
}

int CCmdActionLabor::fINVGatherStart(CQapData*) { return 1; }

int CCmdActionLabor::fSendResult(int slot) {
  if (slot < 0 || slot >= SlotCount() || m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)] == nullptr) return -1;
  const _ST_PLU_JOB_INFO& job = *m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)];
  CQapData qap;
  qap.setPduType(D_PDU_RESPONSE);
  qap.setProcessID(1);
  qap.setManagerID(0);
  qap.setRequestID(static_cast<unsigned int>(job.m_nRequestID));
  qap.setVersion(1);
  qap.setErrorStatus(0);
  qap.setErrorIndex(0);
  qap.setSysTime(static_cast<int>(fgClockNow()));
  qap.set_vb("2.4.1.0", D_VB_OCTETSTRING, job.m_strCommand);
  qap.set_vb("2.4.2.0", D_VB_UNSIGNED32, std::to_string(static_cast<unsigned long>(job.m_nTimeOut)).c_str());
  if (job.m_nRQExitValueFlag == 1) qap.set_vb("2.4.3.0", D_VB_INTEGER, std::to_string(job.m_nReturnCode).c_str());
  const char* output = job.m_pstrResultMsg.c_str();
  if (job.m_pstrResultMsg.empty()) output = job.m_nReturnCode != 0 ? "command not found" : "";
  qap.set_vb("2.4.4.0", D_VB_OCTETSTRING, output);
  qap.makePacket();
  const int sent = fSendQapData(&qap, job.m_strManagerKey);
  CAL_LOGN("[RQ-ID:%d]command result - response send success", job.m_nRequestID);
  FreeJob(slot);
  return sent;
}

int CCmdActionLabor::fSendQapData(CQapData* qap, const char* key) {
  if (m_pclPropManager == nullptr) {
    CAL_LOGE("%s labor send qapdata failed : PropManager is NULL", fGetCode());
    return -1;
  }
  if (m_pclPropManager->fGetConfManager("ManagerInfo.conf") == nullptr) {
    CAL_LOGE("%s labor send qapdata failed : ManagerInfo.conf is not found", fGetCode());
    return -1;
  }
  if (!fgHandToManagerKey(m_pclTCPManagerUnit, qap, key)) {
    CAL_LOGE("%s labor send qapdata failed : tcp session error", fGetCode());
    return -1;
  }
  CAL_LOGN("%s labor send qapdata success", fGetCode());
  return 1;
}

int CCmdActionLabor::FreeJob(int slot) {
  if (slot < 0 || slot >= SlotCount()) return -1;
  _ST_PLU_JOB_INFO* job = m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)];
  m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)] = nullptr;
  if (job == nullptr) return 1;
  if (job->m_clThread.joinable()) job->m_clThread.join();
  if (job->m_nFilesWritten == 1) {
    const std::string stem = job->m_strCmdFilePath;
    ::unlink((stem + ".sh").c_str());
    ::unlink((stem + "_n.sh").c_str());
    ::unlink(job->m_strCmdNFilePath);
  }
  delete job;
  return 1;
}
