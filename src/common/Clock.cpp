// System clock and the process-wide clock seam.
#include "common/Clock.h"
#include "common/StopNap.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

long long CClockSource::monoUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

namespace {

class CSystemClock : public CClockSource {
 public:
  void now(struct timeval* tv) override { gettimeofday(tv, nullptr); }
  // The kernel's second as it stands at its last tick (what file times are stamped from); it
  // trails gettimeofday's by at most a tick and costs a tenth of it.
  time_t seconds() override { return ::time(nullptr); }
  void sleepUs(long us) override {
    if (us <= 0) return;
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

// The system clock is never destroyed: threads that run until the process ends (labors left in
// place on release) may read the clock while static objects are being torn down.
union SystemClockHolder {
  constexpr SystemClockHolder() : clock() {}
  ~SystemClockHolder() {}
  CSystemClock clock;
};
SystemClockHolder g_uSystemClock;
std::atomic<CClockSource*> g_pclClock{&g_uSystemClock.clock};

}  // namespace

time_t fgClockNow() { return g_pclClock.load(std::memory_order_acquire)->seconds(); }

void fgClockNowTv(struct timeval* tv) { g_pclClock.load(std::memory_order_acquire)->now(tv); }

long long fgClockNowUs() {
  struct timeval tv;
  fgClockNowTv(&tv);
  return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
}

long long fgClockMonoUs() { return g_pclClock.load(std::memory_order_acquire)->monoUs(); }

time_t fgClockMonoSec() { return static_cast<time_t>(fgClockMonoUs() / 1000000LL); }

int fgUSleep(long us) {
  g_pclClock.load(std::memory_order_acquire)->sleepUs(us < 1 ? 1000 : us);
  return 1;
}

int fgClockIsSystem() {
  return g_pclClock.load(std::memory_order_acquire) == &g_uSystemClock.clock ? 1 : 0;
}

void fgClockSet(CClockSource* clock) {
  g_pclClock.store(clock != nullptr ? clock : &g_uSystemClock.clock, std::memory_order_release);
}
