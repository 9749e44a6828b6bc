// CPLUFileTransferLabor: the job thread. It starts the transfer client without a shell as the
// leader of its own session, watches it every 20 ms for its check file and its time-out, ends
// the whole session when either says so and sets the job's outcome from the check file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/jobs/CPLUFileTransferLabor.h"
#include "labors/jobs/CmdJobRun.h"
#include "labors/jobs/CmdLog.h"

namespace {

constexpr long kWatchStepUs = 20000;
constexpr int kStartDelayMs = 20;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void CPLUFileTransferLabor::fEnd(_ST_PLU_F_TF_INFO* job) {
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    job->m_nThreadRunFlag = 0;
    job->m_nDone = 1;
    fPLUUpdateStatus(*job);
  }
  g_nPLUFileTransferEndFlag.store(1, std::memory_order_release);
}

void CPLUFileTransferLabor::vgPLUFileTransferTh(_ST_PLU_F_TF_INFO* job) {
  CPLUFileTransferLabor* labor = job->vpPLUFileTransferLabor;
  const std::string index = std::to_string(job->m_nIndex);
  std::vector<std::string> argv;
  if (job->m_nRequestCode == 1) {
    argv = {"./xfersend", job->m_strServerIP, std::to_string(job->m_nServerPort), std::to_string(job->m_nTransferCnt),
            std::to_string(job->m_nTransferSleep), index, std::to_string(job->m_nTransLength), job->m_strFileFullName};
  } else if (job->m_nRequestCode == 2) {
    argv = {"./xferrecv", job->m_strServerIP, std::to_string(job->m_nServerPort), std::to_string(job->m_nTransferCnt),
            std::to_string(job->m_nTransferSleep), index, std::to_string(job->m_nTransLength),
            std::to_string(job->m_lTotalSize), job->m_strFileFullName, std::to_string(job->m_nOverWriteFlag)};
  } else {
    ORV_CMD_LOGE("m_nErrCode invalid -> thread exit");
    {
      std::lock_guard<std::mutex> hold(labor->m_clLock);
      job->m_nStatus = 4;
      job->m_nErrCode = 2;
      std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "request code is unknown");
    }
    labor->fEnd(job);
    return;
  }
  labor->fWatch(job, argv);
  labor->fEnd(job);
}

void CPLUFileTransferLabor::fWatch(_ST_PLU_F_TF_INFO* job, const std::vector<std::string>& argv) {
  const std::string index = std::to_string(job->m_nIndex);
  const std::string sendCheck = "./SendChkFile" + index;
  const std::string recvCheck = "./RecvChkFile" + index;
  const std::string& ownCheck = job->m_nRequestCode == 1 ? sendCheck : recvCheck;
  const char* failText = job->m_nRequestCode == 1 ? "File transfer failed" : "Fails to receive files";
  ORV_CMD_LOGN("command[%s]", cmdjob::fgArgvText(argv).c_str());
  const long long startUs = fgClockMonoUs();
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    // Check files left from before (an earlier run, a restart) would end the new client at
    // once and report it done; another job of the same index may be using them.
    bool shared = false;
    for (const _ST_PLU_F_TF_INFO* j : m_stST_PLU_F_TF_INFO) shared = shared || (j != nullptr && j != job && j->m_nIndex == job->m_nIndex);
    if (!shared) {
      ::unlink(sendCheck.c_str());
      ::unlink(recvCheck.c_str());
    }
    if (job->m_nErrCode == 3) {
      // Killed before it started: no client runs.
      job->m_nStatus = 4;
      std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "%s", failText);
      return;
    }
    job->m_nThreadRunFlag = 1;
    job->m_nStatus = 2;
    job->m_nDone = 0;
    pid = cmdjob::fgStartChild(argv, kStartDelayMs);
    if (pid < 0) {
      const int err = errno;
      ORV_CMD_LOGE("fork failed[%d]", err);
      job->m_nStatus = 4;
      job->m_nErrCode = 1;
      std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "%s", std::strerror(err));
      return;
    }
    job->m_nPid = pid;
    job->m_nChildState = 1;
  }
  ORV_CMD_LOGN("Child Process PID START[%d][%d]", static_cast<int>(pid), job->m_nTimeOut);
  bool timedOut = false;
  while (!cmdjob::fgChildEnded(pid)) {
    fgUSleep(kWatchStepUs);
    if (cmdjob::fgChildEnded(pid)) break;
    if (Exists(sendCheck) || Exists(recvCheck)) {
      // The client has its outcome: what is left of its session goes.
      fgUSleep(10000);
      cmdjob::fgKillGroup(pid);
      continue;
    }
    if (job->m_nTimeOut > 0 && !timedOut && fgClockMonoUs() - startUs > static_cast<long long>(job->m_nTimeOut) * 1000000LL) {
      ORV_CMD_LOGN("[TimeOut]FileTransfer Process Killed[%d][%d]", static_cast<int>(pid), job->m_nTimeOut);
      timedOut = true;
      cmdjob::fgKillGroup(pid);
      continue;
    }
    std::lock_guard<std::mutex> hold(m_clLock);
    if (job->m_nStatus != 2) {
      job->m_nStatus = 2;
      fPLUUpdateStatus(*job);
    }
    job->m_nThreadRunFlag = 0;
  }
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    job->m_nChildState = 2;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ORV_CMD_LOGN("waitpid[%d]-WIFEXITED[%d]", static_cast<int>(pid), WIFEXITED(status) ? 1 : 0);
  ORV_CMD_LOGN("Child Process PID END[%d]", static_cast<int>(pid));
  if (g_nPrint == 1) {
    std::fprintf(stderr, "WIFEXITED : %d\n", WIFEXITED(status) ? 1 : 0);
    std::fprintf(stderr, "Child Nomal Exit = %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::lock_guard<std::mutex> hold(m_clLock);
  job->m_nThreadRunFlag = 1;
  if (timedOut) {
    ORV_CMD_LOGN("[TimeOut]FileTransfer Process Killed[%d]", static_cast<int>(pid));
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "File transfer time out");
    job->m_nStatus = 4;
    job->m_nErrCode = 4;
  } else if (Exists(ownCheck)) {
    job->m_nStatus = 3;
    job->m_nErrCode = 0;
  } else {
    job->m_nStatus = 4;
    if (job->m_nErrCode != 3) job->m_nErrCode = 2;
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "%s", failText);
  }
  ORV_CMD_LOGN("RequestCode [%d], Status [%d], ErrCode [%d]", job->m_nRequestCode, job->m_nStatus, job->m_nErrCode);
}
