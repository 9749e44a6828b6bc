// CColumnLogServiceLabor: the performance round, which watches the column logger and raises
// the lines of its result files as event bindings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/ColumnLogLog.h"
#include "labors/logmon/LogLineReader.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

// Seconds between two alive checks of the column logger.
constexpr time_t kCheckSpacing = 30;
// Seconds between two collections (the labor's 5-second spacing less one).
constexpr time_t kCollectSpacing = 4;
constexpr size_t kBlock = 64 * 1024;

// "<index>|<value>": the index before the first "|", the value after the run of "|" (the line
// end kept); a line without "|" is all index and no value.
void AddResult(CQapData* msg, const std::string& line) {
  const size_t bar = line.find('|');
  std::string oid = "4.45.2.11.";
  const char* value = "";
  if (bar == std::string::npos) {
    oid += line;
  } else {
    oid.append(line, 0, bar);
    const size_t from = line.find_first_not_of('|', bar);
    value = line.c_str() + (from == std::string::npos ? line.size() : from);
  }
  msg->set_vb(oid.c_str(), D_VB_OCTETSTRING, value);
  COLLOG_LOGN("result[%s]\n", value);
}

}  // namespace

int CColumnLogServiceLabor::fCollectFile(const char* path, long long offset, long long limit, CQapData* msg,
                                         long long* used) {
  *used = 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, offset, SEEK_SET) != offset) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  std::vector<char> block(kBlock);
  std::string line;
  bool cut = false;  // the kept part of an over-long line was raised; the rest is passed over
  int result = 1;
  ssize_t got = 0;
  while (result == 1 && (got = ::read(fd, block.data(), block.size())) > 0) {
    const char* p = block.data();
    const char* end = p + got;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = nl != nullptr ? nl + 1 : end;
      if (!cut) line.append(p, std::min(static_cast<size_t>(stop - p), D_LOG_LINE_MAX + 1 - line.size()));
      *used += stop - p;
      p = stop;
      if (nl == nullptr) {
        if (!cut && line.size() > D_LOG_LINE_MAX) {
          AddResult(msg, line);
          line.clear();
          cut = true;
        }
        continue;
      }
      if (!cut) AddResult(msg, line);
      line.clear();
      cut = false;
      if (limit > 0 && *used >= limit) {
        result = 0;
        break;
      }
    }
  }
  if (result == 1 && !line.empty() && !cut) AddResult(msg, line);  // a last line without line end
  ::close(fd);
  if (result == 0 && *used >= st.st_size - offset) result = 1;
  return result;
}

int CColumnLogServiceLabor::fTAVGatherStart(CQapData* msg) {
  time_t now = fgClockMonoSec();
  if (m_bCollected && now - m_lLastCollectTime < kCollectSpacing) return 1;
  COLLOG_LOGN("TAV GATHER START flag[%d]", m_nLoggerStartFlag);
  auto stamp = [this]() {
    m_lLastCollectTime = fgClockMonoSec();
    m_bCollected = true;
  };
  if (m_nLoggerStartFlag != 1) {
    stamp();
    return 1;
  }
  if (now - m_nCheckTime > kCheckSpacing) {
    m_nCheckTime = now;
    fCheckProcess();
  }
  DIR* dir = m_strColumnResultPath[0] != '\0' ? ::opendir(m_strColumnResultPath) : nullptr;
  if (dir == nullptr) {
    stamp();
    return -1;
  }
  // The file left half read by the last round goes first; then whole files while the round's
  // bound lasts. A file bigger than what is left of the bound waits for the next round,
  // unless it is the round's first: that one is read up to the bound and goes on next round.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "out", 3) == 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  const std::string folder = m_strColumnResultPath;
  if (!m_strResultPartFile.empty()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (folder + names[i] == m_strResultPartFile) {
        std::swap(names[0], names[i]);
        break;
      }
    }
    if (names.empty() || folder + names[0] != m_strResultPartFile) m_strResultPartFile.clear();
  }
  const long long bound = static_cast<long long>(m_nResultRoundBytes);
  long long added = 0;
  for (const std::string& name : names) {
    if (msg == nullptr) break;
    const std::string path = folder + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    const long long offset = path == m_strResultPartFile ? m_lResultPartOffset : 0;
    const long long rest = static_cast<long long>(st.st_size) - offset;
    if (added > 0 && added + rest > bound) break;
    COLLOG_LOGN("result_file[%s]\n", path.c_str());
    long long used = 0;
    const int read = fCollectFile(path.c_str(), offset, rest > bound ? bound : 0, msg, &used);
    if (read < 0) {
      COLLOG_LOGN("result_file_continue\n");
      continue;
    }
    added += used;
    if (read == 0) {
      m_strResultPartFile = path;
      m_lResultPartOffset = offset + used;
      break;
    }
    if (path == m_strResultPartFile) m_strResultPartFile.clear();
    ::unlink(path.c_str());
    if (added >= bound) break;
  }
  stamp();
  COLLOG_LOGN("TAV GATHER END");
  return 1;
}
