// The main loop's wake-up descriptor (an eventfd).
#include "common/LoopWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {
std::atomic<int> g_nWakeFd{-1};
}  // namespace

void fgLoopWake() {
  const int fd = g_nWakeFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const uint64_t one = 1;
  // A full counter (never reached in practice) already wakes the reader.
  (void)!::write(fd, &one, sizeof(one));
}

int fgLoopWakeFd() {
  int fd = g_nWakeFd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return -1;
  int none = -1;
  if (!g_nWakeFd.compare_exchange_strong(none, fd, std::memory_order_acq_rel)) {
    ::close(fd);  // another caller made it first
    return none;
  }
  return fd;
}

int fgLoopWakeDrain() {
  const int fd = g_nWakeFd.load(std::memory_order_acquire);
  if (fd < 0) return 0;
  uint64_t count = 0;
  return ::read(fd, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count)) && count > 0 ? 1 : 0;
}
