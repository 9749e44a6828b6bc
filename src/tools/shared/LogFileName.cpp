// Log-file name patterns (see LogFileName.h).
#include "tools/shared/LogFileName.h"

#include <cstdio>
#include <cstring>

namespace {

// One token of a bracket: its text and how its value is printed from the broken-down time.
struct Token {
  const char* text;
  size_t length;
  int (*value)(const struct tm& t);
  const char* format;
};

const Token kTokens[] = {
    // Longer tokens first, so "YYYY" is not read as two "YY" and "MM" not as two "M".
    {"YYYY", 4, [](const struct tm& t) { return t.tm_year + 1900; }, "%04d"},
    {"YY", 2, [](const struct tm& t) { return (t.tm_year + 1900) % 100; }, "%02d"},
    {"MM", 2, [](const struct tm& t) { return t.tm_mon + 1; }, "%02d"},
    {"M", 1, [](const struct tm& t) { return t.tm_mon + 1; }, "%X"},
    {"DD", 2, [](const struct tm& t) { return t.tm_mday; }, "%02d"},
    {"hh", 2, [](const struct tm& t) { return t.tm_hour; }, "%02d"},
    {"mm", 2, [](const struct tm& t) { return t.tm_min; }, "%02d"},
    {"ss", 2, [](const struct tm& t) { return t.tm_sec; }, "%02d"},
};

int Invalid(int code, const char* pattern, std::string* error) {
  if (error != nullptr) {
    *error = "[" + std::to_string(code) + "] log file name is invalid pattern : ";
    *error += pattern;
  }
  return -1;
}

}  // namespace

int fLogFileNameConvert(const char* pattern, int checkType, time_t when, std::string* out, std::string* error) {
  out->clear();
  if (pattern == nullptr) return 1;
  struct tm local {};
  bool haveTime = false;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '[') {
      out->push_back(*p);
      continue;
    }
    const char* close = std::strchr(p + 1, ']');
    if (close == nullptr) return Invalid(-3, pattern, error);
    if (!haveTime && checkType != 0) {
      if (localtime_r(&when, &local) == nullptr) return Invalid(-4, pattern, error);
      haveTime = true;
    }
    for (const char* q = p + 1; q < close;) {
      const Token* found = nullptr;
      for (const Token& t : kTokens) {
        if (static_cast<size_t>(close - q) >= t.length && std::strncmp(q, t.text, t.length) == 0) {
          found = &t;
          break;
        }
      }
      if (found == nullptr) return Invalid(-4, pattern, error);
      if (checkType == 0) {
        out->append(found->length, '?');
      } else {
        char value[16];
        std::snprintf(value, sizeof(value), found->format, found->value(local));
        out->append(value);
      }
      q += found->length;
    }
    p = close;
  }
  return 1;
}
