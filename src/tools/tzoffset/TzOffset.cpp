// tzoffset's computation over the system library's time functions.
#include "tools/tzoffset/TzOffset.h"

#include <cstdio>
#include <ctime>

#include "common/Clock.h"

int fgTzOffset(char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  const time_t t = fgClockNow();
  struct tm utc;
  if (::gmtime_r(&t, &utc) == nullptr) return -1;
  // gmtime leaves tm_isdst 0: mktime reads the calendar time as the zone's standard time.
  const time_t u = std::mktime(&utc);
  if (u == static_cast<time_t>(-1)) return -1;
  const char sign = t >= u ? '+' : '-';
  const long long d = t >= u ? static_cast<long long>(t - u) : static_cast<long long>(u - t);
  std::snprintf(out, size, "GMT%c%02lld:%02lld", sign, d / 3600, (d % 3600) / 60);
  return 1;
}
