// A worker thread's pause between its passes that a stop or a wake-up ends at once.
#pragma once

#include <condition_variable>
#include <mutex>

// 1 while the process runs on the system clock, 0 while a test's clock is installed (defined
// with the clock seam, common/Clock.cpp): waits that a condition variable or a descriptor ends
// early follow real time only on the system clock.
int fgClockIsSystem();

// Owns the stop and wake-up state of the pauses of one or more worker threads. fNap runs on a
// worker thread; fStop, fWake and fReset may come from any thread (all fields under m_clLock).
// On the system clock a pause is one wait on a condition variable (CLOCK_MONOTONIC), so an idle
// thread sleeps through it instead of waking every step to look at a stop flag. On a clock a
// test installed, the pause sleeps on that clock in steps of stepUs and looks at the stop and
// wake-ups between steps, as the threads' step loops did before, so the test's clock drives it.
class CStopNap {
 public:
  explicit CStopNap(long stepUs = 100000) : m_lStepUs(stepUs > 0 ? stepUs : 1000) {}
  CStopNap(const CStopNap&) = delete;
  CStopNap& operator=(const CStopNap&) = delete;

  // The count of wake-ups so far. A thread reads it before it works out how long to pause, and
  // passes it to fNap: a wake-up that comes in between then still ends the pause.
  unsigned fMark();
  // Pauses up to us microseconds. Returns 1 when the time ran out, 0 when a wake-up came since
  // mark (at once when one came before the call), -1 when a stop was asked (before or during
  // the pause).
  int fNap(long us, unsigned mark);
  // The same, counting only wake-ups that come during the pause.
  int fNap(long us) { return fNap(us, fMark()); }
  // Ends every current and later pause with -1, until fReset.
  void fStop();
  // Ends every current pause with 0 (and every pause whose mark is older).
  void fWake();
  // Takes back a stop, before a new thread starts pausing.
  void fReset();
  bool fStopped();

 private:
  const long m_lStepUs;
  std::mutex m_clLock;
  std::condition_variable m_clCv;
  bool m_bStop = false;
  unsigned m_nWakes = 0;
};
