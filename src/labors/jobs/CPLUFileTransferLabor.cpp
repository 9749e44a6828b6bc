// CPLUFileTransferLabor: set-up, the job rows, the answers and both passes.
#include "labors/jobs/CPLUFileTransferLabor.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "labors/jobs/CmdJobRun.h"
#include "labors/jobs/CmdLog.h"
#include "labors/jobs/JobAnswer.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

std::atomic<int> g_nPLUFileTransferEndFlag{0};

namespace {

constexpr int kItems = 17;
constexpr long kLogKeepSeconds = 86400;

std::string Item(int item, unsigned int index) { return "4.61.1." + std::to_string(item) + "." + std::to_string(index); }

}  // namespace

CPLUFileTransferLabor::CPLUFileTransferLabor() : m_stST_PLU_F_TF_INFO(10, nullptr), m_clThreads(10) {
  fSetCode("4.61");
  m_nGatherType = 1;
}

CPLUFileTransferLabor::~CPLUFileTransferLabor() {
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    for (_ST_PLU_F_TF_INFO* job : m_stST_PLU_F_TF_INFO) {
      if (job == nullptr) continue;
      job->m_nErrCode = 3;
      if (job->m_nChildState == 1) cmdjob::fgKillGroup(job->m_nPid);
    }
  }
  for (size_t slot = 0; slot < m_stST_PLU_F_TF_INFO.size(); ++slot) {
    if (m_clThreads[slot].joinable()) m_clThreads[slot].join();
    delete m_stST_PLU_F_TF_INFO[slot];
  }
}

int CPLUFileTransferLabor::fSetMaxTransferCount(int count) {
  std::lock_guard<std::mutex> hold(m_clLock);
  for (const _ST_PLU_F_TF_INFO* job : m_stST_PLU_F_TF_INFO) {
    if (job != nullptr) return 0;
  }
  m_stST_PLU_F_TF_INFO.assign(static_cast<size_t>(count < 1 ? 1 : count), nullptr);
  m_clThreads.clear();
  m_clThreads.resize(m_stST_PLU_F_TF_INFO.size());
  return 1;
}

int CPLUFileTransferLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  ST_VB_LNKLST_* found = nullptr;
  if (m_pclVBList->fSearchOIDPosition(oid, &found) >= 0 && found != nullptr) {
    if (rec != nullptr) *rec = found;
    return 1;
  }
  for (int k = 1; k <= kItems; ++k) {
    if (("4.61.1." + std::to_string(k)) == oid) return 0;
  }
  return -1;
}

void CPLUFileTransferLabor::fPLUAddVB(const _ST_PLU_F_TF_INFO& job) {
  auto add = [this, &job](int item, char type, int length, const void* value, int flag) {
    const std::string oid = Item(item, job.m_nIndex);
    fPutVBList(const_cast<char*>(oid.c_str()), type, length, const_cast<void*>(value), flag);
  };
  auto text = [&add](int item, const char* value) { add(item, D_VB_OCTETSTRING, static_cast<int>(std::strlen(value)), value, 3); };
  auto number = [&add](int item, unsigned int value) { add(item, D_VB_UNSIGNED32, 4, &value, 3); };
  const char control[4] = {static_cast<char>(job.m_nRequestCode), static_cast<char>(job.m_nErrCode),
                           static_cast<char>((job.m_nTimeOut >> 8) & 0xFF), static_cast<char>(job.m_nTimeOut & 0xFF)};
  number(1, job.m_nIndex);
  add(2, D_VB_NPACKET, 4, control, 3);
  text(3, job.m_strServerIP);
  number(4, static_cast<unsigned int>(job.m_nServerPort));
  number(5, static_cast<unsigned int>(job.m_nTransferCnt));
  number(6, static_cast<unsigned int>(job.m_nTransferSleep));
  text(7, job.m_strFileFullName);
  text(8, job.m_strUser);
  text(9, job.m_strGroup);
  text(10, job.m_strPermission);
  number(11, static_cast<unsigned int>(job.m_nFileType));
  number(12, static_cast<unsigned int>(job.m_nStatus));
  add(13, D_VB_NLONG64, 8, &job.m_lOffSet, 3);
  number(14, job.m_nTransLength);
  add(15, D_VB_NLONG64, 8, &job.m_lTotalSize, 3);
  add(16, D_VB_OCTETSTRING, 0, nullptr, 2);
  number(17, static_cast<unsigned int>(job.m_nOverWriteFlag));
  m_pclVBList->fQSort();
}

void CPLUFileTransferLabor::fPLUUpdateStatus(const _ST_PLU_F_TF_INFO& job) {
  const std::string oid = Item(12, job.m_nIndex);
  const unsigned int status = static_cast<unsigned int>(job.m_nStatus);
  fUpdateVBList(const_cast<char*>(oid.c_str()), D_VB_UNSIGNED32, 4, const_cast<unsigned int*>(&status), 3);
}

void CPLUFileTransferLabor::fPLUDeleteVB(unsigned int index) {
  for (int k = 1; k <= kItems; ++k) m_pclVBList->fDeleteNode(Item(k, index).c_str());
}

void CPLUFileTransferLabor::fPutAnswer(const _ST_PLU_F_TF_INFO& job, CQapData* msg, bool success) const {
  const unsigned int i = job.m_nIndex;
  auto num = [msg, i](int item, unsigned long long value) {
    msg->set_vb(Item(item, i).c_str(), D_VB_UNSIGNED32, std::to_string(value).c_str());
  };
  const char control[4] = {static_cast<char>(job.m_nRequestCode), static_cast<char>(job.m_nErrCode),
                           static_cast<char>((job.m_nTimeOut >> 8) & 0xFF), static_cast<char>(job.m_nTimeOut & 0xFF)};
  num(1, i);
  msg->set_vb_packet(Item(2, i).c_str(), control, 4);
  msg->set_vb(Item(3, i).c_str(), D_VB_OCTETSTRING, job.m_strServerIP);
  num(4, static_cast<unsigned int>(job.m_nServerPort));
  num(5, static_cast<unsigned int>(job.m_nTransferCnt));
  num(6, static_cast<unsigned int>(job.m_nTransferSleep));
  msg->set_vb(Item(7, i).c_str(), D_VB_OCTETSTRING, job.m_strFileFullName);
  msg->set_vb(Item(8, i).c_str(), D_VB_OCTETSTRING, job.m_strUser);
  msg->set_vb(Item(9, i).c_str(), D_VB_OCTETSTRING, job.m_strGroup);
  msg->set_vb(Item(10, i).c_str(), D_VB_OCTETSTRING, job.m_strPermission);
  num(11, static_cast<unsigned int>(job.m_nFileType));
  num(12, static_cast<unsigned int>(job.m_nStatus));
  msg->set_vb(Item(13, i).c_str(), D_VB_NLONG64, std::to_string(job.m_lOffSet).c_str());
  num(14, job.m_nTransLength);
  msg->set_vb(Item(15, i).c_str(), D_VB_NLONG64, std::to_string(job.m_lTotalSize).c_str());
  if (success) {
    msg->set_vb(Item(16, i).c_str(), D_VB_NULL, "");
  } else {
    msg->set_vb(Item(16, i).c_str(), D_VB_OCTETSTRING, job.m_strErrorMsg);
  }
  num(17, static_cast<unsigned int>(job.m_nOverWriteFlag));
}

int CPLUFileTransferLabor::fSendAnswer(const _ST_PLU_F_TF_INFO& job, bool success) {
  CQapData msg;
  jobs::fgAnswerHeader(&msg, static_cast<unsigned int>(job.m_nRequestID),
                       jobs::fgAnswerManagerID(m_pclPropManager, fGetCode(), job.m_strManagerID));
  fPutAnswer(job, &msg, success);
  const int sent = jobs::fgSendToMaster(m_pclTCPManagerUnit, fGetCode(), &msg);
  if (sent == 1) ORV_CMD_LOGN("[RQ-ID:%d]command result - response send success", job.m_nRequestID);
  return sent;
}

int CPLUFileTransferLabor::fTAVGatherStart(CQapData*) {
  if (fCheckMinimumTime() != 1 && g_nPLUFileTransferEndFlag.load(std::memory_order_acquire) != 1) return 1;
  int reported = 0;
  for (size_t slot = 0; slot < m_stST_PLU_F_TF_INFO.size(); ++slot) {
    _ST_PLU_F_TF_INFO* job = nullptr;
    bool other = false;
    {
      std::lock_guard<std::mutex> hold(m_clLock);
      job = m_stST_PLU_F_TF_INFO[slot];
      if (job == nullptr || job->m_nDone != 1) continue;
      m_stST_PLU_F_TF_INFO[slot] = nullptr;
      fPLUDeleteVB(job->m_nIndex);
      for (const _ST_PLU_F_TF_INFO* j : m_stST_PLU_F_TF_INFO) other = other || (j != nullptr && j->m_nIndex == job->m_nIndex);
    }
    // The thread has made its last change: the job is the main thread's alone.
    if (m_clThreads[slot].joinable()) m_clThreads[slot].join();
    if (job->m_nErrCode != 0) {
      ORV_CMD_LOGE("file transfer failed");
      cmdjob::fgRunWaited("./shell/PLU_filesend_stop.sh", nullptr);
      fSendAnswer(*job, false);
    } else {
      fSendAnswer(*job, true);
    }
    if (!other) {
      ::unlink(("./SendChkFile" + std::to_string(job->m_nIndex)).c_str());
      ::unlink(("./RecvChkFile" + std::to_string(job->m_nIndex)).c_str());
    }
    delete job;
    reported = 1;
  }
  m_lRctGtrTimeTav.store(static_cast<long>(fgClockNow()));
  g_nPLUFileTransferEndFlag.store(reported, std::memory_order_release);
  return 1;
}

int CPLUFileTransferLabor::fINVGatherStart(CQapData*) {
  DIR* dir = ::opendir("./file/");
  if (dir == nullptr) return 1;
  const time_t now = fgClockNow();
  while (const dirent* e = ::readdir(dir)) {
    if (std::strstr(e->d_name, "xferrecv_") == nullptr && std::strstr(e->d_name, "xfersend_") == nullptr) continue;
    const std::string path = std::string("./file/") + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      ORV_CMD_LOGE("lstat failed[%s]", path.c_str());
      continue;
    }
    if (now - st.st_mtime >= kLogKeepSeconds) ::unlink(path.c_str());
  }
  ::closedir(dir);
  return 1;
}

int CPLUFileTransferLabor::fMakeDirectory(const char* path) {
  struct stat st;
  if (::stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno == EPERM) return 0;
  if (errno != ENOENT) {
    const int err = errno;
    ORV_CMD_LOGE("%s labor open failed[%s]", fGetCode(), path);
    return err;
  }
  std::string parent(path);
  if (!parent.empty()) parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    parent.resize(slash + 1);
    const int r = fMakeDirectory(parent.c_str());
    if (r != 0) return r;
  }
  if (::mkdir(path, 0770) != 0 && errno != EEXIST) {
    const int err = errno;
    ORV_CMD_LOGE("%s labor mkdir failed[%s]", fGetCode(), path);
    return err;
  }
  // The mode whatever the agent's umask.
  ::chmod(path, 0770);
  return 0;
}
