// A clock that tests drive: time stands until the test (or a sleep) moves it.
#pragma once

#include <atomic>

#include "common/Clock.h"

class ManualClock : public CClockSource {
 public:
  explicit ManualClock(long long startSec = 1700000000) : m_us(startSec * 1000000LL) {}
  void now(struct timeval* tv) override {
    long long us = m_us.load();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
  // A sleep moves the clock on at once.
  void sleepUs(long us) override { if (us > 0) m_us += us; }
  void advance(double seconds) { m_us += static_cast<long long>(seconds * 1e6); }
  void set(long long sec) { m_us = sec * 1000000LL; }

 private:
  std::atomic<long long> m_us;
};

// Installs a ManualClock for the scope of a test.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(long long startSec = 1700000000) : clock(startSec) { fgClockSet(&clock); }
  ~ScopedManualClock() { fgClockSet(nullptr); }
  ManualClock clock;
};
