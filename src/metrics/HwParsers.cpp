// Hardware-list and /proc/pci parsers (see HwParsers.h).
#include "metrics/HwParsers.h"

#include <cstring>

namespace {

// Calls f(start, length) for each line of text, without its newline.
template <class F>
void ForEachLine(const char* text, F f) {
  const char* p = text;
  while (*p != '\0') {
    const char* nl = std::strchr(p, '\n');
    size_t len = nl != nullptr ? static_cast<size_t>(nl - p) : std::strlen(p);
    f(p, len);
    p += len + (nl != nullptr ? 1 : 0);
  }
}

bool StartsWith(const char* s, size_t len, const char* prefix) {
  size_t n = std::strlen(prefix);
  return len >= n && std::memcmp(s, prefix, n) == 0;
}

size_t SkipBlanks(const char* s, size_t len, size_t i) {
  while (i < len && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

}  // namespace

unsigned fgCountLinesWith(const char* text, const char* needle) {
  unsigned n = 0;
  const size_t nlen = std::strlen(needle);
  ForEachLine(text, [&](const char* s, size_t len) {
    if (memmem(s, len, needle, nlen) != nullptr) ++n;
  });
  return n;
}

int fgHwconfModels(const char* text, const char* cls, std::vector<std::string>* out) {
  out->clear();
  bool wanted = false;
  ForEachLine(text, [&](const char* s, size_t len) {
    const char* colon = static_cast<const char*>(std::memchr(s, ':', len));
    if (colon == nullptr) return;
    const size_t keyLen = static_cast<size_t>(colon - s);
    size_t v = SkipBlanks(s, len, keyLen + 1);
    size_t vEnd = len;
    const char* quote = static_cast<const char*>(std::memchr(s + v, '"', len - v));
    if (quote != nullptr) {
      v = static_cast<size_t>(quote - s) + 1;
      const char* close = static_cast<const char*>(std::memchr(s + v, '"', len - v));
      if (close != nullptr) vEnd = static_cast<size_t>(close - s);
    }
    if (StartsWith(s, keyLen, "class")) {
      wanted = StartsWith(s + v, vEnd - v, cls);
    } else if (wanted && StartsWith(s, keyLen, "desc")) {
      out->emplace_back(s + v, vEnd - v);
    }
  });
  return static_cast<int>(out->size());
}

int fgProcPciDevices(const char* text, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  bool announced = false;
  ForEachLine(text, [&](const char* s, size_t len) {
    size_t b = SkipBlanks(s, len, 0);
    s += b;
    len -= b;
    if (StartsWith(s, len, "Bus")) {
      announced = true;
      return;
    }
    if (!announced) return;
    announced = false;
    const char* colon = static_cast<const char*>(std::memchr(s, ':', len));
    if (colon == nullptr) return;
    const size_t typeLen = static_cast<size_t>(colon - s);
    size_t n = SkipBlanks(s, len, typeLen + 1);
    out->emplace_back(std::string(s, typeLen), std::string(s + n, len - n));
  });
  return static_cast<int>(out->size());
}
