// Program names of processes from /proc/<pid>/cmdline, the exact-name walk and the guarded kill.
#include "tools/shared/ProcessWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/HostRoot.h"

namespace {

// Reads argv[0] of "<pid>/cmdline" relative to the open /proc folder procFd and keeps its base
// name in name (size bytes). Reads on while argv[0] has no end in the buffer, keeping only what
// follows its last "/". 1 with the name, 0 no process or no command line, -1 too long.
int fNameAt(int procFd, const char* pid, char* name, size_t size) {
  char rel[64];
  if (std::snprintf(rel, sizeof(rel), "%s/cmdline", pid) >= static_cast<int>(sizeof(rel))) return 0;
  const int fd = ::openat(procFd, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  size_t kept = 0;       // bytes of the base name held in name so far
  bool tooLong = false;  // the base name outgrew name
  bool any = false;
  bool ended = false;
  while (!ended) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\0') {
        ended = true;
        break;
      }
      if (c == '/') {
        kept = 0;
        tooLong = false;
      } else if (kept + 1 < size) {
        name[kept++] = c;
      } else {
        tooLong = true;
      }
    }
  }
  ::close(fd);
  name[kept] = '\0';
  if (!any) return 0;
  if (tooLong) {
    name[0] = '\0';
    return -1;
  }
  return 1;
}

// 1 when text is one or more decimal digits and nothing else.
int fIsDigits(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
  }
  return 1;
}

}  // namespace

int fgProcessName(const std::string& root, long pid, char* name, size_t size) {
  if (name == nullptr || size == 0) return -1;
  name[0] = '\0';
  const std::string proc = fgHostPath(root, "/proc");
  const int procFd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return 0;
  char pidText[24];
  std::snprintf(pidText, sizeof(pidText), "%ld", pid);
  const int rc = fNameAt(procFd, pidText, name, size);
  ::close(procFd);
  return rc;
}

int fgFindProcessesByName(const std::string& root, const char* name, std::vector<pid_t>* pids) {
  if (name == nullptr || name[0] == '\0') return -1;
  const std::string proc = fgHostPath(root, "/proc");
  DIR* dir = ::opendir(proc.c_str());
  if (dir == nullptr) return -1;
  const int procFd = ::dirfd(dir);
  // One byte more than the name: a longer base name can't be cut down to a false match.
  const size_t want = std::strlen(name);
  char got[PATH_MAX];
  const size_t size = want + 2 < sizeof(got) ? want + 2 : sizeof(got);
  int found = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || fIsDigits(e->d_name) == 0) continue;
    if (fNameAt(procFd, e->d_name, got, size) != 1 || std::strcmp(got, name) != 0) continue;
    pids->push_back(static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10)));
    ++found;
  }
  ::closedir(dir);
  return found;
}

int fgKillProcessesByName(const std::string& root, const char* name) {
  std::vector<pid_t> pids;
  if (fgFindProcessesByName(root, name, &pids) < 0) return -1;
  const pid_t self = ::getpid();
  int killed = 0;
  for (const pid_t pid : pids) {
    if (pid <= 1 || pid == self) continue;
    if (::kill(pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

int fgKillIfNamed(const std::string& root, const char* pidText, const char* name, std::string* reason) {
  auto refuse = [&](const char* why) {
    if (reason != nullptr) *reason = why;
    return 0;
  };
  if (fIsDigits(pidText) == 0) return refuse("not a process id");
  errno = 0;
  const long pid = std::strtol(pidText, nullptr, 10);
  if (errno != 0 || pid > INT_MAX) return refuse("not a process id");
  if (pid <= 1) return refuse("process id 0 or 1");
  if (pid == static_cast<long>(::getpid())) return refuse("the control program itself");
  char got[PATH_MAX];
  if (fgProcessName(root, pid, got, sizeof(got)) != 1) return refuse("no such process");
  if (name == nullptr || std::strcmp(got, name) != 0) return refuse("another program");
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return -1;
  return 1;
}
