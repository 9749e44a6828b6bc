// The scheduler daemon's idle wait: inotify on its home directory, bounded by the wait's time.
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/Clock.h"
#include "tools/jobsched/JobSched.h"

namespace {

constexpr uint32_t kWatchMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

CHomeWatch::CHomeWatch(const std::string& home, const std::string& statusName) : m_strStatusName(statusName) {
  m_nFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_nFd >= 0 && ::inotify_add_watch(m_nFd, home.c_str(), kWatchMask) < 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
}

CHomeWatch::~CHomeWatch() {
  if (m_nFd >= 0) ::close(m_nFd);
}

void CHomeWatch::fDrain() {
  if (m_nFd >= 0) (void)fReadEvents();
}

bool CHomeWatch::fReadEvents() {
  alignas(struct inotify_event) char buf[4096];
  bool wake = false;
  for (;;) {
    const ssize_t n = ::read(m_nFd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return wake;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if ((ev->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        wake = true;
      } else if (ev->len == 0) {
        continue;
      } else if ((ev->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) != 0) {
        if (::fnmatch("runto_*.cmd", ev->name, 0) == 0) wake = true;
      } else if ((ev->mask & IN_DELETE) != 0 && m_strStatusName == ev->name) {
        wake = true;
      }
    }
  }
}

void CHomeWatch::fWait(long us) {
  if (m_nFd < 0) {
    fgUSleep(us);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(us);
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    const long long left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    struct pollfd pfd = {m_nFd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, static_cast<int>((left + 999) / 1000));
    if (r < 0 && errno != EINTR) {
      // The watch broke: the rest of the wait is a plain sleep.
      fgUSleep(static_cast<long>(left));
      return;
    }
    if (r > 0 && fReadEvents()) return;
  }
}
