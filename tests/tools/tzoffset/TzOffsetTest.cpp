// The GMT-offset probe on a clock the test sets, in zones east and west of GMT, with half and
// three-quarter hours, in January and in July: the zone's standard offset in both. Its own
// executable, since the zone (TZ) is the whole process's.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/ManualClock.h"
#include "tools/tzoffset/TzOffset.h"

namespace {

TEST(TzOffsetTable, StandardOffsetAllYear) {
  struct Case {
    const char* zone;
    const char* text;
  } cases[] = {
      {"UTC", "GMT+00:00"},          {"Asia/Seoul", "GMT+09:00"},      {"America/New_York", "GMT-05:00"},
      {"Asia/Kolkata", "GMT+05:30"}, {"America/St_Johns", "GMT-03:30"}, {"Asia/Kathmandu", "GMT+05:45"},
      {"Pacific/Chatham", "GMT+12:45"},
  };
  const long long kJanuary = 1705320000;  // 2024-01-15 12:00:00 UTC
  const long long kJuly = 1721044800;     // 2024-07-15 12:00:00 UTC
  for (const Case& c : cases) {
    ASSERT_EQ(::setenv("TZ", c.zone, 1), 0);
    ::tzset();
    for (long long when : {kJanuary, kJuly}) {
      ScopedManualClock clock(when);
      char text[32];
      ASSERT_EQ(fgTzOffset(text, sizeof(text)), 1) << c.zone;
      EXPECT_EQ(std::string(text), c.text) << c.zone << " at " << when;
    }
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

TEST(TzOffsetTable, TooSmallBufferIsCut) {
  ScopedManualClock clock(1705320000);
  char text[4] = "xyz";
  EXPECT_EQ(fgTzOffset(text, sizeof(text)), 1);
  EXPECT_EQ(std::string(text), "GMT");
  EXPECT_EQ(fgTzOffset(text, 0), -1);
}

}  // namespace
