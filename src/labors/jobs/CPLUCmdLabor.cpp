// CPLUCmdLabor: set-up, paths, the job rows, the answers, the finishing pass and the start of
// waiting jobs.
#include "labors/jobs/CPLUCmdLabor.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <system_error>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "labors/filemon/LaborOidCheck.h"
#include "labors/jobs/CmdJobRun.h"
#include "labors/jobs/CmdLog.h"
#include "labors/jobs/JobAnswer.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

constexpr int kColumns = 13;
// The immediate-send slot raised when a pass answered a job.
constexpr int kFinishedSlot = 3;

// The job's thread is done with it and it has its outcome: it may be answered. Under m_clLock.
bool Ended(const _ST_PLU_JOB_INFO& job) { return job.m_nDone == 1 && (job.m_nStatus == 3 || job.m_nStatus == 4); }

std::string Column(int column, unsigned int index) { return "4.57.1." + std::to_string(column) + "." + std::to_string(index); }

}  // namespace

int CJobQueueList::fAddCmdQueue(const _ST_JOB_QUEUE_INFO& job) {
  if (m_jobs.count(job.m_nIndex) != 0) return 0;
  _ST_JOB_QUEUE_INFO& node = m_jobs[job.m_nIndex];
  node = job;
  if (node.m_strManagerKey.size() > 200) node.m_strManagerKey.resize(200);
  return 1;
}

CPLUCmdLabor::CPLUCmdLabor() : m_stST_PLU_JOB_INFO(20, nullptr) {
  fSetCode("4.57");
  m_nGatherType = 1;
}

CPLUCmdLabor::~CPLUCmdLabor() {
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    for (_ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
      if (job == nullptr) continue;
      job->m_nKilled = 1;
      if (job->m_nChildState == 1) cmdjob::fgKillGroup(job->m_nPid);
    }
  }
  for (size_t slot = 0; slot < m_stST_PLU_JOB_INFO.size(); ++slot) FreeJob(static_cast<int>(slot));
}

int CPLUCmdLabor::fSetMaxJobCount(int count) {
  std::lock_guard<std::mutex> hold(m_clLock);
  for (const _ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
    if (job != nullptr) return 0;
  }
  m_stST_PLU_JOB_INFO.assign(static_cast<size_t>(count < 1 ? 1 : count), nullptr);
  return 1;
}

int CPLUCmdLabor::fSetPropManager(CPropManager* pm) {
  CLaborPropLink::fSetPropManager(pm);
  fGetHomeDirPath();
  return 1;
}

int CPLUCmdLabor::fGetHomeDirPath() {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("TAVAgent.conf") : nullptr;
  if (conf == nullptr) {
    ORV_CMD_LOGE("%s TAVAgent.conf is not found", fGetCode());
    return 0;
  }
  conf->fReFresh();
  int found = 0;
  if (const char* home = conf->fGetOpt("TAV_AGENT_HOME_PATH")) {
    std::snprintf(m_strDirPath, sizeof(m_strDirPath), "%s", home);
    found = 1;
    if (m_strDirPath[0] != '/') {
      ORV_CMD_LOGE("%s TAV_AGENT_HOME_PATH is not an absolute path", fGetCode());
      m_strDirPath[0] = '\0';
    }
  } else {
    ORV_CMD_LOGE("%s TAV_AGENT_HOME_PATH is not found", fGetCode());
  }
  if (const char* bin = conf->fGetOpt("BIN_PATH")) {
    std::snprintf(m_strBinPath, sizeof(m_strBinPath), "%s", bin);
    found = 1;
  } else {
    ORV_CMD_LOGE("%s BIN_PATH is not found", fGetCode());
  }
  return found;
}

std::string CPLUCmdLabor::fScriptPath(const _ST_PLU_JOB_INFO& job) const {
  if (job.m_nOidCnt != kColumns) return job.m_strCmdFilePath;
  return std::string(m_strDirPath) + "bin/" + cmdjob::fgScriptBase(job.m_strCmdFilePath);
}

std::string CPLUCmdLabor::fOutPath(unsigned int index) const {
  return std::string(m_strDirPath) + "aproc/shell/" + std::to_string(index) + "_CmdActionMsg.dat";
}

std::string CPLUCmdLabor::fRetPath(unsigned int index) const {
  return std::string(m_strDirPath) + "aproc/shell/" + std::to_string(index) + "_CmdActionRet.dat";
}

int CPLUCmdLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  static const char* const kColumnOids[kColumns] = {"4.57.1.1", "4.57.1.2",  "4.57.1.3",  "4.57.1.4", "4.57.1.5",
                                                    "4.57.1.6", "4.57.1.7",  "4.57.1.8",  "4.57.1.9", "4.57.1.10",
                                                    "4.57.1.11", "4.57.1.12", "4.57.1.13"};
  return fgCheckLaborOID(m_pclVBList, oid, rec, kColumnOids, kColumns, sizeof("4.57.1.13"));
}

void CPLUCmdLabor::fPLUAddVB(const _ST_PLU_JOB_INFO& job) {
  auto add = [this, &job](int column, char type, int length, const void* value, int flag) {
    const std::string oid = Column(column, job.m_nIndex);
    fPutVBList(const_cast<char*>(oid.c_str()), type, length, const_cast<void*>(value), flag);
  };
  auto empty = [&add](int column) { add(column, D_VB_OCTETSTRING, 0, nullptr, 2); };
  const unsigned int index = job.m_nIndex;
  const char control[4] = {static_cast<char>(job.m_nControlCode), static_cast<char>(job.m_nErrCode), 0, 10};
  const unsigned int status = static_cast<unsigned int>(job.m_nStatus);
  const unsigned int elapsed = static_cast<unsigned int>(job.m_nElapsedTime);
  add(1, D_VB_UNSIGNED32, 4, &index, 3);
  add(2, D_VB_NPACKET, 4, control, 3);
  add(3, D_VB_OCTETSTRING, static_cast<int>(std::strlen(job.m_strCommand)), job.m_strCommand, 3);
  empty(4);
  empty(5);
  add(6, D_VB_UNSIGNED32, 4, &status, 3);
  add(7, D_VB_UNSIGNED32, 4, &elapsed, 3);
  for (int c = 8; c <= 12; ++c) empty(c);
  if (job.m_nOidCnt == kColumns) empty(13);
  m_pclVBList->fQSort();
}

void CPLUCmdLabor::fPLUUpdateVB(const _ST_PLU_JOB_INFO& job) {
  auto put = [this, &job](int column, char type, int length, const void* value) {
    const std::string oid = Column(column, job.m_nIndex);
    fUpdateVBList(const_cast<char*>(oid.c_str()), type, length, const_cast<void*>(value), 3);
  };
  const unsigned int pid = static_cast<unsigned int>(job.m_nPid);
  const unsigned int start = static_cast<unsigned int>(job.m_nStartTime);
  const unsigned int status = static_cast<unsigned int>(job.m_nStatus);
  const unsigned int elapsed = static_cast<unsigned int>(job.m_nElapsedTime);
  put(4, D_VB_UNSIGNED32, 4, &pid);
  put(5, D_VB_TIMETICKS, 4, &start);
  put(6, D_VB_UNSIGNED32, 4, &status);
  put(7, D_VB_UNSIGNED32, 4, &elapsed);
  if (job.m_strErrorMsg[0] != '\0') put(9, D_VB_OCTETSTRING, static_cast<int>(std::strlen(job.m_strErrorMsg)), job.m_strErrorMsg);
}

void CPLUCmdLabor::fPLUDeleteVB(unsigned int index, int count) {
  for (int c = 1; c <= (count == kColumns ? kColumns : kColumns - 1); ++c) m_pclVBList->fDeleteNode(Column(c, index).c_str());
}

std::string CPLUCmdLabor::fRequesterKey(int managerID) { return jobs::fgRequesterKey(m_pclPropManager, fGetCode(), managerID); }

int CPLUCmdLabor::fAnswerManagerID(const char* managerKey) {
  return jobs::fgAnswerManagerID(m_pclPropManager, fGetCode(), managerKey);
}

int CPLUCmdLabor::fSendQapData(CQapData* qap) { return jobs::fgSendToMaster(m_pclTCPManagerUnit, fGetCode(), qap); }

void CPLUCmdLabor::fResultSetVB(const _ST_PLU_JOB_INFO& job, CQapData* qap) const {
  const unsigned int i = job.m_nIndex;
  const char control[4] = {static_cast<char>(job.m_nControlCode), 0, static_cast<char>((job.m_nTimeOut >> 8) & 0xFF),
                           static_cast<char>(job.m_nTimeOut & 0xFF)};
  qap->set_vb(Column(1, i).c_str(), D_VB_UNSIGNED32, std::to_string(i).c_str());
  qap->set_vb_packet(Column(2, i).c_str(), control, 4);
  qap->set_vb(Column(3, i).c_str(), D_VB_OCTETSTRING, job.m_strCommand);
  qap->set_vb(Column(4, i).c_str(), D_VB_UNSIGNED32, std::to_string(static_cast<unsigned int>(job.m_nPid)).c_str());
  qap->set_vb(Column(5, i).c_str(), D_VB_TIMETICKS, std::to_string(static_cast<long long>(job.m_nStartTime)).c_str());
  qap->set_vb(Column(6, i).c_str(), D_VB_UNSIGNED32, std::to_string(job.m_nStatus).c_str());
  qap->set_vb(Column(7, i).c_str(), D_VB_UNSIGNED32, std::to_string(static_cast<long long>(job.m_nElapsedTime)).c_str());
  qap->set_vb(Column(8, i).c_str(), D_VB_INTEGER, std::to_string(job.m_nReturnCode).c_str());
  qap->set_vb(Column(9, i).c_str(), D_VB_NULL, "");
  const char* output = job.m_pstrResultMsg.c_str();
  if (job.m_pstrResultMsg.empty()) output = job.m_nReturnCode != 0 ? "command not found" : "";
  qap->set_vb(Column(10, i).c_str(), D_VB_OCTETSTRING, output);
  qap->set_vb(Column(11, i).c_str(), D_VB_OCTETSTRING, job.m_strCmdFilePath);
  qap->set_vb(Column(12, i).c_str(), D_VB_OCTETSTRING, job.m_pstrExecuteContent.c_str());
  if (job.m_nOidCnt == kColumns) qap->set_vb(Column(13, i).c_str(), D_VB_OCTETSTRING, job.m_strExecuteUser);
}

void CPLUCmdLabor::fErrorSetVB(const _ST_PLU_JOB_INFO& job, CQapData* qap) const {
  const unsigned int i = job.m_nIndex;
  const char control[4] = {static_cast<char>(job.m_nControlCode), static_cast<char>(job.m_nErrCode),
                           static_cast<char>((job.m_nTimeOut >> 8) & 0xFF), static_cast<char>(job.m_nTimeOut & 0xFF)};
  qap->set_vb(Column(1, i).c_str(), D_VB_UNSIGNED32, std::to_string(i).c_str());
  qap->set_vb_packet(Column(2, i).c_str(), control, 4);
  for (int c = 3; c <= 5; ++c) qap->set_vb(Column(c, i).c_str(), D_VB_NULL, "");
  qap->set_vb(Column(6, i).c_str(), D_VB_UNSIGNED32, std::to_string(job.m_nStatus).c_str());
  for (int c = 7; c <= 8; ++c) qap->set_vb(Column(c, i).c_str(), D_VB_NULL, "");
  const bool useOutput = std::strstr(job.m_strErrorMsg, "ResultMsgValue") != nullptr;
  qap->set_vb(Column(9, i).c_str(), D_VB_OCTETSTRING, useOutput ? job.m_pstrResultMsg.c_str() : job.m_strErrorMsg);
  for (int c = 10; c <= 12; ++c) qap->set_vb(Column(c, i).c_str(), D_VB_NULL, "");
  if (job.m_nOidCnt == kColumns) qap->set_vb(Column(13, i).c_str(), D_VB_NULL, "");
}

int CPLUCmdLabor::fSendResult(const _ST_PLU_JOB_INFO& job) {
  CQapData qap;
  jobs::fgAnswerHeader(&qap, static_cast<unsigned int>(job.m_nRequestID), fAnswerManagerID(job.m_strManagerID));
  if (job.m_nErrCode != 0) {
    fErrorSetVB(job, &qap);
  } else {
    fResultSetVB(job, &qap);
  }
  const int sent = fSendQapData(&qap);
  if (sent == 1) {
    ORV_CMD_LOGN("[RQ-ID:%d]command result - response send success", job.m_nRequestID);
  } else {
    ORV_CMD_LOGE("[RQ-ID:%d]command result - response send fail", job.m_nRequestID);
  }
  return sent;
}

int CPLUCmdLabor::FreeJob(int slot) {
  if (slot < 0 || slot >= static_cast<int>(m_stST_PLU_JOB_INFO.size())) return -1;
  _ST_PLU_JOB_INFO* job = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    job = m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)];
    m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)] = nullptr;
  }
  if (job == nullptr) return 1;
  if (job->m_clThread.joinable()) job->m_clThread.join();
  // Only a script the job wrote is deleted: a refused name may name a file of someone else.
  if (job->m_nScriptWritten.load(std::memory_order_acquire) == 1) ::unlink(fScriptPath(*job).c_str());
  delete job;
  return 1;
}

int CPLUCmdLabor::fAnswerEnded(std::vector<char>* answered, std::deque<size_t>* toFree, bool log) {
  int count = 0;
  for (size_t slot = 0; slot < m_stST_PLU_JOB_INFO.size(); ++slot) {
    _ST_PLU_JOB_INFO* job = nullptr;
    bool done = false;
    {
      std::lock_guard<std::mutex> hold(m_clLock);
      job = m_stST_PLU_JOB_INFO[slot];
      if (job == nullptr || (*answered)[slot] != 0) continue;
      if (log) {
        ORV_CMD_LOGN("4.57 Job Index[%d][%u], Flag[%d]", static_cast<int>(slot), job->m_nIndex,
                     job->m_nThreadRunFlag.load());
      }
      if (job->m_nChangeFlag1 == 1) {
        fPLUUpdateVB(*job);
        job->m_nChangeFlag1 = 0;
      }
      if (log) {
        ORV_CMD_LOGN("4.57 Job Index [%d][%u], Status[%d], Timeout[%d]", static_cast<int>(slot), job->m_nIndex,
                     job->m_nStatus, static_cast<int>(job->m_nTimeOut));
      }
      done = Ended(*job);
      if (done && job->m_nStatus == 4) {
        const bool timeOut = job->m_pstrResultMsg.find("time out") != std::string::npos;
        job->m_nErrCode = timeOut ? 4 : 3;
        if (!timeOut && !job->m_pstrResultMsg.empty()) {
          ORV_CMD_LOGN("[JOBEND-TimeOut]Command Process Killed[%s]", job->m_strCmdFilePath);
        }
      }
    }
    if (!done) continue;
    // The thread changes nothing of the job any more (it only sweeps, reading its script name).
    fSendResult(*job);
    (*answered)[slot] = 1;
    toFree->push_back(slot);
    ++count;
  }
  return count;
}

bool CPLUCmdLabor::fUnansweredDone(const std::vector<char>& answered) const {
  for (size_t slot = 0; slot < m_stST_PLU_JOB_INFO.size(); ++slot) {
    const _ST_PLU_JOB_INFO* job = m_stST_PLU_JOB_INFO[slot];
    if (job != nullptr && answered[slot] == 0 && Ended(*job)) return true;
  }
  return false;
}

int CPLUCmdLabor::fTAVGatherStart(CQapData*) {
  ORV_CMD_LOGN("4.57 TAV start");
  // Ended jobs are answered as soon as their thread is done with them; each thread then runs
  // the check script that sweeps what its job left running. The pass frees an answered job
  // once its sweep is over, answering jobs that end meanwhile, and starts waiting jobs only
  // after the last sweep, so that no sweep ends a job just started under the same script name.
  std::vector<char> answered(m_stST_PLU_JOB_INFO.size(), 0);
  std::deque<size_t> toFree;
  int finished = fAnswerEnded(&answered, &toFree, true);
  while (!toFree.empty()) {
    const size_t slot = toFree.front();
    bool swept = false;
    {
      std::unique_lock<std::mutex> hold(m_clLock);
      const _ST_PLU_JOB_INFO* job = m_stST_PLU_JOB_INFO[slot];
      m_clJobChanged.wait(hold, [&] { return job->m_nSwept == 1 || fUnansweredDone(answered); });
      swept = job->m_nSwept == 1;
      if (swept) fPLUDeleteVB(job->m_nIndex, job->m_nOidCnt);
    }
    if (swept) {
      toFree.pop_front();
      FreeJob(static_cast<int>(slot));
    }
    finished += fAnswerEnded(&answered, &toFree, false);
  }
  if (finished > 0) fStartQueueJob();
  fSetImmediateSendFlag(kFinishedSlot, finished > 0 ? 1 : 0);
  ORV_CMD_LOGN("4.57 TAV end");
  return 1;
}

int CPLUCmdLabor::fINVGatherStart(CQapData*) { return 1; }

void CPLUCmdLabor::fStartQueueJob() {
  ORV_CMD_LOGN("4.57 Queue Job start");
  m_nQueueStartFlag.store(1, std::memory_order_release);
  if (m_pclJobQueueList.fGetCmdCnt() == 0) {
    ORV_CMD_LOGN("4.57 there is no Queue list - skip");
  } else {
    ORV_CMD_LOGN("4.57 Queue total cnt[%d]", m_pclJobQueueList.fGetCmdCnt());
    while (const _ST_JOB_QUEUE_INFO* wait = m_pclJobQueueList.fGetHeadNode()) {
      _ST_PLU_JOB_INFO* job = fNewJob(*wait);
      job->m_nPid = 0;  // a job that waited shows pid 0 until its child exists
      const unsigned int index = job->m_nIndex;
      if (fStartJob(job, "_queue") < 0) {
        delete job;
        break;  // no free slot: the rest wait
      }
      m_pclJobQueueList.fDelCmd(index);
    }
  }
  m_nQueueStartFlag.store(0, std::memory_order_release);
  ORV_CMD_LOGN("4.57 Queue Job end");
}

_ST_PLU_JOB_INFO* CPLUCmdLabor::fNewJob(const _ST_JOB_QUEUE_INFO& wait) {
  auto* job = new _ST_PLU_JOB_INFO();
  job->m_nIndex = wait.m_nIndex;
  job->m_nControlCode = wait.m_nControlCode;
  job->m_nTimeOut = wait.m_nTimeOut;
  job->m_nRequestID = wait.m_nRequestID;
  job->m_pstrExecuteContent = wait.m_pstrExecuteContent;
  job->m_nContentSize = wait.m_nContentSize;
  std::snprintf(job->m_strManagerKey, sizeof(job->m_strManagerKey), "%s", wait.m_strManagerKey.c_str());
  std::snprintf(job->m_strManagerID, sizeof(job->m_strManagerID), "%s", wait.m_strManagerID.c_str());
  std::snprintf(job->m_strCommand, sizeof(job->m_strCommand), "%s", wait.m_strCommand.c_str());
  std::snprintf(job->m_strCmdFilePath, sizeof(job->m_strCmdFilePath), "%s", wait.m_strCmdFilePath.c_str());
  std::snprintf(job->m_strExecuteUser, sizeof(job->m_strExecuteUser), "%s", wait.m_strExecuteUser.c_str());
  job->m_nOidCnt = wait.m_nOidCnt;
  return job;
}

int CPLUCmdLabor::fStartJob(_ST_PLU_JOB_INFO* job, const char* how) {
  std::lock_guard<std::mutex> hold(m_clLock);
  size_t slot = 0;
  while (slot < m_stST_PLU_JOB_INFO.size() && m_stST_PLU_JOB_INFO[slot] != nullptr) ++slot;
  if (slot == m_stST_PLU_JOB_INFO.size()) return -1;
  job->vpPLUCmdLabor = this;
  m_stST_PLU_JOB_INFO[slot] = job;
  fPLUAddVB(*job);
  ORV_CMD_LOGN("cmd job[%u] - going to thread", job->m_nIndex);
  try {
    job->m_clThread = std::thread(vgPLUCmdTh, job);
    ORV_CMD_LOGN("Index[%u] Thread Creation%s success", job->m_nIndex, how);
  } catch (const std::system_error& e) {
    const int err = e.code().value();
    ORV_CMD_LOGE("Index[%u], Thread Creation%s Failed [errno : %d]", job->m_nIndex, how, err);
    job->m_nErrCode = 1;
    job->m_nStatus = 4;
    job->m_nDone = 1;
    job->m_nSwept = 1;
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "Thread Creation Failed[%d]", err);
    fPLUUpdateVB(*job);
  }
  return static_cast<int>(slot);
}
