// Pattern removal, folder emptying, backup restore and script runs of the control programs.
#include "tools/shared/CtlFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/FileIo.h"

namespace {

// Deepest folder level emptied; deeper trees are left (each level holds one descriptor).
constexpr int kMaxDepth = 64;

// Removes the entry name of the folder dirFd: a folder (never entered through a link) with
// everything in it, anything else by unlinkat. Returns 1 when it is gone.
int fRemoveAt(int dirFd, const char* name, int depth) {
  if (::unlinkat(dirFd, name, 0) == 0) return 1;
  if (errno != EISDIR && errno != EPERM) return 0;
  if (depth >= kMaxDepth) return 0;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* sub = ::fdopendir(fd);
  if (sub == nullptr) {
    ::close(fd);
    return 0;
  }
  while (const dirent* e = ::readdir(sub)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) continue;
    fRemoveAt(fd, e->d_name, depth + 1);
  }
  ::closedir(sub);
  return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 1 : 0;
}

}  // namespace

int fgRemoveMatching(const char* dir, const char* pattern) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) return -1;
  const int fd = ::dirfd(d);
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (::fnmatch(pattern, e->d_name, FNM_PERIOD) != 0) continue;
    if (::unlinkat(fd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

int fgClearDirectory(const char* dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return -1;
  }
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    removed += fRemoveAt(fd, e->d_name, 1);
  }
  ::closedir(d);
  return removed;
}

int fgRestoreFromBackup(const char* path) {
  struct stat st;
  if (::stat(path, &st) == 0 && st.st_size > 0) return 0;
  const std::string backup = std::string(path) + "_b";
  std::string data;
  const int rc = fgReadWholeFile(backup.c_str(), &data);
  if (rc == 0) return 0;
  if (rc < 0) return -1;
  return fgReplaceFile(path, ".tmp", data.data(), data.size(), 0600, false, true) == 1 ? 1 : -1;
}

int fgRunScript(const char* path, const char* argument, int quiet) {
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  char* const argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (quiet != 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
      }
    }
    // execvp runs a script without a "#!" line through /bin/sh, as a shell would; path holds
    // a "/", so no search path is consulted.
    ::execvp(path, argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return 1;
}
