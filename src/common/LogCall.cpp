// Formatting for the logging call sites.
#include "common/LogCall.h"

#include <sys/types.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Conversions of a plain format: %s, %c, %d, %i, %u (the last three also with l, ll or z) and
// %%, without flags, width or precision. Most log lines use only these, and printf's general
// machinery costs several times what they need.
bool PlainFormat(const char* format) {
  for (const char* p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p, '%')) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    if (*p == 's' || *p == 'c') {
      ++p;
      continue;
    }
    if (*p == 'l') {
      ++p;
      if (*p == 'l') ++p;
    } else if (*p == 'z') {
      ++p;
    }
    if (*p != 'd' && *p != 'i' && *p != 'u') return false;
    ++p;
  }
  return true;
}

// Formats a plain format (see PlainFormat) into out as vsnprintf would; its length, or -1 when
// the text and its terminating null do not fit.
int FormatPlain(char* out, size_t size, const char* format, va_list args) {
  char* at = out;
  char* const end = out + size;
  auto put = [&](const char* piece, size_t n) {
    if (static_cast<size_t>(end - at) <= n) return false;
    std::memcpy(at, piece, n);
    at += n;
    return true;
  };
  const char* p = format;
  for (;;) {
    const char* mark = std::strchr(p, '%');
    if (!put(p, mark != nullptr ? static_cast<size_t>(mark - p) : std::strlen(p))) return -1;
    if (mark == nullptr) break;
    p = mark + 1;
    int longs = 0;  // 1 l, 2 ll, 3 z
    if (*p == 'l') {
      longs = p[1] == 'l' ? 2 : 1;
      p += longs;
    } else if (*p == 'z') {
      longs = 3;
      ++p;
    }
    char number[24];
    const char* piece = number;
    size_t n = 0;
    switch (*p) {
      case '%':
        piece = "%";
        n = 1;
        break;
      case 's':
        piece = va_arg(args, const char*);
        if (piece == nullptr) piece = "(null)";
        n = std::strlen(piece);
        break;
      case 'c':
        number[0] = static_cast<char>(va_arg(args, int));
        n = 1;
        break;
      case 'd':
      case 'i': {
        long long v = longs == 0 ? va_arg(args, int)
                    : longs == 1 ? va_arg(args, long)
                    : longs == 2 ? va_arg(args, long long)
                                 : static_cast<long long>(va_arg(args, ssize_t));
        n = static_cast<size_t>(std::to_chars(number, number + sizeof(number), v).ptr - number);
        break;
      }
      default: {  // 'u'
        unsigned long long v = longs == 0 ? va_arg(args, unsigned int)
                             : longs == 1 ? va_arg(args, unsigned long)
                             : longs == 2 ? va_arg(args, unsigned long long)
                                          : va_arg(args, size_t);
        n = static_cast<size_t>(std::to_chars(number, number + sizeof(number), v).ptr - number);
        break;
      }
    }
    if (!put(piece, n)) return -1;
    ++p;
  }
  *at = '\0';
  return static_cast<int>(at - out);
}

// Formats into a stack buffer, or a heap one for a longer text, and passes the text on.
template <class Write>
void FormatAndWrite(const char* format, va_list args, Write write) {
  char small[2048];
  if (PlainFormat(format)) {
    va_list plain;
    va_copy(plain, args);
    const int n = FormatPlain(small, sizeof(small), format, plain);
    va_end(plain);
    if (n >= 0) {
      write(small);
      return;
    }
  }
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
