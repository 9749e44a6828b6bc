// Number formatting of the readers' table strings (see TableText.h).
#include "metrics/TableText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// Appends the digits of u.
void AppendUnsigned(std::string* out, uint64_t u) {
  char tmp[24];
  int k = 0;
  do {
    tmp[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (k > 0) out->push_back(tmp[--k]);
}

}  // namespace

void fgAppendFixed2(std::string* out, double value) {
  // Rates and percentages take the short road: value * 100 rounded to a whole number gives
  // the digits unless the exact product lies within a few units in the last place of a tie,
  // where the rounding of the product itself could pick the wrong side. Those values, and
  // every value too large for the road, go through to_chars, which rounds the exact value.
  const double scaled = value * 100.0;
  const double mag = std::fabs(scaled);
  if (mag < 9.0e15) {
    const double whole = std::floor(mag);
    const double frac = mag - whole;
    if (std::fabs(frac - 0.5) > mag * 1.0e-15 + 1.0e-300) {
      uint64_t n = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
      if (std::signbit(value)) out->push_back('-');
      AppendUnsigned(out, n / 100);
      out->push_back('.');
      const unsigned cents = static_cast<unsigned>(n % 100);
      out->push_back(static_cast<char>('0' + cents / 10));
      out->push_back(static_cast<char>('0' + cents % 10));
      return;
    }
  }
  char buf[400];  // DBL_MAX is 309 digits before the point
  std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 2);
  if (r.ec == std::errc()) out->append(buf, static_cast<size_t>(r.ptr - buf));
}

void fgAppendInt(std::string* out, long long value) {
  if (value < 0) {
    out->push_back('-');
    AppendUnsigned(out, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
  } else {
    AppendUnsigned(out, static_cast<uint64_t>(value));
  }
}
