// CCmdActionLabor: the job thread. It writes the script and the wrapper, starts the timed runner
// in the background, waits for the runner's process-id file and then for the exit-code file,
// kills the runner's group at the time-out and reads the output and the exit code.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "common/LoopWake.h"
#include "common/ProcessGroup.h"
#include "labors/jobs/CmdJobRun.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CCmdActionLabor.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

constexpr int kAccountJob = 13;
constexpr long kPidStepUs = 10000;
constexpr long kRetStepUs = 20000;
// While the runner is watched, the exit-code file is looked at once a second all the same.
constexpr long kWatchLookMs = 1000;
// Looks at a runner's process-id file before the wait gives up watching the runner (the file
// may be caught between its creation and its line).
constexpr int kWatchTries = 5;

long long NowMs() { return fgClockMonoUs() / 1000; }

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The exit-code file is complete once it holds its line: the shell creates it empty first.
bool HasContent(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && st.st_size > 0;
}

// Text inside double quotes of the shell, taken literally.
std::string DoubleQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes len bytes of body to the open fd. 1, or -1 (errno set).
int WriteAll(int fd, const char* body, int len) {
  for (int done = 0; done < len;) {
    const ssize_t n = ::write(fd, body + done, static_cast<size_t>(len - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<int>(n);
  }
  return 1;
}

// A new script for an account: it must not exist (a planted file or link would else be run
// or changed), is written and then given to the account on its own descriptor. 1 or -1.
int WriteAccountScript(const std::string& path, const char* body, int len, uid_t uid, gid_t gid) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return -1;
  int ok = WriteAll(fd, body, len);
  if (ok == 1 && (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, 0755) != 0)) ok = -1;
  const int e = errno;
  if (::close(fd) != 0 && ok == 1) ok = -1;
  if (ok != 1) {
    ::unlink(path.c_str());
    errno = e;
  }
  return ok;
}

// The first line of path into line. 1; 0 when the file can't be opened, -1 when it holds no
// line.
int ReadFirstLine(const char* path, char* line, int size) {
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  const bool got = std::fgets(line, size, f) != nullptr;
  std::fclose(f);
  return got ? 1 : -1;
}

// A process descriptor of the runner named by its process-id file, or -1.
int WatchRunner(const char* pidPath) {
  char line[256] = {};
  const char* why = nullptr;
  if (ReadFirstLine(pidPath, line, sizeof(line)) != 1) return -1;
  const pid_t pid = fgRunnerPid(line, &why);
  return pid > 0 ? fgProcessWatch(pid) : -1;
}

}  // namespace

std::string fgRunnerLine(const std::string& key, long timeOut, const std::string& wrapper, const char* account,
                         const std::string& script, const std::string& outPath, const std::string& retPath) {
  const std::string head = " " + key + " " + std::to_string(timeOut) + " ";
  if (account == nullptr) return "../../utils/ETC/timedrun" + head + wrapper + " & ";
  const char* runner = !script.empty() && script[0] == '/' ? "../../utils/ETC/timedrun" : "../../utils/ETC/Runto";
  const std::string su = "su - " + cmdjob::fgShellQuote(account) + " --session-command " +
                         cmdjob::fgShellQuote(script) + " > " + outPath + " 2>&1;echo $? > " + retPath + " 2>&1";
  return runner + head + DoubleQuoted(su) + " 2>&1 & ";
}

pid_t fgRunnerPid(const char* line, const char** why) {
  *why = "PIDBuf na";
  const char* end = std::strstr(line, "end");
  if (end == nullptr || end == line) return 0;
  long long pid = 0;
  for (const char* p = line; p < end; ++p) {
    if (*p < '0' || *p > '9' || pid > 4194304) return 0;
    pid = pid * 10 + (*p - '0');
  }
  // Never our own group, nor every process (-1), nor a number that leads no group: the kill
  // goes to the negated number.
  if (pid < 2 || ::getpgid(static_cast<pid_t>(pid)) != static_cast<pid_t>(pid) ||
      static_cast<pid_t>(pid) == ::getpgrp()) {
    return 0;
  }
  *why = nullptr;
  return static_cast<pid_t>(pid);
}

int CCmdActionLabor::fWriteFile(const char* stem, const char* text, int, const char* wrapper, const char* wrapperText,
                                uid_t uid, gid_t gid) {
  const std::string script = std::string(stem) + ".sh";
  const int len = static_cast<int>(std::strlen(text));
  if (uid != static_cast<uid_t>(-1)) {
    if (WriteAccountScript(script, text, len, uid, gid) != 1) return -1;
  } else {
    const char* step = "open";
    if (cmdjob::fgWriteScript(script.c_str(), text, len, &step) != 1) {
      if (std::strcmp(step, "chmod") != 0) return -1;
      CAL_LOGE("chmod_1_fail[%d][%s]", -1, std::strerror(errno));
    }
  }
  const char* step = "open";
  if (cmdjob::fgWriteScript(wrapper, wrapperText, static_cast<int>(std::strlen(wrapperText)), &step) != 1) {
    if (std::strcmp(step, "chmod") != 0) {
      const int e = errno;
      ::unlink(script.c_str());
      errno = e;
      return -1;
    }
    CAL_LOGE("chmod_2_fail[%d][%s]", -1, std::strerror(errno));
  }
  return 1;
}

std::string CCmdActionLabor::fRunnerLine(const _ST_PLU_JOB_INFO& job) const {
  const std::string key = std::to_string(job.m_nIndex) + "-" + std::to_string(job.m_nMSec);
  const bool account = job.m_nOidCnt == kAccountJob;
  return fgRunnerLine(key, static_cast<long>(job.m_nTimeOut), job.m_strCmdNFilePath,
                      account ? job.m_strExecuteUser : nullptr, job.m_strCmdFilePath + std::string(".sh"),
                      fOutPath(job), fRetPath(job));
}

void CCmdActionLabor::vgPLUCmdTh(_ST_PLU_JOB_INFO* job) {
  job->m_nThreadRunFlag.store(1, std::memory_order_release);
  CCmdActionLabor* labor = job->vpCmdActionLabor;
  if (labor->fPrepare(job) == 1) labor->fRun(job);
  ::unlink(labor->fOutPath(*job).c_str());
  ::unlink(labor->fRetPath(*job).c_str());
  job->m_nDone = 1;
  if (job->m_nStatus < 2) job->m_nStatus = 4;
  job->m_nChangeFlag1 = 1;
  job->m_nThreadRunFlag.store(0, std::memory_order_release);
  // The answer goes out at the main loop's next pass, which this starts at once.
  g_nImmediateSendFlag.store(1);
  fgLoopWake();
}

int CCmdActionLabor::fPrepare(_ST_PLU_JOB_INFO* job) {
  const std::string out = fOutPath(*job);
  const std::string ret = fRetPath(*job);
  const char* stem = job->m_strCmdFilePath;
  // Only the stem's numbers and the bin-relative paths reach the wrapper; the command text
  // stays in the script.
  char wrapperText[4096];
  std::snprintf(wrapperText, sizeof(wrapperText), "cp -rf %s.sh %s_n.sh ; %s_n.sh > %s 2>&1;echo $? > %s 2>&1 &", stem,
                stem, stem, out.c_str(), ret.c_str());
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (job->m_nOidCnt == kAccountJob && cmdjob::fgAccountOk(job->m_strExecuteUser, &uid, &gid) != 1) {
    CAL_LOGE("Execution account does not exist");
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "Execution account does not exist");
    job->m_nErrCode = 2;
    return -1;
  }
  if (fWriteFile(stem, job->m_pstrExecuteContent.c_str(), job->m_nContentSize, job->m_strCmdNFilePath, wrapperText, uid,
                 gid) != 1) {
    const int e = errno;
    CAL_LOGE("command file write fail[%s][%s]", stem, std::strerror(e));
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "command file write fail[%s]", std::strerror(e));
    job->m_nErrCode = 2;
    return -1;
  }
  job->m_nFilesWritten = 1;
  return 1;
}

void CCmdActionLabor::fKillRunner(const char* path) {
  char line[256] = {};
  const int read = ReadFirstLine(path, line, sizeof(line));
  if (read != 1) {
    if (read == 0) {
      CAL_LOGE("fopen ns[%s]", path);
    } else {
      CAL_LOGE("fgets fail");
    }
    return;
  }
  const char* why = nullptr;
  const pid_t pid = fgRunnerPid(line, &why);
  if (pid == 0) {
    CAL_LOGE("%s - end[%s]", why, line);
    return;
  }
  CAL_LOGN("timeout end process_p [%d]", static_cast<int>(pid));
  ::kill(-pid, SIGKILL);
}

void CCmdActionLabor::fRun(_ST_PLU_JOB_INFO* job) {
  const std::string line = fRunnerLine(*job);
  const std::string ret = fRetPath(*job);
  char pidPath[512];
  std::snprintf(pidPath, sizeof(pidPath), "../aproc/shell/runto_p_%u-%u", job->m_nIndex, job->m_nMSec);
  const long long startMs = NowMs();
  job->m_nStartTime = fgClockNow();
  job->m_nDone = 0;
  job->m_nStatus = 2;
  job->m_nErrCode = 0;
  CAL_LOGN("start cmd1 %u", job->m_nIndex);
  {
    std::lock_guard<std::mutex> hold(m_clStartLock);
    CAL_LOGN("start cmd2 %u[%s]", job->m_nIndex, line.c_str());
    (void)!std::system(line.c_str());
    // The runner writes its file before its first pause; a runner that never does (missing,
    // not executable) would else hold every later start.
    const long long limit = NowMs() + m_lRunnerWaitMs;
    while (!Exists(pidPath)) {
      if (NowMs() > limit || m_nStop.load(std::memory_order_acquire) == 1) {
        CAL_LOGE("runner not started[%u]", job->m_nIndex);
        std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "runner not started");
        job->m_nStatus = 4;
        job->m_nElapsedTime = static_cast<time_t>(NowMs() - startMs);
        return;
      }
      fgUSleep(kPidStepUs);
    }
    CAL_LOGN("breakkk[%u]", job->m_nIndex);
  }
  const long long seenMs = NowMs();
  const long long waitMs = (static_cast<long long>(job->m_nTimeOut) + 1) * 1000;
  bool gaveUp = false;
  // The exit-code file is written as the runner ends: the wait sleeps on the runner's process
  // descriptor and looks in short steps only once the runner has ended, or where it can't be
  // watched (gone already, no process descriptors), so that waiting jobs cost no wake-ups.
  int watch = -1;
  int tries = kWatchTries;
  while (!HasContent(ret.c_str())) {
    const long long left = waitMs - (NowMs() - seenMs);
    if (left < 0 || m_nStop.load(std::memory_order_acquire) == 1) {
      gaveUp = true;
      break;
    }
    if (watch < 0 && tries > 0) {
      --tries;
      watch = WatchRunner(pidPath);
    }
    if (watch < 0) {
      fgUSleep(kRetStepUs);
      continue;
    }
    const int woke = cmdjob::fgWaitEnd(watch, m_nStopFd, left < kWatchLookMs ? left + 1 : kWatchLookMs);
    if (woke == 1 || woke == -1) {
      // Ended (or no longer to be watched): the file follows at once, looked at in steps.
      ::close(watch);
      watch = -1;
      tries = 0;
    }
  }
  if (watch >= 0) ::close(watch);
  job->m_nElapsedTime = static_cast<time_t>(NowMs() - startMs);
  if (gaveUp) {
    CAL_LOGN("timeout end file_p-%u,[%s]", job->m_nIndex, pidPath);
    fKillRunner(pidPath);
    ::unlink(pidPath);
    job->m_nStatus = 4;
    return;
  }
  int parsed = fParseResult(job, job->m_nIndex);
  if (parsed == -1) {
    CAL_LOGN("l_nParseResult1-%u %d", job->m_nIndex, parsed);
    fgUSleep(1000000);
    {
      std::lock_guard<std::mutex> hold(m_clStartLock);
      (void)!std::system(line.c_str());
    }
    parsed = fParseResult(job, job->m_nIndex);
    CAL_LOGN("l_nParseResult2-%u %d", job->m_nIndex, parsed);
  }
}

int CCmdActionLabor::fParseResult(_ST_PLU_JOB_INFO* job, unsigned int) {
  const std::string out = fOutPath(*job);
  const std::string ret = fRetPath(*job);
  cmdjob::Outcome o;
  if (cmdjob::fgReadOutcome(out.c_str(), ret.c_str(), nullptr, &o) != 1) {
    CAL_LOGE("fopen_fail[%s]", out.c_str());
    job->m_nErrCode = 2;
    job->m_nStatus = 4;
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "shell script execute failed");
    return 1;
  }
  job->m_pstrResultMsg = std::move(o.output);
  job->m_nReturnCode = o.returnCode;
  if (!Exists(ret.c_str())) {
    CAL_LOGE("fopen_fail2[%s]", ret.c_str());
    job->m_nReturnCode = 666;
    job->m_nErrCode = 2;
  }
  if (job->m_nReturnCode != 0) {
    CAL_LOGE("fopen_fail3 id=%u, retcode=%d, size=%d,msg[%.512s]", job->m_nIndex, job->m_nReturnCode,
             static_cast<int>(job->m_pstrResultMsg.size()), job->m_pstrResultMsg.c_str());
    job->m_nStatus = 4;
  } else {
    job->m_nStatus = 3;
  }
  std::string& msg = job->m_pstrResultMsg;
  if (msg.find("./zv_cmd_") != std::string::npos) {
    // The shell names the script copy when it could not run it: text after its first ":".
    if (msg.find("Text") != std::string::npos && msg.find("busy") != std::string::npos) return -1;
    const size_t colon = msg.find(':');
    if (colon != std::string::npos) msg.erase(0, colon + 1);
  }
  return 1;
}
