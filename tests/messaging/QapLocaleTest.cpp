// Code page of new messages: "./locale.txt", the "./localechk.sh" fallback run once per
// process, DEFAULT_LOCALE_INFO, and what a received header says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "messaging/CQapData.h"
#include "messaging/QapLocale.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

// Runs each test in its own working folder with a fresh view of it.
class QapLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(m_oldCwd, sizeof m_oldCwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    fgLocaleSelectorReset();
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(m_oldCwd), 0);
    fgLocaleSelectorReset();
    g_nDefaultLocale = 79;
  }
  // A stand-in script that prints `line` and notes each run in ./script.runs.
  void Script(const std::string& line) {
    std::string f = dir.write("localechk.sh", "#!/bin/sh\necho run >> script.runs\necho '" + line + "'\n");
    ::chmod(f.c_str(), 0755);
  }
  int ScriptRuns() {
    std::string runs = ReadFile(dir.file("script.runs"));
    return static_cast<int>(runs.size() / 4);
  }

  // The file is looked at no more than once a second: move on past the bound.
  void NextSecond() { clock.clock.advance(1.0); }

  ScopedManualClock clock;
  TempDir dir;
  char m_oldCwd[PATH_MAX];
};

}  // namespace

TEST_F(QapLocale, LocaleFileDecidesCodePageAndEnvLocale) {
  struct Case {
    const char* name;
    const char* content;
    int defaultLocale;
    int codePage;
    int envLocale;
  } cases[] = {
      {"selector 2", "LOCALE=2\n", 4, 79, 79},
      {"selector 1", "LOCALE=1\n", 79, 4, 4},
      {"other selector keeps the code page", "LOCALE=3\n", 79, 0, 3},
      {"blanks and text after the digits", "LANG =  2utf8\n", 4, 79, 79},
      {"first line with = decides", "# comment\nA=1\nB=2\n", 79, 4, 4},
      {"no = falls back to default 79", "nothing here\n", 79, 79, 79},
      {"no = falls back to default 4", "nothing here\n", 4, 4, 4},
      {"unknown default keeps the code page", "", 5, 0, 5},
      {"zero selector means no choice", "LOCALE=0\n", 4, 4, 4},
  };
  for (const Case& c : cases) {
    g_nDefaultLocale = c.defaultLocale;
    dir.write("locale.txt", c.content);
    fgLocaleSelectorReset();
    CQapData m;
    EXPECT_EQ(m.getPacketCharSet(), c.codePage) << c.name;
    EXPECT_EQ(g_nEnvLocale.load(), c.envLocale) << c.name;
    std::string b(m.makePacket(), 22);
    EXPECT_EQ(static_cast<unsigned char>(b[20]), c.codePage) << c.name;
  }
}

TEST_F(QapLocale, LocaleFileIsReadAgainOnlyWhenItChanges) {
  std::string f = dir.write("locale.txt", "LOCALE=1\n");
  struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);

  // Same size, same modification time: the kept answer stands.
  dir.write("locale.txt", "LOCALE=2\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
  NextSecond();
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);

  struct timespec later[2] = {{1600000100, 0}, {1600000100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), later, 0), 0);
  NextSecond();
  EXPECT_EQ(CQapData().getPacketCharSet(), 79);
}

TEST_F(QapLocale, FileIsLookedAtNoMoreThanOnceASecond) {
  dir.write("locale.txt", "LOCALE=1\n");
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);

  // Within the second a change, even the file's removal, is not looked at.
  dir.write("locale.txt", "LOCALE=2\n");
  clock.clock.advance(0.999);
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);
  ASSERT_EQ(::unlink(dir.file("locale.txt").c_str()), 0);
  Script("LOCALE=2");
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);
  EXPECT_EQ(ScriptRuns(), 0);

  clock.clock.advance(0.001);  // a full second since the last look
  EXPECT_EQ(CQapData().getPacketCharSet(), 79);
  EXPECT_EQ(ScriptRuns(), 1);

  // A clock set back does not hold the answer for longer.
  dir.write("locale.txt", "LOCALE=1\n");
  clock.clock.advance(-10.0);
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);
}

TEST_F(QapLocale, ScriptRunsOnceWhileTheFileIsAbsent) {
  Script("LOCALE=1");
  for (int i = 0; i < 3; ++i) {
    CQapData m;
    EXPECT_EQ(m.getPacketCharSet(), 4) << i;
    EXPECT_EQ(g_nEnvLocale.load(), 4);
  }
  EXPECT_EQ(ScriptRuns(), 1);

  dir.write("locale.txt", "LOCALE=2\n");
  NextSecond();
  EXPECT_EQ(CQapData().getPacketCharSet(), 79);
  ASSERT_EQ(::unlink(dir.file("locale.txt").c_str()), 0);
  NextSecond();
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);  // the script's answer, kept
  EXPECT_EQ(ScriptRuns(), 1);
}

TEST_F(QapLocale, MissingOrSilentScriptLeavesTheDefault) {
  g_nDefaultLocale = 4;
  EXPECT_EQ(CQapData().getPacketCharSet(), 4);  // no script at all
  fgLocaleSelectorReset();
  Script("no selector here");
  g_nDefaultLocale = 79;
  EXPECT_EQ(CQapData().getPacketCharSet(), 79);
  EXPECT_EQ(g_nEnvLocale.load(), 79);
  EXPECT_EQ(ScriptRuns(), 1);
}

TEST_F(QapLocale, ReceivedCodePageReplacesTheLocalOne) {
  dir.write("locale.txt", "LOCALE=2\n");
  CQapData sender;
  sender.setPacketCharSet(4);
  std::string b(sender.makePacket(), 22);
  CQapData received(b.data(), 22);
  EXPECT_EQ(received.getPacketCharSet(), 4);
  CQapData local;
  EXPECT_EQ(local.getPacketCharSet(), 79);
}
