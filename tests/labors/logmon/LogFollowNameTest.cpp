// Following a log by name: dated names converted on the clock, the newest matching file of a
// directory, the open of regular files only, and the old-file rule of a log that moved on.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "UnitLogCapture.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/LogMonSettings.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

// Noon UTC, so the local date is the same in every time zone from UTC-11 to UTC+11.
constexpr long long kMarch5 = 1709640000;     // 2024-03-05 12:00:00 UTC
constexpr long long kDecember5 = 1701777600;  // 2023-12-05 12:00:00 UTC

std::string LocalTimeText(long long sec, const char* format) {
  const time_t t = static_cast<time_t>(sec);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char text[64];
  std::strftime(text, sizeof(text), format, &tmv);
  return text;
}

struct ConvertCase {
  const char* name;
  long long clock;
  const char* logName;
  char checkFlag;
  int result;
  std::string converted;
  const char* logged;  // a piece of the log, or null
};

TEST(LogFollowName, ConvertsDatedNames) {
  const std::vector<ConvertCase> cases = {
      {"today's name", kMarch5, "/var/log/app_[YYYYMMDD].log", 1, 1, "/var/log/app_20240305.log", nullptr},
      {"wildcard name", kMarch5, "/var/log/app_[YYYYMMDD].log", 0, 1, "/var/log/app_????????.log", nullptr},
      {"no bracket", kMarch5, "/var/log/messages", 1, 1, "/var/log/messages", nullptr},
      {"separators outside brackets", kMarch5, "/l/[YYYY]-[MM]-[DD].log", 1, 1, "/l/2024-03-05.log", nullptr},
      {"two-digit year", kMarch5, "/l/x[YYMMDD]", 1, 1, "/l/x240305", nullptr},
      {"December as C", kDecember5, "/l/[YYYYMDD].log", 1, 1, "/l/2023C05.log", nullptr},
      {"one-digit month in March", kMarch5, "/l/[YYM]", 0, 1, "/l/???", nullptr},
      {"time of day", kMarch5, "/l/[hhmmss]", 1, 1, "/l/" + LocalTimeText(kMarch5, "%H%M%S"), nullptr},
      {"separator inside brackets", kMarch5, "/l/[YYYY-MM-DD].log", 1, -1, "/l/2024",
       "fLogFileNameConvert log file name is invalid pattern : /l/[YYYY-MM-DD].log"},
      {"bracket not closed", kMarch5, "/l/app_[YYYYMMDD.log", 1, -1, "/l/app_",
       "fLogFileNameConvert log file name is invalid pattern : /l/app_[YYYYMMDD.log"},
      {"unknown token", kMarch5, "/l/app_[XX].log", 0, -1, "/l/app_",
       "fLogFileNameConvert log file name is invalid pattern : /l/app_[XX].log"},
      {"lower-case date token", kMarch5, "/l/[yyyy]", 1, -1, "/l/", "invalid pattern"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    ScopedManualClock clock(c.clock);
    g_nLocalTime = 0;
    fSaveCurTime();
    CLogFollow follow;
    char out[1024];
    EXPECT_EQ(follow.fLogFileNameConvert(c.logName, c.checkFlag, out, 1), c.result);
    EXPECT_EQ(std::string(out), c.converted);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << log.Text();
      EXPECT_EQ(follow.fGetErrorCode(), -1);
      EXPECT_NE(std::string(follow.fGetErrorMsg()).find(c.logged), std::string::npos) << follow.fGetErrorMsg();
    }
  }
}

// The check reads brackets and tokens as the conversion does, under its own name, without
// taking the clock or converting anything.
TEST(LogFollowName, ChecksBracketsWithoutConverting) {
  const struct {
    const char* name;
    int result;
  } cases[] = {
      {"/var/log/messages", 1},     {"/l/app_[YYYYMMDD].log", 1}, {"/l/[YYYY]-[MM]-[DD].log", 1},
      {"/l/[YYM][hhmmss]", 1},      {"/l/[]x", 1},                {"/l/[YYYY-MM-DD].log", -1},
      {"/l/app_[YYYYMMDD.log", -1}, {"/l/app_[XX].log", -1},      {"/l/[YYYY]/[yyyy]", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    g_nLocalTime = 12345;
    CLogFollow follow;
    EXPECT_EQ(follow.fLogFileNameCheck(c.name), c.result);
    EXPECT_EQ(g_nLocalTime.load(), 12345);
    if (c.result == -1) {
      const std::string error = std::string("fLogFileNameCheck log file name is invalid pattern : ") + c.name;
      EXPECT_EQ(follow.fGetErrorCode(), -1);
      EXPECT_EQ(std::string(follow.fGetErrorMsg()), error);
      EXPECT_TRUE(log.Has(error.c_str())) << log.Text();
    }
  }
}

// The date strings lag the clock by up to one round: a name converted just after midnight,
// before they were renewed, reports the mismatch and still converts the rest of the name.
TEST(LogFollowName, StaleDateStringsMismatch) {
  UnitLogCapture log;
  ScopedManualClock clock(kMarch5);
  g_nLocalTime = 0;
  fSaveCurTime();
  clock.clock.advance(86400);
  CLogFollow follow;
  char out[1024];
  EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYYMMDD]_[YYYY].log", 1, out), -1);
  EXPECT_EQ(std::string(out), "/l/20240306_2024.log");
  EXPECT_TRUE(log.Has("DD abnormal [06][05]")) << log.Text();
  fSaveCurTime();
  EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYYMMDD].log", 1, out), 1);
  EXPECT_EQ(std::string(out), "/l/20240306.log");
}

TEST(LogFollowName, ClockSetBackMoreThan300Seconds) {
  UnitLogCapture log;
  ScopedManualClock clock(kMarch5);
  g_nLocalTime = 0;
  fSaveCurTime();
  CLogFollow follow;
  char out[1024];
  ASSERT_EQ(follow.fLogFileNameConvert("/l/[YYYY].log", 1, out), 1);
  clock.clock.stepWall(-300);
  EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYY].log", 1, out), 1);
  clock.clock.stepWall(-301);
  EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYY].log", 1, out), -1);
  EXPECT_TRUE(log.Has("fLogFileNameConvert time invalid [" + std::to_string(kMarch5 - 601) + "]")) << log.Text();
  // The set-back clock is the new reference: the next pass converts again.
  EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYY].log", 1, out), 1);
  EXPECT_EQ(std::string(out), "/l/2024.log");
  // A name without a bracket never looks at the clock.
  clock.clock.stepWall(-10000);
  EXPECT_EQ(follow.fLogFileNameConvert("/l/plain.log", 1, out), 1);
}

// The date command runs the real date with LANG=C: it agrees with the system clock, not with
// a test clock set to 2024, and is never asked for wildcard names.
TEST(LogFollowName, DateCommandCheck) {
  UnitLogCapture log;
  g_nLogMonitorDateCmdFlag = 1;
  CLogFollow follow;
  char out[1024];
  {
    g_nLocalTime = 0;
    fSaveCurTime();
    int result = follow.fLogFileNameConvert("/l/[YYYYMMDD].log", 1, out);
    if (result != 1) {  // midnight passed between the two readings: once more
      fSaveCurTime();
      result = follow.fLogFileNameConvert("/l/[YYYYMMDD].log", 1, out);
    }
    EXPECT_EQ(result, 1) << log.Text();
  }
  {
    ScopedManualClock clock(kMarch5);
    g_nLocalTime = 0;
    fSaveCurTime();
    EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYYMMDD].log", 1, out), -1);
    EXPECT_TRUE(log.Has("fLogFileNameConvert date cmd abnormal[LANG=C date +%Y%m%d][")) << log.Text();
    EXPECT_TRUE(log.Has("][20240305]")) << log.Text();
    EXPECT_EQ(follow.fLogFileNameConvert("/l/[YYYYMMDD].log", 0, out), 1);
    EXPECT_EQ(std::string(out), "/l/????????.log");
  }
  g_nLogMonitorDateCmdFlag = 0;
  g_nLocalTime = 0;
}

// Sets a file's modification time to sec.
void SetTime(const std::string& path, time_t sec, int flags = 0) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
}

// The names of a directory in readdir order.
std::vector<std::string> ReaddirOrder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(LogFollowName, NewestMatchingFile) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  SetTime(dir.write("app_20240301.log", "a\n"), 1000);
  SetTime(dir.write("app_20240303.log", "c\n"), 3000);
  SetTime(dir.write("app_20240302.log", "b\n"), 2000);
  SetTime(dir.write("other_20240309.log", "x\n"), 9000);  // newer, but does not match
  CLogFollow follow;
  std::string chosen;
  ASSERT_EQ(follow.fNewestFile(d, "app_????????.log", &chosen), 1);
  EXPECT_EQ(chosen, "app_20240303.log");

  // A dot file is a match like any other; the dot-file option passes over it.
  SetTime(dir.write(".app_20240304.log", "h\n"), 4000);
  ASSERT_EQ(follow.fNewestFile(d, "*app_????????.log", &chosen), 1);
  EXPECT_EQ(chosen, ".app_20240304.log");
  LogFollowOptions skipDots;
  skipDots.m_bSkipDotFiles = true;
  CLogFollow variant(skipDots);
  ASSERT_EQ(variant.fNewestFile(d, "*app_????????.log", &chosen), 1);
  EXPECT_EQ(chosen, "app_20240303.log");

  // An entry whose status cannot be read (a dangling link) never wins.
  ASSERT_EQ(symlink((d + "gone").c_str(), (d + "app_20240309.log").c_str()), 0);
  ASSERT_EQ(follow.fNewestFile(d, "app_*.log", &chosen), 1);
  EXPECT_EQ(chosen, "app_20240303.log");
  EXPECT_EQ(follow.fNewestFile(d, "app_20240309.log", &chosen), -1);
  EXPECT_STREQ(follow.fGetErrorMsg(), "fLogFileOpen app_20240309.log file open fail(can't find file)");
}

TEST(LogFollowName, TiedTimesTakeTheFirstRead) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  for (const char* name : {"t_a.log", "t_b.log", "t_c.log", "t_d.log"}) SetTime(dir.write(name, "x\n"), 5000);
  SetTime(dir.write("t_old.log", "x\n"), 4000);
  std::string first;
  for (const std::string& name : ReaddirOrder(dir.path())) {
    if (name != "t_old.log" && name.rfind("t_", 0) == 0) {
      first = name;
      break;
    }
  }
  CLogFollow follow;
  std::string chosen;
  ASSERT_EQ(follow.fNewestFile(d, "t_*.log", &chosen), 1);
  EXPECT_EQ(chosen, first);
}

TEST(LogFollowName, OpenFailures) {
  TempDir dir;
  const std::string plain = dir.write("plain", "x\n");
  struct Case {
    std::string name;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"app_????.log", "fLogFileOpen app_????.log file open failed"},
      {dir.path() + "/missing/app.log", "file lstat fail"},
      {plain + "/app.log", "fLogFileOpen[20] " },  // a file taken as a directory: ENOTDIR
      {dir.path() + "/none_*.log", "file open fail(can't find file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLogFollow follow;
    char name[1024];
    std::snprintf(name, sizeof(name), "%s", c.name.c_str());
    FILE* file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(follow.fLogFileOpen(name, &file, nullptr), -1);
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(std::string(follow.fGetErrorMsg()).find(c.error), std::string::npos) << follow.fGetErrorMsg();
  }
}

// A FIFO that matches the name is refused at once rather than blocking the monitor thread;
// a regular file opens and the name buffer holds its path.
TEST(LogFollowName, OpensRegularFilesOnly) {
  TempDir dir;
  const std::string fifo = dir.file("feed.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CLogFollow follow;
  char name[1024];
  std::snprintf(name, sizeof(name), "%s/feed.*", dir.path().c_str());
  FILE* file = nullptr;
  EXPECT_EQ(follow.fLogFileOpen(name, &file, nullptr), -1);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(follow.fGetErrorCode(), EINVAL);
  EXPECT_NE(std::string(follow.fGetErrorMsg()).find("file D_FOPEN fail"), std::string::npos);
  EXPECT_EQ(CLogFollow::fOpenRegular("/dev/null"), -1);

  const std::string log = dir.write("app.log", "line\n");
  std::snprintf(name, sizeof(name), "%s/app.*", dir.path().c_str());
  ASSERT_EQ(follow.fLogFileOpen(name, &file, nullptr), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(name), log);
  EXPECT_NE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0);
  char line[16] = {};
  EXPECT_NE(fgets(line, sizeof(line), file), nullptr);
  EXPECT_STREQ(line, "line\n");
  fclose(file);
}

// A dated log that moved on: the pass after the move reads the old file once more, the next
// one takes the new file.
TEST(LogFollowName, OldFileReadOnceMoreAfterMoveOn) {
  UnitLogCapture log;
  TempDir dir;
  const std::string oldLog = dir.write("app_20240305.log", "old\n");
  SetTime(oldLog, 1000);
  SetTime(dir.write("app_20240306.log", "new\n"), 2000);
  _ST_LOGFILE_RUL_INFO row{};
  row.m_nFirstFlag = 1;
  row.m_nExistFlag = 1;
  std::snprintf(row.m_strLogingFile, sizeof(row.m_strLogingFile), "%s", oldLog.c_str());
  CLogFollow follow;
  char name[1024];
  FILE* file = nullptr;
  std::snprintf(name, sizeof(name), "%s/app_????????.log", dir.path().c_str());
  ASSERT_EQ(follow.fLogFileOpen(name, &file, &row), 1);
  fclose(file);
  EXPECT_EQ(std::string(name), oldLog);
  EXPECT_EQ(row.m_nOldReadFlag, 1);
  EXPECT_TRUE(log.Has("OldReadFlag=1"));
  std::snprintf(name, sizeof(name), "%s/app_????????.log", dir.path().c_str());
  ASSERT_EQ(follow.fLogFileOpen(name, &file, &row), 1);
  fclose(file);
  EXPECT_EQ(std::string(name), dir.file("app_20240306.log"));
  EXPECT_EQ(row.m_nOldReadFlag, 0);

  // Other create types follow the same rule on the name itself.
  std::snprintf(name, sizeof(name), "%s", dir.file("app_20240306.log").c_str());
  ASSERT_EQ(follow.fLogFileOpenByName(name, &file, &row), 1);
  fclose(file);
  EXPECT_EQ(std::string(name), oldLog);
  std::snprintf(name, sizeof(name), "%s", dir.file("absent.log").c_str());
  EXPECT_EQ(follow.fLogFileOpenByName(name, &file, &row), -1);
  EXPECT_EQ(follow.fGetErrorCode(), ENOENT);
  EXPECT_TRUE(log.Has("(2)(" + dir.file("absent.log") + ")open fail"));
}

}  // namespace

namespace {

// The labor writes the date strings when it is built and renews them at each performance round.
TEST(LogFollowName, LaborRenewsDateStrings) {
  ScopedManualClock clock(kMarch5);
  TempDir dir;
  CLogLabor labor;
  EXPECT_STREQ(fGetCurTime().m_strDay, "05");
  EXPECT_STREQ(fGetCurTime().m_strYear1, "2024");
  EXPECT_STREQ(fGetCurTime().m_strYear2, "24");
  clock.clock.advance(86400 * 300);
  // A round that runs whole: monitor threads on, a row to serve.
  const std::string log = dir.write("app.log", "");
  ASSERT_EQ(labor.fGetLogRULFileList()->fAddLogFile(1, log.c_str(), 1, 0, 1, "", "", 0, 0, 1, 0), 1);
  g_nLogThread = 1;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  g_nLogThread = 0;
  const LogDateStrings date = fGetCurTime();
  EXPECT_STREQ(date.m_strYear1, "2024");
  EXPECT_STREQ(date.m_strMon, "12");
  EXPECT_STREQ(date.m_strDay, "30");
}

}  // namespace
