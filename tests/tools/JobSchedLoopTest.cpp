// The scheduler daemon's life after the fork, run in this process on the clock seam: the
// dated log line in local time, the hourly log backup, the end after two idle hours, and a
// status file that exists already.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/ManualClock.h"
#include "tools/jobsched/JobSched.h"
#include "ToolTest.h"

namespace {

using tooltest::Exists;
using tooltest::Lines;

// Sets TZ for the scope of a test.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    m_bHad = old != nullptr;
    if (m_bHad) m_strOld = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (m_bHad) {
      ::setenv("TZ", m_strOld.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool m_bHad = false;
  std::string m_strOld;
};

TEST(JobSchedLog, LineBeginsWithTheLocalDateAndTime) {
  struct Case {
    const char* tz;
    long long epoch;  // 5 January 2024, 14:03:09 there
  };
  const Case cases[] = {{"UTC0", 1704463389LL}, {"KST-9", 1704430989LL}, {"EST5EDT", 1704481389LL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    TempDir tmp;
    ScopedTz tz(c.tz);
    ScopedManualClock clock(c.epoch);
    CJobSchedLog log(tmp.path() + "/");
    log.fWrite("cmd exec : %s", "runto_a.cmd_ing_1");
    EXPECT_EQ(ReadFile(tmp.file("jobsched.log")), "2024/01/05 14:03:09 cmd exec : runto_a.cmd_ing_1\n");
  }
}

TEST(JobSchedLog, FirstLineEmptiesTheLogAndEachHourMakesABackup) {
  TempDir tmp;
  tmp.write("jobsched.log", "left by an earlier daemon\n");
  tmp.write("jobsched.log_b", "older backup\n");
  ScopedTz tz("UTC0");
  ScopedManualClock clock(1704463389LL);
  CJobSchedLog log(tmp.path() + "/");
  auto texts = [&](const char* file) {
    std::string out;
    for (const std::string& line : Lines(ReadFile(tmp.file(file)))) out += line.substr(20) + ";";
    return out;
  };
  log.fWrite("one");
  clock.clock.advance(3600);
  log.fWrite("two");  // an hour exactly: no backup yet
  EXPECT_EQ(texts("jobsched.log"), "one;two;");
  EXPECT_EQ(ReadFile(tmp.file("jobsched.log_b")), "older backup\n");
  clock.clock.advance(1);
  log.fWrite("three");
  EXPECT_EQ(texts("jobsched.log_b"), "one;two;");
  EXPECT_EQ(texts("jobsched.log"), "three;");
  clock.clock.advance(3601);
  log.fWrite("four");
  EXPECT_EQ(texts("jobsched.log_b"), "three;");
  EXPECT_EQ(texts("jobsched.log"), "four;");
  // A clock set back starts the hour again instead of never backing up.
  clock.clock.advance(-7200);
  log.fWrite("five");
  clock.clock.advance(3601);
  log.fWrite("six");
  EXPECT_EQ(texts("jobsched.log_b"), "four;five;");
  EXPECT_EQ(texts("jobsched.log"), "six;");
}

TEST(JobSchedLoop, EndsAfterTwoIdleHours) {
  TempDir tmp;
  ScopedTz tz("UTC0");
  ScopedManualClock clock(1704463389LL);
  int waits = 0;
  const int result = fgJobSchedRun("jobsched", (tmp.path() + "/").c_str(), [&](long us) {
    ++waits;
    fgUSleep(us);
  });
  EXPECT_EQ(result, 1);
  // Passes 3 seconds apart until more than 7200 seconds lie behind the start.
  EXPECT_EQ(waits, 2401);
  EXPECT_EQ(fgClockNow() - 1704463389LL, 7203);
  // The end line came more than an hour after the first: the first two are in the backup.
  const std::vector<std::string> backup = Lines(ReadFile(tmp.file("jobsched.log_b")));
  ASSERT_EQ(backup.size(), 2u);
  EXPECT_EQ(backup[1].substr(20), "command scheduler start");
  EXPECT_EQ(ReadFile(tmp.file("jobsched.log")), "2024/01/05 16:03:12 command scheduler end\n");
  // The status file stays behind; the start script removes it once its process is gone.
  EXPECT_TRUE(Exists(tmp.file("jobsched.status." + std::to_string(::getpid()))));
}

TEST(JobSchedLoop, StatusFileOfTheSameProcessIdRefusesTheStart) {
  TempDir tmp;
  tmp.write("jobsched.status." + std::to_string(::getpid()), "[1]start success:x y");
  testing::internal::CaptureStderr();
  const int result = fgJobSchedRun("./jobsched", tmp.path().c_str(), [](long) {});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 255);
  EXPECT_EQ(err, "<./jobsched> daemon already running...\n");
  EXPECT_FALSE(Exists(tmp.file("jobsched.log")));
}

}  // namespace
