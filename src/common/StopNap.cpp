// CStopNap: a worker thread's stoppable pause (see StopNap.h).
#include "common/StopNap.h"

#include <chrono>

#include "common/Clock.h"

unsigned CStopNap::fMark() {
  std::lock_guard<std::mutex> hold(m_clLock);
  return m_nWakes;
}

int CStopNap::fNap(long us, unsigned mark) {
  std::unique_lock<std::mutex> hold(m_clLock);
  auto ended = [this, mark] { return m_bStop || m_nWakes != mark; };
  if (fgClockIsSystem() == 1) {
    if (us > 0) m_clCv.wait_for(hold, std::chrono::microseconds(us), ended);
  } else {
    while (us > 0 && !ended()) {
      const long step = us < m_lStepUs ? us : m_lStepUs;
      hold.unlock();
      fgUSleep(step);
      hold.lock();
      us -= step;
    }
  }
  if (m_bStop) return -1;
  return m_nWakes != mark ? 0 : 1;
}

void CStopNap::fStop() {
  std::lock_guard<std::mutex> hold(m_clLock);
  m_bStop = true;
  m_clCv.notify_all();
}

void CStopNap::fWake() {
  std::lock_guard<std::mutex> hold(m_clLock);
  ++m_nWakes;
  m_clCv.notify_all();
}

void CStopNap::fReset() {
  std::lock_guard<std::mutex> hold(m_clLock);
  m_bStop = false;
}

bool CStopNap::fStopped() {
  std::lock_guard<std::mutex> hold(m_clLock);
  return m_bStop;
}
