// String and object-identifier helpers (see NStringLib.h for the contracts).
#include "common/NStringLib.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "common/DebugDetail.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the decimal digits at [p, end) up to the first other character, saturating at limit.
// Eighteen digits always fit, so only longer numbers pay for the overflow check.
unsigned long long ReadDigits(const char* p, const char* end, unsigned long long limit) {
  unsigned long long v = 0;
  int n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++n) {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (n >= 18 && v > (limit - d) / 10) return limit;
    v = v * 10 + d;
  }
  return v > limit ? limit : v;
}

// Finds the end of the token starting at p (the first delimiter or the end of the text).
template <typename IsDelim>
const char* TokenEnd(const char* p, IsDelim is_delim) {
  while (*p != '\0' && !is_delim(*p)) ++p;
  return p;
}

// Walks a dotted identifier the way Nstrtok cuts it at ".", without copying it:
// a leading dot gives an empty first arc, a run of dots is one cut, and a dot at the very
// end leaves one more, empty arc.
struct ArcWalker {
  const char* pos;  // null when exhausted

  // Stores the next arc's value; false when no arc is left.
  bool Next(long long* value) {
    if (pos == nullptr) return false;
    const char* end = TokenEnd(pos, [](char c) { return c == '.'; });
    *value = ParseArc(pos, end);
    if (*end == '\0') {
      pos = nullptr;
    } else {
      while (*end == '.') ++end;
      pos = end;
    }
    return true;
  }

  // The arc as a decimal number; text that is not a number counts as 0.
  static long long ParseArc(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = (*p++ == '-');
    const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
    unsigned long long v = ReadDigits(p, end, limit);
    return neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
  }
};

}  // namespace

long long NStrToLL(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  const char* end = p;
  if (*end == '+' || *end == '-') ++end;
  while (*end >= '0' && *end <= '9') ++end;
  return ArcWalker::ParseArc(p, end);
}

unsigned long long NStrToULL(const char* p, const char* end) {
  if (p == nullptr) return 0;
  if (end == nullptr) end = p + std::strlen(p);
  while (p < end && IsBlank(*p)) ++p;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) neg = (*p++ == '-');
  unsigned long long v = ReadDigits(p, end, ~0ULL);
  return neg ? 0 - v : v;
}

int Nisdigit(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
  }
  return 1;
}

char* Nstrtok(char* text, const char* delims, char** pos) {
  if (text == nullptr) text = *pos;
  if (text == nullptr) return nullptr;
  char* cut = text + std::strcspn(text, delims);
  if (*cut == '\0') {
    *pos = nullptr;
    return text;
  }
  while (*cut != '\0' && std::strchr(delims, *cut) != nullptr) *cut++ = '\0';
  *pos = cut;
  return text;
}

char* Nstrstrtok(char* text, const char* delim, char** pos) {
  if (text == nullptr) text = *pos;
  if (text == nullptr) return nullptr;
  size_t dlen = std::strlen(delim);
  char* cut = dlen == 0 ? nullptr : std::strstr(text, delim);
  if (cut == nullptr) {
    *pos = nullptr;
    return text;
  }
  std::memset(cut, 0, dlen);
  *pos = cut + dlen;
  return text;
}

namespace {

// Copies the token [src, end) into dest (bounded, terminated), consumes one separator when
// end stands on one, sets *rest and returns the count: perChar for each token character and
// 1 for the separator, saturating at the range of int.
int TakeToken(char* dest, size_t destSize, const char* src, const char* end, int perChar, const char** rest) {
  const size_t length = static_cast<size_t>(end - src);
  if (dest != nullptr && destSize > 0) {
    const size_t copied = length < destSize - 1 ? length : destSize - 1;
    std::memcpy(dest, src, copied);
    dest[copied] = '\0';
  }
  const bool separator = *end != '\0';
  if (rest != nullptr) *rest = separator ? end + 1 : end;
  const unsigned long long count =
      static_cast<unsigned long long>(length) * static_cast<unsigned long long>(perChar) + (separator ? 1 : 0);
  return count > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
}

}  // namespace

int NstrOnetok(char* dest, size_t destSize, const char* src, char sep, const char** rest) {
  if (dest != nullptr && destSize > 0) dest[0] = '\0';
  if (src == nullptr || *src == '\0') return 0;
  // strchrnul stops at the separator or the end, whichever comes first (a NUL separator
  // finds the end).
  const char* end = ::strchrnul(src, sep);
  return TakeToken(dest, destSize, src, end, 1, rest);
}

int NstrDoubletok(char* dest, size_t destSize, const char* src, char sep1, char sep2, const char** rest) {
  if (dest != nullptr && destSize > 0) dest[0] = '\0';
  if (src == nullptr || *src == '\0') return 0;
  const char* end = src;
  while (*end != '\0' && *end != sep1 && *end != sep2) ++end;
  return TakeToken(dest, destSize, src, end, 2, rest);
}

int NOidCmp(const char* oid1, const char* oid2) {
  ArcWalker a{oid1}, b{oid2};
  for (;;) {
    long long x = 0, y = 0;
    bool has_a = a.Next(&x);
    bool has_b = b.Next(&y);
    if (!has_a && !has_b) return 0;
    if (!has_a) return -1;
    if (!has_b) return 1;
    if (x < y) return -1;
    if (x > y) return 1;
  }
}

int NOidBelow(const char* parent, const char* oid) {
  ArcWalker a{parent}, b{oid};
  for (;;) {
    long long x = 0, y = 0;
    const bool has_a = a.Next(&x);
    const bool has_b = b.Next(&y);
    if (!has_a) return has_b ? 1 : 0;
    if (!has_b || x != y) return 0;
  }
}

int NRealToA(float value, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  // to_chars gives printf's digits (the value's exact decimal expansion, rounded to even)
  // without its format parsing; the agents never change the C locale's decimal point.
  const std::to_chars_result r =
      std::to_chars(out, out + size - 1, static_cast<double>(value), std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return std::snprintf(out, size, "%f", static_cast<double>(value));
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - out);
}

char* NValueVtoA(const char* value, char** buffer, int type, int length) {
  size_t size = 128;
  return NValueVtoA(value, buffer, type, length, &size);
}

char* NValueVtoA(const char* value, char** buffer, int type, int length, size_t* bufsize) {
  static const char kSource[] = "NStringLib";
  static const char kFunc[] = "NValueVtoA";
  ORV_DEBUG_STEP(10700, kSource, kFunc);
  if (length < 0 || buffer == nullptr || bufsize == nullptr) return nullptr;

  // Numbers are held in host form; a value shorter than its type is read zero-extended
  // rather than past its end.
  auto load = [&](void* out, size_t size) {
    std::memset(out, 0, size);
    if (value != nullptr) std::memcpy(out, value, static_cast<size_t>(length) < size ? length : size);
  };
  // Formatted texts need at most 128 bytes; a smaller block is replaced first.
  auto formatted_block = [&]() -> char* {
    if (*buffer == nullptr || *bufsize < 128) {
      char* block = static_cast<char*>(std::calloc(128, 1));
      if (block == nullptr) return nullptr;
      std::free(*buffer);
      *buffer = block;
      *bufsize = 128;
    }
    std::memset(*buffer, 0, 128);
    return *buffer;
  };

  switch (type & 0xFF) {
    case 0x01: {  // BOOLEAN
      ORV_DEBUG_STEP(10701, kSource, kFunc);
      signed char b;
      load(&b, sizeof b);
      if (formatted_block() == nullptr) return nullptr;
      std::snprintf(*buffer, 128, "%d", b);
      break;
    }
    case 0x02: {  // INTEGER
      ORV_DEBUG_STEP(10702, kSource, kFunc);
      int32_t n;
      load(&n, sizeof n);
      if (formatted_block() == nullptr) return nullptr;
      std::snprintf(*buffer, 128, "%d", n);
      break;
    }
    case 0x42:  // UNSIGNED32
    case 0x43: {  // TIMETICKS
      ORV_DEBUG_STEP(10703, kSource, kFunc);
      uint32_t n;
      load(&n, sizeof n);
      if (formatted_block() == nullptr) return nullptr;
      std::snprintf(*buffer, 128, "%u", n);
      break;
    }
    case 0xC1: {  // N_LONG64
      ORV_DEBUG_STEP(10704, kSource, kFunc);
      long long n;
      load(&n, sizeof n);
      if (formatted_block() == nullptr) return nullptr;
      std::snprintf(*buffer, 128, "%lld", n);
      break;
    }
    case 0x09: {  // REAL
      ORV_DEBUG_STEP(10705, kSource, kFunc);
      float f;
      load(&f, sizeof f);
      if (formatted_block() == nullptr) return nullptr;
      NRealToA(f, *buffer, 128);
      break;
    }
    case 0x04:
    case 0x06:
    case 0x40:
    case 0xC0:
    case 0xC2: {  // copied as they are
      ORV_DEBUG_STEP(10710, kSource, kFunc);
      size_t need = static_cast<size_t>(length) + 1;
      if (*buffer != nullptr && need <= *bufsize) {
        std::memset(*buffer, 0, need);
      } else {
        ORV_DEBUG_STEP(10711, kSource, kFunc);
        std::free(*buffer);
        *buffer = static_cast<char*>(std::calloc(need, 1));
        *bufsize = *buffer == nullptr ? 0 : need;
        if (*buffer == nullptr) return nullptr;
      }
      if (length > 0 && value != nullptr) std::memcpy(*buffer, value, static_cast<size_t>(length));
      break;
    }
    default:
      ORV_DEBUG_STEP(10715, kSource, kFunc);
      if (formatted_block() == nullptr) return nullptr;
      break;
  }
  ORV_DEBUG_STEP(10718, kSource, kFunc);
  return *buffer;
}

char* NCutQmark(char* text) {
  if (text == nullptr) return nullptr;
  char* quote = std::strchr(text, '"');
  if (quote == nullptr) return text;
  char* start = quote + 1;
  char* blank = std::strchr(start, ' ');
  if (blank != nullptr) *blank = '\0';
  return start;
}
