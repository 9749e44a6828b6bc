// CLogLabor: the state files that bring monitor rows back after a restart, and the removal of
// the temporary folder's "*.out" files when rows are not kept across restarts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/FileIo.h"
#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/LogMonLog.h"

namespace {

// The eleven keys of a state file, in their order.
const char* const kKeys[] = {"INDEX",   "NAME",       "CREATETYPE",    "LOGTYPE",  "REQID",  "MANKEY",
                             "ENCODETYPE", "ENCODEFLAG", "ENCODEINTTYPE", "UPLOCASE", "PATTERN"};
constexpr int kKeyCount = 11;

bool fgEndsWith(const char* name, const char* tail) {
  const size_t n = std::strlen(name), t = std::strlen(tail);
  return n >= t && std::strcmp(name + n - t, tail) == 0;
}

// Reads the whole file behind fd into *text: true on success.
bool fgReadAll(int fd, std::string* text) {
  char buf[4096];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof(buf));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    text->append(buf, static_cast<size_t>(r));
  }
}

}  // namespace

int CLogLabor::fWriteLogInvInfo(const _ST_LOGFILE_RUL_INFO* row) {
  if (row == nullptr) return -1;
  char path[600];
  std::snprintf(path, sizeof(path), "%s/logmon_inv_%d.out", m_strTempDir.c_str(), row->m_nIndx);
  LOGMON_LOGN("fWriteLogInvInfo start[%s]", path);
  char head[1024];
  // The manager key is never written: the line stays empty.
  std::snprintf(head, sizeof(head),
                "INDEX=%d\nNAME=%s\nCREATETYPE=%d\nLOGTYPE=%d\nREQID=%d\nMANKEY=\nENCODETYPE=%s\nENCODEFLAG=%d\n"
                "ENCODEINTTYPE=%d\nUPLOCASE=%d\n",
                row->m_nIndx, row->m_strLogFile, static_cast<int>(row->m_chCreateType), row->m_nLogType,
                row->m_nRequestID, row->m_strEncodeType, row->m_nPatternEncodeFlag, row->m_nPatternEncodeType,
                row->m_nUpperLowerCase);
  std::string text = head;
  text += "PATTERN=";
  if (row->m_pstrOriLogPattern != nullptr) text += row->m_pstrOriLogPattern;
  text += "\nlog_end\n";
  // Written whole: a reader after a crash sees the old file or the new one, never half of one.
  const std::string temp = std::string(path) + "_";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LOGMON_LOGE("fWriteLogInvInfo fopen fail[%s][%s]", path, std::strerror(errno));
    return -1;
  }
  const bool written = fgWriteFull(fd, text.data(), text.size()) == 1;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path) != 0) {
    LOGMON_LOGE("fWriteLogInvInfo fopen fail[%s][%s]", path, std::strerror(errno));
    ::unlink(temp.c_str());
    return -1;
  }
  LOGMON_LOGN("fWriteLogInvInfo end[%s]", path);
  return 1;
}

int CLogLabor::fDelSaveFileIdx(int index) {
  LOGMON_LOGN("fDelSaveFileIdx [%d]", index);
  char path[600];
  std::snprintf(path, sizeof(path), "%s/logmon_inv_%d.out", m_strTempDir.c_str(), index);
  ::unlink(path);
  std::snprintf(path, sizeof(path), "%s/logmon_tav_%d.out", m_strTempDir.c_str(), index);
  ::unlink(path);
  return 1;
}

int CLogLabor::fClearTempOut() {
  const int dirFd = ::open(m_strTempDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return 0;
  }
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' || !fgEndsWith(e->d_name, ".out")) continue;
    // Without AT_REMOVEDIR a directory stays (as "rm -f" leaves one) and a link goes as a link.
    if (::unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

int CLogLabor::fReadLogInvInfo() {
  LOGMON_LOGE("fReadLogInvInfo start");
  DIR* dir = ::opendir(m_strTempDir.c_str());
  if (dir == nullptr) {
    LOGMON_LOGE("opendir failed[%s] [%s]", m_strTempDir.c_str(), std::strerror(errno));
    return 0;
  }
  int restored = 0;
  while (dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "logmon_inv", 10) != 0) continue;
    // Only finished state files: the writer's temporary "logmon_inv_N.out_" left by a crash may
    // be half written or older than the row's state file.
    if (!fgEndsWith(e->d_name, ".out")) {
      LOGMON_LOGN("fReadLogInvInfo skip [%s]", e->d_name);
      continue;
    }
    const std::string path = m_strTempDir + "/" + e->d_name;
    LOGMON_LOGN("fReadLogInvInfo fopen [%s]", path.c_str());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      LOGMON_LOGE("fReadLogInvInfo fopen fail[%s][%s]", path.c_str(), std::strerror(fd < 0 ? errno : EINVAL));
      if (fd >= 0) ::close(fd);
      continue;
    }
    std::string text;
    const bool ok = fgReadAll(fd, &text);
    ::close(fd);
    if (!ok) {
      LOGMON_LOGE("fReadLogInvInfo strncat fail[%s]", path.c_str());
      continue;
    }
    // Each of the first eleven lines holds its key; a line whose key lacks its "=" takes its
    // place without a value.
    std::string values[kKeyCount];
    int got = 0;
    int key = 0;
    size_t start = 0;
    while (key < kKeyCount && start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      if (line.compare(0, std::strlen(kKeys[key]), kKeys[key]) != 0) break;
      const size_t eq = line.find('=');
      if (eq == std::string::npos) {
        LOGMON_LOGE("%s set fail", kKeys[key]);
      } else {
        values[key] = line.substr(eq + 1);
        ++got;
      }
      ++key;
    }
    if (got != kKeyCount) {
      LOGMON_LOGE("l_nItemCnt fail-11 [%d]", got);
      continue;
    }
    const int index = std::atoi(values[0].c_str());
    const std::string name = values[1].substr(0, 511);
    LOGMON_LOGN("add_log [%d][%s]", index, name.c_str());
    const int added = m_pclLogRULFileList->fAddLogFile(
        index, name.c_str(), static_cast<char>(std::atoi(values[2].c_str())), std::atoi(values[3].c_str()),
        std::atoi(values[4].c_str()), values[5].substr(0, 127).c_str(), values[6].substr(0, 31).c_str(),
        std::atoi(values[7].c_str()), std::atoi(values[8].c_str()), std::atoi(values[9].c_str()), 0);
    if (added != 1) continue;
    ++restored;
    if (!values[10].empty()) m_pclLogRULFileList->fAddLogPattern(index, values[10].c_str());
    fAddRowItems(*m_pclLogRULFileList->fGetNode(index), values[10].c_str(), "", "", 1);
  }
  ::closedir(dir);
  // One sort for every restored row, not one per row.
  if (restored > 0) m_pclVBList->fQSort();
  m_nInvGatherCnt += restored;
  LOGMON_LOGN("fReadLogInvInfo end[%d]", restored);
  return restored;
}
