// The re-entrant command lock of the TCP manager unit.
#include "unit/CCommandLock.h"

void CCommandLock::fLock(int depth) {
  if (depth < 1) return;
  if (fHeld() == 1) {
    m_depth += depth;
    return;
  }
  m_mutex.lock();
  m_owner.store(std::this_thread::get_id(), std::memory_order_release);
  m_depth = depth;
}

void CCommandLock::fUnlock() {
  if (fHeld() == 0) return;
  if (--m_depth > 0) return;
  m_owner.store(std::thread::id(), std::memory_order_release);
  m_mutex.unlock();
}

int CCommandLock::fUnlockAll() {
  if (fHeld() == 0) return 0;
  const int depth = m_depth;
  m_depth = 0;
  m_owner.store(std::thread::id(), std::memory_order_release);
  m_mutex.unlock();
  return depth;
}
