// The clock and host-root seams.
#include <gtest/gtest.h>

#include "common/Clock.h"
#include "common/HostRoot.h"
#include "support/ManualClock.h"

TEST(Seams, ManualClockDrivesTimeAndSleeps) {
  ScopedManualClock c(1000);
  EXPECT_EQ(fgClockNow(), 1000);
  fgUSleep(300 * 1000000L);  // a 300-second wait takes no time
  EXPECT_EQ(fgClockNow(), 1300);
  c.clock.advance(0.5);
  struct timeval tv;
  fgClockNowTv(&tv);
  EXPECT_EQ(tv.tv_sec, 1300);
  EXPECT_EQ(tv.tv_usec, 500000);
}

TEST(Seams, SystemClockIsBackAfterTheTest) {
  time_t before = time(nullptr);
  EXPECT_GE(fgClockNow(), before);
}

TEST(Seams, HostPathPrefixesTheRoot) {
  EXPECT_EQ(fgHostPath("", "/proc/stat"), "/proc/stat");
  EXPECT_EQ(fgHostPath("/tmp/fx", "/proc/stat"), "/tmp/fx/proc/stat");
  EXPECT_EQ(fgHostPath("/tmp/fx/", "/proc/stat"), "/tmp/fx/proc/stat");
  char small[8];
  EXPECT_EQ(fgHostPath("/tmp/fx", "/proc/stat", small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  char big[64];
  EXPECT_EQ(fgHostPath("/r", "/sys/x", big, sizeof big), 1);
  EXPECT_STREQ(big, "/r/sys/x");
}
