// Status-file finding and the stop exchange of the control programs.
#include "tools/shared/CtlStatus.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

#include "common/Clock.h"
#include "common/StatusFile.h"

namespace {

constexpr long kSecondUs = 1000000;

// 1 when name is prefix followed by one or more digits and nothing else.
int fIsPrefixDigits(const char* name, const char* prefix, size_t prefixLen) {
  if (std::strncmp(name, prefix, prefixLen) != 0) return 0;
  const char* p = name + prefixLen;
  if (*p == '\0') return 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
  }
  return 1;
}

// Walks dir in folder order and takes the first name that match() accepts.
template <class F>
int fFindFirst(const char* dir, std::string* path, F match) {
  path->clear();
  DIR* d = ::opendir(dir);
  if (d == nullptr) return -1;
  int found = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || !match(e->d_name)) continue;
    *path = std::string(dir) + "/" + e->d_name;
    found = 1;
    break;
  }
  ::closedir(d);
  return found;
}

}  // namespace

int fgFindStatusFile(const char* dir, const char* prefix, std::string* path, std::string* pid) {
  if (pid != nullptr) pid->clear();
  const size_t prefixLen = std::strlen(prefix);
  std::string name;
  const int rc = fFindFirst(dir, path, [&](const char* n) {
    if (fIsPrefixDigits(n, prefix, prefixLen) == 0) return false;
    name = n;
    return true;
  });
  if (rc == 1 && pid != nullptr) *pid = name.substr(prefixLen);
  return rc;
}

int fgFindStatusFileByPattern(const char* dir, const char* pattern, std::string* path) {
  return fFindFirst(dir, path, [&](const char* n) { return ::fnmatch(pattern, n, 0) == 0; });
}

int fgStopThroughStatusFile(const std::string& path, const char* text, const ST_STOP_STEPS& steps,
                            const std::function<void(const char*)>& say) {
  auto tell = [&](const char* what) {
    if (what != nullptr) say(what);
  };
  for (int i = 0; i < steps.m_nTries; ++i) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return D_STOP_FILE_GONE;
    if (BFileWrite(path.c_str(), 0, 0, text) != 1) {
      tell(steps.m_pstrWriteFailed);
      fgUSleep(kSecondUs);
      continue;
    }
    fgUSleep(kSecondUs);
    int first = 0;
    int second = 0;
    char record[D_STATUS_TTY_SIZE];
    if (BFileRead(path.c_str(), &first, &second, record) != 1) continue;
    if (first != 0) return D_STOP_ANSWERED;
    tell(steps.m_pstrWaiting);
    fgUSleep(kSecondUs);
  }
  return D_STOP_NO_ANSWER;
}
