// The scheduler daemon's status file and passes: taking command files in order, running them
// through the home's "cmd_exec.sh" and marking them done.
#include "tools/jobsched/JobSched.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/FileIo.h"
#include "tools/shared/ToolProcess.h"

namespace {

std::string WithSlash(const char* home) {
  std::string out = home != nullptr ? home : "";
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

}  // namespace

CJobSched::CJobSched(const char* program, const char* home)
    : m_strProgram(program != nullptr ? program : ""),
      m_strHome(WithSlash(home)),
      m_nPid(::getpid()),
      m_clLog(m_strHome) {
  m_strStatus = m_strHome + "jobsched.status." + std::to_string(m_nPid);
  m_strOwnTaken = "runto_*.cmd_ing_" + std::to_string(m_nPid);
  m_vQueue.reserve(kQueueMax);
}

CJobSched::~CJobSched() {
  if (m_nLockFd >= 0) ::close(m_nLockFd);
}

int CJobSched::fRun() {
  // One daemon per home: two starters that both found no status file each start one, and two
  // daemons on a home would remove each other's taken files unrun. The lock is held for the
  // daemon's life and released by the kernel when it ends.
  m_nLockFd = ::open((m_strHome + "jobsched.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_nLockFd >= 0 && ::flock(m_nLockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    std::fprintf(stderr, "<%s> daemon already running...\n", m_strProgram.c_str());
    return 255;
  }
  const int fd = ::open(m_strStatus.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    std::fprintf(stderr, "<%s> daemon already running...\n", m_strProgram.c_str());
    return 255;
  }
  const int err = errno;
  m_clLog.fWrite("home path : %s", m_strHome.c_str());
  m_clLog.fWrite("command scheduler start");
  if (fd < 0) {
    m_clLog.fWrite("status file %s create failed(%s)", m_strStatus.c_str(), std::strerror(err));
  } else {
    const std::string line =
        "[" + std::to_string(m_nPid) + "]start success:" + m_strProgram + " " + m_strHome;
    const int written = fgWriteFull(fd, line.data(), line.size());
    ::close(fd);
    if (written == 1) {
      if (!m_fnIdleWait) {
        m_pclWatch = std::make_unique<CHomeWatch>(m_strHome, m_strStatus.substr(m_strHome.size()));
        m_fnIdleWait = [this](long us) { m_pclWatch->fWait(us); };
      }
      m_tLastExec = fgClockNow();  // the start counts as a command
      while (fPass() >= 0) {
      }
    } else {
      m_clLog.fWrite("status file %s write failed(%s)", m_strStatus.c_str(), std::strerror(errno));
    }
  }
  m_clLog.fWrite("command scheduler end");
  return 1;
}

int CJobSched::fPass() {
  if (::access(m_strStatus.c_str(), F_OK) != 0) return -1;
  const time_t now = fgClockNow();
  if (now < m_tLastExec) m_tLastExec = now;  // a clock set back restarts the idle count
  if (m_pclWatch) m_pclWatch->fDrain();
  DIR* dir = ::opendir(m_strHome.c_str());
  if (dir == nullptr) {
    m_clLog.fWrite("%s directory open failed(%s)", m_strHome.c_str(), std::strerror(errno));
    return -1;
  }
  m_vQueue.clear();
  while (static_cast<int>(m_vQueue.size()) < kQueueMax) {
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    if (::fnmatch("runto_*.cmd", name, 0) == 0) {
      fTake(name);
    } else if (::fnmatch("runto_*.cmd_ing_*", name, 0) == 0 && ::fnmatch(m_strOwnTaken.c_str(), name, 0) != 0) {
      // Taken by another daemon, which ended or will not run it now: it is not run.
      ::unlink((m_strHome + name).c_str());
    }
  }
  ::closedir(dir);

  for (const ST_JOB_TAKEN& job : m_vQueue) {
    fExecute(job);
    m_tLastExec = now;
  }
  if (now - m_tLastExec > kIdleEndSec) return -1;
  if (m_vQueue.empty()) fIdle();
  return static_cast<int>(m_vQueue.size());
}

void CJobSched::fTake(const char* name) {
  m_clLog.fWrite("cmd exec request file check : %s", name);
  const std::string path = m_strHome + name;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;  // gone since the directory was read
  ST_JOB_TAKEN job{st.st_mtime, name, path + "_ing_" + std::to_string(m_nPid)};
  const int moved = fgFileMove(path.c_str(), job.m_strTaken.c_str());
  m_clLog.fWrite("rename ...(%d)", moved);
  // A file another daemon took first is not ours to run.
  if (moved != 1) return;
  // Before the first file with a later time: equal times keep the order they were found in.
  const auto at = std::upper_bound(m_vQueue.begin(), m_vQueue.end(), job.m_tModified,
                                   [](time_t t, const ST_JOB_TAKEN& j) { return t < j.m_tModified; });
  m_vQueue.insert(at, std::move(job));
}

void CJobSched::fExecute(const ST_JOB_TAKEN& job) {
  m_clLog.fWrite("cmd exec : %s", job.m_strTaken.c_str());
  const std::string script = m_strHome + "cmd_exec.sh";
  if (fgToolRun(script.c_str(), job.m_strTaken.c_str()) < 0) {
    m_clLog.fWrite("cmd exec failed(%s) : %s", std::strerror(errno), script.c_str());
  }
  const std::string done = m_strHome + job.m_strName + ".end";
  fgFileMove(job.m_strTaken.c_str(), done.c_str());
  m_clLog.fWrite("cmd exec end : %s", done.c_str());
}

void CJobSched::fIdle() {
  if (m_fnIdleWait) {
    m_fnIdleWait(kIdleWaitUs);
  } else {
    fgUSleep(kIdleWaitUs);
  }
}

int fgJobSchedRun(const char* program, const char* home, std::function<void(long us)> idleWait) {
  CJobSched sched(program, home);
  if (idleWait) sched.fSetIdleWait(std::move(idleWait));
  return sched.fRun();
}
