// A clock that tests drive: time stands until the test (or a sleep) moves it.
#pragma once

#include <atomic>

#include "common/Clock.h"

// Wall and monotonic time start equal and move together (advance, sleeps, set forward), so a
// test may give wall seconds where a monotonic time is expected; stepWall moves the wall
// clock alone, as an NTP step or an administrator setting the date does.
class ManualClock : public CClockSource {
 public:
  explicit ManualClock(long long startSec = 1700000000) : m_us(startSec * 1000000LL), m_mono(startSec * 1000000LL) {}
  void now(struct timeval* tv) override {
    long long us = m_us.load();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
  long long monoUs() override { return m_mono.load(); }
  // A sleep moves the clock on at once.
  void sleepUs(long us) override {
    if (us > 0) {
      m_us += us;
      m_mono += us;
    }
  }
  void advance(double seconds) {
    const long long us = static_cast<long long>(seconds * 1e6);
    m_us += us;
    m_mono += us;
  }
  // The wall clock to sec; the monotonic clock moves as far when that is forward (it never
  // goes back).
  void set(long long sec) {
    const long long delta = sec * 1000000LL - m_us.load();
    m_us = sec * 1000000LL;
    if (delta > 0) m_mono += delta;
  }
  // The wall clock alone jumps by seconds (negative: set back).
  void stepWall(double seconds) { m_us += static_cast<long long>(seconds * 1e6); }

 private:
  std::atomic<long long> m_us;
  std::atomic<long long> m_mono;
};

// Installs a ManualClock for the scope of a test.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(long long startSec = 1700000000) : clock(startSec) { fgClockSet(&clock); }
  ~ScopedManualClock() { fgClockSet(nullptr); }
  ManualClock clock;
};
