// The column-log service's control of the column logger and the FTP sender: paths from the
// agent home, servicelog.conf and ftpinfo.conf byte for byte, the control programs run in
// their folders without a shell, the alive check on the clock seam and the sender's status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "ColumnLogBench.h"
#include "UnitLogCapture.h"
#include "common/Clock.h"
#include "support/ManualClock.h"

namespace {

_ST_LOG_INFO Log(int index, const std::string& name, const std::string& pattern) {
  _ST_LOG_INFO info = {};
  info.m_nIdx = index;
  std::snprintf(info.m_strLogFileName, sizeof(info.m_strLogFileName), "%s", name.c_str());
  info.m_nLogType = 1;
  info.m_chCreateType = 0;
  std::snprintf(info.m_strLogPattern, sizeof(info.m_strLogPattern), "%s", pattern.c_str());
  std::snprintf(info.m_strColumnPattern, sizeof(info.m_strColumnPattern), "|");
  std::snprintf(info.m_strNumPattern, sizeof(info.m_strNumPattern), "1>5");
  std::snprintf(info.m_strDatePattern, sizeof(info.m_strDatePattern), "%%Y%%m%%d");
  return info;
}

std::string Header(const ColumnLogBench& b, const std::string& wait = "5000000") {
  return "LOG_MODE=ERROR\nLOG_PATH=" + b.logger + "/log/\nLOG_VALIDDAY=2\nOUTPUT_PATH=" + b.logger +
         "/result/\nLINE_WAIT_CNT=" + wait + "\nPRINT=OFF\n";
}

std::string Keys(int index, const std::string& name, const std::string& pattern, const std::string& type = "1") {
  char n[8];
  std::snprintf(n, sizeof(n), "%02d", index);
  const std::string p = std::string("LOG") + n + "_";
  return p + "NAME=" + name + "\n" + p + "TYPE=" + type + "\n" + p + "CHECK_TYPE=0\n" + p + "PATTERN=" + pattern +
         "\n" + p + "DELIMITOR=|\n" + p + "NUMBER_PATTERN=1>5\n" + p + "CHAR_PATTERN=\n" + p +
         "DATE_PATTERN=%Y%m%d\n" + p + "SECLOG_LEVEL_CNT=\n";
}

int Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(ColumnLogConf, PathsFollowTheAgentHomeOrTheBinFolder) {
  ColumnLogBench b;
  EXPECT_EQ(std::string(b.labor.m_strColumnConfName), b.logger + "/servicelog.conf");
  EXPECT_EQ(std::string(b.labor.m_strLogAliveFile), b.logger + "/LoggerAlive");
  EXPECT_EQ(std::string(b.labor.m_strFtpStatusFile), b.ftp + "/ftpstatus");
  EXPECT_EQ(std::string(b.labor.m_strFtpConfigName), b.ftp + "/ftpinfo.conf");
  EXPECT_EQ(std::string(b.labor.m_strLoggerStartCmd), "cd " + b.logger + ";./sievelogctl -start servicelog.conf");

  ColumnLogBench relative(false);
  EXPECT_STREQ(relative.labor.m_strColumnConfName, "../bin/shell/SERVICE_LOG/logger/servicelog.conf");
  EXPECT_STREQ(relative.labor.m_strFtpStopCmd, "cd ../bin/shell/SERVICE_LOG/ftp;./ftpshipctl -kill");
  EXPECT_STREQ(relative.labor.m_strColumnResultPath, "../bin/shell/SERVICE_LOG/logger/result/");
}

TEST(ColumnLogConf, LoggerSettingsFileByteForByte) {
  ColumnLogBench b;
  const _ST_LOG_INFO first = Log(4, "/var/log/app-%d.log", "ERR %d");
  ASSERT_EQ(b.labor.fLogConfigSet(&first), 1);
  EXPECT_EQ(b.LoggerConf(), Header(b) + Keys(4, "/var/log/app-%d.log", "ERR %d"));

  const _ST_LOG_INFO second = Log(12, "/var/log/b.log", "fail");
  ASSERT_EQ(b.labor.fLogConfigSet(&second), 1);
  EXPECT_EQ(b.LoggerConf(), Header(b) + Keys(4, "/var/log/app-%d.log", "ERR %d") + Keys(12, "/var/log/b.log", "fail"));

  _ST_LOG_INFO again = Log(4, "/var/log/new.log", "down");
  again.m_nLogType = 2;
  ASSERT_EQ(b.labor.fLogConfigSet(&again), 1);  // rewritten in place
  EXPECT_EQ(b.LoggerConf(), Header(b) + Keys(4, "/var/log/new.log", "down", "2") + Keys(12, "/var/log/b.log", "fail"));

  // One setting: only an existing key changes; the file is rewritten either way.
  _ST_LOG_INFO one = {};
  std::snprintf(one.m_strLogPattern, sizeof(one.m_strLogPattern), "panic");
  ASSERT_EQ(b.labor.fLogConfigSet(&one, 4, 12), 1);
  ASSERT_EQ(b.labor.fLogConfigSet(&one, 4, 7), 1);
  ASSERT_EQ(b.labor.fLogConfigSet(&one, 10, 12), 1);
  const std::string both = Header(b) + Keys(4, "/var/log/new.log", "down", "2") + Keys(12, "/var/log/b.log", "panic");
  EXPECT_EQ(b.LoggerConf(), both);

  // Removal: an absent log leaves the file as it was.
  const _ST_LOG_INFO absent = Log(9, "x", "y");
  ASSERT_EQ(b.labor.fLogConfigDel(&absent), 1);
  EXPECT_EQ(b.LoggerConf(), both);
  ASSERT_EQ(b.labor.fLogConfigDel(&again), 1);
  EXPECT_EQ(b.LoggerConf(), Header(b) + Keys(12, "/var/log/b.log", "panic"));
}

TEST(ColumnLogConf, WaitCountComesFromTheAgentSetting) {
  ColumnLogBench b;
  std::snprintf(g_strServiceLogWaitTime, sizeof(g_strServiceLogWaitTime), "500000");
  const _ST_LOG_INFO first = Log(1, "/l", "p");
  ASSERT_EQ(b.labor.fLogConfigSet(&first), 1);
  EXPECT_EQ(b.LoggerConf(), Header(b, "500000") + Keys(1, "/l", "p"));
}

TEST(ColumnLogConf, ChangesNeedAnExistingLoggerFile) {
  UnitLogCapture log;
  ColumnLogBench b;
  const _ST_LOG_INFO info = Log(3, "/l", "p");
  EXPECT_EQ(b.labor.fLogConfigSet(&info, 1, 3), -1);
  EXPECT_EQ(b.labor.fLogConfigDel(&info), -1);
  struct stat st;
  EXPECT_NE(::stat((b.logger + "/servicelog.conf").c_str(), &st), 0);
  EXPECT_TRUE(log.Has("servicelog.conf not found"));
}

TEST(ColumnLogConf, FtpSettingsAreReplacedWholeAndPrivate) {
  UnitLogCapture log;
  ColumnLogBench b;
  // An older file readable by all: the rewrite and its backup end private.
  b.dir.write("bin/shell/SERVICE_LOG/ftp/ftpinfo.conf", "OLD=1\n");
  ::chmod((b.ftp + "/ftpinfo.conf").c_str(), 0644);
  _ST_FTP_INFO info = {};
  std::snprintf(info.m_strFtpId, sizeof(info.m_strFtpId), "alice");
  std::snprintf(info.m_strFtpPwd, sizeof(info.m_strFtpPwd), "s3cret");
  std::snprintf(info.m_strIpPort, sizeof(info.m_strIpPort), "127.0.0.1:21");
  std::snprintf(info.m_strLogFileName, sizeof(info.m_strLogFileName), "/var/log/a.log");
  std::snprintf(info.m_strDesDirName, sizeof(info.m_strDesDirName), "/in");
  info.m_nGzipOn = 1;
  ASSERT_EQ(b.labor.fFtpConfigSet(&info), 1);
  std::snprintf(info.m_strFtpId, sizeof(info.m_strFtpId), "bob");
  std::snprintf(info.m_strLogFileName, sizeof(info.m_strLogFileName), "/var/log/b.log");
  info.m_nGzipOn = 0;
  ASSERT_EQ(b.labor.fFtpConfigSet(&info), 1);
  EXPECT_EQ(b.FtpConf(), "LOG_MODE=ERROR\nLOG_PATH=" + b.ftp +
                             "/log/\nLOG_VALIDDAY=3\nPRINT=OFF\nID=bob\nPASSWD=s3cret\nIP_PORT=127.0.0.1:21\n"
                             "GZIP_ON=0\nORIGINAL_FILENAME=/var/log/b.log\nDESTINATION_DIR=/in\n");
  EXPECT_EQ(Mode(b.ftp + "/ftpinfo.conf"), 0600);
  EXPECT_EQ(Mode(b.ftp + "/ftpinfo.conf_b"), 0600);
  EXPECT_NE(ReadFile(b.ftp + "/ftpinfo.conf_b").find("ID=alice"), std::string::npos);
  EXPECT_EQ(FolderText(b.ftp).find("OLD=1"), std::string::npos);
  EXPECT_FALSE(log.Has("s3cret"));
}

TEST(ColumnLogConf, ControlProgramsRunInTheirFolderWithoutAShell) {
  UnitLogCapture log;
  ColumnLogBench b;
  EXPECT_EQ(b.labor.fRestartLogger(), 1);
  EXPECT_EQ(b.LoggerCalls(), b.logger + "|-kill\n" + b.logger + "|-start servicelog.conf\n");

  // A home path with shell words is only a folder name: nothing else runs.
  ColumnLogBench odd(true, true, "h;touch pwned;/");
  EXPECT_EQ(odd.labor.fRestartLogger(), 1);
  EXPECT_EQ(odd.LoggerCalls(), odd.logger + "|-kill\n" + odd.logger + "|-start servicelog.conf\n");
  struct stat st;
  EXPECT_NE(::stat((odd.logger + "/pwned").c_str(), &st), 0);
  EXPECT_NE(::stat((odd.dir.path() + "/pwned").c_str(), &st), 0);

  ColumnLogBench missing(true, false);
  EXPECT_EQ(missing.labor.fRestartLogger(), 1);
  EXPECT_TRUE(log.Has("sievelogctl -kill could not be run"));
}

TEST(ColumnLogConf, AliveCheckRestartsASilentLogger) {
  struct Case {
    const char* name;
    int age;  // seconds since LoggerAlive was touched; -1 no file
    bool restart;
  };
  const Case cases[] = {{"touched 60 s ago", 60, false}, {"touched 61 s ago", 61, true}, {"no alive file", -1, false}};
  ManualClock clock(1800000000);
  fgClockSet(&clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    ColumnLogBench b;
    if (c.age >= 0) {
      const std::string alive = b.dir.write("bin/shell/SERVICE_LOG/logger/LoggerAlive", "");
      const struct timeval times[2] = {{1800000000 - c.age, 0}, {1800000000 - c.age, 0}};
      ASSERT_EQ(::utimes(alive.c_str(), times), 0);
    }
    EXPECT_EQ(b.labor.fCheckProcess(), 1);
    EXPECT_EQ(b.LoggerCalls(), c.restart ? b.logger + "|-kill\n" + b.logger + "|-start servicelog.conf\n" : "");
    EXPECT_EQ(log.Has("timeout Restart"), c.restart);
    EXPECT_EQ(log.Has("status normal"), c.age >= 0 && !c.restart);
  }
  fgClockSet(nullptr);
}

TEST(ColumnLogConf, AliveCheckRunsOnRoundsOnceTheLoggerWasSet) {
  ManualClock clock(1800000000);
  fgClockSet(&clock);
  ColumnLogBench b;
  const std::string alive = b.dir.write("bin/shell/SERVICE_LOG/logger/LoggerAlive", "");
  const struct timeval old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes(alive.c_str(), old), 0);
  b.dir.write("bin/shell/SERVICE_LOG/logger/result/.keep", "");
  EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(b.LoggerCalls(), "");  // no logger SET yet since the start
  b.labor.m_nLoggerStartFlag = 1;
  clock.advance(4);  // rounds are at least 4 seconds apart
  EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 1);
  clock.advance(30);
  EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 1);  // within 30 s of the last check
  EXPECT_EQ(b.LoggerCalls(), b.logger + "|-kill\n" + b.logger + "|-start servicelog.conf\n");
  clock.advance(4);
  EXPECT_EQ(b.labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(b.LoggerCalls().size(), 2 * (b.logger + "|-kill\n" + b.logger + "|-start servicelog.conf\n").size());
  fgClockSet(nullptr);
}

TEST(ColumnLogConf, FtpStatusIsTheFirstLineOfItsFile) {
  struct Case {
    const char* name;
    const char* content;  // null: no status file
    const char* status;
  };
  const Case cases[] = {{"status with line end", "3\n", "3\n"},
                        {"no status file", nullptr, "11"},
                        {"first line only", "4\n5\n", "4\n"},
                        {"at most seven characters", "123456789\n", "1234567"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnLogBench b;
    if (c.content != nullptr) b.dir.write("bin/shell/SERVICE_LOG/ftp/ftpstatus", c.content);
    char status[16] = "x";
    EXPECT_EQ(b.labor.fCheckFtpStatus(status, sizeof(status)), 1);
    EXPECT_STREQ(status, c.status);
  }
}

}  // namespace
