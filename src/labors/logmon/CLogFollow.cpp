// Following a log by name: date strings, name conversion, the newest matching file and its open.
#include "labors/logmon/CLogFollow.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/Clock.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"

std::atomic<long long> g_nLocalTime{0};

namespace {

constexpr int kNameOut = 1024;
constexpr long long kClockBackLimit = 300;

std::mutex g_dateMutex;
LogDateStrings g_stDate{};

}  // namespace

int fSaveCurTime() {
  const time_t now = fgClockNow();
  struct tm tmv {};
  if (localtime_r(&now, &tmv) == nullptr) return 1;
  LogDateStrings fresh{};
  std::snprintf(fresh.m_strYear1, sizeof(fresh.m_strYear1), "%04d", (tmv.tm_year + 1900) % 10000);
  std::snprintf(fresh.m_strYear2, sizeof(fresh.m_strYear2), "%02d", (tmv.tm_year + 1900 - 2000) % 100);
  std::snprintf(fresh.m_strMon, sizeof(fresh.m_strMon), "%02d", tmv.tm_mon + 1);
  std::snprintf(fresh.m_strDay, sizeof(fresh.m_strDay), "%02d", tmv.tm_mday);
  std::lock_guard<std::mutex> lock(g_dateMutex);
  g_stDate = fresh;
  return 1;
}

LogDateStrings fGetCurTime() {
  std::lock_guard<std::mutex> lock(g_dateMutex);
  return g_stDate;
}

void CLogFollow::fSetError(int code, const char* format, ...) {
  m_nErrorCode = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_strErrorMsg, sizeof(m_strErrorMsg), format, args);
  va_end(args);
}

namespace {

// The tokens of a bracket, longest first where one begins another.
const char* const kNameTokens[] = {"YYYY", "YY", "MM", "M", "DD", "hh", "mm", "ss"};
constexpr int kNameTokenCount = static_cast<int>(sizeof(kNameTokens) / sizeof(kNameTokens[0]));

}  // namespace

int fgNameTokenAt(const char* q, const char* close) {
  for (int i = 0; i < kNameTokenCount; ++i) {
    const size_t length = std::strlen(kNameTokens[i]);
    if (static_cast<size_t>(close - q) >= length && std::strncmp(q, kNameTokens[i], length) == 0) return i;
  }
  return -1;
}

const char* fgNameTokenText(int token) { return token >= 0 && token < kNameTokenCount ? kNameTokens[token] : ""; }

void fgNameTokenValue(int token, const struct tm& tmv, char* value, size_t size) {
  switch (token) {
    case 0: std::snprintf(value, size, "%04d", (tmv.tm_year + 1900) % 10000); break;
    case 1: std::snprintf(value, size, "%02d", (tmv.tm_year + 1900) % 100); break;
    case 2: std::snprintf(value, size, "%02d", tmv.tm_mon + 1); break;
    case 3: std::snprintf(value, size, "%X", tmv.tm_mon + 1); break;
    case 4: std::snprintf(value, size, "%02d", tmv.tm_mday); break;
    case 5: std::snprintf(value, size, "%02d", tmv.tm_hour); break;
    case 6: std::snprintf(value, size, "%02d", tmv.tm_min); break;
    case 7: std::snprintf(value, size, "%02d", tmv.tm_sec); break;
    default: if (size > 0) value[0] = '\0'; break;
  }
}

int CLogFollow::fBadPattern(const char* who, const char* name) {
  fSetError(-1, "%s log file name is invalid pattern : %s", who, name);
  LOGMON_LOGE("%s", m_strErrorMsg);
  return -1;
}

int CLogFollow::fLogFileNameCheck(const char* name) {
  if (name == nullptr) name = "";
  for (const char* p = std::strchr(name, '['); p != nullptr;) {
    const char* close = std::strchr(p + 1, ']');
    if (close == nullptr) return fBadPattern("fLogFileNameCheck", name);
    for (const char* q = p + 1; q < close;) {
      const int token = fgNameTokenAt(q, close);
      if (token < 0) return fBadPattern("fLogFileNameCheck", name);
      q += std::strlen(kNameTokens[token]);
    }
    p = std::strchr(close + 1, '[');
  }
  return 1;
}

int CLogFollow::fLogFileNameConvert(const char* name, char checkFlag, char* out, int localTimeFlag) {
  (void)localTimeFlag;  // always the re-entrant form: several monitor threads convert at once
  out[0] = '\0';
  if (name == nullptr) name = "";
  size_t used = 0;
  auto put = [&](const char* text, size_t length) {
    if (used + length >= static_cast<size_t>(kNameOut)) length = kNameOut - 1 - used;
    std::memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
  };
  if (std::strchr(name, '[') == nullptr) {
    put(name, std::strlen(name));
    return std::strlen(name) < static_cast<size_t>(kNameOut) ? 1 : -1;
  }
  const LogDateStrings date = fGetCurTime();
  int result = 1;
  std::string dateFormat;    // the date command's format, "+%Y%m%d" and the like
  std::string dateExpected;  // what its output must be found in
  const char* p = name;
  while (*p != '\0') {
    if (*p != '[') {
      const char* next = std::strchr(p, '[');
      const size_t length = next != nullptr ? static_cast<size_t>(next - p) : std::strlen(p);
      put(p, length);
      p += length;
      continue;
    }
    const char* close = std::strchr(p + 1, ']');
    if (close == nullptr) {
      if (!m_stOptions.m_bShortNameLog) return fBadPattern("fLogFileNameConvert", name);
      fSetError(-1, "fLogFileNameConvert invalid pattern(%s)", name);
      LOGMON_LOGE("%s", m_strErrorMsg);
      return -1;
    }
    std::atomic<long long>& lastClock = m_stOptions.m_pLocalTime != nullptr ? *m_stOptions.m_pLocalTime : g_nLocalTime;
    const long long now = fgClockNow();
    if (lastClock.load() - now > kClockBackLimit) {
      lastClock.store(now);
      if (m_stOptions.m_bShortNameLog) {
        fSetError(-1, "fLogFileNameConvert time invalid(%lld)", now);
        LOGMON_LOGE("%s", m_strErrorMsg);
      } else {
        LOGMON_LOGE("fLogFileNameConvert time invalid [%lld]", now);
      }
      return -1;
    }
    lastClock.store(now);
    if (!m_stOptions.m_bShortNameLog) LOGMON_LOGN("fLogFileNameConvert time return[%lld]", now);
    const time_t clock = static_cast<time_t>(now);
    struct tm tmv {};
    if (localtime_r(&clock, &tmv) == nullptr) {
      LOGMON_LOGE("fLogFileNameConvert localtime_r null");
      return -1;
    }
    char year[16], year2[16], mon[16], monHex[16], day[16], hour[16], minute[16], second[16];
    char* const values[kNameTokenCount] = {year, year2, mon, monHex, day, hour, minute, second};
    for (int i = 0; i < kNameTokenCount; ++i) fgNameTokenValue(i, tmv, values[i], sizeof(year));
    struct Token {
      const char* text;
      const char* value;
      const char* expected;  // the date string it is checked with, or null
      const char* label;
    };
    // In the order of kNameTokens.
    const Token tokens[kNameTokenCount] = {
        {"YYYY", year, date.m_strYear1, "YYYY"}, {"YY", year2, date.m_strYear2, "YY"},
        {"MM", mon, date.m_strMon, "MM"},        {"M", monHex, nullptr, "MM"},
        {"DD", day, date.m_strDay, "DD"},        {"hh", hour, nullptr, nullptr},
        {"mm", minute, nullptr, nullptr},        {"ss", second, nullptr, nullptr},
    };
    const char* q = p + 1;
    while (q < close) {
      const int index = fgNameTokenAt(q, close);
      if (index < 0) {
        if (!m_stOptions.m_bShortNameLog) return fBadPattern("fLogFileNameConvert", name);
        fSetError(-1, "fLogFileNameConvert invalid pattern1(%s)", name);
        LOGMON_LOGE("%s", m_strErrorMsg);
        return -1;
      }
      const Token* hit = &tokens[index];
      const size_t length = std::strlen(hit->text);
      if (checkFlag == 0) {
        put("????", length);
      } else if (!m_stOptions.m_bCheckDate) {
        put(hit->value, std::strlen(hit->value));
      } else {
        put(hit->value, std::strlen(hit->value));
        bool mismatch = false;
        if (hit->expected != nullptr) {
          mismatch = std::strcmp(hit->value, hit->expected) != 0;
        } else if (std::strcmp(hit->text, "M") == 0) {
          mismatch = std::atoi(date.m_strMon) != tmv.tm_mon + 1;
        }
        if (mismatch) {
          LOGMON_LOGE("%s abnormal [%s][%s]", hit->label, hit->value,
                      hit->expected != nullptr ? hit->expected : date.m_strMon);
          result = -1;
          break;  // the rest of this bracket is not read
        }
        if (std::strcmp(hit->text, "YYYY") == 0) {
          dateFormat = "+%Y";
          dateExpected = year;
        } else if (std::strcmp(hit->text, "YY") == 0) {
          dateFormat = "+%y";
          dateExpected = year2;
        } else if (std::strcmp(hit->text, "MM") == 0) {
          dateFormat += "%m";
          dateExpected += mon;
        } else if (std::strcmp(hit->text, "DD") == 0) {
          dateFormat += "%d";
          dateExpected += day;
        }
      }
      q += length;
    }
    p = close + 1;
  }
  // The date command is asked only for names that became dates: a wildcard pattern has none.
  if (result == 1 && g_nLogMonitorDateCmdFlag == 1 && checkFlag != 0 && !dateFormat.empty()) {
    if (dateFormat[0] != '+') dateFormat = "+" + dateFormat;
    result = fDateCommandCheck(dateFormat, dateExpected, out);
  }
  return result;
}

int CLogFollow::fDateCommandCheck(const std::string& format, const std::string& expected, const char* converted) {
  // Everything the child needs is made before the fork: the child only execs.
  const char* path = std::getenv("PATH");
  const std::string pathEntry = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
  char* const argv[] = {const_cast<char*>("date"), const_cast<char*>(format.c_str()), nullptr};
  char* const envp[] = {const_cast<char*>("LANG=C"), const_cast<char*>(pathEntry.c_str()), nullptr};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    LOGMON_LOGE("fLogFileNameConvert date cmd popen failed[%s]", converted);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execvpe("date", argv, envp);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    LOGMON_LOGE("fLogFileNameConvert date cmd popen failed[%s]", converted);
    return -1;
  }
  char output[64] = {};
  size_t got = 0;
  while (got < sizeof(output) - 1) {
    const ssize_t n = read(fds[0], output + got, sizeof(output) - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output[got] = '\0';
  if (char* lf = std::strchr(output, '\n')) *lf = '\0';
  const std::string command = "LANG=C date " + format;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output[0] == '\0' ||
      expected.find(output) == std::string::npos) {
    LOGMON_LOGE("fLogFileNameConvert date cmd abnormal[%s][%s][%s]", command.c_str(), output, expected.c_str());
    return -1;
  }
  return 1;
}

int CLogFollow::fOpenRegular(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int code = 0;
  if (fstat(fd, &st) != 0) {
    code = errno;
  } else if (!S_ISREG(st.st_mode)) {
    code = EINVAL;
  }
  if (code != 0) {
    ::close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

int CLogFollow::fNewestFile(const std::string& dir, const char* pattern, std::string* chosen) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    fSetError(errno, "fLogFileOpen[%d] %s file lstat fail", errno, dir.c_str());
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    fSetError(ENOTDIR, "fLogFileOpen[%d] %s file S_ISDIR fail", ENOTDIR, dir.c_str());
    return -1;
  }
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    fSetError(errno, "fLogFileOpen[%d] %s file opendir fail", errno, dir.c_str());
    return -1;
  }
  const int dirFd = dirfd(handle);
  bool found = false;
  time_t newest = 0;
  while (struct dirent* entry = readdir(handle)) {
    const char* entryName = entry->d_name;
    if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
    if (m_stOptions.m_bSkipDotFiles && entryName[0] == '.') continue;
    if (fnmatch(pattern, entryName, 0) != 0) continue;
    struct stat entrySt {};
    if (fstatat(dirFd, entryName, &entrySt, 0) != 0) continue;
    if (!found || entrySt.st_mtime > newest) {
      found = true;
      newest = entrySt.st_mtime;
      *chosen = entryName;
    }
  }
  closedir(handle);
  if (!found) {
    fSetError(-1, "fLogFileOpen %s file open fail(can't find file)", pattern);
    return -1;
  }
  return 1;
}

void CLogFollow::fOldFileRule(char* name, _ST_LOGFILE_RUL_INFO* row) {
  if (row == nullptr || row->m_nFirstFlag == 0) return;
  if (row->m_nOldReadFlag == 1) {
    row->m_nOldReadFlag = 0;
    return;
  }
  if (row->m_strLogingFile[0] != '\0' && std::strcmp(row->m_strLogingFile, name) != 0 && row->m_nExistFlag == 1) {
    std::snprintf(name, kNameOut, "%s", row->m_strLogingFile);
    row->m_nOldReadFlag = 1;
    LOGMON_LOGN("OldReadFlag=1");
  }
}

int CLogFollow::fOpenInto(char* name, FILE** file) {
  const int fd = fOpenRegular(name);
  FILE* stream = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (stream == nullptr) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    fSetError(code, "fLogFileOpen[%d] %s file D_FOPEN fail", code, name);
    return -1;
  }
  *file = stream;
  return 1;
}

int CLogFollow::fLogFileOpen(char* name, FILE** file, _ST_LOGFILE_RUL_INFO* row) {
  *file = nullptr;
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    fSetError(-1, "fLogFileOpen %s file open failed", name);
    return -1;
  }
  const std::string dir(name, static_cast<size_t>(slash - name) + 1);
  const std::string pattern(slash + 1);
  std::string chosen;
  if (fNewestFile(dir, pattern.c_str(), &chosen) != 1) return -1;
  std::snprintf(name, kNameOut, "%s%s", dir.c_str(), chosen.c_str());
  fOldFileRule(name, row);
  return fOpenInto(name, file);
}

int CLogFollow::fLogFileOpenByName(char* name, FILE** file, _ST_LOGFILE_RUL_INFO* row) {
  *file = nullptr;
  fOldFileRule(name, row);
  if (fOpenInto(name, file) != 1) {
    LOGMON_LOGE("(%d)(%s)open fail", m_nErrorCode, name);
    return -1;
  }
  return 1;
}
