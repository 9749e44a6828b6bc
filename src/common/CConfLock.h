// The lock file "<file>_lock" that every reader and writer of a configuration file holds
// while it works on the file: created exclusively and holding the holder's pid.
#pragma once

#include <sys/stat.h>

#include <string>

// Owns: the identity of the lock file it created while it holds it. One thread at a time;
// the destructor releases a lock still held.
class CConfLock {
 public:
  CConfLock() = default;
  ~CConfLock() { fUnLock(); }
  CConfLock(const CConfLock&) = delete;
  CConfLock& operator=(const CConfLock&) = delete;

  // Takes the lock of file, waiting in 1-second steps (the clock seam's sleep); a lock that
  // stays the same file through ten waits is stale and taken over. 1 when taken, 0 when the
  // lock file can't be made (errno set).
  int fLock(const char* file);
  // Removes the lock when it is still the file this object created. Returns 1.
  int fUnLock();

 private:
  int fTakeOver(const struct stat& stale);

  std::string m_strName;  // "<file>_lock" while held
  struct stat m_stLock {};
  bool m_bHeld = false;
};
