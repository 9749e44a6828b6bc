// CCommandLock: a lock that the thread holding it may take again, and that can be let go of
// completely for a blocking call and taken back to the same depth afterwards.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// Owns one mutex. The owner and depth fields change only while the mutex is held; the owner is
// atomic because other threads read it to see whether they hold the lock.
class CCommandLock {
 public:
  // Takes the lock: once more when this thread holds it, else waits for it. With depth > 1 it
  // is taken that many times (to restore what fUnlockAll let go of); depth < 1 does nothing.
  void fLock(int depth = 1);
  // Lets go of one level; nothing when this thread does not hold the lock.
  void fUnlock();
  // Lets go of every level this thread holds; the number of levels (0 when it held none).
  int fUnlockAll();
  // 1 when the calling thread holds the lock.
  int fHeld() const { return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id() ? 1 : 0; }

 private:
  std::mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;
};

// Holds a CCommandLock for a scope.
class CCommandLockGuard {
 public:
  explicit CCommandLockGuard(CCommandLock& lock) : m_lock(lock) { m_lock.fLock(); }
  ~CCommandLockGuard() { m_lock.fUnlock(); }
  CCommandLockGuard(const CCommandLockGuard&) = delete;
  CCommandLockGuard& operator=(const CCommandLockGuard&) = delete;

 private:
  CCommandLock& m_lock;
};
