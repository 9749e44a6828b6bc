// Product programs: who they run as (the file's owner; root only over root-only folders), the
// files and folders that keep them from running, and the time limit that ends their group.
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "HostLaborTestUtil.h"
#include "common/Clock.h"
#include "labors/netweb/ProductDetectors.h"
#include "labors/netweb/ProductProgram.h"
#include "SoftwareTestUtil.h"
#include "support/ProcGroup.h"

namespace {

constexpr uid_t kAccountUid = 4242;
constexpr gid_t kAccountGid = 4242;
constexpr gid_t kExtraGid = 4343;
constexpr uid_t kNoAccountUid = 4545;

// A stand-in that prints the ids it runs with.
const char kIdProgram[] = "#!/bin/sh\necho \"uid $(id -u) gid $(id -g) groups $(id -G)\"\n";

// Writes an executable stand-in at path with mode, owned by uid:gid. false when it can't.
bool StandIn(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(dir);
  for (std::filesystem::path p = dir; p.filename() != "inst" && p.has_parent_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
  }
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(kIdProgram, f);
  std::fclose(f);
  return ::chmod(path.c_str(), mode) == 0 && ::chown(path.c_str(), uid, gid) == 0;
}

// Runs path and gives its output ("" when it did not run) and result.
std::string RunOutput(SoftwareTree& tree, const std::string& path, int* result) {
  const std::string out = tree.file("TAVAgent/aproc/shell/out.dat");
  ::unlink(out.c_str());
  *result = fgRunProductProgram(path.c_str(), nullptr, out.c_str());
  return ReadFile(out);
}

// Root-owned programs and the files and folders that refuse one, as root.
struct RootCase {
  const char* name;
  mode_t fileMode;
  mode_t dirMode;
  uid_t dirOwner;
  bool runs;
};

const RootCase kRootCases[] = {
    {"RootOwnedRunsAsRoot", 0755, 0755, 0, true},
    {"GroupWritableFileDoesNotRun", 0775, 0755, 0, false},
    {"OthersWritableFileDoesNotRun", 0757, 0755, 0, false},
    {"FolderOfAnotherUserDoesNotRun", 0755, 0755, kAccountUid, false},
    {"GroupWritableFolderDoesNotRun", 0755, 0775, 0, false},
    {"StickyOpenFolderRuns", 0755, 01777, 0, true},
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class RootProgram : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootProgram, RunsOnlyOverRootOnlyFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to root and to other users";
  const RootCase& c = GetParam();
  SoftwareTree tree;
  const std::string dir = tree.file("inst/prod/bin");
  const std::string program = dir + "/tnsping";
  ASSERT_TRUE(StandIn(program, c.fileMode, 0, 0));
  ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
  ASSERT_EQ(::chown(dir.c_str(), c.dirOwner, 0), 0);
  int result = 0;
  const std::string out = RunOutput(tree, program, &result);
  if (c.runs) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "uid 0 gid 0 groups 0\n");
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RootProgram, ::testing::ValuesIn(kRootCases),
                         [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

TEST(ProductProgram, LinkIsJudgedByTheFileItNames) {
  SoftwareTree tree;
  const std::string real = tree.file("inst/real/tnsping");
  ASSERT_TRUE(StandIn(real, 0775, ::geteuid(), ::getegid()));
  std::filesystem::create_directories(tree.file("inst/prod/bin"));
  std::filesystem::create_symlink(real, tree.file("inst/prod/bin/tnsping"));
  int result = 0;
  EXPECT_EQ(RunOutput(tree, tree.file("inst/prod/bin/tnsping"), &result), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(fgRunProductProgram(tree.file("inst/prod/bin/missing").c_str(), nullptr,
                                tree.file("TAVAgent/aproc/shell/out.dat").c_str()),
            -1);
}

// A private mount namespace of the test process in which /etc/passwd and /etc/group are
// scratch files naming a test account (uid 4242, groups 4242 and 4343); the real files are
// untouched and the binds go again at the end.
class ScratchAccounts {
 public:
  explicit ScratchAccounts(const TempDir& dir) {
    if (::geteuid() != 0) {
      m_why = "needs root for a private mount namespace";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      m_why = std::string("private mount namespace refused: ") + std::strerror(errno);
      return;
    }
    const std::string passwd = dir.write("etc/passwd",
                                         "root:x:0:0:root:/root:/bin/sh\n"
                                         "prodacct:x:4242:4242:product account:/nonexistent:/bin/sh\n");
    const std::string group = dir.write("etc/group", "root:x:0:\nprodacct:x:4242:\nproddba:x:4343:prodacct\n");
    if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
      m_why = std::string("bind mount refused: ") + std::strerror(errno);
      return;
    }
    m_passwd = true;
    if (::mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
      m_why = std::string("bind mount refused: ") + std::strerror(errno);
      return;
    }
    m_group = true;
  }
  ~ScratchAccounts() {
    if (m_group) ::umount2("/etc/group", MNT_DETACH);
    if (m_passwd) ::umount2("/etc/passwd", MNT_DETACH);
  }
  // Empty when in place, else why not.
  const std::string& why() const { return m_why; }

 private:
  std::string m_why;
  bool m_passwd = false;
  bool m_group = false;
};

TEST(ProductProgram, RunsAsTheOwnersAccount) {
  SoftwareTree tree;
  TempDir scratch;
  ScratchAccounts accounts(scratch);
  if (!accounts.why().empty()) GTEST_SKIP() << accounts.why();
  const std::string program = tree.file("inst/prod/bin/tnsping");
  ASSERT_TRUE(StandIn(program, 0755, kAccountUid, kAccountGid));
  int result = 0;
  EXPECT_EQ(RunOutput(tree, program, &result), "uid 4242 gid 4242 groups 4242 4343\n");
  EXPECT_EQ(result, 1);

  // An owner without an account entry: not run.
  ASSERT_EQ(::chown(program.c_str(), kNoAccountUid, kAccountGid), 0);
  EXPECT_EQ(RunOutput(tree, program, &result), "");
  EXPECT_EQ(result, -1);

  // Owned by the account but writable by its group: not run.
  ASSERT_EQ(::chown(program.c_str(), kAccountUid, kAccountGid), 0);
  ASSERT_EQ(::chmod(program.c_str(), 0775), 0);
  EXPECT_EQ(RunOutput(tree, program, &result), "");
  EXPECT_EQ(result, -1);
}

TEST(ProductProgram, OracleDetectorRunsTnspingAsItsOwner) {
  SoftwareTree tree;
  TempDir scratch;
  ScratchAccounts accounts(scratch);
  if (!accounts.why().empty()) GTEST_SKIP() << accounts.why();
  const std::string home = tree.install("oracle");
  ASSERT_EQ(::chown((home + "bin/tnsping").c_str(), kAccountUid, kAccountGid), 0);
  COracle d;
  d.fSetDirPath(home.c_str());
  EXPECT_EQ(d.GetSoftwareInfo(), 1);
  EXPECT_STREQ(d.ProductVersion(), "19.0.0.0.0");
  EXPECT_NE(tree.shell("OracleInfo.dat").find("\n4242\n"), std::string::npos) << tree.shell("OracleInfo.dat");
}

// Monotonic time running 5 times faster than the system's, so the 10-second limit comes after
// 2 seconds (time enough for the stand-in to start on a loaded machine); wall time is the
// system's.
class FastClock : public CClockSource {
 public:
  FastClock() : m_start(Real()) {}
  void now(struct timeval* tv) override { ::gettimeofday(tv, nullptr); }
  void sleepUs(long us) override { ::usleep(static_cast<useconds_t>(us / 5 + 1)); }
  long long monoUs() override { return m_start + (Real() - m_start) * 5; }

 private:
  static long long Real() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  long long m_start;
};

TEST(ProductProgram, HangingProgramIsStoppedAtTheLimitWithItsGroup) {
  SoftwareTree tree;
  const std::string home = tree.install("hanging");
  FastClock fast;
  fgClockSet(&fast);
  CWebtoB d;
  d.fSetDirPath(home.c_str());
  const auto start = std::chrono::steady_clock::now();
  const int code = d.fGetProductVersion();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fgClockSet(nullptr);
  // Stopped: its banner is gone with the output, which the detector reads as empty.
  EXPECT_EQ(code, -4);
  EXPECT_STREQ(d.ProductVersion(), "");
  EXPECT_EQ(tree.shell("WebtoBInfo.dat"), "");
  EXPECT_GT(took, 1.9);
  EXPECT_LT(took, 30.0);
  const int pgid = std::atoi(ReadFile(home + "bin/wsadmin.pgid").c_str());
  ASSERT_GT(pgid, 1);
  EXPECT_TRUE(WaitFor([&] { return PidsInGroup(pgid).empty(); }, 10));
}

}  // namespace
