// Storage and lazy formatting of the per-thread crash breadcrumb.
#include "common/DebugDetail.h"

#include <cstddef>

thread_local DebugStep g_stDebugStep;

namespace {
constexpr std::size_t kDetailSize = 1024;
thread_local char t_strDebugDetail[kDetailSize] = "";

// Appends within the buffer, cutting the text short as a bounded printf would.
struct Appender {
  char* buf;
  std::size_t len = 0;
  void Text(const char* s) {
    if (s == nullptr) s = "(null)";
    while (*s != '\0' && len + 1 < kDetailSize) buf[len++] = *s++;
  }
  void Int(int v) {
    char digits[16];
    std::size_t n = 0;
    // Work on the negative side: it holds INT_MIN too.
    int rest = v < 0 ? v : -v;
    do {
      digits[n++] = static_cast<char>('0' - rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (v < 0) digits[n++] = '-';
    while (n > 0 && len + 1 < kDetailSize) buf[len++] = digits[--n];
  }
};
}  // namespace

const char* fgDebugDetail() {
  const DebugStep step = g_stDebugStep;
  if (!step.set) {
    t_strDebugDetail[0] = '\0';
    return t_strDebugDetail;
  }
  Appender out{t_strDebugDetail};
  out.Text("(DEBUG NO : ");
  out.Int(step.no);
  out.Text(")[");
  out.Text(step.source);
  out.Text(":");
  out.Text(step.func);
  out.Text(":");
  out.Int(step.line);
  out.Text("]\n");
  t_strDebugDetail[out.len] = '\0';
  return t_strDebugDetail;
}

void fgDebugDetailClear() { g_stDebugStep.set = false; }
