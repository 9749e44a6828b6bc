// Leading and ending process groups.
#include "common/ProcessGroup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

int fgProcessGroupStart() {
  if (::setpgid(0, 0) == 0) return 1;
  // A session leader may not move, but it leads its group already.
  const int err = errno;
  if (::getpgrp() == ::getpid()) return 1;
  errno = err;
  return -1;
}

int fgProcessGroupKill(pid_t leader, int sig) {
  if (leader < 2) {
    errno = EINVAL;
    return -1;
  }
  if (::kill(-leader, sig) == 0) return 1;
  return errno == ESRCH ? 0 : -1;
}

int fgProcessWatch(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}
