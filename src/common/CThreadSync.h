// CThreadSync: the process-wide lock object units and labors call around every labor call.
// It excludes nothing: its lock and unlock return at once. Data two threads share is guarded
// by locks of its own owner, never by this object.
#pragma once

class CThreadSync {
 public:
  CThreadSync() = default;
  ~CThreadSync() = default;
  // Both do nothing and return 1 (the caller passes its unit's code).
  int fSyncLock(const char* code);
  int fSyncUnLock();

 private:
  // Kept for the object's shape; nothing reads or writes them.
  [[maybe_unused]] int m_vnWaitThread[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  [[maybe_unused]] int m_nSyncMutex = 0;
  [[maybe_unused]] int m_nThreadMutex = 0;
  [[maybe_unused]] int m_nActiveThread = 0;
};

// The process's lock object; set by each program's start-up.
extern CThreadSync* g_pclThreadSync;
