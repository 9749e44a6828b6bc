// The newest matching file of a folder (see LogFileChoice.h).
#include "labors/filemon/LogFileChoice.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>

int fgNewestLogFile(const std::string& dir, const std::string& name, std::string* chosen, int* error) {
  chosen->clear();
  struct stat st {};
  DIR* d = nullptr;
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    *error = ENOTDIR;
  } else if ((d = ::opendir(dir.c_str())) == nullptr) {
    *error = errno;
  }
  if (d == nullptr) return -1;
  std::string candidate = dir;
  struct timespec best {};
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || ::fnmatch(name.c_str(), e->d_name, 0) != 0) continue;
    candidate.resize(dir.size());
    candidate += e->d_name;
    if (::stat(candidate.c_str(), &st) != 0) continue;
    const bool later = st.st_mtim.tv_sec != best.tv_sec ? st.st_mtim.tv_sec > best.tv_sec
                                                         : st.st_mtim.tv_nsec > best.tv_nsec;
    if (chosen->empty() || later) {
      *chosen = candidate;
      best = st.st_mtim;
    }
  }
  ::closedir(d);
  return chosen->empty() ? 0 : 1;
}
