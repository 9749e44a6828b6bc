// The update tools' signal set-up and crash line.
#include "tools/shared/UpdateSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "tools/shared/ToolProcess.h"

namespace {

// Two path buffers: the one not in use is written, then g_nCrashPath switches to it.
char g_strCrashPath[2][4096];
volatile sig_atomic_t g_nCrashPath = -1;

// Async-signal-safe: open, write, close and _exit only.
void fCrash(int signo) {
  const int which = g_nCrashPath;
  if (which == 0 || which == 1) {
    const int fd = ::open(g_strCrashPath[which], O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[64] = "signal ";
      size_t at = 7;
      char digits[12];
      int n = 0;
      for (int v = signo; v > 0 && n < 11; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
      while (n > 0) line[at++] = digits[--n];
      const char tail[] = " received: the program ends\n";
      std::memcpy(line + at, tail, sizeof(tail) - 1);
      at += sizeof(tail) - 1;
      ssize_t ignored = ::write(fd, line, at);
      (void)ignored;
      ::close(fd);
    }
  }
  ::_exit(128 + signo);
}

}  // namespace

void fgUpdateToolSignals() {
  static const int kInterrupting[] = {SIGINT, SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGALRM};
  fgToolSignals(kInterrupting, static_cast<int>(sizeof(kInterrupting) / sizeof(kInterrupting[0])), fCrash);
}

void fgSetCrashLogPath(const char* path) {
  if (path == nullptr) return;
  const size_t len = std::strlen(path);
  if (len >= sizeof(g_strCrashPath[0])) return;
  const int next = g_nCrashPath == 0 ? 1 : 0;
  std::memcpy(g_strCrashPath[next], path, len + 1);
  g_nCrashPath = next;
}
