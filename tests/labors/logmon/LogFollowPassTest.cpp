// One pass of a followed log: start positions by log type, a cut file, a file cut and
// written past the old offset, a replaced file, and saved offsets brought back at a restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UnitLogCapture.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogMonSettings.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

// Sets a setting for one test.
class ScopedSetting {
 public:
  ScopedSetting(int* setting, int value) : m_setting(setting), m_old(*setting) { *setting = value; }
  ~ScopedSetting() { *m_setting = m_old; }

 private:
  int* m_setting;
  int m_old;
};

_ST_LOGFILE_RUL_INFO Row(int index, const std::string& file, int logType, int setAdd, char createType = 1) {
  _ST_LOGFILE_RUL_INFO row{};
  row.m_nIndx = index;
  std::snprintf(row.m_strLogFile, sizeof(row.m_strLogFile), "%s", file.c_str());
  row.m_chCreateType = createType;
  row.m_nLogType = logType;
  row.m_nSetInvAddFlag = setAdd;
  row.m_nExistFlag = 1;
  return row;
}

Lines Pass(CLogFollow& follow, _ST_LOGFILE_RUL_INFO& row, int* result = nullptr) {
  Lines lines;
  CLogLineReader::Pass pass;
  const int r = follow.fFollowPass(
      &row, true, [&](const char* text, size_t kept, unsigned long long) { lines.emplace_back(text, kept); }, &pass);
  if (result != nullptr) *result = r;
  EXPECT_EQ(pass.m_lLines, lines.size());
  return lines;
}

void Append(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

void Rewrite(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), 0), 0);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// A row set by a manager on an empty log, after its first pass.
struct Followed {
  TempDir dir;
  std::string log = dir.write("app.log", "");
  _ST_LOGFILE_RUL_INFO row = Row(1, log, 0, 1);
  CLogFollow follow;
  Followed() { Pass(follow, row); }
  Lines Next(int* result = nullptr) { return Pass(follow, row, result); }
};

struct StartCase {
  const char* name;
  int logType;
  int setAdd;
  Lines first;
  Lines second;  // after "c" is appended
};

TEST(LogFollowPass, StartPositionsByLogType) {
  const std::vector<StartCase> cases = {
      {"follow, set by a manager: only new lines", 0, 1, {}, {"c"}},
      {"follow, restored without saved offset: from the end", 0, 0, {}, {"c"}},
      {"whole once, then follow", 2, 1, {"a", "b"}, {"c"}},
      {"whole file on every change", 1, 1, {}, {"a", "b", "c"}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir.write("app.log", "a\nb\n");
    _ST_LOGFILE_RUL_INFO row = Row(1, log, c.logType, c.setAdd);
    CLogFollow follow;
    follow.fSetTempDir(dir.path());
    EXPECT_EQ(Pass(follow, row), c.first);
    EXPECT_EQ(row.m_nFirstFlag, 1);
    EXPECT_EQ(Pass(follow, row), Lines{});
    Append(log, "c\n");
    EXPECT_EQ(Pass(follow, row), c.second);
    EXPECT_EQ(row.m_lOffSet, 6u);
  }
}

// An unfinished last line is matched once it is whole.
TEST(LogFollowPass, UnfinishedLineWaitsForItsLineFeed) {
  Followed f;
  Append(f.log, "one\ntw");
  EXPECT_EQ(f.Next(), Lines{"one"});
  Append(f.log, "o\n");
  EXPECT_EQ(f.Next(), Lines{"two"});
}

// Cut below the offset: one pass waits, the next reads from 0 even when the file grew past
// the old offset meanwhile.
TEST(LogFollowPass, CutFileWaitsOnePassThenReadsFromStart) {
  UnitLogCapture capture;
  Followed f;
  Append(f.log, "first line\nsecond line\n");
  EXPECT_EQ(f.Next(), (Lines{"first line", "second line"}));
  Rewrite(f.log, "x\n");
  int result = 0;
  EXPECT_EQ(f.Next(&result), Lines{});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(f.row.m_nOffSetInitWait, 1);
  EXPECT_TRUE(capture.Has("OffSet init [" + f.log + "]initcnt[0] [23]-[2]")) << capture.Text();
  Append(f.log, "y after the cut, longer than before\n");
  EXPECT_EQ(f.Next(), (Lines{"x", "y after the cut, longer than before"}));
  EXPECT_EQ(f.row.m_nOffSetInitWait, 0);
}

// Cut and written past the old offset within one pass: caught by the changed first bytes.
TEST(LogFollowPass, CutOutgrownWithinOnePassIsReadFromStart) {
  for (int checkNewFile : {0, 1}) {
    SCOPED_TRACE(checkNewFile);
    ScopedSetting setting(&g_nLogMonitorCheckNewFile, checkNewFile);
    Followed f;
    Append(f.log, "2024-03-05 old one\n");
    EXPECT_EQ(f.Next(), Lines{"2024-03-05 old one"});
    Rewrite(f.log, "2024-03-06 new one\n2024-03-06 new two\n");
    EXPECT_EQ(f.Next(), (Lines{"2024-03-06 new one", "2024-03-06 new two"}));
    Append(f.log, "2024-03-06 new three\n");
    EXPECT_EQ(f.Next(), Lines{"2024-03-06 new three"});
  }
}

// With the new-file check, a log moved away and created again under its name: the rest of the
// moved file is read, then the new file from its start.
TEST(LogFollowPass, ReplacedFileIsDrainedThenReadFromStart) {
  ScopedSetting setting(&g_nLogMonitorCheckNewFile, 1);
  Followed f;
  Append(f.log, "before\n");
  EXPECT_EQ(f.Next(), Lines{"before"});
  Append(f.log, "late in the old file\n");
  ASSERT_EQ(rename(f.log.c_str(), (f.log + ".1").c_str()), 0);
  f.dir.write("app.log", "new file\n");
  EXPECT_EQ(f.Next(), (Lines{"late in the old file", "new file"}));
  EXPECT_EQ(f.row.m_lOffSet, 9u);
  Append(f.log, "more\n");
  EXPECT_EQ(f.Next(), Lines{"more"});
}

TEST(LogFollowPass, MissingFileMarksTheRow) {
  TempDir dir;
  _ST_LOGFILE_RUL_INFO row = Row(1, dir.file("absent.log"), 0, 1);
  row.m_lOffSet = 77;
  CLogFollow follow;
  int result = 0;
  EXPECT_EQ(Pass(follow, row, &result), Lines{});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(row.m_nExistFlag, -1);
  EXPECT_EQ(row.m_lOffSet, 0u);
  EXPECT_EQ(row.m_nFirstFlag, 1);
}

// Saved offsets: written whole with the file's identity, and the start of a restored row.
class LogFollowRestore : public ::testing::Test {
 protected:
  ScopedSetting m_save{&g_nLogMonitorRestartEventSaveFlag, 1};
  TempDir m_dir;
  std::string m_log = m_dir.write("logs/app.log", "one\ntwo\n");

  // A first life of the row: reads to the end and saves its offset.
  void FirstLife() {
    _ST_LOGFILE_RUL_INFO row = Row(4, m_log, 0, 1);
    CLogFollow follow;
    follow.fSetTempDir(m_dir.path());
    Pass(follow, row);
    Append(m_log, "three\n");
    EXPECT_EQ(Pass(follow, row), Lines{"three"});
  }
  // A restored row in a new follower.
  Lines Restart() {
    _ST_LOGFILE_RUL_INFO row = Row(4, m_log, 0, 0);
    CLogFollow follow;
    follow.fSetTempDir(m_dir.path());
    return Pass(follow, row);
  }
};

TEST_F(LogFollowRestore, SavedFileNamesTheOffsetAndTheFile) {
  FirstLife();
  const std::string saved = ReadFile(m_dir.file("logmon_tav_4.out"));
  struct stat st {};
  ASSERT_EQ(stat(m_log.c_str(), &st), 0);
  EXPECT_EQ(saved.rfind("OFFSET=14\nDEV=" + std::to_string(st.st_dev) + "\nINODE=" + std::to_string(st.st_ino) +
                            "\nHEAD=14:",
                        0),
            0u)
      << saved;
  struct stat savedSt {};
  ASSERT_EQ(stat(m_dir.file("logmon_tav_4.out").c_str(), &savedSt), 0);
  EXPECT_EQ(savedSt.st_mode & 0777, 0600u);
}

// A missing saved-offset file is created with the row's offset, as the writer writes it; one
// already there (a file or a link) is left alone, and nothing is made while saving is off.
TEST_F(LogFollowRestore, TouchCreatesOnlyAMissingFile) {
  const struct {
    const char* name;
    int saveFlag;
    const char* before;  // "file", "link" or null (missing)
    int result;
  } cases[] = {
      {"missing", 1, nullptr, 1},
      {"present", 1, "file", 0},
      {"a link in its place", 1, "link", 0},
      {"saving off", 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSetting save(&g_nLogMonitorRestartEventSaveFlag, c.saveFlag);
    const std::string path = m_dir.file("logmon_tav_6.out");
    const std::string target = m_dir.write("target.txt", "kept\n");
    unlink(path.c_str());
    if (c.before != nullptr && std::string(c.before) == "file") m_dir.write("logmon_tav_6.out", "OFFSET=3\n");
    if (c.before != nullptr && std::string(c.before) == "link") {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    _ST_LOGFILE_RUL_INFO row = Row(6, m_log, 0, 0);
    row.m_lOffSet = 5000000000ULL;
    row.m_nDevNum = 7;
    row.m_nInodeNum = 9;
    CLogFollow follow;
    follow.fSetTempDir(m_dir.path());
    EXPECT_EQ(follow.fTouchLastOffset(&row), c.result);
    struct stat st {};
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (c.result == 1) {
      EXPECT_EQ(ReadFile(path), "OFFSET=5000000000\nDEV=7\nINODE=9\nHEAD=0:0\n");
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else if (c.before == nullptr) {
      EXPECT_FALSE(exists);
    } else {
      EXPECT_EQ(ReadFile(path), std::string(c.before) == "file" ? "OFFSET=3\n" : "kept\n");
    }
    EXPECT_EQ(ReadFile(target), "kept\n");
  }
  // A folder that cannot be written: -1, logged under the routine's name.
  UnitLogCapture log;
  _ST_LOGFILE_RUL_INFO row = Row(6, m_log, 0, 0);
  CLogFollow follow;
  follow.fSetTempDir(m_dir.file("no-such-folder"));
  EXPECT_EQ(follow.fTouchLastOffset(&row), -1);
  EXPECT_TRUE(log.Has("fTouchLastOffset fopen fail")) << log.Text();
}

TEST_F(LogFollowRestore, StartsByWhatChangedSinceTheSave) {
  struct Case {
    const char* name;
    void (*change)(const std::string& log);
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"unwritten since", [](const std::string&) {}, {}},
      {"appended", [](const std::string& log) { Append(log, "four\n"); }, {"four"}},
      {"shorter: from 0", [](const std::string& log) { Rewrite(log, "x\n"); }, {"x"}},
      {"another head: from 0",
       [](const std::string& log) { Rewrite(log, "ONE\nTWO\nTHREE\nFOUR\n"); },
       {"ONE", "TWO", "THREE", "FOUR"}},
      {"moved away: the rest of the saved file, then the new one",
       [](const std::string& log) {
         Append(log, "late\n");
         rename(log.c_str(), (log + ".1").c_str());
         Append(log, "fresh\n");
       },
       {"late", "fresh"}},
      {"saved file gone: from 0",
       [](const std::string& log) {
         unlink(log.c_str());
         Append(log, "fresh\n");
       },
       {"fresh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture capture;
    m_log = m_dir.write("logs/app.log", "one\ntwo\n");
    unlink((m_log + ".1").c_str());
    FirstLife();
    c.change(m_log);
    EXPECT_EQ(Restart(), c.lines) << capture.Text();
  }
}

TEST_F(LogFollowRestore, OlderSavedFileUsesTheAgeAndGrowthTest) {
  ScopedSetting growth(&g_nLogMonitorOldFileOffsetDiff, 5);
  const std::string saved = m_dir.file("logmon_tav_4.out");
  struct Case {
    const char* name;
    std::string content;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"resumes", "OFFSET=4\n", {"two"}},
      {"line without value skipped", "OFFSET\nOFFSET=4\n", {"two"}},
      {"grew too much: from the end", "OFFSET=0\n", {}},
      {"shorter than the offset: from the end", "OFFSET=400\n", {}},
      {"no offset: from the end", "OTHER=1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log = m_dir.write("logs/app.log", "one\ntwo\n");
    m_dir.write("logmon_tav_4.out", c.content);
    // The log was last written before the offset was saved: an age of 0, not a wrapped value.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, m_log.c_str(), old, 0), 0);
    EXPECT_EQ(Restart(), c.lines);
  }
}

// Offsets above 2^31 are saved and brought back unchanged (a sparse file of 3 GB).
TEST_F(LogFollowRestore, OffsetAbove2GiB) {
  constexpr unsigned long long kBig = 3000000000ULL;
  {
    const int fd = open(m_log.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kBig - 1)), 0);
    ASSERT_EQ(pwrite(fd, "\n", 1, static_cast<off_t>(kBig - 1)), 1);
    close(fd);
  }
  {
    _ST_LOGFILE_RUL_INFO row = Row(4, m_log, 0, 1);
    CLogFollow follow;
    follow.fSetTempDir(m_dir.path());
    Pass(follow, row);
    EXPECT_EQ(row.m_lOffSet, kBig);
    Append(m_log, "after\n");
    EXPECT_EQ(Pass(follow, row), Lines{"after"});
  }
  EXPECT_EQ(ReadFile(m_dir.file("logmon_tav_4.out")).rfind("OFFSET=" + std::to_string(kBig + 6) + "\n", 0), 0u);
  Append(m_log, "restored\n");
  EXPECT_EQ(Restart(), Lines{"restored"});
}

}  // namespace
