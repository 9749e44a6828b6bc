// General file, time and hash helpers.
#include "common/CommonUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "common/LogCall.h"
#include "common/ProcessFlags.h"

_ST_MEM_USE_ST g_stMemUse = {nullptr, nullptr, 0, nullptr};

void fgCNSocket_CathAlam(int /*signo*/) {}

int fgFindFileName(const char* pattern, char* result, size_t size) {
  if (pattern == nullptr || result == nullptr || size == 0) return 0;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return 0;
  int found = 0;
  while (struct dirent* ent = ::readdir(dir)) {
    if (ent->d_name[0] == '.') continue;
    if (::fnmatch(pattern, ent->d_name, 0) != 0) continue;
    size_t len = std::strlen(ent->d_name);
    if (len >= size) continue;
    std::memcpy(result, ent->d_name, len + 1);
    found = 1;
    break;
  }
  ::closedir(dir);
  return found;
}

int fgMakeDirectory(const char* path) {
  if (path == nullptr) return -1;
  if (DIR* dir = ::opendir(path)) {
    ::closedir(dir);
    return 1;
  }
  if (errno != ENOENT) return -1;
  // Parent: drop the last character (a trailing "/"), then what follows the last "/".
  std::string parent(path);
  if (!parent.empty()) parent.pop_back();
  size_t slash = parent.rfind('/');
  parent = slash == std::string::npos ? std::string() : parent.substr(0, slash + 1);
  if (!parent.empty() && fgMakeDirectory(parent.c_str()) != 1) return -1;
  if (::mkdir(path, 0770) == 0) return 1;
  int e = errno;
  struct stat st;
  if (e == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 1;  // made meanwhile
  std::fprintf(stderr, "mkdir fail[%s][%s]", path, std::strerror(e));
  return -1;
}

std::string fgDirPrefix(const char* dir) {
  std::string prefix = dir != nullptr ? dir : "";
  if (prefix.empty()) return prefix;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

int fgIPVaildCheck(const char* text) {
  if (text == nullptr) return 0;
  int dots = 0;
  int digits = 0;
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.') {
      if (++dots > 3) return 0;
      digits = 0;
      value = 0;
    } else if (*p >= '0' && *p <= '9') {
      if (++digits > 4) return 0;
      value = value * 10 + (*p - '0');
      if (value > 255) return 0;
    } else {
      return 0;
    }
  }
  return dots == 3 && digits > 0 ? 1 : 0;
}

int fgFileMove(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  struct stat st;
  if (::lstat(source, &st) != 0) return 0;
  if (::rename(source, destination) == 0) return 1;
  if (errno != EXDEV) return 0;
  // Another file system: copy up to the source's end of file, so nothing appended while
  // the copy runs is lost, then delete the source.
  if (fgCopyFile(source, destination) != 1) return 0;
  if (::unlink(source) != 0 && errno != ENOENT) return 0;
  return 1;
}

int fgTouchFile(const char* path) {
  if (path == nullptr) return 1;
  ::unlink(path);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd >= 0) {
    (void)::fchmod(fd, 0444);
    ::close(fd);
  }
  return 1;
}

// Every outcome is logged at error level, whatever the log-mode masks say: inventory files
// are few and their failures are what an operator looks for first.
int fStrOidWrite(const char* name, const char* text) {
  if (name == nullptr || text == nullptr) return -1;
  char path[1024];
  if (std::snprintf(path, sizeof path, "../aproc/inv/%s.inv", name) >= static_cast<int>(sizeof path)) {
    return -1;
  }
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    fgLogLine(LOG_ERROR, __LINE__, fgLogBaseName(__FILE__), "[%s] oid file open failed : %s", path, std::strerror(errno));
    return -1;
  }
  int ok = fgWriteFull(fd, text, std::strlen(text));
  if (::close(fd) != 0) ok = -1;
  if (ok == 1) {
    fgLogLine(LOG_ERROR, __LINE__, fgLogBaseName(__FILE__), "[%s]oid write success", name);
  } else {
    fgLogLine(LOG_ERROR, __LINE__, fgLogBaseName(__FILE__), "[%s] oid file fput failed : %s", path, std::strerror(errno));
  }
  return ok;
}

double fGetCurQrxTime() {
  struct timeval tv;
  fgClockNowTv(&tv);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 0.000001;
}

int32_t fGetPushCurQrxTime() { return static_cast<int32_t>(fgClockNow()); }

unsigned int ELFHash(const char* text) {
  uint32_t hash = 0;
  if (text == nullptr) return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    hash = hash * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return hash & 0x7FFFFFFFu;
}

int fgNPrintAlloc() {
  const bool toLog = fgLogOn(LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_NONE) == 1;
  if (g_nPrint != 1 && !toLog) return 1;
  // Blocks and bytes per debug number, in the order of the debug numbers.
  std::map<int, std::pair<int, long long>> perDebug;
  long long total = 0;
  for (int i = 0; i < g_stMemUse.m_nMemSize; ++i) {
    if (g_stMemUse.m_ppvdMEM == nullptr || g_stMemUse.m_ppvdMEM[i] == nullptr) continue;
    auto& slot = perDebug[g_stMemUse.m_pnDebugNum[i]];
    slot.first += 1;
    slot.second += g_stMemUse.m_pnMEMSize[i];
    total += g_stMemUse.m_pnMEMSize[i];
  }
  char line[256];
  auto report = [&]() {
    if (toLog) fgLogLine(LOG_DEBUG, __LINE__, fgLogBaseName(__FILE__), "%s", line);
    if (g_nPrint == 1) std::fprintf(stderr, "%s\n", line);
  };
  int no = 0;
  for (const auto& e : perDebug) {
    std::snprintf(line, sizeof line, "Total MEM alloc[%d] DEBUG NO[%d] --> %d count, %lld Byte", ++no, e.first,
                  e.second.first, e.second.second);
    report();
  }
  std::snprintf(line, sizeof line, "Total memory alloc size = %lld Byte", total);
  report();
  return 1;
}

std::string fgShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}
