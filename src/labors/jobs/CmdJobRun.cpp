// The child of a command job and the files around it: checks, start, group kill, outcome.
#include "labors/jobs/CmdJobRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cmdjob {

namespace {

constexpr size_t kErrorTextMax = 511;

// Reads up to max bytes of fd into out; false on a read error.
bool ReadUpTo(int fd, long max, std::string* out) {
  out->clear();
  char buf[65536];
  while (static_cast<long>(out->size()) < max) {
    const size_t want = std::min(sizeof(buf), static_cast<size_t>(max - static_cast<long>(out->size())));
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int fgScriptNameOk(const char* name) {
  if (name == nullptr) return 0;
  const char* base = fgScriptBase(name);
  if (*base == '\0' || std::strchr(base, '/') != nullptr) return 0;
  if (std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return 0;
  return 1;
}

const char* fgScriptBase(const char* name) { return std::strncmp(name, "./", 2) == 0 ? name + 2 : name; }

int fgWriteScript(const char* path, const char* body, int len, const char** step) {
  *step = "open";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return -1;
  *step = "write";
  for (int done = 0; done < len;) {
    const ssize_t n = ::write(fd, body + done, static_cast<size_t>(len - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    done += static_cast<int>(n);
  }
  *step = "chmod";
  if (::fchmod(fd, 0755) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return ::close(fd) == 0 ? 1 : -1;
}

int fgAccountOk(const char* account, uid_t* uid, gid_t* gid) {
  if (account == nullptr || account[0] == '\0' || account[0] == '-') return 0;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwnam_r(account, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return 0;
  *uid = pw.pw_uid;
  *gid = pw.pw_gid;
  return 1;
}

std::string fgShellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::vector<std::string> fgPlainArgv(const std::string& command, const std::string& outPath,
                                     const std::string& retPath) {
  return {"/bin/sh", "-c", command + " > " + fgShellQuote(outPath) + " 2>&1;echo $? > " + fgShellQuote(retPath) + " 2>&1"};
}

std::vector<std::string> fgAccountArgv(const std::string& account, const std::string& sessionCommand,
                                       const std::string& outPath, const std::string& retPath) {
  return {"/bin/sh", "-c", "su - \"$1\" --session-command \"$2\" > \"$3\" 2>&1;echo $? > \"$4\" 2>&1", "sh",
          account,   sessionCommand, outPath, retPath};
}

std::string fgArgvText(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) out += (out.empty() ? "" : " ") + a;
  return out;
}

pid_t fgStartChild(const std::vector<std::string>& argv, int delayMs) {
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  const int null = ::open("/dev/null", O_RDONLY);
  if (null > 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct timespec ts = {delayMs / 1000, (delayMs % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  ::execv(args[0], args.data());
  ::_exit(127);
}

bool fgChildEnded(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof(info));
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

int fgWaitEnd(int watch, int stopFd, long ms) {
  struct pollfd p[2] = {{watch, POLLIN, 0}, {stopFd, POLLIN, 0}};
  const nfds_t n = stopFd >= 0 ? 2 : 1;
  const int r = ::poll(p, n, ms < 0 ? 0 : (ms > INT_MAX ? INT_MAX : static_cast<int>(ms)));
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (n == 2 && p[1].revents != 0) return 2;
  return p[0].revents != 0 ? 1 : 0;
}

int fgKillGroup(pid_t pid) {
  if (pid < 2) return -1;
  if (::kill(-pid, SIGKILL) == 0) return 1;
  if (errno != ESRCH) return -1;
  // Just forked, the child may not have made its session yet: it is then alone, and still
  // ours (not reaped), so it is ended by its pid.
  if (::kill(pid, SIGKILL) == 0) return 1;
  return errno == ESRCH ? 0 : -1;
}

int fgReadOutcome(const char* outPath, const char* retPath, const char* command, Outcome* o) {
  *o = Outcome();
  const int fd = ::open(outPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    o->errCode = 2;
    o->errorText = "shell script execute failed";
    o->status = 4;
    return -1;
  }
  struct stat st;
  const long size = ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  if (size > 0) ReadUpTo(fd, std::min(size, kMaxOutput), &o->output);
  ::close(fd);
  if (!o->output.empty() && o->output.back() == '\n') o->output.pop_back();

  const int rfd = ::open(retPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (rfd < 0) {
    o->returnCode = 666;
    o->status = 4;
  } else {
    std::string ret;
    ReadUpTo(rfd, 64, &ret);
    ::close(rfd);
    o->returnCode = static_cast<int>(std::strtol(ret.c_str(), nullptr, 10));
  }
  if (!o->output.empty() && o->returnCode != 0) {
    o->errCode = 3;
    o->status = 4;
    const size_t at = command != nullptr && command[0] != '\0' ? o->output.find(command) : std::string::npos;
    if (at != std::string::npos) {
      o->errorText = o->output.substr(at + std::strlen(command), kErrorTextMax);
      o->output.resize(at);
    } else {
      o->errorText = o->output.size() > 4 ? "ResultMsgValue" : "command execute failed";
    }
  }
  return 1;
}

int fgRunWaited(const char* program, const char* arg) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execl(program, program, arg, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int fgRunProcCheck(const char* name) {
  // Without the script there is nothing to run: no fork just to fail the exec.
  if (::access("./ProcCheck.sh", X_OK) != 0) return -1;
  return fgRunWaited("./ProcCheck.sh", name);
}

}  // namespace cmdjob
