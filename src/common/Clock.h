// The clock seam: every read of the time and every schedule sleep goes through here, so that
// tests can run a 300-second rule in milliseconds on a clock they drive.
#pragma once

#include <sys/time.h>

#include <ctime>

// A source of time. The default one reads the system clock and really sleeps.
class CClockSource {
 public:
  virtual ~CClockSource() = default;
  virtual void now(struct timeval* tv) = 0;  // wall-clock time
  // Wall-clock seconds: those of now() unless the source has a cheaper way to the same second.
  virtual time_t seconds() {
    struct timeval tv;
    now(&tv);
    return tv.tv_sec;
  }
  virtual void sleepUs(long us) = 0;         // a schedule wait of us microseconds
  // Monotonic time in microseconds from an arbitrary start, never set back: what intervals
  // and time-outs count on. The default reads the system's CLOCK_MONOTONIC.
  virtual long long monoUs();
};

// Wall-clock seconds since the epoch.
time_t fgClockNow();
// Wall-clock time with microseconds.
void fgClockNowTv(struct timeval* tv);
// The same as one count of microseconds since the epoch.
long long fgClockNowUs();
// Monotonic microseconds and seconds (CLOCK_MONOTONIC through the seam): every interval and
// time-out counts on them, so a wall clock set back or forward (an NTP step) changes no wait.
// Wall time (fgClockNow) is for dates that are written, shown or compared with a time of day.
long long fgClockMonoUs();
time_t fgClockMonoSec();
// Sleeps us microseconds on the process clock (returns at once on a test clock that jumps);
// a value below 1 sleeps 1000 microseconds. Returns 1.
int fgUSleep(long us);

// Installs a clock for the whole process (null restores the system clock). Tests only; set it
// before the code under test starts its threads.
void fgClockSet(CClockSource* clock);
