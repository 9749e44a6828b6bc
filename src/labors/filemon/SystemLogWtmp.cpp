// CSystemLogGatherLabor: the last logins: new wtmp records read as whole records, each user
// kept once with the time of the user's latest record.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "labors/filemon/CSystemLogGatherLabor.h"
#include "labors/filemon/FileMonLog.h"

namespace {

constexpr size_t kRecord = 384;      // one login record on x86-64 Linux
constexpr size_t kNameAt = 44;       // user name, 32 bytes
constexpr size_t kNameSize = 32;
constexpr size_t kTimeAt = 340;      // seconds, signed 32-bit
constexpr size_t kRecordsPerRead = 256;

static_assert(sizeof(struct utmp) == kRecord, "login records are 384 bytes on this platform");
static_assert(offsetof(struct utmp, ut_user) == kNameAt, "user name at byte 44");
static_assert(offsetof(struct utmp, ut_tv) == kTimeAt, "seconds at byte 340");

}  // namespace

int CLastLogoutList::fAddLinkedList(const char* user, long time, const char* timeText) {
  const auto it = m_mapIndex.find(user);
  if (it != m_mapIndex.end()) {
    m_lsUsers.erase(it->second);
    m_mapIndex.erase(it);
  }
  _ST_LASTLOGOUT_INFO rec;
  rec.m_strUserName = user;
  rec.m_strLogTime = timeText;
  rec.m_lCLogTime = time;
  m_lsUsers.push_back(std::move(rec));
  m_mapIndex.emplace(m_lsUsers.back().m_strUserName, std::prev(m_lsUsers.end()));
  return 1;
}

bool CSystemLogGatherLabor::fUserKnown(const std::string& user) {
  const auto it = m_mapUsers.find(user);
  if (it != m_mapUsers.end()) return it->second;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  const bool known = ::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr;
  m_mapUsers.emplace(user, known);
  return known;
}

int CSystemLogGatherLabor::fWtmpLogGather(CLastLogoutList* list) {
  const char* path = m_strWtmpPath.c_str();
  struct stat st {};
  if (::lstat(path, &st) == 0) {
    // Seconds alone would hide records written in the second of the last read: the size and
    // the nanoseconds count too.
    const long mtime = static_cast<long>(st.st_mtime);
    if (m_lModifyTime != 0 && mtime == m_lModifyTime && st.st_mtim.tv_nsec == m_lModifyNsec &&
        static_cast<long>(st.st_size) == m_lModifySize) {
      ORV_SYSLOG_LOGN("LOGOUT INFO NO CHANGE");
      return -1;
    }
    m_lModifyTime = mtime;
    m_lModifyNsec = st.st_mtim.tv_nsec;
    m_lModifySize = static_cast<long>(st.st_size);
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    ORV_SYSLOG_LOGE("[%s]fopen failed", fGetCode());
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ORV_SYSLOG_LOGE("file point seek fail(stat error : %d)", errno);
    ::close(fd);
    return -1;
  }
  const long size = static_cast<long>(st.st_size);
  if (m_nSeekFirstFlag == 0) {
    m_lOffSet = size;
    m_nSeekFirstFlag = 1;
  } else if (m_lOffSet > size) {
    m_lOffSet = 0;
  }
  if (m_lOffSet == size) {
    m_lModifyTime = 0;
    ORV_SYSLOG_LOGN("[%s]file point seek no need ", fGetCode());
    ::close(fd);
    return -1;
  }

  m_mapUsers.clear();
  std::vector<char> block(kRecord * kRecordsPerRead);
  long pos = m_lOffSet;
  while (pos + static_cast<long>(kRecord) <= size) {
    const long left = (size - pos) / static_cast<long>(kRecord) * static_cast<long>(kRecord);
    const size_t want = static_cast<size_t>(left) < block.size() ? static_cast<size_t>(left) : block.size();
    const ssize_t n = ::pread(fd, block.data(), want, pos);
    if (n < static_cast<ssize_t>(kRecord)) break;
    const size_t records = static_cast<size_t>(n) / kRecord;
    for (size_t r = 0; r < records; ++r) {
      const char* rec = block.data() + r * kRecord;
      const std::string user(rec + kNameAt, ::strnlen(rec + kNameAt, kNameSize));
      if (user.size() < 2 || !fUserKnown(user)) continue;
      int32_t secs = 0;
      std::memcpy(&secs, rec + kTimeAt, sizeof(secs));
      const time_t t = static_cast<time_t>(secs);
      struct tm tmv {};
      char text[64] = "";
      if (::localtime_r(&t, &tmv) != nullptr) {
        std::snprintf(text, sizeof(text), "%04d:%02d:%02d-%02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                      tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
      }
      list->fAddLinkedList(user.c_str(), static_cast<long>(secs), text);
    }
    pos += static_cast<long>(records * kRecord);
  }
  m_lOffSet = pos;
  ::close(fd);
  return 1;
}
