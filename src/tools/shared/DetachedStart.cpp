// The detached start: fork, setsid, fork again, close the caller's descriptors, execute.
#include "tools/shared/DetachedStart.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Writes text to standard error (async-signal-safe: runs between fork and exec).
void fSay(const char* text) {
  if (text == nullptr) return;
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(2, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Closes every descriptor from 3 on, by one call where the kernel has it, else up to the
// hard limit of open files.
void fCloseFrom3() {
  if (::close_range(3, UINT_MAX, 0) == 0) return;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_max == 0) return;
  const rlim_t top = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > 65536 ? 65536 : rl.rlim_max;
  for (rlim_t fd = 3; fd < top; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

int fgStartDetached(const char* program, const std::vector<std::string>& argv, const char* beforeExec,
                    const char* afterFailure) {
  // Everything the grandchild needs is built before the fork: it only makes system calls.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setsid();
    const pid_t daemon = ::fork();
    if (daemon != 0) ::_exit(daemon > 0 ? 0 : 1);
    fCloseFrom3();
    fSay(beforeExec);
    if (program != nullptr) ::execv(program, args.data());
    fSay(afterFailure);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : -1;
}
