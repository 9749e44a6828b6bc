// The timed command runner: the process-id file, the command runs with their exit-code-126
// retries, the wait on the command until the limit, and the end at the limit.
#include "tools/timedrun/TimedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/FileIo.h"
#include "common/NStringLib.h"
#include "common/ProcessGroup.h"
#include "tools/shared/ToolProcess.h"

namespace {

constexpr size_t kMaxKey = 243;
constexpr long kSecondUs = 1000000;
constexpr int kMaxRuns = 4;

int g_nChildPipe[2] = {-1, -1};

void OnChild(int) {
  const int saved = errno;
  if (g_nChildPipe[1] >= 0) (void)!::write(g_nChildPipe[1], "c", 1);
  errno = saved;
}

long long MonotonicNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void DrainChildPipe() {
  char buf[64];
  while (g_nChildPipe[0] >= 0 && ::read(g_nChildPipe[0], buf, sizeof(buf)) > 0) {
  }
}

}  // namespace

const char* fgTimedRunKeyFault(const char* key) {
  if (key == nullptr || *key == '\0') return "is empty";
  if (std::strlen(key) > kMaxKey) return "is longer than 243 characters";
  if (std::strchr(key, '/') != nullptr) return "holds \"/\"";
  return nullptr;
}

int fgTimedRunLimit(const char* text) {
  const long long v = text != nullptr ? NStrToLL(text) : 0;
  return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
}

std::string fgTimedRunCommand(int count, char* const* words) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += words[i];
    text += ' ';
  }
  return text;
}

bool fgTimedRunWrapperStem(const std::string& command, std::string* stem) {
  const size_t slash = command.find('/');
  if (slash == std::string::npos) return false;
  std::string part = command.substr(slash + 1);
  const size_t sh = part.find(".sh");
  if (sh != std::string::npos) part.resize(sh);
  if (part.find("zv_cmd_") == std::string::npos || part.find("all") == std::string::npos) return false;
  *stem = part;
  return true;
}

int fgTimedRunChildSignal() {
  if (::pipe2(g_nChildPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_nChildPipe[0] = g_nChildPipe[1] = -1;
    return -1;
  }
  struct sigaction act {};
  act.sa_handler = OnChild;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;
  ::sigaction(SIGCHLD, &act, nullptr);
  return 1;
}

CTimedRun::CTimedRun(const char* key, int limitSeconds, std::string command)
    : m_strKey(key),
      m_strPidFile("../aproc/shell/runto_p_" + m_strKey),
      m_strLogFile("../aproc/shell/log_runto_p_" + m_strKey),
      m_strCommand(std::move(command)),
      m_nLimit(limitSeconds) {}

CTimedRun::~CTimedRun() = default;

int CTimedRun::fRun() {
  const pid_t self = ::getpid();
  // The group is made before its id is published, so a starter that reads the file finds it.
  if (fgProcessGroupStart() != 1) {
    std::fprintf(stderr, "timedrun: process group not made : %s\n", std::strerror(errno));
  }
  char text[32];
  const int len = std::snprintf(text, sizeof(text), "%dend", static_cast<int>(self));
  const int fd = ::open(m_strPidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || fgWriteFull(fd, text, static_cast<size_t>(len)) != 1) {
    std::fprintf(stderr, "timedrun: process id file %s not written : %s\n", m_strPidFile.c_str(), std::strerror(errno));
  }
  if (fd >= 0) ::close(fd);

  m_llDeadlineNs = LLONG_MAX;
  fPause(kSecondUs);
  // The limit counts from the first start of the command.
  const long long limitNs = static_cast<long long>(m_nLimit) * 1000000000LL;
  m_llDeadlineNs = MonotonicNs() + (limitNs > 0 ? limitNs : 0);

  for (int run = 1; run <= kMaxRuns; ++run) {
    int status = 0;
    int err = 0;
    if (!fRunOnce(&status, &err)) fLimitReached(0);
    if (run == kMaxRuns) {
      fLogLine("System return-2", status, err);
      break;
    }
    // 126: the shell found the command but could not execute it.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 126) break;
    if (run == kMaxRuns - 1) fLogLine("System return-1", status, err);
    if (!fPause(kSecondUs)) fLimitReached(0);
  }
  ::unlink(m_strPidFile.c_str());
  return 0;
}

bool CTimedRun::fRunOnce(int* status, int* err) {
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(m_strCommand.c_str()),
                        nullptr};
  const pid_t child = fgToolSpawn("/bin/sh", argv);
  if (child < 0) {
    *status = -1;  // as a shell that could not be started
    *err = errno;
    return true;
  }
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(child, &st, WNOHANG);
    if (r == child) {
      *status = st;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      *status = -1;
      *err = errno;
      return true;
    }
    // A limit of 0 or less is reached at the first look, right after the start.
    const long long left = m_llDeadlineNs - MonotonicNs();
    if (left <= 0) fLimitReached(child);
    if (g_nChildPipe[0] < 0) {
      // No self-pipe: look again in short steps.
      struct timespec step = {0, left < 10000000LL ? static_cast<long>(left) : 10000000L};
      ::nanosleep(&step, nullptr);
      continue;
    }
    struct pollfd pfd = {g_nChildPipe[0], POLLIN, 0};
    const long long ms = (left + 999999) / 1000000;
    ::poll(&pfd, 1, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    DrainChildPipe();
  }
}

bool CTimedRun::fPause(long us) {
  const long long until = MonotonicNs() + static_cast<long long>(us) * 1000;
  const long long end = until < m_llDeadlineNs ? until : m_llDeadlineNs;
  struct timespec ts = {static_cast<time_t>(end / 1000000000LL), static_cast<long>(end % 1000000000LL)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
  return until < m_llDeadlineNs;
}

void CTimedRun::fLimitReached(int child) {
  ::unlink(m_strPidFile.c_str());
  std::string stem;
  if (fgTimedRunWrapperStem(m_strCommand, &stem)) {
    // The job's wrapper script may have left processes of its own: its check script ends
    // them. The stem goes as one argument, never through a shell line.
    fgToolRun("./ProcCheck.sh", stem.c_str());
  }
  // The runner leads the group: this ends the command, all it started and the runner.
  if (fgProcessGroupKill(::getpid(), SIGKILL) != 1 && child > 0) ::kill(child, SIGKILL);
  ::_exit(0);
}

void CTimedRun::fLogLine(const char* tag, int status, int err) {
  const int fd = ::open(m_strLogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[256];
  const int n = std::snprintf(line, sizeof(line), "%s %d %d %s\n", tag, status, err, std::strerror(err));
  if (n > 0) (void)fgWriteFull(fd, line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
  ::close(fd);
}
