// Following a log through real rotations by logrotate (create and copytruncate): every line
// the writer appends is handed over once; what copytruncate copies away unread is lost.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogMonSettings.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using Lines = std::vector<std::string>;
const char* const kLogrotate = "/usr/sbin/logrotate";

// Runs argv, its output on our standard error; the exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The writer of a log: opens, appends one line, closes.
void Write(const std::string& path, const std::string& line) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

class LogRotate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kLogrotate, X_OK) != 0) GTEST_SKIP() << "logrotate is not installed (scripts/install-deps.sh)";
    std::snprintf(m_row.m_strLogFile, sizeof(m_row.m_strLogFile), "%s", m_log.c_str());
    m_row.m_nIndx = 1;
    m_row.m_chCreateType = 1;
    m_row.m_nSetInvAddFlag = 1;
    m_row.m_nExistFlag = 1;
    m_follow.fSetTempDir(m_dir.path());
    Passes();  // the first look: from the end of the empty log
  }
  void Rotate(const char* mode) {
    const std::string conf =
        m_dir.write("rotate.conf", m_log + " {\n  rotate 3\n  " + mode + "\n  missingok\n  nocompress\n}\n");
    ASSERT_EQ(RunProgram({kLogrotate, "-f", "-s", m_dir.file("rotate.state"), conf}), 0);
  }
  // Passes until one reads nothing new, twice in a row (a cut file waits one pass).
  Lines Passes() {
    Lines lines;
    for (int idle = 0, guard = 0; idle < 2 && guard < 10; ++guard) {
      CLogLineReader::Pass pass;
      m_follow.fFollowPass(
          &m_row, true, [&](const char* text, size_t kept, unsigned long long) { lines.emplace_back(text, kept); },
          &pass);
      idle = pass.m_lLines == 0 ? idle + 1 : 0;
    }
    return lines;
  }

  TempDir m_dir;
  std::string m_log = m_dir.write("app.log", "");
  _ST_LOGFILE_RUL_INFO m_row{};
  CLogFollow m_follow;
};

TEST_F(LogRotate, CreateHandsEveryLineOverOnce) {
  const int old = g_nLogMonitorCheckNewFile;
  g_nLogMonitorCheckNewFile = 1;
  Write(m_log, "one");
  EXPECT_EQ(Passes(), Lines{"one"});
  Write(m_log, "two, written before the rotation");
  Rotate("create");
  ASSERT_EQ(access((m_log + ".1").c_str(), F_OK), 0);
  Write(m_log, "three");
  EXPECT_EQ(Passes(), (Lines{"two, written before the rotation", "three"}));
  Write(m_log, "four");
  Rotate("create");
  Write(m_log, "five, a longer line than those before it");
  Write(m_log, "six");
  EXPECT_EQ(Passes(), (Lines{"four", "five, a longer line than those before it", "six"}));
  g_nLogMonitorCheckNewFile = old;
}

TEST_F(LogRotate, CopytruncateAfterAPassHandsEveryLineOverOnce) {
  for (int checkNewFile : {0, 1}) {
    SCOPED_TRACE(checkNewFile);
    const int old = g_nLogMonitorCheckNewFile;
    g_nLogMonitorCheckNewFile = checkNewFile;
    const std::string n = std::to_string(checkNewFile);
    Write(m_log, "one " + n);
    Write(m_log, "two " + n);
    EXPECT_EQ(Passes(), (Lines{"one " + n, "two " + n}));
    Rotate("copytruncate");
    Write(m_log, "three " + n);
    EXPECT_EQ(Passes(), Lines{"three " + n});
    Write(m_log, "four " + n);
    Rotate("copytruncate");
    Write(m_log, "five, longer than everything before it " + n);
    EXPECT_EQ(Passes(), Lines{"five, longer than everything before it " + n});
    g_nLogMonitorCheckNewFile = old;
  }
}

// copytruncate copies the log and empties it in place: a line written after the last pass and
// before the rotation exists only in the copy and is never read.
TEST_F(LogRotate, CopytruncateLosesLinesWrittenAfterTheLastPass) {
  Write(m_log, "one");
  EXPECT_EQ(Passes(), Lines{"one"});
  Write(m_log, "only in the copy");
  Rotate("copytruncate");
  Write(m_log, "after");
  EXPECT_EQ(Passes(), Lines{"after"});
  FILE* copy = std::fopen((m_log + ".1").c_str(), "r");
  ASSERT_NE(copy, nullptr);
  char text[64] = {};
  std::string all;
  while (std::fgets(text, sizeof(text), copy) != nullptr) all += text;
  std::fclose(copy);
  EXPECT_EQ(all, "one\nonly in the copy\n");
}

}  // namespace
