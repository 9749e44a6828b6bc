// Re-opens closed standard descriptors on /dev/null.
#include "common/StdDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int fgKeepStdDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one while the ones below
    // it are open (they were checked first).
    int nfd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (nfd < 0) return -1;
    if (nfd != fd) {
      if (dup2(nfd, fd) < 0) { close(nfd); return -1; }
      close(nfd);
    }
  }
  return 1;
}
