// The configuration file's lock: "<file>_lock", created exclusively and holding the holder's
// pid. A taker waits for it in 1-second steps; a lock that stays the same file through ten
// waits is stale (its holder died or hangs) and is taken over.
//
// Removing a lock file is always done under an flock of that very file, by its creator when
// it is still the file it created, or by one taker that found it stale. So two waiters that
// judge one lock stale at once never both take it, and a slow holder never removes the lock
// of the process that took over from it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CConfLock.h"
#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/FileIo.h"

namespace {

constexpr int kLockWaits = 10;

bool fgSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Creates the lock exclusively with our pid. 1 created, 0 when it exists, -1 on an error.
int fgCreateLock(const std::string& name, struct stat* created) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  char pid[16];
  int len = std::snprintf(pid, sizeof pid, "%d", static_cast<int>(::getpid()));
  if (fgWriteFull(fd, pid, static_cast<size_t>(len)) != 1 || ::fstat(fd, created) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = e;
    return -1;
  }
  ::close(fd);
  return 1;
}

// Opens the lock file and takes its flock when it is still the file `expected`. Returns the
// descriptor, or -1 when it is gone, another file now, or held by another taker.
int fgGuardLock(const std::string& name, const struct stat& expected) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened, current;
  if (::fstat(fd, &opened) != 0 || !fgSameFile(opened, expected) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::lstat(name.c_str(), &current) != 0 || !fgSameFile(current, expected)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int CConfLock::fLock(const char* file) {
  fUnLock();
  const std::string name = std::string(file) + "_lock";
  struct stat seen = {};
  bool haveSeen = false;
  int waits = 0;
  for (;;) {
    int created = fgCreateLock(name, &m_stLock);
    if (created == 1) {
      m_strName = name;
      m_bHeld = true;
      return 1;
    }
    if (created < 0) return 0;
    struct stat current;
    if (::lstat(name.c_str(), &current) != 0) {
      if (errno == ENOENT) continue;  // released meanwhile
      return 0;
    }
    if (!haveSeen || !fgSameFile(current, seen)) {
      // Another holder's lock: it gets its own ten waits.
      seen = current;
      haveSeen = true;
      waits = 0;
    }
    if (waits < kLockWaits) {
      fgUSleep(1000000);
      ++waits;
      continue;
    }
    m_strName = name;
    int taken = fTakeOver(seen);
    if (taken != 0) return taken == 1 ? 1 : 0;
    haveSeen = false;
  }
}

int CConfLock::fTakeOver(const struct stat& stale) {
  const std::string& name = m_strName;
  if (!S_ISREG(stale.st_mode)) {
    // Not a lock any of us made (a link, say), and one that can't be opened to guard it.
    struct stat current;
    if (::lstat(name.c_str(), &current) == 0 && fgSameFile(current, stale)) ::unlink(name.c_str());
  } else {
    int guard = fgGuardLock(name, stale);
    if (guard < 0) return 0;  // gone, replaced, or another taker is at it
    ::unlink(name.c_str());
    ::close(guard);
  }
  int created = fgCreateLock(name, &m_stLock);
  if (created == 1) m_bHeld = true;
  return created;
}

int CConfLock::fUnLock() {
  if (!m_bHeld) return 1;
  m_bHeld = false;
  int guard = fgGuardLock(m_strName, m_stLock);
  if (guard >= 0) {
    ::unlink(m_strName.c_str());
    ::close(guard);
  }
  return 1;
}

int CConfManager::fSyncLock() { return m_clLock.fLock(m_strFileName); }

int CConfManager::fSyncUnLock() { return m_clLock.fUnLock(); }
