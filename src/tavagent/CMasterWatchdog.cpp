// The master-agent watchdog: alive-file and process-list checks, restart limit and restart.
#include "tavagent/CMasterWatchdog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "tavagent/TAVGlobals.h"

#define DOG_LOG(...) fgLogLine(LOG_ERROR, __LINE__, "Watchdog", __VA_ARGS__)

namespace {
constexpr time_t kStaleSec = 60;
constexpr time_t kRestartWindowSec = 300;
constexpr time_t kMarkerKeepSec = 600;
const char kPsCheckScript[] = "./shell/Orvane_ps_check.sh";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Modification time of path (the link itself), or -1 when it does not exist.
time_t MTime(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

// Creates an empty file of mode 0444; failures are not reported.
void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd >= 0) ::close(fd);
}

// Runs path with one argument and waits for it; stdout goes to *out_fd when out_fd is given
// (the read end of a pipe, or -1). Returns the child's id, or -1 with errno set when the
// program could not be started (the exec error comes back over a close-on-exec pipe).
pid_t Spawn(const char* path, const char* arg, int* out_fd) {
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return -1;
  int out_pipe[2] = {-1, -1};
  if (out_fd != nullptr && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    errno = e;
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out_fd != nullptr) ::dup2(out_pipe[1], 1);
    char* const argv[] = {const_cast<char*>(path), const_cast<char*>(arg), nullptr};
    ::execv(path, argv);
    const int e = errno;
    ssize_t ignored = ::write(err_pipe[1], &e, sizeof(e));
    (void)ignored;
    ::_exit(127);
  }
  const int forkErr = errno;
  ::close(err_pipe[1]);
  if (out_fd != nullptr) ::close(out_pipe[1]);
  if (pid < 0) {
    ::close(err_pipe[0]);
    if (out_fd != nullptr) ::close(out_pipe[0]);
    errno = forkErr;
    return -1;
  }
  int execErr = 0;
  ssize_t n;
  do {
    n = ::read(err_pipe[0], &execErr, sizeof(execErr));
  } while (n < 0 && errno == EINTR);
  ::close(err_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof(execErr))) {
    if (out_fd != nullptr) ::close(out_pipe[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = execErr;
    return -1;
  }
  if (out_fd != nullptr) *out_fd = out_pipe[0];
  return pid;
}

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}
}  // namespace

CMasterWatchdog::CMasterWatchdog()
    : m_nCheckInterval(-1),
      m_nCheckCount(0),
      m_nCheckFirstFlag(0),
      m_nCheckPSCount(0),
      m_nCheckPSFirstFlag(0),
      m_nRunTime(fgClockNow()),
      m_strOrvaneName("ORVANE") {}

void CMasterWatchdog::fSetWatchdogHome(const char* l_pstrHome, const char* l_pstrOrvaneName, int l_nCheckInterval) {
  const std::string home = l_pstrHome != nullptr ? l_pstrHome : "";
  m_pstrOrvaneTouchPath = home + "../Orvane/aproc/shell/masalive";
  m_pstrReAgStartPath = home + "aproc/shell/reagstart";
  m_pstrRstPath = home + "aproc/shell";
  m_pstrRestart = home + "bin/Restartall";
  m_pstrMasterStart = home;
  m_pstrMasterRestartMark = home + "../Orvane/bin/restart";
  if (l_pstrOrvaneName != nullptr && l_pstrOrvaneName[0] != '\0') {
    std::snprintf(m_strOrvaneName, sizeof(m_strOrvaneName), "%s", l_pstrOrvaneName);
  }
  m_nCheckInterval = l_nCheckInterval;
}

int CMasterWatchdog::fRestartLimit(const char* l_pstrMarker, const char* l_pstrLinePrefix) {
  const time_t last = MTime(m_pstrReAgStartPath);
  if (last < 0 || fgClockNow() - last >= kRestartWindowSec) return 1;
  const std::string base = m_pstrRstPath + "/" + l_pstrMarker;
  if (Exists(base + "3")) {
    DOG_LOG("%s restart stop(over 3 times)", l_pstrLinePrefix);
    return 0;
  }
  if (Exists(base + "2")) {
    Touch(base + "3");
    DOG_LOG("%s restart (3)", l_pstrLinePrefix);
  } else if (Exists(base + "1")) {
    Touch(base + "2");
    DOG_LOG("%s restart(2)", l_pstrLinePrefix);
  } else {
    Touch(base + "1");
    DOG_LOG("%s restart(1)", l_pstrLinePrefix);
  }
  return 1;
}

void CMasterWatchdog::fCleanMarkers(const char* l_pstrPrefix) {
  if (fgClockNow() - m_nRunTime <= kMarkerKeepSec) return;
  if (!Exists(m_pstrRstPath + "/" + l_pstrPrefix + "1")) return;
  DIR* dir = ::opendir(m_pstrRstPath.c_str());
  if (dir == nullptr) return;
  const size_t len = std::strlen(l_pstrPrefix);
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, l_pstrPrefix, len) == 0) ::unlink((m_pstrRstPath + "/" + e->d_name).c_str());
  }
  ::closedir(dir);
}

void CMasterWatchdog::fRunRestart(const char* l_pstrTag, const char* l_pstrFailTag) {
  ::unlink(m_pstrReAgStartPath.c_str());
  Touch(m_pstrReAgStartPath);
  DOG_LOG("%s[%s %s]\n", l_pstrTag, m_pstrRestart.c_str(), m_pstrMasterStart.c_str());
  const pid_t pid = Spawn(m_pstrRestart.c_str(), m_pstrMasterStart.c_str(), nullptr);
  if (pid < 0) {
    DOG_LOG("%s[%s]\n", l_pstrFailTag, std::strerror(errno));
    return;
  }
  Reap(pid);
}

int CMasterWatchdog::fProcessCheck() {
  if (m_nCheckInterval <= 0) return 1;  // switched off
  if (m_nCheckFirstFlag == 0) {
    m_nCheckFirstFlag = 1;
    return 1;
  }
  const time_t touched = MTime(m_pstrOrvaneTouchPath);
  if (touched >= 0) m_nCheckCount = (fgClockNow() - touched > kStaleSec) ? m_nCheckCount + 1 : 0;
  DOG_LOG("ORVANE process current checking count=%d, restart interval=%d", m_nCheckCount, m_nCheckInterval);
  fCleanMarkers("orvane_rst");
  if (m_nCheckCount < m_nCheckInterval) return 1;
  if (g_nCheckAgentPsCmd != 0) {
    DOG_LOG("ORVANE_block");
    return 1;
  }
  if (fRestartLimit("orvane_rst", "ORVANE process") == 0) {
    m_nCheckInterval = 0;
    return 1;
  }
  Touch(m_pstrMasterRestartMark);
  fRunRestart("REST", "REST2");
  m_nCheckCount = 0;
  return 1;
}

int CMasterWatchdog::fPSProcessCheck() {
  if (g_nCheckAgentPsCmd != 1 || g_nCheckPSInterval < 1) return 1;  // switched off
  if (m_nCheckPSFirstFlag == 0) {
    m_nCheckPSFirstFlag = 1;
    return 1;
  }
  int out = -1;
  const pid_t pid = Spawn(kPsCheckScript, m_strOrvaneName, &out);
  if (pid < 0) {
    DOG_LOG("%s ps popen failed", m_strOrvaneName);
    return 1;
  }
  char line[128] = "";
  size_t used = 0;
  // The first line only; the rest of the output is read and dropped so the script never
  // blocks on a full pipe.
  bool lineDone = false;
  char chunk[256];
  for (;;) {
    const ssize_t n = ::read(out, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !lineDone; ++i) {
      if (chunk[i] == '\n' || used == sizeof(line) - 1) {
        lineDone = true;
      } else {
        line[used++] = chunk[i];
      }
    }
  }
  line[used] = '\0';
  ::close(out);
  Reap(pid);
  const int count = line[0] != '\0' ? std::atoi(line) : 0;
  m_nCheckPSCount = count < 1 ? m_nCheckPSCount + 1 : 0;
  DOG_LOG("[%s] ps process current checking count=%d, restart interval=%d", m_strOrvaneName, m_nCheckPSCount,
          g_nCheckPSInterval);
  fCleanMarkers("orvane_ps_rst");
  if (m_nCheckPSCount < g_nCheckPSInterval) return 1;
  if (fRestartLimit("orvane_ps_rst", "ORVANE ps process") == 0) {
    g_nCheckPSInterval = 0;
    return 1;
  }
  fRunRestart("REST_ps", "REST2_ps");
  m_nCheckPSCount = 0;
  return 1;
}
