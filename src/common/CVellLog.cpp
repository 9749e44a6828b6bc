// The logger: line formatting, the direct and queued write paths, and the writer thread.
#include "common/CVellLog.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/CrashLog.h"
#include "common/ProcessFlags.h"

CVellLog* g_pclVellLog = nullptr;

namespace {

// The process-wide lock of the thread check. Never destroyed: a logger being replaced, or the
// end of the process, cannot pull it from under a thread that is logging.
std::mutex& LogMutex() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Lines waiting in the writer's queue beyond which new ones are dropped.
constexpr int kQueueLimit = 500;
// Pause of the writer thread between two lines while more wait, which bounds its share of
// the disk and the processor.
constexpr long kWriterPaceUs = 5000;

}  // namespace

void MessageQWriteLog::fSetCollectWriteData(const char* text, int line, const char* file) {
  std::snprintf(m_strCollectData, sizeof(m_strCollectData), "%s", text != nullptr ? text : "");
  m_nLine = line;
  std::snprintf(m_strFileName, sizeof(m_strFileName), "%s", file != nullptr ? file : "src");
}

CVellLog::CVellLog(int logMode, const char* name, int validDay) { fInit(logMode, name, validDay); }

CVellLog::CVellLog(int logMode, const char* name, int validDay, int threadMode) {
  fInit(logMode, name, validDay);
  if (threadMode != 1) return;
  m_pcQueue = new (std::nothrow) Queue<MessageQWriteLog*>;
  if (m_pcQueue == nullptr) return;
  try {
    m_clWriter = std::thread(fLogThreadQ, this);
    m_nThreadMode = 1;
  } catch (...) {
    // No thread to be had: the logger writes in the caller's thread.
    delete m_pcQueue;
    m_pcQueue = nullptr;
  }
}

CVellLog::~CVellLog() {
  if (m_pcQueue != nullptr) {
    // The stop mark goes behind every queued line; the writer writes them all, unpaced.
    m_bStopping.store(true);
    m_pcQueue->push(nullptr);
    if (m_clWriter.joinable()) m_clWriter.join();
    while (m_pcQueue->getCount() > 0) {
      delete m_pcQueue->pop();
      fgCrashLogWritten();
    }
    delete m_pcQueue;
  }
  fgCrashLogForget(this);
  fCloseLogFile();
}

int CVellLog::fSetLogMode(int mode) {
  std::lock_guard<std::mutex> hold(m_clStateLock);
  if (mode >= 1 && mode <= 3) {
    m_nLogMode = mode;
    return 1;
  }
  m_nLogMode = 2;
  return 0;
}

int CVellLog::fSetValidDay(int days) {
  std::lock_guard<std::mutex> hold(m_clStateLock);
  if (days < 0) {
    m_nValidDay = 2;
    return 0;
  }
  m_nValidDay = days;
  return 1;
}

int CVellLog::fSetLogPath(const char* path) {
  std::lock_guard<std::mutex> hold(m_clStateLock);
  m_pstrLogPath = fgDirPrefix(path);
  return 1;
}

int CVellLog::fSetLogSize(int size, int unit) {
  std::lock_guard<std::mutex> hold(m_clStateLock);
  if (size < 0) {
    m_ulLogSize = 10240;
    return 0;
  }
  const unsigned long long n = static_cast<unsigned long long>(size);
  m_ulLogSize = unit == 1 ? n * 1048576ULL : (unit == 2 ? n * 1024ULL : 0);
  return 1;
}

int CVellLog::fSetThreadChk(int on) {
  std::lock_guard<std::mutex> hold(m_clStateLock);
  m_nThreadChk = on > 0 ? 1 : 0;
  return m_nThreadChk;
}

int CVellLog::fSetLogCompress(int on) {
  std::lock_guard<std::mutex> hold(m_clStateLock);
  m_nLogCompress = on > 0 ? 1 : 0;
  return m_nLogCompress;
}

int CVellLog::fLogWrite(int level, const char* code, const char* text) {
  std::unique_lock<std::mutex> whole(LogMutex(), std::defer_lock);
  if (m_nThreadChk == 1) whole.lock();
  if (m_nThreadMode == 1) {
    fQueueLine(text, 0, "src");  // the queued line keeps neither the code nor the level
  } else {
    fWrite(level, code, text);
  }
  return 0;
}

int CVellLog::fLogWrite(int level, int line, const char* file, const char* text) {
  std::unique_lock<std::mutex> whole(LogMutex(), std::defer_lock);
  if (m_nThreadChk == 1) whole.lock();
  if (m_nThreadMode == 1) {
    fQueueLine(text, line, file);
  } else {
    fWrite(level, line, file, text);
  }
  return 0;
}

void CVellLog::fQueueLine(const char* text, int line, const char* file) {
  if (m_pcQueue->getCount() > kQueueLimit) {
    m_lDropped.fetch_add(1);
    return;
  }
  const long dropped = m_lDropped.exchange(0);
  if (dropped > 0) {
    auto* note = new (std::nothrow) MessageQWriteLog;
    if (note != nullptr) {
      char text2[96];
      std::snprintf(text2, sizeof(text2), "%ld log lines dropped: the log queue was full", dropped);
      note->fSetCollectWriteData(text2, 0, "src");
      fgCrashLogQueued();
      m_pcQueue->push(note);
    }
  }
  auto* item = new (std::nothrow) MessageQWriteLog;
  if (item == nullptr) {
    m_lDropped.fetch_add(1);
    return;
  }
  item->fSetCollectWriteData(text, line, file);
  fgCrashLogQueued();
  m_pcQueue->push(item);
}

void CVellLog::fLogThreadQ(CVellLog* logger) {
  for (;;) {
    MessageQWriteLog* item = logger->m_pcQueue->pop();
    if (item == nullptr) return;  // the destructor's stop mark
    logger->fWrite(2, item->fGetCollectWriteLine(), item->fGetCollectWriteFile(), item->fGetCollectWriteData());
    delete item;
    fgCrashLogWritten();
    // A dying process's crash path waits for the queued lines: they go out unpaced.
    if (!logger->m_bStopping.load() && !fgCrashLogUnpaced() && logger->m_pcQueue->getCount() > 0) {
      fgUSleep(kWriterPaceUs);
    }
  }
}

int CVellLog::fWrite(int level, const char* code, const char* text) {
  return fWriteLine(level, code, false, 0, text);
}

int CVellLog::fWrite(int level, int line, const char* file, const char* text) {
  return fWriteLine(level, file, true, line, text);
}

int CVellLog::fWriteLine(int level, const char* tag, bool withLine, int line, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  std::lock_guard<std::mutex> hold(m_clStateLock);
  const time_t now = fgClockNow();
  fRefreshTime(now);

  // Level 1 outside debug mode, and unknown levels, format nothing; the checks still run.
  const char* mark = nullptr;
  if (level == 1) {
    if (m_nLogMode == 1) mark = "DEBUG";
  } else if (level == 2 || level == 3) {
    mark = "INFO";
  }
  // The line is put together from its pieces: texts are often long, and a printf pass over
  // them costs more than the write(2) that follows.
  char small[4096];
  std::string large;
  const char* out = small;
  size_t length = 0;
  if (mark != nullptr) {
    char number[16];
    size_t numberLength = 0;
    if (withLine) numberLength = static_cast<size_t>(std::to_chars(number, number + sizeof(number), line).ptr - number);
    const size_t hmsLength = std::strlen(m_strTimeHms);
    const size_t markLength = std::strlen(mark);
    const size_t tagLength = std::strlen(tag);
    const size_t textLength = std::strlen(text);
    length = 1 + hmsLength + 2 + markLength + 2 + tagLength + 1 + (withLine ? 1 + numberLength + 1 : 0) + textLength + 1;
    char* at = small;
    if (length > sizeof(small)) {
      large.resize(length);
      at = &large[0];
      out = large.data();
    }
    auto put = [&at](const char* piece, size_t n) {
      std::memcpy(at, piece, n);
      at += n;
    };
    put("[", 1);
    put(m_strTimeHms, hmsLength);
    put("][", 2);
    put(mark, markLength);
    put("][", 2);
    put(tag, tagLength);
    put("]", 1);
    if (withLine) {
      put("[", 1);
      put(number, numberLength);
      put("]", 1);
    }
    put(text, textLength);
    put("\n", 1);
  }
  if (g_nPrint == 1 && length > 0) std::fwrite(out, 1, length, stderr);

  // A new day's file that could not be opened is not tried twice for one line.
  if (fDateChangeChk(now) == 1 && m_nFileFd <= 0) return 0;
  fLogSizeChk(now);
  if (m_nFileFd <= 0) return 0;
  while (length > 0) {
    const ssize_t done = ::write(m_nFileFd, out, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    out += done;
    length -= static_cast<size_t>(done);
    m_ulFileSize += static_cast<unsigned long long>(done);
  }
  return 1;
}

void CVellLog::fRefreshTime(time_t now) {
  if (now == m_tTimeCached) return;
  struct tm tm;
  if (localtime_r(&now, &tm) == nullptr) std::memset(&tm, 0, sizeof(tm));
  fgCrashLogSetUtcOffset(tm.tm_gmtoff);
  std::snprintf(m_strTimeHms, sizeof(m_strTimeHms), "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(m_strTimeDate, sizeof(m_strTimeDate), "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  m_tTimeCached = now;
}

namespace {
// Formats a time in the given form into out (16 bytes); 0 when the conversion fails.
int FormatDayTime(time_t when, char* out, int form) {
  struct tm tm;
  out[0] = '\0';
  if (localtime_r(&when, &tm) == nullptr) return 0;
  const int y = tm.tm_year + 1900, mo = tm.tm_mon + 1;
  char text[80] = "";
  switch (form) {
    case 1: std::snprintf(text, sizeof(text), "%04d%02d%02d", y, mo, tm.tm_mday); break;
    case 2: std::snprintf(text, sizeof(text), "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec); break;
    case 3:
      std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d", y, mo, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec);
      break;
    default: break;
  }
  const size_t n = strnlen(text, 15);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return 1;
}
}  // namespace

time_t CVellLog::fGetDayTime(time_t when, char* out, int form) {
  if (when < 1) when = fgClockNow();
  FormatDayTime(when, out, form);
  return when;
}

time_t CVellLog::fGetThreadDayTime(time_t when, char* out, int form) {
  if (when < 1) when = fgClockNow();
  return FormatDayTime(when, out, form) == 1 ? when : 0;
}
