// CPLUCmdLabor: the job thread. It writes the script, starts the child as the leader of its own
// session, sleeps until it ends (on its process descriptor; every 50 ms where there is none),
// ends the whole session at the time-out, collects the output and exit code and, once the job
// may be answered, runs the check script's sweep.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "common/ProcessGroup.h"
#include "common/ProcessFlags.h"
#include "labors/jobs/CPLUCmdLabor.h"
#include "labors/jobs/CmdJobRun.h"
#include "labors/jobs/CmdLog.h"

namespace {

constexpr int kColumns = 13;
constexpr long kWaitStepUs = 50000;
// While the child is watched, its row (pid, status, elapsed time) is brought up to date after
// the first 50 ms, as the stepping wait did, and then once a second.
constexpr long long kFirstRowStepMs = kWaitStepUs / 1000;
constexpr long long kRowStepMs = 1000;
constexpr int kStartDelayMs = 20;

}  // namespace

void CPLUCmdLabor::vgPLUCmdTh(_ST_PLU_JOB_INFO* job) {
  CPLUCmdLabor* labor = job->vpPLUCmdLabor;
  std::vector<std::string> argv;
  if (labor->fPrepare(job, &argv) == 1) labor->fRunChild(job, argv);
  ::unlink(labor->fOutPath(job->m_nIndex).c_str());
  ::unlink(labor->fRetPath(job->m_nIndex).c_str());
  int sweeps = 1;
  {
    std::lock_guard<std::mutex> hold(labor->m_clLock);
    if (job->m_nStatus < 2) job->m_nStatus = 4;
    // A job that failed with output (not by its time-out) is swept twice.
    if (job->m_nStatus == 4 && !job->m_pstrResultMsg.empty() && job->m_pstrResultMsg.find("time out") == std::string::npos) {
      sweeps = 2;
    }
    job->m_nChangeFlag1 = 1;
    job->m_nThreadRunFlag.store(0, std::memory_order_release);
    job->m_nDone = 1;
  }
  labor->m_clJobChanged.notify_all();
  // The check script sweeps what the job left running. It runs here, once the job may be
  // answered: the jobs' sweeps run side by side instead of one after another on the main
  // thread, which waits for them before it frees the jobs and starts waiting ones.
  for (int i = 0; i < sweeps; ++i) cmdjob::fgRunProcCheck(job->m_strCmdFilePath);
  {
    std::lock_guard<std::mutex> hold(labor->m_clLock);
    job->m_nSwept = 1;
  }
  labor->m_clJobChanged.notify_all();
}

void CPLUCmdLabor::fFail(_ST_PLU_JOB_INFO* job, int errCode, const char* text) {
  std::lock_guard<std::mutex> hold(m_clLock);
  job->m_nErrCode = errCode;
  std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "%s", text);
}

int CPLUCmdLabor::fPrepare(_ST_PLU_JOB_INFO* job, std::vector<std::string>* argv) {
  job->m_nThreadRunFlag.store(1, std::memory_order_release);
  const bool account = job->m_nOidCnt == kColumns;
  const std::string script = fScriptPath(*job);
  const char* step = "open";
  // A name with a directory part or ".." would let a manager overwrite (and FreeJob delete)
  // any file the agent can write.
  if (cmdjob::fgScriptNameOk(job->m_strCmdFilePath) != 1 ||
      cmdjob::fgWriteScript(script.c_str(), job->m_pstrExecuteContent.data(), job->m_nContentSize, &step) != 1) {
    if (std::strcmp(step, "chmod") == 0) {
      ORV_CMD_LOGE("command file chmod fail[%d]", errno);
    } else {
      ORV_CMD_LOGE("command file fopen fail[%d]", errno);
    }
    fFail(job, 2, "command message file write error");
    return -1;
  }
  job->m_nScriptWritten.store(1, std::memory_order_release);
  const std::string out = fOutPath(job->m_nIndex);
  const std::string ret = fRetPath(job->m_nIndex);
  if (!account) {
    *argv = cmdjob::fgPlainArgv(job->m_strCommand, out, ret);
  } else {
    uid_t uid = 0;
    gid_t gid = 0;
    if (cmdjob::fgAccountOk(job->m_strExecuteUser, &uid, &gid) != 1) {
      fFail(job, 2, "Execution account does not exist");
      return -1;
    }
    if (::chown(script.c_str(), uid, gid) != 0) ORV_CMD_LOGE("command file chown fail[%d]", errno);
    std::string session = cmdjob::fgShellQuote(script);
    if (job->m_strCommand[0] != '.') {
      // The job keeps only the command's first word, which runs the script.
      if (char* blank = std::strchr(job->m_strCommand, ' ')) *blank = '\0';
      session = std::string(job->m_strCommand) + " " + session;
    }
    *argv = cmdjob::fgAccountArgv(job->m_strExecuteUser, session, out, ret);
  }
  return 1;
}

void CPLUCmdLabor::fRunChild(_ST_PLU_JOB_INFO* job, const std::vector<std::string>& argv) {
  ORV_CMD_LOGN("%s", cmdjob::fgArgvText(argv).c_str());
  if (g_nPrint == 1) std::fprintf(stderr, "command=[%s]\n", cmdjob::fgArgvText(argv).c_str());
  const long long startUs = fgClockMonoUs();
  pid_t pid = -1;
  {
    // Under the lock: a kill request sees either no child (and none starts) or its pid.
    std::lock_guard<std::mutex> hold(m_clLock);
    if (job->m_nKilled == 1) {
      job->m_nErrCode = 2;
      std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "command killed before start");
      return;
    }
    job->m_nStartTime = fgClockNow();
    job->m_nDone = 0;
    job->m_nStatus = 2;
    pid = cmdjob::fgStartChild(argv, kStartDelayMs);
    if (pid < 0) {
      const int err = errno;
      ORV_CMD_LOGE("fork faile[%d]", err);
      job->m_nErrCode = 1;
      job->m_nStatus = 4;
      std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "errno : %d", err);
      return;
    }
    job->m_nPid = pid;
    job->m_nChildState = 1;
  }
  ORV_CMD_LOGN("Child Process PID START[%d]", static_cast<int>(pid));
  job->m_nThreadRunFlag.store(0, std::memory_order_release);
  bool timedOut = false;
  // The child's end (also by a kill request or the labor's going) ends the sleep at once.
  int watch = fgProcessWatch(pid);
  long long step = kFirstRowStepMs;
  while (!cmdjob::fgChildEnded(pid)) {
    if (watch < 0) {
      fgUSleep(kWaitStepUs);
    } else {
      long long ms = step;
      step = kRowStepMs;
      if (job->m_nTimeOut > 0 && !timedOut) {
        const long long left = static_cast<long long>(job->m_nTimeOut) * 1000 - (fgClockMonoUs() - startUs) / 1000;
        if (left < ms) ms = left < 0 ? 0 : left + 1;
      }
      if (cmdjob::fgWaitEnd(watch, -1, static_cast<long>(ms)) == -1) {
        ::close(watch);
        watch = -1;
      }
    }
    if (cmdjob::fgChildEnded(pid)) break;
    const long long elapsedUs = fgClockMonoUs() - startUs;
    if (job->m_nTimeOut > 0 && !timedOut && elapsedUs > static_cast<long long>(job->m_nTimeOut) * 1000000LL) {
      ORV_CMD_LOGN("[TimeOut]Command Process Killed[%s]", job->m_strCmdFilePath);
      cmdjob::fgRunProcCheck(job->m_strCmdFilePath);
      timedOut = true;
      cmdjob::fgKillGroup(pid);
      continue;
    }
    std::lock_guard<std::mutex> hold(m_clLock);
    job->m_nStatus = 2;
    job->m_nChangeFlag1 = 1;
    job->m_nElapsedTime = static_cast<time_t>(elapsedUs / 1000);
    fPLUUpdateVB(*job);
  }
  if (watch >= 0) ::close(watch);
  job->m_nThreadRunFlag.store(1, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    job->m_nChildState = 2;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const long long elapsedMs = (fgClockMonoUs() - startUs) / 1000;
  if (g_nPrint == 1) {
    std::fprintf(stderr, "WIFEXITED : %d\n", WIFEXITED(status) ? 1 : 0);
    std::fprintf(stderr, "Child Nomal Exit = %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  ORV_CMD_LOGN("job waitpid end, killflag = %d", timedOut ? 1 : 0);
  if (timedOut) {
    ORV_CMD_LOGN("[TimeOut]Child Process Killed[%d]", static_cast<int>(pid));
    std::lock_guard<std::mutex> hold(m_clLock);
    job->m_pstrResultMsg = "command execute time out";
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "ResultMsgValue");
    job->m_nErrCode = 4;
    job->m_nElapsedTime = job->m_nTimeOut;
    job->m_nStatus = 4;
    return;
  }
  cmdjob::Outcome o;
  cmdjob::fgReadOutcome(fOutPath(job->m_nIndex).c_str(), fRetPath(job->m_nIndex).c_str(), job->m_strCommand, &o);
  std::lock_guard<std::mutex> hold(m_clLock);
  job->m_nElapsedTime = static_cast<time_t>(elapsedMs);
  job->m_pstrResultMsg = std::move(o.output);
  job->m_nReturnCode = o.returnCode;
  job->m_nStatus = o.status;
  if (o.errCode != 0) {
    job->m_nErrCode = o.errCode;
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "%s", o.errorText.c_str());
  }
}
