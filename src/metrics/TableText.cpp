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

// How many decimal digits u has.
size_t DigitCount(uint64_t u) {
  size_t d = 1;
  for (uint64_t limit = 10; d < 20 && u >= limit; limit *= 10) ++d;
  return d;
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
      const uint64_t units = n / 100;
      char* p = out;
      if (std::signbit(value)) *p++ = '-';
      p += DigitCount(units);
      PairsBefore(p, units);
      *p++ = '.';
      std::memcpy(p, kPairs + 2 * (n % 100), 2);
      p += 2;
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
  const uint64_t u = value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* p = out;
  if (value < 0) *p++ = '-';
  p += DigitCount(u);
  PairsBefore(p, u);
  return static_cast<size_t>(p - out);
}

void fgAppendInt(std::string* out, long long value) {
  char buf[24];
  out->append(buf, fgInt(buf, value));
}
