// Saved offsets of followed logs: written whole with the file's identity and head, and the
// start of a restored row chosen from them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/FileIo.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"

namespace {

constexpr int kHeadMax = 512;

std::string OffsetPath(const std::string& dir, int index) {
  return dir + "/logmon_tav_" + std::to_string(index) + ".out";
}

}  // namespace

int CLogFollow::fHeadHash(int fd, int length, unsigned int* hash, int* got) {
  unsigned char head[kHeadMax];
  if (length > kHeadMax) length = kHeadMax;
  if (length < 0) length = 0;
  ssize_t n = 0;
  do {
    n = pread(fd, head, static_cast<size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // FNV-1a over the bytes.
  unsigned int h = 2166136261u;
  for (ssize_t i = 0; i < n; ++i) h = (h ^ head[i]) * 16777619u;
  *hash = h;
  *got = static_cast<int>(n);
  return 1;
}

int CLogFollow::fWriteLastOffset(const _ST_LOGFILE_RUL_INFO* row, unsigned long long offset) {
  if (g_nLogMonitorRestartEventSaveFlag != 1) return 1;
  return fPutOffsetFile(row, offset, "fWriteLastOffset");
}

int CLogFollow::fTouchLastOffset(const _ST_LOGFILE_RUL_INFO* row) {
  if (g_nLogMonitorRestartEventSaveFlag != 1) return 0;
  const std::string path = OffsetPath(m_strTempDir, row->m_nIndx);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return 0;
  if (errno != ENOENT) {
    LOGMON_LOGE("fTouchLastOffset lstat fail[%s][%s]", path.c_str(), std::strerror(errno));
    return -1;
  }
  return fPutOffsetFile(row, row->m_lOffSet, "fTouchLastOffset");
}

CLogFollow::SavedState CLogFollow::fSavedState(const _ST_LOGFILE_RUL_INFO* row, unsigned long long offset) const {
  SavedState state{offset, row->m_nDevNum, row->m_nInodeNum, row->m_nHeadLen, row->m_nHeadHash};
  if (m_pclHold == nullptr) return state;
  unsigned long other = 0;
  unsigned long long start = 0;
  if (m_pclHold->fOtherFile(row->m_nIndx, row->m_nInodeNum, &other, &start) == 1) {
    // The rotated file's held lines come first: it is the file a restart must read again.
    state.m_nInode = other;
    state.m_lOffset = start;
    state.m_nHeadLen = 0;
    state.m_nHeadHash = 0;
  } else {
    state.m_lOffset = m_pclHold->fLimit(row->m_nIndx, row->m_nInodeNum, offset);
  }
  return state;
}

int CLogFollow::fPutOffsetFile(const _ST_LOGFILE_RUL_INFO* row, unsigned long long offset, const char* who) {
  const std::string path = OffsetPath(m_strTempDir, row->m_nIndx);
  const SavedState state = fSavedState(row, offset);
  char text[256];
  const int length = std::snprintf(text, sizeof(text), "OFFSET=%llu\nDEV=%lu\nINODE=%lu\nHEAD=%d:%u\n", state.m_lOffset,
                                   state.m_nDev, state.m_nInode, state.m_nHeadLen, state.m_nHeadHash);
  if (fgReplaceFile(path.c_str(), "_", text, static_cast<size_t>(length), 0600, false, false) != 1) {
    LOGMON_LOGE("%s fopen fail[%s][%s]", who, path.c_str(), std::strerror(errno));
    m_mapSaved.erase(row->m_nIndx);
    return -1;
  }
  m_mapSaved[row->m_nIndx] = state;
  return 1;
}

int CLogFollow::fRefreshLastOffset(const _ST_LOGFILE_RUL_INFO* row) {
  if (g_nLogMonitorRestartEventSaveFlag != 1) return 0;
  auto found = m_mapSaved.find(row->m_nIndx);
  if (found == m_mapSaved.end() || found->second == fSavedState(row, row->m_lOffSet)) return 0;
  return fPutOffsetFile(row, row->m_lOffSet, "fRefreshLastOffset");
}

bool CLogFollow::fOffsetFresh(unsigned long long value, unsigned long long size, long logTime, long stateTime) {
  // A log not written since the offset was saved is 0 seconds older, not a wrapped difference.
  const unsigned long age = logTime > stateTime ? static_cast<unsigned long>(logTime - stateTime) : 0;
  return size >= value && age < static_cast<unsigned long>(g_nLogMonitorOldFileTimeDiff) &&
         size - value < static_cast<unsigned long long>(g_nLogMonitorOldFileOffsetDiff);
}

int CLogFollow::fReadLastOffset(_ST_LOGFILE_RUL_INFO* row, int fd, const struct stat& st, std::string* oldPath) {
  LOGMON_LOGN("fReadLastOffset start [%d]", row->m_nIndx);
  const std::string path = OffsetPath(m_strTempDir, row->m_nIndx);
  const int stateFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat stateSt {};
  if (stateFd < 0 || fstat(stateFd, &stateSt) != 0 || !S_ISREG(stateSt.st_mode)) {
    if (stateFd >= 0) ::close(stateFd);
    LOGMON_LOGN(stateFd < 0 && errno == ENOENT ? "First read offset skip - stat" : "First read offset skip - open");
    return -1;
  }
  char text[4096];
  const ssize_t n = fgReadFull(stateFd, text, sizeof(text) - 1);
  ::close(stateFd);
  if (n < 0) {
    LOGMON_LOGN("First read offset skip - open");
    return -1;
  }
  text[n] = '\0';
  bool haveOffset = false, haveDev = false, haveInode = false, haveHead = false;
  unsigned long long value = 0;
  unsigned long dev = 0, inode = 0;
  int headLen = 0;
  unsigned int headHash = 0;
  for (char* line = text; line != nullptr && *line != '\0';) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next++ = '\0';
    char* equals = std::strchr(line, '=');
    if (std::strncmp(line, "OFFSET", 6) == 0) {
      if (equals == nullptr) {
        LOGMON_LOGN("OFFSET set fail");
      } else {
        value = std::strtoull(equals + 1, nullptr, 10);
        haveOffset = true;
      }
    } else if (std::strncmp(line, "DEV=", 4) == 0) {
      dev = std::strtoul(line + 4, nullptr, 10);
      haveDev = true;
    } else if (std::strncmp(line, "INODE=", 6) == 0) {
      inode = std::strtoul(line + 6, nullptr, 10);
      haveInode = true;
    } else if (std::strncmp(line, "HEAD=", 5) == 0) {
      char* colon = nullptr;
      headLen = static_cast<int>(std::strtol(line + 5, &colon, 10));
      if (colon != nullptr && *colon == ':') {
        headHash = static_cast<unsigned int>(std::strtoul(colon + 1, nullptr, 10));
        haveHead = headLen >= 0 && headLen <= kHeadMax;
      }
    }
    line = next;
  }
  if (!haveOffset) return -1;
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  // The age and growth test: 1 resume at the saved offset, -1 from the end.
  auto takeIfFresh = [&]() {
    if (!fOffsetFresh(value, size, st.st_mtime, stateSt.st_mtime)) {
      LOGMON_LOGN("OFFSET set skip-3 time[%ld][%ld],size[%llu][%llu]", static_cast<long>(st.st_mtime),
                  static_cast<long>(stateSt.st_mtime), size, value);
      return -1;
    }
    row->m_lOffSet = value;
    LOGMON_LOGN("OFFSET file set size[%llu]", value);
    return 1;
  };
  // Written before files carried their identity: the age and growth test alone.
  if (!haveDev || !haveInode) return takeIfFresh();
  if (dev == static_cast<unsigned long>(st.st_dev) && inode == static_cast<unsigned long>(st.st_ino)) {
    unsigned int hashNow = 0;
    int got = 0;
    const bool sameHead = !haveHead || headLen == 0 ||
                          (fHeadHash(fd, headLen, &hashNow, &got) == 1 && got == headLen && hashNow == headHash);
    if (size < value || !sameHead) {
      LOGMON_LOGN("OFFSET init [%s] cut since saved [%llu]-[%llu]", row->m_strLogingFile, value, size);
      row->m_lOffSet = 0;
      return 0;
    }
    return takeIfFresh();
  }
  // Another file under the name: the saved one is looked for in the log's directory.
  const char* slash = std::strrchr(row->m_strLogingFile, '/');
  const std::string dir = slash != nullptr ? std::string(row->m_strLogingFile, slash - row->m_strLogingFile + 1) : "./";
  if (DIR* handle = opendir(dir.c_str())) {
    while (struct dirent* entry = readdir(handle)) {
      if (static_cast<unsigned long>(entry->d_ino) != inode) continue;
      struct stat entrySt {};
      if (fstatat(dirfd(handle), entry->d_name, &entrySt, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(entrySt.st_mode) &&
          static_cast<unsigned long>(entrySt.st_dev) == dev && static_cast<unsigned long>(entrySt.st_ino) == inode) {
        *oldPath = dir + entry->d_name;
        break;
      }
    }
    closedir(handle);
  }
  if (oldPath->empty()) {
    LOGMON_LOGN("OFFSET init [%s] saved file [%lu] not found", row->m_strLogingFile, inode);
    row->m_lOffSet = 0;
    return 0;
  }
  row->m_lOffSet = value;
  LOGMON_LOGN("OFFSET old file [%s] from [%llu]", oldPath->c_str(), value);
  return 2;
}
