// The file monitor's jobs: dated backup copies of changed files and the clean-up of the
// labor's old copies, the background MD5 digest, and the totals below a path from the script
// or the built-in walk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "FileMonitorTestUtil.h"
#include "UnitLogCapture.h"
#include "common/Poll.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kMarch5 = 1709634030;  // 2024-03-05 10:20:30 UTC

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string Stamp(CFileMonitorLabor& labor, long long when) {
  char text[32];
  labor.fGetDayTime(static_cast<long>(when), text, sizeof(text), 1);
  return text;
}

// Polls until a checksum job's file holds text; false at once when the job ended without it.
// The job's own bound is the deadline: the runner ends it within kMd5Limit + 5 seconds, so a
// later look can find nothing more; a loaded machine that starts the job's programs slowly
// only makes the wait longer.
bool WaitFor(const std::string& path, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(CFileMonitorLabor::kMd5Limit + 10);
  while (std::chrono::steady_clock::now() < end) {
    const std::string now = ReadFile(path);
    if (now.find(text) != std::string::npos) return true;
    // The job's other end: it has written its last line.
    if (now.find("cannot be opened") != std::string::npos) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Puts a gate before the checksum script of the bench: each job waits, under its runner's
// limit, at a named pipe until OpenGate opens it. The pipe's path.
std::string HoldJobs(FmBench& b) {
  const std::string script = b.bin + "/shell/LINUX/md5";
  const std::string gate = b.dir.file("gate");
  EXPECT_EQ(rename(script.c_str(), (script + ".real").c_str()), 0);
  EXPECT_EQ(mkfifo(gate.c_str(), 0600), 0);
  b.Install(b.dir.write("gate.sh", "#!/bin/sh\nread -r _ < '" + gate + "'\nexec '" + script + ".real' \"$@\"\n"),
            "TAVAgent/bin/shell/LINUX/md5");
  return gate;
}

// Lets the held job go on, once it waits at the gate (a reader has the pipe open). The job's
// own bound is the deadline. true when it was let go.
bool OpenGate(const std::string& gate) {
  int fd = -1;
  WaitUntil([&] { return (fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
            CFileMonitorLabor::kMd5Limit);
  if (fd < 0) return false;
  const bool written = write(fd, "\n", 1) == 1;
  close(fd);
  return written;
}

TEST(FileMonitorJobs, OldCopiesOfTheLaborAloneAreRemoved) {
  ScopedManualClock clock(kMarch5);
  FmBench b;
  const std::string outside = b.dir.write("outside/target.txt", "keep me");
  const std::string real = b.dir.path() + "/real-backup";
  b.dir.write("real-backup/20240301-000000_app.log", "old copy");
  b.dir.write("real-backup/20240303-000000_app.log", "recent copy");
  b.dir.write("real-backup/20240301-120000_dir/inner.txt", "in an old directory copy");
  ASSERT_EQ(symlink(outside.c_str(), (real + "/20240301-120000_dir/link").c_str()), 0);
  ASSERT_EQ(symlink(b.dir.file("outside").c_str(), (real + "/20240302-101010_dirlink").c_str()), 0);
  b.dir.write("real-backup/notes.txt", "notes");
  b.dir.write("real-backup/1999_old_backup_file", "not ours");
  b.dir.write("real-backup/20240301-000000_", "no base name");
  b.dir.write("real-backup/keep/20240301-000000_app.log", "inside another directory");
  // The backup directory is reached through a link, as the copy reaches it.
  const std::string backup = b.dir.path() + "/backup";
  ASSERT_EQ(symlink(real.c_str(), backup.c_str()), 0);
  b.labor.fOldLogFileCheck(static_cast<long>(kMarch5), backup.c_str());
  EXPECT_FALSE(Exists(real + "/20240301-000000_app.log"));
  EXPECT_FALSE(Exists(real + "/20240301-120000_dir"));
  EXPECT_FALSE(Exists(real + "/20240302-101010_dirlink"));
  for (const char* kept : {"20240303-000000_app.log", "notes.txt", "1999_old_backup_file", "20240301-000000_",
                           "keep/20240301-000000_app.log"}) {
    EXPECT_TRUE(Exists(real + "/" + kept)) << kept;
  }
  EXPECT_EQ(ReadFile(outside), "keep me");
  EXPECT_TRUE(Exists(b.dir.file("outside")));
  EXPECT_TRUE(Exists(backup));
}

TEST(FileMonitorJobs, ChangedFileIsCopiedOnce) {
  ScopedManualClock clock(kMarch5);
  FmBench b;
  const std::string file = b.dir.write("logs/app.log", "first");
  ASSERT_EQ(b.Set(FmRow(1, file, 1, b.dir.path() + "/backup/[YYYYMMDD]")), 1);
  ASSERT_EQ(b.Pass(), 1);
  const std::string first = b.dir.path() + "/backup/20240305/" + Stamp(b.labor, kMarch5) + "_app.log";
  EXPECT_EQ(ReadFile(first), "first");
  // Read again (the access time moves): no copy.
  ASSERT_EQ(unlink(first.c_str()), 0);
  clock.clock.advance(60);
  ReadFile(file);
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(FolderText(b.dir.path() + "/backup/20240305"), "");
  // Changed: a copy under the new time.
  b.dir.write("logs/app.log", "second!");
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(ReadFile(b.dir.path() + "/backup/20240305/" + Stamp(b.labor, kMarch5 + 60) + "_app.log"), "second!");
}

TEST(FileMonitorJobs, BackupDirectoriesThatNeverReceiveCopies) {
  for (const std::string backup : {"NULL", "null/x", "/1234/"}) {
    ScopedManualClock clock(kMarch5);
    FmBench b;
    const std::string file = b.dir.write("logs/app.log", "x");
    ASSERT_EQ(chdir(b.dir.path().c_str()), 0);
    ASSERT_EQ(b.Set(FmRow(1, file, 1, backup)), 1);
    ASSERT_EQ(b.Pass(), 1);
    EXPECT_FALSE(Exists(b.dir.path() + "/NULL")) << backup;
    EXPECT_FALSE(Exists(b.dir.path() + "/null")) << backup;
    EXPECT_FALSE(Exists("/1234")) << backup;
    ASSERT_EQ(chdir("/"), 0);
  }
}

TEST(FileMonitorJobs, PatternRowsCopyTheirOneMatch) {
  UnitLogCapture log;
  ScopedManualClock clock(kMarch5);
  FmBench b;
  b.dir.write("logs/app_20240305.log", "today");
  // The group is the directory's last component: it converts as the row's pattern does. (With
  // a "/" after it, it would lie in the directory part and convert to today's date.)
  ASSERT_EQ(b.Set(FmRow(1, b.dir.file("logs/app_[YYYYMMDD].log"), 0, b.dir.path() + "/bk/[YYYYMMDD]")), 1);
  ASSERT_EQ(b.Pass(), 1);
  const std::string marks(8, '?');  // the date group as the wildcard conversion leaves it
  const std::string copy = b.dir.path() + "/bk/" + marks + "/" + Stamp(b.labor, kMarch5) + "_app_" + marks + ".log";
  EXPECT_EQ(ReadFile(copy), "today");
  // Two matches: a copy to one file name cannot take both; nothing is copied.
  ASSERT_EQ(unlink(copy.c_str()), 0);
  clock.clock.advance(60);
  b.dir.write("logs/app_20240304.log", "yesterday");
  b.dir.write("logs/app_20240305.log", "today, changed");
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(FolderText(b.dir.path() + "/bk/" + marks), "");
  EXPECT_TRUE(log.Has("BackupCopy Failed : 2 files match["));
}

TEST(FileMonitorJobs, BackupCopyResults) {
  ScopedManualClock clock(kMarch5);
  FmBench b;
  b.dir.write("blocker", "a file where the directory should be");
  EXPECT_EQ(b.labor.fBackupCopy(b.dir.file("x.log").c_str(), b.dir.file("blocker/sub").c_str()), 0);
  EXPECT_EQ(b.labor.fBackupCopy(b.dir.file("dir/").c_str(), b.dir.file("bk").c_str()), -1);
  // A directory is copied with its contents, links as links.
  b.dir.write("tree/a.txt", "a");
  ASSERT_EQ(symlink("/etc/hostname", b.dir.file("tree/link").c_str()), 0);
  EXPECT_EQ(b.labor.fBackupCopy(b.dir.file("tree").c_str(), (b.dir.file("bk") + "/").c_str()), 1);
  const std::string copy = b.dir.file("bk/" + Stamp(b.labor, kMarch5) + "_tree");
  EXPECT_EQ(ReadFile(copy + "/a.txt"), "a");
  char target[64] = {};
  ASSERT_GT(readlink((copy + "/link").c_str(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "/etc/hostname");
}

TEST(FileMonitorJobs, DigestArrivesOnALaterPass) {
  UnitLogCapture log;
  FmBench b;
  b.labor.m_nMd5GatherFlag = 1;
  // Each job waits at a gate until the test opens it: a job that ran at once could end before
  // the pass that started it looks for the result.
  const std::string gate = HoldJobs(b);
  // A name no shell may read: it reaches the script as one word.
  const std::string file = b.dir.write("logs/a b;$(touch pwned)'.log", "digest me\n");
  ASSERT_EQ(b.Set(FmRow(1, file, 1)), 1);
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(FmItem(b.labor, 17, 1), "4:-");
  ASSERT_TRUE(OpenGate(gate));
  const std::string progress = b.dir.path() + "/TAVAgent/aproc/shell/1_md5_result_";
  ASSERT_TRUE(WaitFor(progress, "done"));
  struct stat st {};
  ASSERT_EQ(stat(progress.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string expected = RunCommand("md5sum < '" + b.dir.file("logs/a b;$(touch pwned)") + "'\\''.log'");
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(FmItem(b.labor, 17, 1), "4:" + expected.substr(0, 32));
  EXPECT_FALSE(Exists(b.dir.path() + "/TAVAgent/aproc/shell/1_md5_result"));
  EXPECT_FALSE(Exists(b.dir.file("logs/pwned")));
  EXPECT_FALSE(Exists(b.bin + "/pwned"));
  // That pass found the finished file in place, so only the next one starts a new job.
  EXPECT_FALSE(Exists(progress));
  ASSERT_EQ(b.Pass(), 1);
  ASSERT_TRUE(OpenGate(gate));
  EXPECT_TRUE(WaitFor(progress, "done"));
  EXPECT_EQ(FmItem(b.labor, 17, 1), "4:" + expected.substr(0, 32));
}

TEST(FileMonitorJobs, DigestResults) {
  struct Case {
    const char* content;
    int result;
    const char* digest;
    bool progressLeft;
    const char* logLine;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef\ndone\n", 0, "0123456789abcdef0123456789abcdef", false, nullptr},
      {"short\ndone\n", -1, nullptr, false, "index[1], md5[short] invalid "},
      {"/x cannot be opened\n", -1, nullptr, false, nullptr},
      {"0123456789abcdef0123456789abcdef\n", -1, nullptr, true, nullptr},
  };
  for (const Case& c : cases) {
    UnitLogCapture log;
    FmBench b;
    const std::string progress = b.dir.write("TAVAgent/aproc/shell/1_md5_result_", c.content);
    char digest[128] = "";
    EXPECT_EQ(b.labor.fGetMD5CmdResult(1, digest), c.result) << c.content;
    if (c.digest != nullptr) {
      EXPECT_STREQ(digest, c.digest);
    }
    EXPECT_EQ(Exists(progress), c.progressLeft) << c.content;
    EXPECT_FALSE(Exists(b.dir.path() + "/TAVAgent/aproc/shell/1_md5_result")) << c.content;
    if (c.logLine != nullptr) {
      EXPECT_TRUE(log.Has(c.logLine)) << c.content;
    }
  }
}

TEST(FileMonitorJobs, UnfinishedJobIsReplacedAfterTheRunnersLimit) {
  UnitLogCapture log;
  ScopedManualClock clock(kMarch5);
  FmBench b;
  const std::string file = b.dir.write("logs/app.log", "x");
  _ST_FILEMON_INFO row{};
  row.m_nIndex = 1;
  std::snprintf(row.m_strRealFileName, sizeof(row.m_strRealFileName), "%s", file.c_str());
  const std::string progress = b.dir.write("TAVAgent/aproc/shell/1_md5_result_", "partial\n");
  struct timeval times[2] = {{static_cast<time_t>(kMarch5 - 300), 0}, {static_cast<time_t>(kMarch5 - 300), 0}};
  ASSERT_EQ(utimes(progress.c_str(), times), 0);
  EXPECT_EQ(b.labor.fMD5CmdJob(&row), 1);
  EXPECT_TRUE(log.Has("index[1] md5file already exists"));
  EXPECT_EQ(ReadFile(progress), "partial\n");
  clock.clock.advance(61);
  EXPECT_EQ(b.labor.fMD5CmdJob(&row), 1);
  EXPECT_TRUE(WaitFor(progress, "done"));
  EXPECT_EQ(ReadFile(progress).find("partial"), std::string::npos);
}

TEST(FileMonitorJobs, TotalsFromTheScriptAndTheWalk) {
  FmBench b;
  b.labor.m_nGetSubPathInfoFlag = 1;
  b.dir.write("tree/a.txt", std::string(3000, 'a'));
  b.dir.write("tree/sub/b.txt", std::string(70000, 'b'));
  b.dir.write("tree/.hidden/c.txt", std::string(5000, 'c'));
  b.dir.write("tree/.dot", "d");
  ASSERT_EQ(symlink("a.txt", b.dir.file("tree/sub/link").c_str()), 0);
  const std::string tree = b.dir.file("tree");
  ASSERT_EQ(b.Set(FmRow(1, tree, 0)), 1);
  ASSERT_EQ(b.Pass(), 1);
  const std::string printed = RunCommand(b.bin + "/shell/filemonitor.sh '" + tree + "'");
  const std::string count = RunCommand("find '" + tree + "' -mindepth 1 -name '.*' -prune -o ! -type d -print | wc -l");
  const std::string size = RunCommand("du -sk '" + tree + "' | cut -f1");
  EXPECT_EQ(printed, count + "|" + size);
  EXPECT_EQ(FmItem(b.labor, 15, 1), "66:" + count);
  EXPECT_EQ(FmItem(b.labor, 16, 1), "66:" + size);
  // A script line taken as printed.
  b.dir.write("TAVAgent/bin/shell/filemonitor.sh", "#!/bin/sh\necho noise\necho '128|2048'\necho '1|1'\n");
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(FmItem(b.labor, 15, 1), "66:128");
  EXPECT_EQ(FmItem(b.labor, 16, 1), "66:2048");
  // Stopped for time: 0 and 0.
  b.dir.write("utils/ETC/Runto", "#!/bin/sh\nexit 124\n");
  ASSERT_EQ(b.Pass(), 1);
  EXPECT_EQ(FmItem(b.labor, 15, 1), "66:0");
  EXPECT_EQ(FmItem(b.labor, 16, 1), "66:0");
  // No runner at all: the built-in walk, as find counts and sums.
  ASSERT_EQ(unlink(b.dir.file("utils/ETC/Runto").c_str()), 0);
  ASSERT_EQ(b.Pass(), 1);
  const std::string sum =
      RunCommand("find '" + tree + "' -mindepth 1 -name '.*' -prune -o ! -type d -printf '%s\\n' | awk '{s+=$1} END {print int(s/1024)}'");
  EXPECT_EQ(FmItem(b.labor, 15, 1), "66:" + count);
  EXPECT_EQ(FmItem(b.labor, 16, 1), "66:" + sum);
}

TEST(FileMonitorJobs, WalkMatchesFind) {
  TempDir dir;
  dir.write("root/a/b/c/d/deep.txt", std::string(100, 'x'));
  dir.write("root/a/one.txt", std::string(1500, 'x'));
  dir.write("root/a/.skip/hidden.txt", "h");
  dir.write("root/x/two.txt", "22");
  dir.write("root/x/three.log", "333");
  ASSERT_EQ(symlink("/nonexistent", dir.file("root/x/dangling").c_str()), 0);
  ASSERT_EQ(symlink("../a", dir.file("root/x/dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("root/x/fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string find;  // the find(1) start points
  };
  const Case cases[] = {
      {dir.file("root"), "'" + dir.file("root") + "'"},
      {dir.file("root/x"), "'" + dir.file("root/x") + "'"},
      {dir.file("root/?"), "'" + dir.file("root/a") + "' '" + dir.file("root/x") + "'"},
  };
  for (const Case& c : cases) {
    unsigned long long files = 0, bytes = 0;
    fgFileMonWalk(c.path, 30, &files, &bytes);
    const std::string expected = RunCommand("find " + c.find +
                                            " -mindepth 1 -name '.*' -prune -o ! -type d -printf '%s\\n' | "
                                            "awk '{n++; s+=$1} END {print n+0, s+0}'");
    EXPECT_EQ(std::to_string(files) + " " + std::to_string(bytes), expected) << c.path;
  }
  // Entries deeper than the limit are neither counted nor entered. "/" is depth 1, so the
  // entries of root/a lie one deeper than its own slashes count: that limit keeps
  // root/a/one.txt and enters root/a/b, but not root/a/b/c.
  int depth = 2;
  for (char ch : dir.file("root/a")) depth += ch == '/' ? 1 : 0;
  unsigned long long files = 0, bytes = 0;
  fgFileMonWalk(dir.file("root/a"), depth, &files, &bytes);
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(bytes, 1500u);
}

}  // namespace
