// Leading and ending process groups.
#include "common/ProcessGroup.h"

#include <signal.h>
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
