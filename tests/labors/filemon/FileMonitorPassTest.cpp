// The file monitor's gather pass: registered names converted on the clock, the newest match or
// the dated file read, items 5 to 18 agreeing with stat(1), failures that leave items empty,
// the NFS guard and the minimum-time guard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FileMonitorTestUtil.h"
#include "UnitLogCapture.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kMarch5 = 1709634030;     // 2024-03-05 10:20:30 UTC
constexpr long long kNovember5 = 1730802030;  // 2024-11-05 10:20:30 UTC

std::string Hour(long long sec) {
  const time_t t = static_cast<time_t>(sec);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char text[8];
  std::snprintf(text, sizeof(text), "%02d", tmv.tm_hour);
  return text;
}

void SetMtime(const std::string& path, long long sec) {
  struct timeval times[2] = {{static_cast<time_t>(sec), 0}, {static_cast<time_t>(sec), 0}};
  ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

TEST(FileMonitorPass, NameConversion) {
  struct Case {
    long long when;
    const char* name;
    int create;
    int result;
    std::string converted;
    const char* logLine;
  };
  const Case cases[] = {
      {kMarch5, "/var/log/app_[YYYYMMDD].log", 0, 1, "/var/log/app_????????.log", nullptr},
      {kMarch5, "/var/log/app_[YYYYMMDD].log", 1, 1, "/var/log/app_20240305.log", nullptr},
      {kMarch5, "/var/log/app_[M].log", 1, 1, "/var/log/app_3.log", nullptr},
      {kNovember5, "/var/log/app_[M].log", 1, 1, "/var/log/app_B.log", nullptr},
      {kMarch5, "/var/log/app_[YYMMDD].log", 1, 1, "/var/log/app_240305.log", nullptr},
      {kMarch5, "/var/log/app_[YYMMDD].log", 7, 1, "/var/log/app_240305.log", nullptr},
      {kMarch5, "/data/[YYYYMMDD]/app_[hh].log", 0, 1, "/data/20240305/app_" + Hour(kMarch5) + ".log",
       "(FileMonitor) Middle Pattern Convert need(/data/[YYYYMMDD]/app_[hh].log)"},
      {kMarch5, "/var/log/app_[YYYYMMDD.log", 1, -1, "",
       "4.18 labor [fFileNameCheck] FileName is invalid Pattern(Pattern[/var/log/app_[YYYYMMDD.log][-3])"},
      {kMarch5, "/var/log/app_[YYYY-MM].log", 0, -1, "", "[-4])"},
      {kMarch5, "", 1, 1, "", nullptr},
      {kMarch5, "/plain/name.log", 0, 1, "/plain/name.log", nullptr},
  };
  for (const Case& c : cases) {
    UnitLogCapture log;
    ScopedManualClock clock(c.when);
    FmBench b;
    char out[512] = "";
    EXPECT_EQ(b.labor.fFileNameConvert(c.name, static_cast<char>(c.create), out), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(std::string(out), c.converted) << c.name;
    }
    if (c.logLine != nullptr) {
      EXPECT_TRUE(log.Has(c.logLine)) << c.name << "\n" << log.Text();
    }
  }
}

// Items 5 to 14 and 18 of a gathered row as stat(1) prints them for its file.
std::string ItemsAsStat(CFileMonitorLabor& labor, int n) {
  std::string text;
  for (int item = 6; item <= 14; ++item) {
    std::string value = FmItem(labor, item, n);
    value = value.substr(value.find(':') + 1);
    if (item == 8) {
      const char* types[][2] = {{"REGULAR", "regular file"}, {"DIRECTORY", "directory"}, {"LINK", "symbolic link"}};
      for (const auto& t : types) {
        if (value == t[0]) value = t[1];
      }
    }
    text += (text.empty() ? "" : " ") + value;
  }
  return text;
}

TEST(FileMonitorPass, ItemsAgreeWithStat) {
  FmBench b;
  b.labor.fSetHostRoot("");  // the names stat(1) gives come from this host's account files
  const std::string file = b.dir.write("data/app.log", std::string(5000, 'x'));
  ASSERT_EQ(chmod(file.c_str(), 04750), 0);
  ASSERT_EQ(symlink("app.log", b.dir.file("data/link").c_str()), 0);
  ASSERT_EQ(b.Set(FmRow(1, file, 1)), 1);
  ASSERT_EQ(b.Set(FmRow(2, b.dir.file("data/link"), 1)), 1);
  ASSERT_EQ(b.Set(FmRow(3, b.dir.file("data"), 0)), 1);
  ASSERT_EQ(b.Pass(), 1);
  const std::string paths[] = {file, b.dir.file("data/link"), b.dir.file("data")};
  for (int n = 1; n <= 3; ++n) {
    const std::string& path = paths[n - 1];
    std::string expected = RunCommand("stat -c '%s %h %F %Y %X %Z %U %G %A' '" + path + "'");
    expected.erase(expected.rfind(' ') + 1, 1);  // stat's type letter before the permissions
    EXPECT_EQ(ItemsAsStat(b.labor, n), expected) << path;
    EXPECT_EQ(FmItem(b.labor, 5, n), "1:1");
    EXPECT_EQ(FmItem(b.labor, 18, n), "66:1");
    EXPECT_EQ(FmItem(b.labor, 15, n), "-");
    EXPECT_EQ(FmItem(b.labor, 17, n), "-");
    EXPECT_STREQ(b.labor.fGetFileMonitor()->fGetNode(n)->m_strRealFileName, path.c_str());
  }
  // Unknown ids are reported in decimal.
  FmBench fixture;
  const std::string owned = fixture.dir.write("x/f", "1");
  ASSERT_EQ(chown(owned.c_str(), 4321, 0), 0);
  ASSERT_EQ(fixture.Set(FmRow(1, owned, 1)), 1);
  ASSERT_EQ(fixture.Pass(), 1);
  EXPECT_EQ(FmItem(fixture.labor, 12, 1), "4:4321");
  EXPECT_EQ(FmItem(fixture.labor, 13, 1), "4:root");
}

TEST(FileMonitorPass, NewestMatchIsRead) {
  ScopedManualClock clock(kMarch5);
  FmBench b;
  const std::string older = b.dir.write("logs/app_20240101.log", "old");
  const std::string newer = b.dir.write("logs/app_20240102.log", "newer");
  const std::string hidden = b.dir.write("logs/.app_20240103.log", "hidden");
  const std::string other = b.dir.write("logs/other_20240104.log", "other");
  SetMtime(older, kMarch5 - 300);
  SetMtime(newer, kMarch5 - 200);
  SetMtime(hidden, kMarch5 - 100);
  SetMtime(other, kMarch5 - 50);
  ASSERT_EQ(b.Set(FmRow(1, b.dir.file("logs/app_[YYYYMMDD].log"), 0)), 1);
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_STREQ(b.labor.fGetFileMonitor()->fGetNode(1)->m_strRealFileName, newer.c_str());
  EXPECT_EQ(FmItem(b.labor, 6, 1), "66:5");
  // Of equally new files the first one the directory lists wins.
  SetMtime(older, kMarch5 - 200);
  const std::string first = RunCommand("ls -f '" + b.dir.file("logs") + "' | grep '^app_' | head -1");
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(std::string(b.labor.fGetFileMonitor()->fGetNode(1)->m_strRealFileName), b.dir.file("logs/" + first));
}

TEST(FileMonitorPass, FailuresLeaveItemsEmpty) {
  struct Case {
    std::string name;
    int create;
    const char* logLine;
    int readStatus;  // item 18: 0, or -1 when the row is skipped (every gathered item empty)
  };
  FmBench b;
  b.dir.write("files/plain", "x");
  const Case cases[] = {
      {"no-slash.log", 1, "File not Found[FileName:no-slash.log]", 0},
      {b.dir.file("missing/app.log"), 1, "Stat Error (GtrFile[", 0},
      {b.dir.file("files/plain/app.log"), 0, "Directory not found(Dir[", 0},
      {b.dir.file("files/none_*.log"), 0, "Can't find file(Filename[none_*.log])", 0},
      {b.dir.file("files/app_[YYYYMMDD.log"), 1, "fFileNameConvert (", -1},
      {b.dir.file("files/app.log"), 7, nullptr, 0},
  };
  for (const Case& c : cases) {
    UnitLogCapture log;
    FmBench one;
    one.dir.write("files/plain", "x");
    std::string name = c.name;
    if (name.rfind(b.dir.path(), 0) == 0) name = one.dir.path() + name.substr(b.dir.path().size());
    ASSERT_EQ(one.Set(FmRow(1, name, c.create)), 1);
    ASSERT_EQ(one.Pass(), 1) << name;
    if (c.logLine != nullptr) {
      EXPECT_TRUE(log.Has(c.logLine)) << name << "\n" << log.Text();
    }
    if (c.readStatus == -1) {
      EXPECT_EQ(FmItem(one.labor, 5, 1), "-") << name;
      EXPECT_EQ(FmItem(one.labor, 18, 1), "-") << name;
      continue;
    }
    EXPECT_EQ(FmItem(one.labor, 5, 1), "1:0") << name;
    for (int item = 6; item <= 17; ++item) EXPECT_EQ(FmItem(one.labor, item, 1), "-") << name << " " << item;
    EXPECT_EQ(FmItem(one.labor, 18, 1), "66:0") << name;
  }
}

TEST(FileMonitorPass, DeadNfsServerIsNotRead) {
  UnitLogCapture log;
  FmBench b;
  const std::string mount = b.dir.path() + "/mnt";
  b.dir.write("mnt/app.log", "x");
  b.dir.write("mnt/sub/app.log", "x");
  b.dir.write("TAVAgent/aproc/shell/NFSList.dat", "/elsewhere|10.0.0.1:/x\n|\n" + mount + "|127.0.0.1:/export\n");
  b.dir.write("local/app.log", "x");
  ASSERT_EQ(b.Set(FmRow(1, mount + "/app.log", 1)), 1);
  ASSERT_EQ(b.Set(FmRow(2, mount + "/sub/app*.log", 0)), 1);
  ASSERT_EQ(b.Set(FmRow(3, b.dir.file("local/app.log"), 1)), 1);
  ASSERT_EQ(b.Pass(), 1);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(FmItem(b.labor, 5, n), "1:0");
    for (int item = 6; item <= 14; ++item) EXPECT_EQ(FmItem(b.labor, item, n), "-") << item;
    EXPECT_EQ(FmItem(b.labor, 18, n), "66:0");
  }
  EXPECT_TRUE(log.Has("FM - NFS Check debug_4(127.0.0.1:/export:NFS Down)"));
  EXPECT_TRUE(log.Has("nonNFS)"));
  EXPECT_EQ(FmItem(b.labor, 18, 3), "66:1");
}

TEST(FileMonitorPass, MinimumTimeGuardKeepsTheStamp) {
  ScopedManualClock clock(kMarch5);
  FmBench b;
  const std::string file = b.dir.write("f/app.log", "1");
  ASSERT_EQ(b.Set(FmRow(1, file, 1)), 1);
  ASSERT_EQ(b.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(b.labor.m_lRctGtrTimeTav, kMarch5);
  b.dir.write("f/app.log", "22");
  // Requests every few seconds: skipped, and the stamp stays, so the ninth second gathers.
  for (int i = 0; i < 2; ++i) {
    clock.clock.advance(4);
    EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 0);
    EXPECT_EQ(b.labor.m_lRctGtrTimeTav, kMarch5);
  }
  EXPECT_EQ(FmItem(b.labor, 6, 1), "66:1");
  clock.clock.advance(1);
  EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(FmItem(b.labor, 6, 1), "66:2");
  // The real-time flag lifts the guard.
  b.labor.m_nRealGtrFlag = 1;
  EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 1);
  // No rows: 1, the stamp untouched.
  FmBench empty;
  empty.labor.m_lRctGtrTimeTav = 5;
  EXPECT_EQ(empty.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(empty.labor.m_lRctGtrTimeTav, 5);
}

}  // namespace
