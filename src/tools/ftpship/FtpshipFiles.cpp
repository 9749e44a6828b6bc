// The FTP sender's files: the status file, the compressed temporary and its clean-up, and the
// crash path.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "tools/ftpship/CFtpship.h"
#include "tools/shared/ProcessWalk.h"
#include "tools/shared/ToolProcess.h"

extern char** environ;

namespace {

const char kProgramName[] = "ftpship";

// The crash path's file names: two buffers each, the one not in use written and then
// switched to, so the handler sees a whole old or new path (-1: none).
char g_strCrashLog[2][4096];
volatile sig_atomic_t g_nCrashLog = -1;
char g_strCrashTemp[2][4096];
volatile sig_atomic_t g_nCrashTemp = -1;
// Seconds east of UTC when the log was named, for the time of day of the crash line.
volatile long g_lUtcOffset = 0;

void SetCrashPath(char (*buffers)[4096], volatile sig_atomic_t* which, const char* path) {
  if (path == nullptr || path[0] == '\0') {
    *which = -1;
    return;
  }
  const size_t len = std::strlen(path);
  if (len >= sizeof(buffers[0])) return;
  const int next = *which == 0 ? 1 : 0;
  std::memcpy(buffers[next], path, len + 1);
  *which = next;
}

// Appends a decimal number of at least width digits. Async-signal-safe.
size_t PutNumber(char* at, long value, int width) {
  char digits[24];
  int n = 0;
  if (value < 0) value = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  while (n < width) digits[n++] = '0';
  size_t out = 0;
  while (n > 0) at[out++] = digits[--n];
  return out;
}

// "ftpship.<digits>.gz.tmp" or "ftpstatus.<digits>.tmp": the pid in *pid, else false.
bool LeftoverPid(const char* name, long* pid) {
  const char* rest = nullptr;
  bool ship = false;
  if (std::strncmp(name, "ftpship.", 8) == 0) {
    rest = name + 8;
    ship = true;
  } else if (std::strncmp(name, "ftpstatus.", 10) == 0) {
    rest = name + 10;
  } else {
    return false;
  }
  long value = 0;
  const char* p = rest;
  while (*p >= '0' && *p <= '9' && p - rest < 10) value = value * 10 + (*p++ - '0');
  if (p == rest) return false;
  if (std::strcmp(p, ship ? ".gz.tmp" : ".tmp") != 0) return false;
  *pid = value;
  return true;
}

}  // namespace

void fgFtpshipCrashLog(const char* path) {
  SetCrashPath(g_strCrashLog, &g_nCrashLog, path);
  const time_t now = fgClockNow();
  struct tm tm;
  if (::localtime_r(&now, &tm) != nullptr) g_lUtcOffset = tm.tm_gmtoff;
}

void fgFtpshipCrashTemp(const char* path) { SetCrashPath(g_strCrashTemp, &g_nCrashTemp, path); }

void fgFtpshipCrash(int signo) {
  const int temp = g_nCrashTemp;
  if (temp == 0 || temp == 1) ::unlink(g_strCrashTemp[temp]);
  char line[96];
  size_t at = 0;
  line[at++] = '[';
  const long day = static_cast<long>((::time(nullptr) + g_lUtcOffset) % 86400);
  at += PutNumber(line + at, day / 3600, 2);
  at += PutNumber(line + at, day / 60 % 60, 2);
  at += PutNumber(line + at, day % 60, 2);
  const char head[] = "][INFO][LOG]signal ";
  std::memcpy(line + at, head, sizeof(head) - 1);
  at += sizeof(head) - 1;
  at += PutNumber(line + at, signo, 1);
  const char tail[] = " received: the program ends\n";
  std::memcpy(line + at, tail, sizeof(tail) - 1);
  at += sizeof(tail) - 1;
  const int log = g_nCrashLog;
  if (log == 0 || log == 1) {
    const int fd = ::open(g_strCrashLog[log], O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, line, at);
      ::close(fd);
    }
  }
  (void)!::write(2, line, at);
  ::_exit(128 + signo);
}

int fMakeStatusFile(int value) {
  char temp[64];
  std::snprintf(temp, sizeof(temp), "./ftpstatus.%ld.tmp", static_cast<long>(::getpid()));
  ::unlink(temp);
  const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fgLogCode(3, "LOG", "status open failed [%s]", std::strerror(errno));
    return -1;
  }
  char text[16];
  const int n = std::snprintf(text, sizeof(text), "%d", value);
  const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp, "./ftpstatus") != 0) {
    fgLogCode(3, "LOG", "status open failed [%s]", std::strerror(errno));
    ::unlink(temp);
    return -1;
  }
  return 1;
}

int CFtpship::fCompress(const std::string& path, unsigned long long* size, std::string* why) {
  // The log itself is only read: a link is refused (as gzip refuses one) and anything but a
  // regular file too (a FIFO would never end).
  const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    *why = std::strerror(errno);
    return 0;
  }
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    ::close(in);
    return 0;
  }
  m_strTempFile = "ftpship." + std::to_string(::getpid()) + ".gz.tmp";
  fgFtpshipCrashTemp(m_strTempFile.c_str());
  const int out = ::open(m_strTempFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    *why = std::string("temporary ") + m_strTempFile + ": " + std::strerror(errno);
    ::close(in);
    m_strTempFile.clear();
    fgFtpshipCrashTemp(nullptr);
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  char* const argv[] = {const_cast<char*>("gzip"), const_cast<char*>("-c"), nullptr};
  pid_t child = -1;
  const int err = ::posix_spawnp(&child, "gzip", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in);
  int status = -1;
  if (err == 0) status = fgToolWait(child);
  struct stat out_st;
  const bool statOk = ::fstat(out, &out_st) == 0;
  ::close(out);
  if (err != 0) {
    *why = std::string("gzip not started: ") + std::strerror(err);
  } else if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = status != -1 && WIFSIGNALED(status) ? "gzip killed by signal " + std::to_string(WTERMSIG(status))
                                                : "gzip failed with status " +
                                                      std::to_string(status != -1 ? WEXITSTATUS(status) : -1);
  } else if (!statOk) {
    *why = std::strerror(errno);
  } else {
    *size = static_cast<unsigned long long>(out_st.st_size);
    return 1;
  }
  fRemoveTemp();
  return 0;
}

void CFtpship::fRemoveTemp() {
  if (m_strTempFile.empty()) return;
  fgFtpshipCrashTemp(nullptr);
  ::unlink(m_strTempFile.c_str());
  m_strTempFile.clear();
}

void CFtpship::fRemoveLeftovers() {
  DIR* d = ::opendir(".");
  if (d == nullptr) return;
  const long self = static_cast<long>(::getpid());
  while (const dirent* e = ::readdir(d)) {
    long pid = 0;
    if (!LeftoverPid(e->d_name, &pid)) continue;
    // A file of a sender that still runs stays; its pid taken over by another program does not.
    char name[64] = "";
    if (pid != self && pid > 1 && fgProcessName(m_strHostRoot, pid, name, sizeof(name)) == 1 &&
        std::strcmp(name, kProgramName) == 0) {
      continue;
    }
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) fgLogCode(3, "LOG", "left-over removed[%s]", e->d_name);
  }
  ::closedir(d);
}
