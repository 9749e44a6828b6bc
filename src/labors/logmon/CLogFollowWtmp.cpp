// The follower of the wtmp log of login records: new records matched by user name, one event
// text per matching record, and the offset of the last whole record kept across restarts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"

static_assert(sizeof(struct utmp) == 384, "login records are 384 bytes on this platform");

namespace {

constexpr size_t kRecord = sizeof(struct utmp);
constexpr size_t kRecordsPerRead = 256;

}  // namespace

unsigned long long CLogFollow::fReadWtmpOffset() const {
  const int fd = ::open(m_strWtmpOffsetFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  char text[256];
  const ssize_t n = fgReadFull(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // The last number of the file.
  unsigned long long value = 0;
  for (const char* p = text; *p != '\0';) {
    if (*p >= '0' && *p <= '9') {
      char* end = nullptr;
      value = std::strtoull(p, &end, 10);
      p = end;
    } else {
      ++p;
    }
  }
  return value;
}

int CLogFollow::fPutWtmpOffset(const _ST_LOGFILE_RUL_INFO* row, unsigned long inode, bool onlyChanged) {
  const unsigned long long saved =
      m_pclHold != nullptr ? m_pclHold->fLimit(row->m_nIndx, inode, row->m_lOffSet) : row->m_lOffSet;
  if (onlyChanged && (m_lWtmpWritten == kNotWritten || m_lWtmpWritten == saved)) return 0;
  const std::string text = std::to_string(saved);
  if (fgReplaceFile(m_strWtmpOffsetFile.c_str(), "_", text.data(), text.size(), 0600, false, false) != 1) {
    LOGMON_LOGE("Wtmplog offset write failed[%s][%d]", m_strWtmpOffsetFile.c_str(), errno);
    m_lWtmpWritten = kNotWritten;
    return -1;
  }
  m_lWtmpWritten = saved;
  return 1;
}

int CLogFollow::fWtmplogGather(_ST_LOGFILE_RUL_INFO* row, const WtmpSink& sink) {
  unsigned long long start = row->m_lOffSet;
  if (start == 0) start = fReadWtmpOffset();
  LOGMON_LOGN("Wtmplog Gather Start[offset(%lld)]", static_cast<long long>(start));
  row->m_lLastGatherTime = fgClockNow();
  const int fd = fOpenRegular(g_strLinuxWtmpPath);
  if (fd < 0) {
    LOGMON_LOGE("Wtmplog fopen failed[%d]", errno);
    return 0;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (row->m_lLogFileModifyTime != 0 && row->m_lLogFileModifyTime == st.st_mtime) {
      ::close(fd);
      // Nothing new; the offset file still catches up with holds released since.
      fPutWtmpOffset(row, static_cast<unsigned long>(st.st_ino), true);
      return 0;
    }
    row->m_lLogFileModifyTime = st.st_mtime;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  // First look: only records written from now on. An offset beyond the size: the log was
  // rotated, and the new one is read from its start.
  unsigned long long position = start == 0 ? size : (start > size ? 0 : start);
  int events = 0;
  std::vector<char> block(kRecord * kRecordsPerRead);
  for (;;) {
    ssize_t got = 0;
    do {
      got = pread(fd, block.data(), block.size(), static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    const size_t whole = static_cast<size_t>(got) / kRecord;
    for (size_t i = 0; i < whole; ++i) {
      struct utmp record;
      std::memcpy(&record, block.data() + i * kRecord, kRecord);
      char user[sizeof(record.ut_user) + 1];
      std::memcpy(user, record.ut_user, sizeof(record.ut_user));
      user[sizeof(record.ut_user)] = '\0';
      if (std::strlen(user) < 2) continue;
      int matched = 0;
      int grade = -1;
      for (int slot = 0; slot < D_LOG_PATTERN_SLOTS; ++slot) {
        CStrRULPattern* pattern = row->m_vpclStrRULPattern[slot];
        if (pattern == nullptr) continue;
        const int result = pattern->fPatternEx(user);
        const char* text = row->m_ppstrLogPattern != nullptr && row->m_ppstrLogPattern[slot] != nullptr
                               ? row->m_ppstrLogPattern[slot]
                               : "";
        LOGMON_LOGN("Wtmplog PATTERN [index:%d], [grade:%d], [pattern:%s], [comp result:%d]", row->m_nIndx,
                    row->m_vnFaultGrade[slot], text, result);
        if (result == 1) {
          matched = 1;
          if (row->m_vnFaultGrade[slot] > grade) grade = row->m_vnFaultGrade[slot];
        }
      }
      if (matched == 0) continue;
      const time_t when = static_cast<time_t>(record.ut_tv.tv_sec);
      struct tm tmv {};
      localtime_r(&when, &tmv);
      char stamp[80];
      std::snprintf(stamp, sizeof(stamp), "%04d:%02d:%02d-%02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                    tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
      char event[192];
      if (grade >= 0) {
        std::snprintf(event, sizeof(event), "%d\x03\x1f|system %s_%s", grade, user, stamp);
      } else {
        std::snprintf(event, sizeof(event), "system %s_%s", user, stamp);
      }
      const unsigned long long at = position + i * kRecord;
      sink(event, static_cast<unsigned long>(st.st_ino), at, at + kRecord);
      ++events;
      LOGMON_LOGN("Wtmplog COMPARE RESULT : TRUE");
    }
    // The offset stops after the last whole record: a record still being written is read
    // whole at the next pass.
    position += whole * kRecord;
    if (whole < kRecordsPerRead) break;
  }
  ::close(fd);
  row->m_lOffSet = position;
  fPutWtmpOffset(row, static_cast<unsigned long>(st.st_ino), false);
  LOGMON_LOGN("Wtmplog Gather End[offset(%lld)]", static_cast<long long>(position));
  return events > 0 ? 1 : 0;
}
