// General helpers: sleep, directory making, address check, move, touch, inventory text,
// time helpers, hash and the allocation report.
#include <fcntl.h>
#include <sys/time.h>
#include <csignal>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "common/Clock.h"
#include "common/CVellLog.h"
#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

// Runs the test body with the working directory set to dir, and restores it.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char buf[PATH_MAX];
    m_old = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedChdir() { EXPECT_EQ(chdir(m_old.c_str()), 0); }

 private:
  std::string m_old;
};

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(CommonUtil, SleepBelowOneIsOneMillisecond) {
  ScopedManualClock c(1000);
  struct timeval a, b;
  fgClockNowTv(&a);
  EXPECT_EQ(fgUSleep(0), 1);
  fgClockNowTv(&b);
  EXPECT_EQ((b.tv_sec - a.tv_sec) * 1000000 + (b.tv_usec - a.tv_usec), 1000);
  EXPECT_EQ(fgUSleep(-5), 1);
  EXPECT_EQ(fgUSleep(250), 1);
  fgClockNowTv(&a);
  EXPECT_EQ((a.tv_sec - b.tv_sec) * 1000000 + (a.tv_usec - b.tv_usec), 1250);
}

TEST(CommonUtil, TimeHelpersReadTheProcessClock) {
  ScopedManualClock c(1700000000);
  c.clock.advance(0.25);
  EXPECT_DOUBLE_EQ(fGetCurQrxTime(), 1700000000.25);
  EXPECT_EQ(fGetPushCurQrxTime(), 1700000000);
}

TEST(CommonUtil, MakeDirectoryCreatesMissingParents) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  ASSERT_EQ(mkdir("a", 0755), 0);
  EXPECT_EQ(fgMakeDirectory("a/b/c/"), 1);
  EXPECT_TRUE(IsDir("a/b/c"));
  struct stat st;
  ASSERT_EQ(stat("a/b", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u & ~[] { mode_t m = umask(0); umask(m); return m; }());
  EXPECT_EQ(fgMakeDirectory("x"), 1);  // relative, no "/" at all
  EXPECT_TRUE(IsDir("x"));
  EXPECT_EQ(fgMakeDirectory((dir.path() + "/abs/one").c_str()), 1);
  EXPECT_TRUE(IsDir("abs/one"));
}

TEST(CommonUtil, MakeDirectoryOfExistingOrBlockedPath) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("keep").c_str(), 0700), 0);
  EXPECT_EQ(fgMakeDirectory(dir.file("keep").c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(dir.file("keep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // untouched
  dir.write("plain", "x");
  EXPECT_EQ(fgMakeDirectory(dir.file("plain/sub").c_str()), -1);
  EXPECT_EQ(fgMakeDirectory(dir.file("plain/sub/deeper/").c_str()), -1);
  EXPECT_EQ(fgMakeDirectory(nullptr), -1);
}

TEST(CommonUtil, DirectoryPrefixEndsWithExactlyOneSlash) {
  const struct {
    const char* dir;
    const char* prefix;
  } cases[] = {{"/var/log/orvane", "/var/log/orvane/"}, {"/var/log/orvane/", "/var/log/orvane/"},
               {"/var/log/orvane///", "/var/log/orvane/"}, {"log", "log/"}, {"/", "/"}, {"//", "/"},
               {"", ""}, {nullptr, ""}};
  for (const auto& c : cases) EXPECT_EQ(fgDirPrefix(c.dir), c.prefix) << (c.dir != nullptr ? c.dir : "(null)");
}

TEST(CommonUtil, IpValidCheck) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"192.168.0.1", 1}, {"0.0.0.0", 1},     {"255.255.255.255", 1}, {"10..0.1", 1},
      {".1.2.3", 1},      {"0255.1.1.1", 1},  {"256.1.1.1", 0},       {"1.2.3", 0},
      {"1.2.3.x", 0},     {"01234.1.1.1", 0}, {"1.2.3.", 0},          {"1.2.3.4.5", 0},
      {"", 0},            {" 1.2.3.4", 0},    {"1.2.3.4 ", 0},        {"-1.2.3.4", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fgIPVaildCheck(c.text), c.expected) << c.text;
  EXPECT_EQ(fgIPVaildCheck(nullptr), 0);
}

TEST(CommonUtil, ElfHash) {
  EXPECT_EQ(ELFHash("abc"), 1677554u);
  EXPECT_EQ(ELFHash(""), 0u);
  EXPECT_EQ(ELFHash(nullptr), 0u);
  // Bytes above 127 count as negative; the top bit is always clear.
  EXPECT_EQ(ELFHash("\xff"), 0x7FFFFFFFu);
  std::string longText(1000, 'z');
  EXPECT_LT(ELFHash(longText.c_str()), 0x80000000u);
}

TEST(CommonUtil, FileMoveRenamesAndKeepsContent) {
  TempDir dir;
  std::string src = dir.write("src", "payload\n");
  chmod(src.c_str(), 0600);
  EXPECT_EQ(fgFileMove(src.c_str(), dir.file("dst").c_str()), 1);
  EXPECT_NE(access(src.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(dir.file("dst")), "payload\n");
  struct stat st;
  ASSERT_EQ(stat(dir.file("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string empty = dir.write("empty", "");
  EXPECT_EQ(fgFileMove(empty.c_str(), dir.file("empty2").c_str()), 1);
  EXPECT_NE(access(empty.c_str(), F_OK), 0);
  EXPECT_EQ(access(dir.file("empty2").c_str(), F_OK), 0);
}

TEST(CommonUtil, FileMoveFailuresLeaveTheSource) {
  TempDir dir;
  EXPECT_EQ(fgFileMove(dir.file("missing").c_str(), dir.file("dst").c_str()), 0);
  EXPECT_EQ(fgFileMove(nullptr, dir.file("dst").c_str()), 0);
  std::string src = dir.write("src", "x");
  EXPECT_EQ(fgFileMove(src.c_str(), dir.file("no/dir/dst").c_str()), 0);
  EXPECT_EQ(ReadFile(src), "x");
}

// /dev/shm is a file system of its own on Linux: the move there is a copy and a delete.
TEST(CommonUtil, FileMoveAcrossFileSystemsCopiesThenDeletes) {
  TempDir dir;
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary directory";
  }
  std::string big(100000, 'q');
  std::string src = dir.write("src", big);
  std::string dst = "/dev/shm/orv-move-" + std::to_string(getpid());
  EXPECT_EQ(fgFileMove(src.c_str(), dst.c_str()), 1);
  EXPECT_NE(access(src.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(dst), big);
  unlink(dst.c_str());
}

TEST(CommonUtil, TouchFileRecreatesEmptyReadOnly) {
  TempDir dir;
  std::string path = dir.write("alive", "old content");
  int held = open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  EXPECT_EQ(fgTouchFile(path.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  char buf[32] = {};
  EXPECT_EQ(read(held, buf, sizeof buf - 1), 11);  // the holder keeps the old file
  EXPECT_STREQ(buf, "old content");
  close(held);
  EXPECT_EQ(fgTouchFile(dir.file("new").c_str()), 1);
  EXPECT_EQ(access(dir.file("new").c_str(), F_OK), 0);
}

TEST(CommonUtil, OidWriteReplacesInventoryText) {
  TempDir dir;
  ASSERT_EQ(fgMakeDirectory(dir.file("aproc/inv/").c_str()), 1);
  ASSERT_EQ(fgMakeDirectory(dir.file("bin/").c_str()), 1);
  dir.write("aproc/inv/CPU.inv", "a much longer old text that must go");
  ScopedChdir cd(dir.file("bin"));
  EXPECT_EQ(fStrOidWrite("CPU", "4.3.1.0 2 7\n"), 1);
  EXPECT_EQ(ReadFile(dir.file("aproc/inv/CPU.inv")), "4.3.1.0 2 7\n");
  EXPECT_EQ(fStrOidWrite("CPU", ""), 1);
  EXPECT_EQ(ReadFile(dir.file("aproc/inv/CPU.inv")), "");
}

// Inventory writes are logged at error level even when the log mode masks everything off.
TEST(CommonUtil, OidWriteOutcomesAreLoggedWhateverTheMasks) {
  TempDir dir;
  ScopedManualClock clock(1700000000);  // 2023-11-14 in UTC
  ASSERT_EQ(fgMakeDirectory(dir.file("log/").c_str()), 1);
  ASSERT_EQ(fgMakeDirectory(dir.file("bin/").c_str()), 1);
  CVellLog log(1, "TAVAgent", 7);
  log.fSetLogPath(dir.file("log/").c_str());
  CVellLog::fSetLogModeBit(nullptr);
  g_pclVellLog = &log;
  {
    ScopedChdir cd(dir.file("bin"));
    EXPECT_EQ(fStrOidWrite("CPU", "x"), -1);  // no ../aproc/inv
    ASSERT_EQ(fgMakeDirectory("../aproc/inv/"), 1);
    EXPECT_EQ(fStrOidWrite("CPU", "x"), 1);
  }
  g_pclVellLog = nullptr;
  const std::string text = ReadFile(dir.file("log/20231114_TAVAgent.log"));
  EXPECT_NE(text.find("[../aproc/inv/CPU.inv] oid file open failed : No such file or directory\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[CPU]oid write success\n"), std::string::npos) << text;
}

TEST(CommonUtil, FindFileNameMatchesPatternSkippingDotFiles) {
  TempDir dir;
  dir.write(".hidden.log", "");
  dir.write("other.txt", "");
  dir.write("agent.log", "");
  ScopedChdir cd(dir.path());
  char name[64];
  EXPECT_EQ(fgFindFileName("*.log", name, sizeof name), 1);
  EXPECT_STREQ(name, "agent.log");
  EXPECT_EQ(fgFindFileName("*.none", name, sizeof name), 0);
  char tiny[4];
  EXPECT_EQ(fgFindFileName("agent.*", tiny, sizeof tiny), 0);  // does not fit
}

TEST(CommonUtil, AllocationReportIsEmpty) {
  int saved = g_nPrint;
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fgNPrintAlloc(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Total memory alloc size = 0 Byte\n");
  g_nPrint = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fgNPrintAlloc(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_nPrint = saved;
}

// Installed without automatic restart, the handler lets the alarm cut a blocking call short.
TEST(CommonUtil, AlarmHandlerInterruptsABlockingCall) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction sa = {}, old = {};
  sa.sa_handler = fgCNSocket_CathAlam;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  struct itimerval it = {};
  it.it_value.tv_usec = 50000;
  setitimer(ITIMER_REAL, &it, nullptr);
  char c;
  errno = 0;
  EXPECT_EQ(read(fds[0], &c, 1), -1);
  EXPECT_EQ(errno, EINTR);
  sigaction(SIGALRM, &old, nullptr);
  close(fds[0]);
  close(fds[1]);
}
