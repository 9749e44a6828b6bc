// A monitor thread's slot: three seconds between pass starts, a clock set back, and the
// thread count that is never below one.
#include <gtest/gtest.h>

#include "labors/logmon/LogMonSettings.h"
#include "labors/logmon/LogMonThread.h"
#include "support/ManualClock.h"

namespace {

TEST(LogMonThread, PassesStartThreeSecondsApart) {
  ScopedManualClock time(1700000000);
  _ST_LOG_THREAD_INFO slot;
  slot.m_lThRctGtrTimeTav = 1700000000;
  struct {
    double advance;  // seconds moved before the check
    int want;
  } steps[] = {{0, 0}, {1, 0}, {1.5, 0}, {0.5, 1}, {10, 1}};
  for (const auto& s : steps) {
    time.clock.advance(s.advance);
    EXPECT_EQ(s.want, fCheckThMinimumTime(&slot));
  }
  EXPECT_EQ(0, fCheckThMinimumTime(nullptr));
}

TEST(LogMonThread, ClockSetBackRestartsTheWait) {
  ScopedManualClock time(1700000000);
  _ST_LOG_THREAD_INFO slot;
  slot.m_lThRctGtrTimeTav = 1700000000;
  time.clock.stepWall(-3600);
  EXPECT_EQ(0, fCheckThMinimumTime(&slot));
  EXPECT_EQ(1700000000 - 3600, slot.m_lThRctGtrTimeTav);
  time.clock.advance(2);
  EXPECT_EQ(0, fCheckThMinimumTime(&slot));
  time.clock.advance(1);
  EXPECT_EQ(1, fCheckThMinimumTime(&slot));
}

TEST(LogMonThread, ThreadCountIsAtLeastOne) {
  const int saved = g_nLogThMaxCnt;
  struct {
    int setting, want;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {4, 4}};
  for (const auto& c : cases) {
    g_nLogThMaxCnt = c.setting;
    EXPECT_EQ(c.want, fLogThreadMaxCount());
  }
  g_nLogThMaxCnt = saved;
}

}  // namespace
