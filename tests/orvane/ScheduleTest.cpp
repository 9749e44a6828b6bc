// Time-of-day schedules: intervals, time lists with their fired-list, record and removal, and
// a manager's new automatic-update time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/MetricGlobals.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/CTimeSchedule.h"
#include "orvane/OrvaneGlobals.h"
#include "support/ManualClock.h"

namespace {

constexpr time_t kMidnight = 1699920000;  // 2023-11-14 00:00:00 (tests run with TZ=UTC)
time_t At(int hour, int minute, int second = 0, int day = 0) {
  return kMidnight + day * 86400 + hour * 3600 + minute * 60 + second;
}

TEST(TimeSchedule, IntervalIsDueOnlyAfterMoreThanItsSeconds) {
  struct Case {
    const char* text;
    long elapsed;
    int due;
  } cases[] = {
      {"30", 30, 0}, {"30", 31, 1}, {"86400", 86400, 0}, {"86400", 86401, 1},
      {"0", 100000, 0}, {"abc", 100000, 0}, {"", 100000, 0}, {"45s", 46, 1},
  };
  for (const Case& c : cases) {
    CTimeSchedule s;
    EXPECT_EQ(s.fDue(c.text, At(10, 0), At(10, 0) + c.elapsed), c.due) << c.text << " after " << c.elapsed;
  }
}

TEST(TimeSchedule, ListedMinuteFiresOnceAndAgainTheNextDay) {
  CTimeSchedule s;
  const char* text = "02:00,14:00";
  EXPECT_EQ(s.fDue(text, 0, At(1, 59, 59)), 0);
  EXPECT_EQ(s.fDue(text, 0, At(2, 0, 0)), 1);
  EXPECT_EQ(s.fSave(At(2, 0, 0)), 1);
  EXPECT_STREQ(s.fGetFired(), "02:00");
  EXPECT_STREQ(s.fGetLast(), "02:00");
  EXPECT_EQ(s.fDue(text, At(2, 0), At(2, 0, 1)), 0);
  EXPECT_EQ(s.fDue(text, At(2, 0), At(2, 0, 59)), 0);
  // The first check of the next minute takes the entry out again.
  EXPECT_EQ(s.fDue(text, At(2, 0), At(2, 1, 0)), 0);
  EXPECT_STREQ(s.fGetFired(), "");
  EXPECT_STREQ(s.fGetLast(), "");
  EXPECT_EQ(s.fDue(text, At(2, 0), At(13, 0)), 0);
  EXPECT_EQ(s.fDue(text, At(2, 0), At(14, 0, 30)), 1);
  EXPECT_EQ(s.fDue(text, At(2, 0), At(2, 0, 5, 1)), 1);
}

TEST(TimeSchedule, FirstPassRecordOfAnUnlistedMinuteLeavesAMinuteLater) {
  CTimeSchedule s;
  const char* text = "02:00";
  EXPECT_EQ(s.fDue(text, 0, At(9, 30)), 0);
  EXPECT_EQ(s.fSave(At(9, 30, 10)), 1);  // the main loop fires its first pass anyway
  EXPECT_STREQ(s.fGetFired(), "09:30");
  EXPECT_EQ(s.fDue(text, At(9, 30), At(9, 30, 50)), 0);
  EXPECT_STREQ(s.fGetFired(), "09:30");
  EXPECT_EQ(s.fDue(text, At(9, 30), At(9, 31)), 0);
  EXPECT_STREQ(s.fGetFired(), "");
}

TEST(TimeSchedule, IntervalDropsItsRecordAtTheNextCheck) {
  CTimeSchedule s;
  EXPECT_EQ(s.fSave(At(5, 0)), 1);
  EXPECT_EQ(s.fDue("30", At(5, 0), At(5, 0, 10)), 0);
  EXPECT_STREQ(s.fGetFired(), "");
}

TEST(TimeSchedule, SameMinuteRecordedTwiceAddsNothing) {
  CTimeSchedule s;
  EXPECT_EQ(s.fGetFired(), nullptr);
  EXPECT_EQ(s.fSave(At(3, 4, 1)), 1);
  EXPECT_EQ(s.fSave(At(3, 4, 59)), 0);
  EXPECT_STREQ(s.fGetFired(), "03:04");
  EXPECT_EQ(s.fSave(At(3, 5)), 1);
  EXPECT_STREQ(s.fGetFired(), "03:04,03:05");
  EXPECT_STREQ(s.fGetLast(), "03:05");
}

TEST(TimeSchedule, RemoveTakesTheRightComma) {
  struct Case {
    std::vector<int> hours;
    const char* entry;
    int result;
    const char* after;
  } cases[] = {
      {{10, 11, 12}, "11:00", 1, "10:00,12:00"},
      {{10, 12}, "12:00", 1, "10:00"},
      {{10, 12}, "10:00", 1, "12:00"},
      {{10}, "10:00", 1, ""},
      {{10}, "09:00", 0, "10:00"},
  };
  for (const Case& c : cases) {
    CTimeSchedule s;
    for (int h : c.hours) s.fSave(At(h, 0));
    EXPECT_EQ(s.fRemove(c.entry), c.result) << c.entry;
    EXPECT_STREQ(s.fGetFired(), c.after) << c.entry;
  }
  CTimeSchedule none;
  EXPECT_EQ(none.fRemove("10:00"), 0);
}

TEST(TimeSchedule, FiredListGrowsBy256WhenNearlyFull) {
  CTimeSchedule s;
  int minute = 0;
  s.fSave(At(0, minute++));
  EXPECT_EQ(s.fGetCapacity(), 256u);
  while (s.fGetCapacity() == 256u) s.fSave(At(minute / 60, minute % 60)), ++minute;
  EXPECT_EQ(s.fGetCapacity(), 512u);
  // 42 entries of 6 bytes fill 251 bytes of 256: the 43rd grows the list first.
  EXPECT_EQ(std::string(s.fGetFired()).size(), 43u * 6 - 1);
}

class RenewerSchedule : public ::testing::Test {
 protected:
  static int Record(const char* key, const char* command) {
    s_calls.push_back(std::string(key) + " " + command);
    return 1;
  }
  void SetUp() override {
    s_calls.clear();
    g_pfnCmdSave = &Record;
  }
  void TearDown() override {
    g_pfnCmdSave = nullptr;
    g_nRenewerTime = 0;
    g_stOrvaneConf = ST_ORVANE_CONF();
  }
  static std::vector<std::string> s_calls;
};
std::vector<std::string> RenewerSchedule::s_calls;

TEST_F(RenewerSchedule, ManagerTimeReplacesTheTextAndIsWrittenInTheBackground) {
  ScopedManualClock clock(At(8, 0));
  CDUnitManagerUnit unit;
  std::snprintf(unit.m_strRenewerTime, sizeof(unit.m_strRenewerTime), "%s", "02:00");
  g_nRenewerTime = 3600;
  EXPECT_EQ(unit.fRenewerTimeCheck(At(6, 0)), 1);  // 7200 s > 3600
  EXPECT_STREQ(unit.m_strRenewerTime, "3600");
  EXPECT_EQ(g_nRenewerTime.load(), 0);
  ASSERT_EQ(s_calls.size(), 1u);
  EXPECT_EQ(s_calls[0],
            "ORVANE_Confset_AUT ../../utils/ETC/Runto 60 ./shell/LINUX/Confset.sh 'AUTO_UPDATE_TIME=3600' "
            "../conf/MasterAgent.conf");
  EXPECT_EQ(unit.fRenewerTimeCheck(At(7, 30)), 0);
  EXPECT_EQ(s_calls.size(), 1u);
}

TEST_F(RenewerSchedule, MainLoopSchedulesReadTheRunSettings) {
  ScopedManualClock clock(At(14, 0, 20));
  CDUnitManagerUnit unit;
  g_stOrvaneConf.m_strAliveCheckTime = "02:00,14:00";
  g_stOrvaneConf.m_strConnectTryTime = "30";
  EXPECT_EQ(unit.fAliveCheckTimeCheck(0), 1);
  EXPECT_EQ(unit.fSaveAliveCheckTime(static_cast<long>(At(14, 0, 20))), 1);
  EXPECT_EQ(unit.fAliveCheckTimeCheck(static_cast<long>(At(14, 0, 20))), 0);
  EXPECT_EQ(unit.fConnectTryTimeCheck(static_cast<long>(At(13, 59, 50))), 0);
  EXPECT_EQ(unit.fConnectTryTimeCheck(static_cast<long>(At(13, 59, 49))), 1);
  char entry[] = "14:00";
  EXPECT_EQ(unit.fRemoveAliveCheckTime(entry), 1);
  EXPECT_EQ(unit.fRemoveConnectTryTime(entry), 0);
}

}  // namespace
