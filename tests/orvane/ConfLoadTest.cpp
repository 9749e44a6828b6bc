// The registry, paths and logger a run builds from MasterAgent.conf and ManagerInfo.conf.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/CPropManager.h"
#include "common/LogCall.h"
#include "messaging/SocketSettings.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/OrvaneTree.h"

namespace {

using orvtest::OrvaneTree;

class OrvaneConfLoad : public OrvaneTree {};

TEST_F(OrvaneConfLoad, DamagedMasterConfEndsTheProcessWithStatus1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* text;  // null: no file
  } cases[] = {{"Missing", nullptr}, {"Empty", ""}, {"FourteenBytes", "ABCDEFGHIJ=123"}};
  for (const Case& c : cases) {
    ::unlink(Conf("MasterAgent.conf").c_str());
    if (c.text != nullptr) WriteConf("MasterAgent.conf", c.text);
    WriteConf("ManagerInfo.conf", "");
    EXPECT_EXIT(CDUnitManagerUnit().fDMakeConfManager(), ::testing::ExitedWithCode(1), "") << c.name;
  }
}

TEST_F(OrvaneConfLoad, FifteenBytesWithoutHomePathEndsTheRunOnly) {
  WriteConf("MasterAgent.conf", "ABCDEFGHIJ=1234");
  WriteConf("ManagerInfo.conf", "");
  CDUnitManagerUnit unit;
  EXPECT_EQ(unit.fDMakeConfManager(), 0);
  EXPECT_EQ(unit.fGetPropManager(), nullptr);
  EXPECT_EQ(unit.fUnitRun(), 0);
}

TEST_F(OrvaneConfLoad, MissingManagerInfoEndsTheRun) {
  WriteMaster();
  CDUnitManagerUnit unit;
  EXPECT_EQ(unit.fDMakeConfManager(), 0);
  EXPECT_EQ(unit.fGetPropManager(), nullptr);
}

TEST_F(OrvaneConfLoad, BuildsRegistryPathsAndLogger) {
  WriteMaster("AUTO_UPDATE_TIME=3600\nCHECK_INTERVAL=4\n");
  WriteConf("ManagerInfo.conf", "MANAGER1_KEY=m1\n");
  m_dir.write("Orvane/bin/orvane_status_1", "old");
  m_dir.write("Orvane/bin/orvane_status_99999", "old");
  m_dir.write("Orvane/bin/keep_me", "x");

  CDUnitManagerUnit unit;
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  ASSERT_NE(unit.fGetPropManager(), nullptr);
  EXPECT_NE(unit.fGetPropManager()->fGetConfManager("MasterAgent.conf"), nullptr);
  EXPECT_NE(unit.fGetPropManager()->fGetConfManager("ManagerInfo.conf"), nullptr);
  ASSERT_NE(g_pclVellLog, nullptr);

  EXPECT_NE(::access(m_dir.file("Orvane/bin/orvane_status_1").c_str(), F_OK), 0);
  EXPECT_NE(::access(m_dir.file("Orvane/bin/orvane_status_99999").c_str(), F_OK), 0);
  EXPECT_EQ(::access(m_dir.file("Orvane/bin/keep_me").c_str(), F_OK), 0);

  const std::string h = Home();
  EXPECT_EQ(unit.fGetStatusPath(), h + "bin/orvane_status_" + std::to_string(::getpid()));
  EXPECT_EQ(unit.m_strConfFileName, h + "conf/MasterAgent.conf");
  EXPECT_EQ(unit.m_strOrvaneTouchPath, h + "aproc/shell/masalive");
  EXPECT_EQ(unit.m_strTAVAgentLogPath, h + "../TAVAgent/log");
  EXPECT_EQ(std::string(unit.m_strSystemA),
            h + "../utils/ETC/Runto 600 " + h + "../utils/RENEWER/Renewer " + h + "conf/MasterAgent.conf");
  EXPECT_STREQ(unit.m_strRenewerTime, "3600");
  EXPECT_EQ(unit.m_nRenewerInterval, 3600);
  EXPECT_EQ(unit.m_nCheckInterval, 4);
  EXPECT_STREQ(unit.fGetOrvaneKey(), "master-secret-key");

  struct stat st;
  ASSERT_EQ(::stat(m_dir.file("Orvane/aproc/shell/socket").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(g_chSocketMode, 'r');
  EXPECT_STREQ(g_pstrSocketMsgPath, "../aproc/shell/socket");

  EXPECT_TRUE(Logged("Loaded manager info success : 50 count"));
  EXPECT_TRUE(Logged("Loaded subagent info success : 50 count"));
  EXPECT_EQ(LogText().find("master-secret-key"), std::string::npos);
}

TEST_F(OrvaneConfLoad, LogPathAbsoluteOrRelativeOrMissing) {
  TempDir other;
  struct Case {
    std::string line;
    std::string dir;
  } cases[] = {{"LOG_PATH=" + other.file("abs/"), other.file("abs/")},
               {"LOG_PATH=" + other.file("bare"), other.file("bare")},
               {"LOG_PATH=mylog/", Home() + "mylog/"},
               {"LOG_PATH=mine", Home() + "mine"},
               {"", Home() + "log"}};
  for (const Case& c : cases) {
    std::string text = orvtest::MasterConf(Home());
    text.replace(text.find("LOG_PATH=log/"), 13, c.line);
    WriteConf("MasterAgent.conf", text);
    WriteConf("ManagerInfo.conf", "");
    CDUnitManagerUnit unit;
    ASSERT_EQ(unit.fDMakeConfManager(), 1) << c.line;
    EXPECT_EQ(unit.m_strLogPath, c.dir);
    struct stat st;
    EXPECT_EQ(::stat(c.dir.c_str(), &st), 0) << c.line;
    // The day's file goes into the directory, with or without a "/" at the setting's end.
    fgLogCode(LOG_ERROR, "UNI", "into the log directory");
    const std::string inside = c.dir + (c.dir.back() == '/' ? "" : "/");
    bool found = false;
    if (DIR* d = ::opendir(inside.c_str())) {
      while (dirent* e = ::readdir(d)) {
        found = found || ReadFile(inside + e->d_name).find("into the log directory") != std::string::npos;
      }
      ::closedir(d);
    }
    EXPECT_TRUE(found) << c.line;
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
  }
}

TEST_F(OrvaneConfLoad, HomePathWithoutTrailingSlashJoinsWithOne) {
  const std::string h = Home();
  WriteConf("MasterAgent.conf", orvtest::MasterConf(h.substr(0, h.size() - 1)));
  WriteConf("ManagerInfo.conf", "");
  CDUnitManagerUnit unit;
  ASSERT_EQ(unit.fDMakeConfManager(), 1);
  EXPECT_EQ(unit.fGetStatusPath(), h + "bin/orvane_status_" + std::to_string(::getpid()));
  EXPECT_EQ(unit.m_strConfFileName, h + "conf/MasterAgent.conf");
  EXPECT_EQ(unit.m_strOrvaneTouchPath, h + "aproc/shell/masalive");
  EXPECT_EQ(unit.m_strLogPath, h + "log/");
  EXPECT_EQ(g_stOrvaneConf.m_strHomePath, h);
}

// The program: a configuration failure is an error exit.
TEST_F(OrvaneConfLoad, ProgramExitsNonZeroOnConfigurationFailure) {
  WriteConf("MasterAgent.conf", "# no home path in this file\n");
  WriteConf("ManagerInfo.conf", "");
  const std::string cmd = std::string(ORV_BINARY_DIR "/src/orvane/Orvane") + " 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
}

}  // namespace
