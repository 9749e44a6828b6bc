// The scheduler daemon's log: dated lines, the hourly backup and the crash-path line.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "tools/jobsched/JobSched.h"

namespace {

// What the crash path needs, kept where a signal handler can read it: the log path of the
// newest log and the local time's offset from UTC at its last message.
char g_strCrashLog[4096] = "";
std::atomic<long> g_lCrashGmtOff{0};

constexpr int kLogFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// Two decimal digits of v at out.
void Digits2(char* out, long v) {
  out[0] = static_cast<char>('0' + (v / 10) % 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

CJobSchedLog::CJobSchedLog(const std::string& home)
    : m_strPath(home + "jobsched.log"), m_strBackup(home + "jobsched.log_b") {
  if (m_strPath.size() < sizeof(g_strCrashLog)) {
    std::memcpy(g_strCrashLog, m_strPath.c_str(), m_strPath.size() + 1);
  } else {
    g_strCrashLog[0] = '\0';
  }
}

void CJobSchedLog::fWrite(const char* format, ...) {
  const time_t now = fgClockNow();
  struct tm local {};
  localtime_r(&now, &local);
  g_lCrashGmtOff.store(local.tm_gmtoff, std::memory_order_relaxed);
  if (m_bFirst) {
    m_tLastBackup = now;
  } else if (now < m_tLastBackup) {
    m_tLastBackup = now;  // the clock was set back: the hour starts again
  } else if (now - m_tLastBackup > CJobSched::kLogBackupSec) {
    ::unlink(m_strBackup.c_str());
    fgFileMove(m_strPath.c_str(), m_strBackup.c_str());
    m_tLastBackup = now;
  }

  char line[2048];
  const int head = std::snprintf(line, sizeof(line), "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const size_t room = sizeof(line) - static_cast<size_t>(head);
  const int n = std::vsnprintf(line + head, room, format, args);
  va_end(args);
  std::vector<char> big;
  const char* text = line;
  size_t len = 0;
  if (n >= 0 && static_cast<size_t>(n) + 1 < room) {
    len = static_cast<size_t>(head + n);
    line[len++] = '\n';
  } else if (n >= 0) {
    // A long message (a long home path) is written whole.
    big.resize(static_cast<size_t>(head + n) + 2);
    std::memcpy(big.data(), line, static_cast<size_t>(head));
    std::vsnprintf(big.data() + head, static_cast<size_t>(n) + 1, format, again);
    len = static_cast<size_t>(head + n);
    big[len++] = '\n';
    text = big.data();
  }
  va_end(again);
  if (len == 0) return;

  const int fd = ::open(m_strPath.c_str(), kLogFlags | (m_bFirst ? O_TRUNC : 0), 0644);
  m_bFirst = false;
  if (fd < 0) return;
  WriteAll(fd, text, len);
  ::close(fd);
}

void CJobSchedLog::fCrashLine(const char* text) {
  if (g_strCrashLog[0] == '\0') return;
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const long long t = static_cast<long long>(ts.tv_sec) + g_lCrashGmtOff.load(std::memory_order_relaxed);
  // Civil date of the day count (days from 1970-01-01), without the C library's time calls.
  long long days = t / 86400;
  long long secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long day = static_cast<long>(doy - (153 * mp + 2) / 5 + 1);
  const long month = static_cast<long>(mp < 10 ? mp + 3 : mp - 9);
  const long year = static_cast<long>(yoe + era * 400 + (month <= 2 ? 1 : 0));

  char line[256];
  Digits2(line, year / 100);
  Digits2(line + 2, year % 100);
  line[4] = '/';
  Digits2(line + 5, month);
  line[7] = '/';
  Digits2(line + 8, day);
  line[10] = ' ';
  Digits2(line + 11, static_cast<long>(secs / 3600));
  line[13] = ':';
  Digits2(line + 14, static_cast<long>(secs / 60 % 60));
  line[16] = ':';
  Digits2(line + 17, static_cast<long>(secs % 60));
  line[19] = ' ';
  size_t len = 20;
  for (const char* p = text; *p != '\0' && len < sizeof(line) - 1; ++p) line[len++] = *p;
  line[len++] = '\n';
  const int fd = ::open(g_strCrashLog, kLogFlags, 0644);
  if (fd < 0) return;
  WriteAll(fd, line, len);
  ::close(fd);
}
