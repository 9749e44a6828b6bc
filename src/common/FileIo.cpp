// Whole-file reads and writes, file copy and replace-by-rename.
#include "common/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Gives fd the mode of st and, where the process may, its owner.
void fgTakeModeAndOwner(int fd, const struct stat& st) {
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    // Only root may hand a file to another owner; otherwise the writer keeps it.
    (void)::fchown(fd, st.st_uid, st.st_gid);
  }
  (void)::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

ssize_t fgReadFull(int fd, void* buf, size_t n) {
  size_t got = 0;
  char* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

int fgWriteFull(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      errno = EIO;
      return -1;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 1;
}

int fgReadWholeFile(const char* path, std::string* out) {
  out->clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  char buf[8192];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    if (r == 0) break;
    out->append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return 1;
}

int fgOpenPrivateTemp(const char* path, const char* tag, mode_t newMode, bool keepMode, std::string* tmpName) {
  *tmpName = std::string(path) + tag + std::to_string(::getpid());
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Created with newMode at most, so the content is never open to more readers than meant.
  int fd = ::open(tmpName->c_str(), flags, newMode);
  if (fd < 0 && errno == EEXIST) {
    ::unlink(tmpName->c_str());
    fd = ::open(tmpName->c_str(), flags, newMode);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (keepMode && ::stat(path, &st) == 0) {
    fgTakeModeAndOwner(fd, st);
  } else {
    (void)::fchmod(fd, newMode);
  }
  return fd;
}

int fgReplaceFile(const char* path, const char* tag, const void* data, size_t len, mode_t newMode,
                  bool keepMode, bool sync) {
  std::string tmp;
  int fd = fgOpenPrivateTemp(path, tag, newMode, keepMode, &tmp);
  if (fd < 0) return -1;
  int ok = fgWriteFull(fd, data, len);
  if (ok == 1 && sync && ::fsync(fd) != 0) ok = -1;
  int e = errno;
  if (::close(fd) != 0 && ok == 1) {
    ok = -1;
    e = errno;
  }
  if (ok == 1 && ::rename(tmp.c_str(), path) == 0) return 1;
  if (ok == 1) e = errno;
  ::unlink(tmp.c_str());
  errno = e;
  return -1;
}

int fgCopyFd(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 1;
    if (fgWriteFull(out, buf, static_cast<size_t>(r)) != 1) return -1;
  }
}

int fgCopyFile(const char* src, const char* dst) {
  int in = ::open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int e = errno;
    ::close(in);
    errno = e;
    return -1;
  }
  int out = ::open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    errno = e;
    return -1;
  }
  fgTakeModeAndOwner(out, st);
  int ok = fgCopyFd(in, out);
  int e = errno;
  ::close(in);
  if (::close(out) != 0 && ok == 1) {
    ok = -1;
    e = errno;
  }
  errno = e;
  return ok;
}
