// The script run, freshness and error-file tests and file cache of the hypervisor labors.
#include "labors/host/virt/VirtFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "common/FileIo.h"

extern char** environ;

namespace {

// The smallest buffer a cache holds.
constexpr int kCacheMin = 1024;

}  // namespace

int fgVirtFileStale(const char* path, int maxAge) {
  struct stat st;
  if (::stat(path, &st) != 0) return 1;
  return fgClockNow() - st.st_mtime > maxAge ? 1 : 0;
}

int fgVirtErrorFile(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  return st.st_size > 0 ? -1 : 0;
}

int fgVirtRunWait(const char* const* argv) {
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int fgVirtCacheRead(const char* path, char** buf, int* size, time_t* mtime, int* changed) {
  int dummy = 0;
  int& change = changed != nullptr ? *changed : dummy;
  change = 0;
  if (*buf == nullptr) {
    *buf = new (std::nothrow) char[kCacheMin]();
    if (*buf == nullptr) return -1;
    *size = kCacheMin;
  }
  auto empty = [&]() {
    if ((*buf)[0] != '\0') change = 1;
    (*buf)[0] = '\0';
  };
  struct stat st;
  if (::stat(path, &st) != 0) {
    empty();
    *mtime = 0;
    return 1;
  }
  if (st.st_mtime == *mtime) return 1;
  *mtime = st.st_mtime;
  empty();
  if (st.st_size == 0) return 1;

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The opened file decides what is read: a file replaced since the stat is read as it is now.
  struct stat now;
  if (::fstat(fd, &now) != 0 || now.st_size < 0 || now.st_size >= D_VIRT_CACHE_MAX) {
    ::close(fd);
    return -1;
  }
  *mtime = now.st_mtime;
  if (now.st_size == 0) {
    ::close(fd);
    return 1;
  }
  const size_t want = static_cast<size_t>(now.st_size);
  if (want >= static_cast<size_t>(*size)) {
    char* bigger = new (std::nothrow) char[want + kCacheMin]();
    if (bigger == nullptr) {
      ::close(fd);
      return -1;
    }
    delete[] *buf;
    *buf = bigger;
    *size = static_cast<int>(want + kCacheMin);
  }
  // Never more than the buffer holds, whatever the file does meanwhile.
  const ssize_t got = fgReadFull(fd, *buf, want);
  ::close(fd);
  if (got != static_cast<ssize_t>(want)) {
    (*buf)[0] = '\0';
    return -1;
  }
  (*buf)[want] = '\0';
  change = 1;
  return 1;
}

int fgVirtCheckOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (table == nullptr || oid == nullptr) return -1;
  ST_VB_LNKLST_* found = nullptr;
  if (table->fSearchOIDPosition(oid, &found) < 0 || found == nullptr) return -1;
  if (rec != nullptr) *rec = found;
  return 1;
}
