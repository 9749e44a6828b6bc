// Product programs: the owner rules, the run without a shell and the time limit.
#include "labors/netweb/ProductProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "common/ProcessGroup.h"

namespace {

// A folder a root-owned program may lie under: root's, and not writable by group or others
// unless sticky (there only the owner of an entry can replace it).
bool FolderIsRootOnly(const std::string& dir, std::string* why) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    *why = "cannot examine " + dir;
    return false;
  }
  if (st.st_uid != 0) {
    *why = dir + " belongs to another user";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    *why = dir + " is writable by group or others";
    return false;
  }
  return true;
}

// The account entry of uid: its primary group and groups. false when there is none.
bool AccountOf(uid_t uid, ProductAccount* account) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  while (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (found == nullptr) return false;
  account->keep = false;
  account->uid = uid;
  account->gid = pw.pw_gid;
  int count = 32;
  account->groups.assign(static_cast<size_t>(count), 0);
  while (::getgrouplist(pw.pw_name, pw.pw_gid, account->groups.data(), &count) < 0) {
    if (count <= static_cast<int>(account->groups.size())) count = static_cast<int>(account->groups.size()) * 2;
    if (count > 65536) return false;
    account->groups.assign(static_cast<size_t>(count), 0);
  }
  account->groups.resize(static_cast<size_t>(count));
  return true;
}

// Waits for the child until the monotonic deadline (the clock seam): true with the child
// reaped, false at the deadline (the child still running). Sleeps on the child's process
// descriptor in steps of at most 100 ms, so a test clock that runs fast ends the wait early.
bool WaitUntil(pid_t pid, long long deadlineUs) {
  const int pidfd = fgProcessWatch(pid);
  bool ended = false;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    const long long left = deadlineUs - fgClockMonoUs();
    if (left <= 0) break;
    long long stepMs = left / 1000 + 1;
    // Without a process descriptor the wait looks again every 10 ms.
    const long long cap = pidfd >= 0 ? 100 : 10;
    if (stepMs > cap) stepMs = cap;
    struct pollfd p = {pidfd, POLLIN, 0};
    ::poll(pidfd >= 0 ? &p : nullptr, pidfd >= 0 ? 1 : 0, static_cast<int>(stepMs));
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

// The child's side after fork: only async-signal-safe calls. Reports a failure to start by
// writing errno to report (close-on-exec, so a successful exec closes it unwritten).
[[noreturn]] void StartChild(const char* real, char* const* argv, int devnull, int out, int report,
                             const ProductAccount& account) {
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  int err = 0;
  if (::dup2(devnull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) err = errno;
  if (err == 0 && !account.keep) {
    if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
      err = errno;
    }
  }
  if (err == 0) {
    ::execv(real, argv);
    err = errno;
  }
  (void)!::write(report, &err, sizeof(err));
  ::_exit(127);
}

}  // namespace

int fgProductProgramAccount(const char* path, std::string* real, ProductAccount* account, std::string* why) {
  *account = ProductAccount();
  char resolved[PATH_MAX];
  if (path == nullptr || ::realpath(path, resolved) == nullptr) {
    *why = "cannot resolve the program path";
    return -1;
  }
  real->assign(resolved);
  struct stat st;
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return -1;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *why = "writable by group or others";
    return -1;
  }
  if (st.st_uid == 0) {
    // Every folder from the top down to the program's own.
    for (size_t slash = real->find('/'); slash != std::string::npos; slash = real->find('/', slash + 1)) {
      if (!FolderIsRootOnly(slash == 0 ? "/" : real->substr(0, slash), why)) return -1;
    }
    return 1;
  }
  if (::geteuid() == st.st_uid) return 1;
  if (::geteuid() != 0) {
    *why = "owned by another user";
    return -1;
  }
  if (!AccountOf(st.st_uid, account)) {
    *why = "its owner has no account entry";
    return -1;
  }
  return 1;
}

int fgRunProductProgram(const char* path, const char* arg, const char* outFile, int limitSeconds) {
  std::string real;
  std::string why;
  ProductAccount account;
  if (fgProductProgramAccount(path, &real, &account, &why) != 1) return -1;
  const int out = ::open(outFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int report[2] = {-1, -1};
  if (devnull < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    if (devnull >= 0) ::close(devnull);
    ::close(out);
    return -1;
  }
  char* argv[] = {const_cast<char*>(real.c_str()), const_cast<char*>(arg), nullptr};
  const long long deadline = fgClockMonoUs() + static_cast<long long>(limitSeconds) * 1000000LL;
  const pid_t pid = ::fork();
  if (pid == 0) StartChild(real.c_str(), argv, devnull, out, report[1], account);
  ::close(report[1]);
  ::close(devnull);
  int result = -1;
  if (pid > 0) {
    ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
    int err = 0;
    ssize_t got;
    while ((got = ::read(report[0], &err, sizeof(err))) < 0 && errno == EINTR) {
    }
    if (got > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    } else if (WaitUntil(pid, deadline)) {
      result = 1;
    } else {
      fgProcessGroupKill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      (void)!::ftruncate(out, 0);
      result = 0;
    }
  }
  ::close(report[0]);
  ::close(out);
  return result;
}
