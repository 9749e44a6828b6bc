// The web monitor's pure access-log helpers: field count, the token walk of one line, the
// dated log names and the day-time text.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/Clock.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/netweb/WebAccessLog.h"

namespace {

// The leading decimal digits of text as a number (0 for none); saturates instead of wrapping.
uint64_t Decimal(const char* text) {
  uint64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

int ToInt(uint64_t value) { return value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(value); }

bool InRange(const std::vector<int>& codes, int status) {
  for (int c : codes) {
    if (c <= status && status <= c + 99) return true;
  }
  return false;
}

// Walks text with the field rules; calls sep(p) on every separating blank. The separator count.
template <class Sep>
int WalkFields(const char* text, size_t length, Sep sep) {
  bool quoted = false;
  int brackets = 0;
  int parens = 0;
  int separators = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '(') {
      ++parens;
    } else if (c == ')') {
      if (parens > 0) --parens;
    } else if (c == ' ' && brackets == 0 && parens == 0) {
      ++separators;
      sep(i);
    }
  }
  return separators;
}

}  // namespace

int fLogFieldCount(const char* text, size_t length) {
  return WalkFields(text, length, [](size_t) {}) + 1;
}

int fLogRegula(char* text) {
  if (text == nullptr) return 1;
  return WalkFields(text, std::strlen(text), [text](size_t i) { text[i] = '|'; }) + 1;
}

int fWebCountLine(char* line, size_t length, int layout, const WebCodeLists& codes, WebInterval* iv) {
  if (fLogFieldCount(line, length) != layout) return 0;
  char* const end = line + length;
  char* p = line;
  const char* ip = "";
  const char* url = "";
  uint64_t size = 0;
  for (int token = 1; p < end; ++token) {
    while (p < end && *p == ' ') ++p;
    if (p >= end) break;
    char* t = p;
    while (p < end && *p != ' ') ++p;
    if (p < end) *p++ = '\0';  // the line ends with its own zero byte
    switch (token) {
      case 1:
        ip = t;
        break;
      case 6:
        if (std::strchr(t, '-') != nullptr) return 1;
        break;
      case 7:
        url = t;
        if (codes.m_bExcept) {
          for (const std::string& entry : codes.m_vExceptUrls) {
            if (std::strstr(url, entry.c_str()) != nullptr) {
              ++iv->m_nTotalExceptCnt;
              return 1;
            }
          }
        }
        break;
      case 9: {
        const int status = ToInt(Decimal(t));
        if (status == 304) return 1;
        iv->m_clIP.fAddIP(ip);
        ++iv->m_nTotalRequestCnt;
        if (codes.m_bError && InRange(codes.m_vErrorCodes, status)) ++iv->m_nTotalErrorCnt;
        if (codes.m_bCheck && InRange(codes.m_vCheckCodes, status)) ++iv->m_nTotalCheckCnt;
        break;
      }
      case 10:
        size = std::strcmp(t, "-") == 0 ? 0 : Decimal(t);
        iv->m_ullTotalTransterSize += size;
        if (size > iv->m_ullMaxTransterSize) iv->m_ullMaxTransterSize = size;
        iv->m_clTransfer.fAddURLTransfer(url, ToInt(size), ip);
        if (layout == 7) {
          iv->m_clUrl.fAddURL(url, size, 0);
          return 1;
        }
        break;
      case 11: {
        const uint64_t time = Decimal(t);
        iv->m_clResponse.fAddURLResponse(url, ToInt(time), ip);
        iv->m_ullTotalResponseTime += time;
        if (time > iv->m_ullMaxResponseTime) iv->m_ullMaxResponseTime = time;
        // Layout 8 ends here; in the extended layout the request enters the URL list once,
        // here too, with both its size and its time.
        iv->m_clUrl.fAddURL(url, size, time);
        return 1;
      }
      default:
        break;
    }
  }
  return 1;
}

int fGetDayTime(int epoch, char* out, size_t size, int mode) {
  const time_t when = epoch < 1 ? fgClockNow() : static_cast<time_t>(epoch);
  struct tm tmv {};
  if (out == nullptr || size == 0 || localtime_r(&when, &tmv) == nullptr) return static_cast<int>(when);
  const int year = tmv.tm_year + 1900;
  switch (mode) {
    case 1: std::snprintf(out, size, "%04d%02d%02d", year, tmv.tm_mon + 1, tmv.tm_mday); break;
    case 2: std::snprintf(out, size, "%02d%02d%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec); break;
    case 3:
      std::snprintf(out, size, "%04d%02d%02d-%02d%02d%02d", year, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
                    tmv.tm_min, tmv.tm_sec);
      break;
    default: break;
  }
  return static_cast<int>(when);
}

int fWebDatedName(const char* pattern, const struct tm& tmv, std::string* out) {
  for (const char* p = pattern != nullptr ? pattern : ""; *p != '\0';) {
    if (*p != '[') {
      const char* next = std::strchr(p, '[');
      const size_t length = next != nullptr ? static_cast<size_t>(next - p) : std::strlen(p);
      out->append(p, length);
      p += length;
      continue;
    }
    const char* close = std::strchr(p + 1, ']');
    if (close == nullptr) return -2;
    for (const char* q = p + 1; q < close;) {
      const int token = fgNameTokenAt(q, close);
      if (token < 0) return -1;
      char value[16];
      fgNameTokenValue(token, tmv, value, sizeof(value));
      out->append(value);
      q += std::strlen(fgNameTokenText(token));
    }
    p = close + 1;
  }
  return 1;
}
