// Logging call sites: the macros test the logger and the masks before anything is formatted,
// so a line that is masked off costs a few loads and compares, with no formatting and no
// allocation (its arguments are not even evaluated).
#pragma once

#include "common/CVellLog.h"
#include "common/LogMode.h"

// The part of a source path after its last "/".
constexpr const char* fgLogBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

// Formats a printf-style text (on the stack while it fits 2 KiB) and hands it to
// g_pclVellLog->fLogWrite in the source-position or the log-code form. Nothing without a logger.
void fgLogLine(int level, int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void fgLogCode(int level, const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// 1 when the process has a logger and the masks of the mask level pass the module and item.
inline int fgLogOn(int maskLevel, int module, int item) {
  return (g_pclVellLog != nullptr && fgLogModeOn(maskLevel, module, item) == 1) ? 1 : 0;
}

// A line tested against the masks of maskLevel (1 debug, 2 normal, 3 error) and written at
// writeLevel, with the source name and line. item LOG_ITEM_NONE tests the module mask alone.
#define ORV_LOG(maskLevel, writeLevel, module, item, ...)                                      \
  do {                                                                                         \
    if (fgLogOn((maskLevel), (module), (item)) == 1)                                           \
      fgLogLine((writeLevel), __LINE__, fgLogBaseName(__FILE__), __VA_ARGS__);                 \
  } while (0)

// The same with a short log code ("UNI", "LAB", ...) in place of the source position.
#define ORV_LOG_CODE(maskLevel, writeLevel, module, item, code, ...)                           \
  do {                                                                                         \
    if (fgLogOn((maskLevel), (module), (item)) == 1) fgLogCode((writeLevel), (code), __VA_ARGS__); \
  } while (0)

// Error, normal and debug lines with the source position.
#define ORV_LOGE(module, item, ...) ORV_LOG(LOG_ERROR, LOG_ERROR, module, item, __VA_ARGS__)
#define ORV_LOGN(module, item, ...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, module, item, __VA_ARGS__)
#define ORV_LOGD(module, item, ...) ORV_LOG(LOG_DEBUG, LOG_DEBUG, module, item, __VA_ARGS__)
