// Number formatting of the readers' table strings (see TableText.h).
#include "metrics/TableText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// "00" to "99": the digits of a number are written two at a time.
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of u ending just before end, two at a time; returns where they start.
char* PairsBefore(char* end, uint64_t u) {
  while (u >= 100) {
    const unsigned r = static_cast<unsigned>(u % 100);
    u /= 100;
    end -= 2;
    std::memcpy(end, kPairs + 2 * r, 2);
  }
  if (u >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * u, 2);
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

}  // namespace

size_t fgFixed2(char* out, double value) {
  // Rates and percentages take the short road: value * 100 rounded to a whole number gives
  // the digits unless the exact product lies within a few units in the last place of a tie,
  // where the rounding of the product itself could pick the wrong side. Those values, and
  // every value too large for the road (or not a number), go through to_chars, which rounds
  // the exact value.
  const double mag = std::fabs(value * 100.0);
  if (mag < 9.0e15) {
    const uint64_t whole = static_cast<uint64_t>(mag);  // below 2^53: exact, and the floor
    const double frac = mag - static_cast<double>(whole);
    if (std::fabs(frac - 0.5) > mag * 1.0e-15 + 1.0e-300) {
      const uint64_t n = whole + (frac > 0.5 ? 1 : 0);
      char buf[24];
      char* end = buf + sizeof(buf);
      char* q = end - 2;
      std::memcpy(q, kPairs + 2 * (n % 100), 2);
      *--q = '.';
      q = PairsBefore(q, n / 100);
      if (std::signbit(value)) *--q = '-';
      char* p = out;
      while (q < end) *p++ = *q++;
      return static_cast<size_t>(p - out);
    }
  }
  std::to_chars_result r = std::to_chars(out, out + ORV_FIXED2_MAX, value, std::chars_format::fixed, 2);
  return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

void fgAppendFixed2(std::string* out, double value) {
  char buf[ORV_FIXED2_MAX];
  out->append(buf, fgFixed2(buf, value));
}

size_t fgInt(char* out, long long value) {
  char buf[24];
  char* end = buf + sizeof(buf);
  char* p = PairsBefore(end, value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                                        : static_cast<uint64_t>(value));
  if (value < 0) *--p = '-';
  const size_t len = static_cast<size_t>(end - p);
  std::memcpy(out, p, len);
  return len;
}

void fgAppendInt(std::string* out, long long value) {
  char buf[24];
  out->append(buf, fgInt(buf, value));
}
