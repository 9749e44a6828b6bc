// Counter, time and file helpers of the metric readers.
#include "metrics/CSSUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"

CSSUtil::CSSUtil() : m_nPGShift(0), m_strHtime{}, m_strStime{}, m_stOldTime{0, 0} {
  long page = getpagesize();
  int shift = 0;
  while (page > 1) {
    page >>= 1;
    ++shift;
  }
  m_nPGShift = shift - 10;
}

int CSSUtil::fGetCpuPct(int n, unsigned long long* out, const unsigned long long* now,
                        unsigned long long* old) {
  if (n < 1) return 1;
  unsigned long long total = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = now[i] - old[i];  // the delta, until the second pass
    total += out[i];
    old[i] = now[i];
  }
  if (total == 0) total = 1;
  for (int i = 0; i < n; ++i) out[i] = (out[i] * 1000 + total / 2) / total;
  return static_cast<int>(static_cast<uint32_t>(total));
}

int CSSUtil::fGetAddition(int n, int* out, const long* now, long* old) {
  if (n < 1) return 0;
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t d = static_cast<uint32_t>(static_cast<unsigned long>(now[i]) - static_cast<unsigned long>(old[i]));
    out[i] = static_cast<int32_t>(d);
    sum += d;
    old[i] = now[i];
  }
  return static_cast<int32_t>(sum);
}

unsigned long CSSUtil::fPage2k(unsigned long pages) const {
  if (m_nPGShift >= 1) return pages << m_nPGShift;
  return pages >> (-m_nPGShift);
}

double CSSUtil::fGetElapsedTime() { return fElapsedSince(&m_stOldTime); }

double CSSUtil::fElapsedSince(struct timeval* last) {
  struct timeval now;
  fgClockNowTv(&now);
  const double elapsed = static_cast<double>(now.tv_sec - last->tv_sec) +
                         static_cast<double>(now.tv_usec - last->tv_usec) * 0.000001;
  *last = now;
  return elapsed;
}

char* CSSUtil::fFormatTime(int seconds) {
  std::memset(m_strHtime, 0, sizeof(m_strHtime));
  unsigned long s = seconds < 0 ? 0 : static_cast<unsigned long>(seconds);
  unsigned long sec = s % 60;
  if (s - sec < 1) {
    std::snprintf(m_strHtime, sizeof(m_strHtime), "00:00:%02lu", sec);
    return m_strHtime;
  }
  unsigned long minTotal = (s - sec) / 60;
  unsigned long min = minTotal % 60;
  if (minTotal < 60) {
    std::snprintf(m_strHtime, sizeof(m_strHtime), "00:%02lu:%02lu", minTotal, sec);
    return m_strHtime;
  }
  unsigned long hours = minTotal / 60;
  if (hours < 24) {
    std::snprintf(m_strHtime, sizeof(m_strHtime), "%02lu:%02lu:%02lu", hours, min, sec);
  } else {
    std::snprintf(m_strHtime, sizeof(m_strHtime), "%lu days %02lu:%02lu:%02lu", hours / 24, hours % 24,
                  min, sec);
  }
  return m_strHtime;
}

char* CSSUtil::fGetLocalTime(time_t when) {
  std::memset(m_strStime, 0, sizeof(m_strStime));
  struct tm tmv;
  if (localtime_r(&when, &tmv) == nullptr) return m_strStime;
  std::snprintf(m_strStime, sizeof(m_strStime), "%-4d-%.2d-%.2d %.2d:%.2d:%.2d", tmv.tm_year + 1900,
                tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return m_strStime;
}

int CSSUtil::fFile2Buff(const char* path, char* buffer, int size) {
  if (path == nullptr || buffer == nullptr || size < 1) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  size_t got = 0;
  const size_t room = static_cast<size_t>(size) - 1;
  while (got < room) {
    ssize_t n = read(fd, buffer + got, room - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return 0;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (std::strstr(path, "cmdline") != nullptr) {
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\0') buffer[i] = ' ';
    }
  }
  buffer[got] = '\0';
  close(fd);
  return static_cast<int>(got);
}

long CSSUtil::fFile2Str(const char* path, std::string* out) {
  if (path == nullptr || out == nullptr) return 0;
  out->clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t got = 0;
  for (;;) {
    if (got == out->size()) out->resize(got < 2048 ? 4096 : 2 * got);
    ssize_t n = read(fd, &(*out)[got], out->size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out->clear();
      return 0;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return static_cast<long>(got);
}

int CSSUtil::fStr2Str(char* dest, const char* src, int size) {
  if (dest == nullptr || size < 1) return 0;
  std::memset(dest, 0, static_cast<size_t>(size));
  if (src == nullptr || *src == '\0') return 0;
  size_t n = strnlen(src, static_cast<size_t>(size) - 1);
  std::memcpy(dest, src, n);
  return static_cast<int>(n);
}

const char* CSSUtil::fSkipToken(const char* text) {
  if (text == nullptr) return nullptr;
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  while (*text != '\0' && !std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}
