// Formatting for the logging call sites.
#include "common/LogCall.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Formats into a stack buffer, or a heap one for a longer text, and passes the text on.
template <class Write>
void FormatAndWrite(const char* format, va_list args, Write write) {
  char small[2048];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof(small), format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof(small)) {
    write(small);
  } else {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&large[0], large.size(), format, again);
    write(large.c_str());
  }
  va_end(again);
}

}  // namespace

void fgLogLine(int level, int line, const char* file, const char* format, ...) {
  CVellLog* logger = g_pclVellLog;
  if (logger == nullptr) return;
  va_list args;
  va_start(args, format);
  FormatAndWrite(format, args, [&](const char* text) { logger->fLogWrite(level, line, file, text); });
  va_end(args);
}

void fgLogCode(int level, const char* code, const char* format, ...) {
  CVellLog* logger = g_pclVellLog;
  if (logger == nullptr) return;
  va_list args;
  va_start(args, format);
  FormatAndWrite(format, args, [&](const char* text) { logger->fLogWrite(level, code, text); });
  va_end(args);
}
