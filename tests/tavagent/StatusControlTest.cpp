// The status look: stop records, rewrites of the record, echo on a real terminal or off,
// terminal paths refused, log masks from LOGMODE, and a missing file stopping the agent.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "AgentTestUtil.h"
#include "common/LogMode.h"
#include "common/ProcessFlags.h"
#include "common/StatusFile.h"
#include "support/TempDir.h"
#include "tavagent/StatusControl.h"

namespace {

constexpr int kPid = 4242;

struct Record {
  int pid = 0;
  int state = 0;
  std::string text;
};

class StatusControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_tmp.file("tavagent_status_4242");
    m_ctl.fSetStatusPath(m_path, kPid);
    g_tmtime = 0;
    g_nPrint = 0;
    m_stderr = ::dup(2);
  }
  void TearDown() override {
    ::dup2(m_stderr, 2);
    ::close(m_stderr);
    g_nPrint = 0;
  }
  // Writes a record as the control program does, with a modification time of its own.
  void Command(int cmd, int state, const char* text) {
    ASSERT_EQ(BFileWrite(m_path.c_str(), cmd, state, text), 1);
    struct timeval tv[2] = {{++m_stamp, 0}, {m_stamp, 0}};
    ASSERT_EQ(::utimes(m_path.c_str(), tv), 0);
  }
  Record Read() const {
    Record r;
    char text[D_STATUS_TTY_SIZE + 1] = "";
    EXPECT_EQ(BFileRead(m_path.c_str(), &r.pid, &r.state, text), 1);
    r.text = text;
    return r;
  }

  UnitLogCapture m_log;
  TempDir m_tmp;
  std::string m_path;
  CStatusControl m_ctl;
  int m_stderr = -1;
  time_t m_stamp = 1700000000;
};

TEST_F(StatusControlTest, StartRecordIsPrivateAndIdle) {
  ASSERT_EQ(m_ctl.fWriteIdle(), 1);
  struct stat st {};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const Record r = Read();
  EXPECT_EQ(r.pid, kPid);
  EXPECT_EQ(r.state, 1);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(m_ctl.fStatusLook(), 1);
}

TEST_F(StatusControlTest, RecordsAndTheirReaction) {
  struct Case {
    const char* name;
    int cmd, state;
    const char* text;
    int goesOn;
    int pidAfter;  // the record's pid field afterwards
    const char* textAfter;
  };
  const Case cases[] = {
      {"stop", 0, 0, "", 0, 0, ""},
      {"stop whatever the command", -1, 7, "OFF", 0, -1, "OFF"},
      {"query keeps the text", 0, 1, "hello", 1, kPid, "hello"},
      {"echo without text", -1, 1, "", 1, kPid, ""},
      {"log mode leaves the record", -2, 1, "LOGMODE DEBUG", 1, -2, "LOGMODE DEBUG"},
      {"log mode without expression", -2, 1, "LOGMODE", 1, -2, "LOGMODE"},
  };
  for (const Case& c : cases) {
    Command(c.cmd, c.state, c.text);
    EXPECT_EQ(m_ctl.fStatusLook(), c.goesOn) << c.name;
    const Record r = Read();
    EXPECT_EQ(r.pid, c.pidAfter) << c.name;
    EXPECT_EQ(r.text, c.textAfter) << c.name;
  }
}

TEST_F(StatusControlTest, UnchangedFileIsNotReadAgainButTouchedOneIs) {
  Command(0, 1, "");
  EXPECT_EQ(m_ctl.fStatusLook(), 1);
  // The control program writes a stop but the time stays: the look does not see it.
  const time_t same = m_stamp;
  ASSERT_EQ(BFileWrite(m_path.c_str(), 0, 0, ""), 1);
  struct timeval tv[2] = {{same, 0}, {same, 0}};
  ASSERT_EQ(::utimes(m_path.c_str(), tv), 0);
  EXPECT_EQ(m_ctl.fStatusLook(), 2);
  tv[0].tv_sec = tv[1].tv_sec = same + 1;
  ASSERT_EQ(::utimes(m_path.c_str(), tv), 0);
  EXPECT_EQ(m_ctl.fStatusLook(), 0);
}

TEST_F(StatusControlTest, MissingOrShortFileStops) {
  EXPECT_EQ(m_ctl.fStatusLook(), 0);
  EXPECT_TRUE(m_log.Has("status file failed ,l_nStatus[1]"));
  m_tmp.write("tavagent_status_4242", "short");
  EXPECT_EQ(m_ctl.fStatusLook(), 0);
  EXPECT_TRUE(m_log.Has("BFileRead =-1"));
}

TEST_F(StatusControlTest, LogModeSetsTheMasks) {
  CVellLog::fSetLogModeBit("ERROR");
  ASSERT_EQ(fgLogModeOn(LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_NONE), 0);
  Command(-2, 1, "LOGMODE DEBUG");
  EXPECT_EQ(m_ctl.fStatusLook(), 1);
  EXPECT_EQ(fgLogModeOn(LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_NONE), 1);
}

TEST_F(StatusControlTest, EchoGoesToARealTerminalAndOff) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  const std::string tty = ::ptsname(master);
  Command(-1, 1, tty.c_str());
  EXPECT_EQ(m_ctl.fStatusLook(), 1);
  EXPECT_EQ(g_nPrint, 1);
  EXPECT_EQ(::isatty(2), 1);
  EXPECT_EQ(Read().text, "");
  EXPECT_EQ(Read().pid, kPid);

  Command(-1, 1, "OFF");
  EXPECT_EQ(m_ctl.fStatusLook(), 1);
  EXPECT_EQ(g_nPrint, 0);
  EXPECT_EQ(::isatty(2), 0);
  ::close(master);
}

TEST_F(StatusControlTest, EchoPathsThatAreNoTerminalAreRefused) {
  const std::string plain = m_tmp.write("plain", "keep");
  const char* refused[] = {"/dev/pts/../../etc/passwd", "/dev/tty/../null", "/dev/null", "/tmp/echo.out",
                           plain.c_str(), "/dev/pts/999999", "relative/tty"};
  for (const char* path : refused) {
    Command(-1, 1, path);
    EXPECT_EQ(m_ctl.fStatusLook(), 1) << path;
    EXPECT_EQ(g_nPrint, 0) << path;
    EXPECT_EQ(Read().text, "") << "acknowledged: " << path;
  }
  EXPECT_EQ(ReadFile(plain), "keep");
  struct stat st {};
  EXPECT_NE(::stat("/tmp/echo.out", &st), 0) << "nothing is created";
  EXPECT_TRUE(m_log.Has("status echo terminal refused[/dev/null]"));
}

TEST(TerminalPath, ShapeTable) {
  struct Case {
    const char* path;
    int ok;
  };
  const Case cases[] = {{"/dev/pts/3", 1}, {"/dev/tty1", 1}, {"/dev/ttyS0", 1}, {"/dev/pts/..", 0},
                        {"/dev/pts/../tty", 0}, {"/dev/tty/..x", 1}, {"/dev/null", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(fgIsTerminalPath(c.path), c.ok) << (c.path ? c.path : "null");
}

}  // namespace
