// The stoppable pause of worker threads: stops and wake-ups end it, on the system clock and on
// a test's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/Clock.h"
#include "common/StopNap.h"
#include "support/ManualClock.h"

namespace {

constexpr long kLongUs = 600L * 1000000;  // far longer than any test may wait

struct NapCase {
  const char* name;
  void (*act)(CStopNap*);
  int expected;
};

}  // namespace

// A pause of ten minutes on another thread ends with the row's answer, whether the row's act
// comes before the pause begins or during it (the mark was taken before either).
TEST(StopNap, StopOrWakeEndsALongPauseOnTheSystemClock) {
  ASSERT_EQ(fgClockIsSystem(), 1);
  const NapCase cases[] = {
      {"stop", [](CStopNap* n) { n->fStop(); }, -1},
      {"wake", [](CStopNap* n) { n->fWake(); }, 0},
  };
  for (const NapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CStopNap nap;
    const unsigned mark = nap.fMark();
    std::promise<int> done;
    std::future<int> result = done.get_future();
    std::thread t([&] { done.set_value(nap.fNap(kLongUs, mark)); });
    c.act(&nap);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(result.get(), c.expected);
    t.join();
  }
}

TEST(StopNap, StopHoldsUntilResetAndAWakeUpEndsOnlyPausesMarkedBeforeIt) {
  CStopNap nap;
  nap.fStop();
  EXPECT_TRUE(nap.fStopped());
  EXPECT_EQ(nap.fNap(kLongUs), -1);
  EXPECT_EQ(nap.fNap(kLongUs), -1);
  nap.fReset();
  EXPECT_FALSE(nap.fStopped());
  const unsigned mark = nap.fMark();
  nap.fWake();
  EXPECT_EQ(nap.fNap(kLongUs, mark), 0);
  EXPECT_EQ(nap.fNap(1), 1);  // a pause marked after the wake-up runs its time
}

TEST(StopNap, TestClockIsSleptInStepsThatLookAtTheStop) {
  ScopedManualClock clock(1000);
  EXPECT_EQ(fgClockIsSystem(), 0);
  CStopNap nap(100000);
  EXPECT_EQ(nap.fNap(5000000), 1);
  EXPECT_EQ(fgClockMonoUs(), 1005LL * 1000000);  // the pause moved the test's clock by its length
  nap.fStop();
  EXPECT_EQ(nap.fNap(5000000), -1);
  EXPECT_EQ(fgClockMonoUs(), 1005LL * 1000000);  // stopped before the first step
}
