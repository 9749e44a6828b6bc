// Data-buffer files: names, record layout, file and family limits, numbering and its wrap, the
// families kept apart, and concurrent writers, on a clock the tests set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/BufFile.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

// 14 December 2026 10:11:12 UTC (tests run with TZ=UTC).
constexpr long long kNow = 1797243072LL;

std::string Record(const std::string& oid, const std::string& value) {
  return std::to_string(kNow) + "\x03\x1f^" + oid + "\x03\x1f^" + value + "\x03\x1f^\x03\x1f]\n";
}

// A run-time tree <tmp>/AG/{bin,buffer} with AG/bin as working directory.
class BufTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("AG/bin/.keep", "");
    tmp.write("AG/buffer/.keep", "");
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    ASSERT_EQ(::chdir(tmp.file("AG/bin").c_str()), 0);
  }
  void TearDown() override {
    g_nDataBufferSaveMaxSize = 1;
    ASSERT_EQ(::chdir(saved.c_str()), 0);
  }
  std::string Buf(const std::string& name) const { return tmp.file("AG/buffer/" + name); }
  // A file of size bytes last changed ageSeconds ago. File times are the file system's, not
  // the test clock's: files the writer makes must come out newer than the placed ones.
  void Place(const std::string& name, long size, long ageSeconds) {
    const std::string path = tmp.write("AG/buffer/" + name, std::string(static_cast<size_t>(size), 'x'));
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - ageSeconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat(Buf(name).c_str(), &st) == 0;
  }
  long Size(const std::string& name) const {
    struct stat st;
    return ::stat(Buf(name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }

  ScopedManualClock clock{kNow};
  TempDir tmp;
  std::string saved;
};

struct Placed {
  const char* name;
  long size;
  long age;  // seconds before now
};

struct BufCase {
  const char* name;
  bool nbuf;        // the "BUNF" writer, else "BUF"
  int maxSizeMb;    // DATABUFFER_SAVE_MAX_SIZE
  std::vector<Placed> files;
  const char* target;   // file that takes the record
  const char* deleted;  // file that is gone afterwards, or null
};
void PrintTo(const BufCase& c, std::ostream* os) { *os << c.name; }

class BufFileCase : public BufTree, public ::testing::WithParamInterface<BufCase> {};

TEST_P(BufFileCase, AppendsToTheRightFileAndDeletesOnlyTheOldest) {
  const BufCase& c = GetParam();
  g_nDataBufferSaveMaxSize = c.maxSizeMb;
  for (const Placed& f : c.files) Place(f.name, f.size, f.age);
  const long before = Exists(c.target) ? Size(c.target) : 0;

  const int rc = c.nbuf ? fgNBufFileWrite("CPU", "4.3.24.0", "42") : fgBufFileWrite("CPU", "4.3.24.0", "42");
  ASSERT_EQ(rc, 1);

  const std::string record = Record("4.3.24.0", "42");
  const std::string content = ReadFile(Buf(c.target));
  ASSERT_EQ(static_cast<long>(content.size()), before + static_cast<long>(record.size()));
  EXPECT_EQ(content.substr(static_cast<size_t>(before)), record);
  for (const Placed& f : c.files) {
    const bool gone = c.deleted != nullptr && std::string(f.name) == c.deleted;
    EXPECT_EQ(Exists(f.name), !gone) << f.name;
  }
}

// With 1 MB: a "BUF" file is full above 209715 bytes; the oldest goes at 1048576 in all.
INSTANTIATE_TEST_SUITE_P(
    Table, BufFileCase,
    ::testing::Values(
        BufCase{"EmptyDirectoryStartsTheDaysFirstFile", false, 1, {}, "20261214-BUF_1.buf", nullptr},
        BufCase{"EmptyDirectoryStartsTheDaysFirstNFile", true, 1, {}, "20261214-BUNF_1.buf", nullptr},
        BufCase{"FileAtTheLimitStillTakesTheRecord", false, 1,
                {{"20261214-BUF_1.buf", 209715, 10}}, "20261214-BUF_1.buf", nullptr},
        BufCase{"FullFileMovesOnToTheNextNumber", false, 1,
                {{"20261214-BUF_1.buf", 209716, 10}}, "20261214-BUF_2.buf", nullptr},
        BufCase{"FullFileWithFamilyAtItsTotalDeletesTheOldest", false, 1,
                {{"20261213-BUF_4.buf", 838860, 86400}, {"20261214-BUF_1.buf", 209716, 10}},
                "20261214-BUF_2.buf", "20261213-BUF_4.buf"},
        BufCase{"FamilyOneByteBelowItsTotalKeepsEveryFile", false, 1,
                {{"20261213-BUF_4.buf", 838859, 86400}, {"20261214-BUF_1.buf", 209716, 10}},
                "20261214-BUF_2.buf", nullptr},
        BufCase{"FamilyAtItsTotalWithoutAFullFileDeletesNothing", false, 1,
                {{"20261213-BUF_4.buf", 900000, 86400}, {"20261214-BUF_1.buf", 200000, 10}},
                "20261214-BUF_1.buf", nullptr},
        BufCase{"LargerSettingRaisesTheFileLimit", false, 5,
                {{"20261214-BUF_1.buf", 1048576, 10}}, "20261214-BUF_1.buf", nullptr},
        BufCase{"NFileOf300000BytesStillTakesTheRecord", true, 1,
                {{"20261214-BUNF_1.buf", 300000, 10}}, "20261214-BUNF_1.buf", nullptr},
        BufCase{"NFileAbove300000BytesMovesOn", true, 1,
                {{"20261214-BUNF_1.buf", 300001, 10}}, "20261214-BUNF_2.buf", nullptr},
        BufCase{"NFamilyAbove1499999BytesDeletesTheOldest", true, 1,
                {{"20261213-BUNF_9.buf", 1199999, 86400}, {"20261214-BUNF_1.buf", 300001, 10}},
                "20261214-BUNF_2.buf", "20261213-BUNF_9.buf"},
        BufCase{"NFamilyAt1499999BytesKeepsEveryFile", true, 1,
                {{"20261213-BUNF_9.buf", 1199998, 86400}, {"20261214-BUNF_1.buf", 300001, 10}},
                "20261214-BUNF_2.buf", nullptr},
        BufCase{"FullFileNumbered99WrapsToTheDaysFirst", false, 1,
                {{"20261214-BUF_1.buf", 500, 600}, {"20261214-BUF_99.buf", 209716, 10}},
                "20261214-BUF_1.buf", nullptr},
        BufCase{"NewestDatedYesterdayStartsTodayWhateverItsSize", false, 1,
                {{"20261213-BUF_7.buf", 100, 30}}, "20261214-BUF_1.buf", nullptr},
        BufCase{"NewestByTimeNotByNumberIsCurrent", false, 1,
                {{"20261214-BUF_7.buf", 100, 100}, {"20261214-BUF_3.buf", 100, 5}},
                "20261214-BUF_3.buf", nullptr},
        BufCase{"OtherFamilysFilesAreNeitherChosenNorCounted", false, 1,
                {{"20261213-BUF_1.buf", 100, 86400},
                 {"20261214-BUF_2.buf", 209716, 50},
                 {"20261214-BUNF_5.buf", 4000000, 1}},
                "20261214-BUF_3.buf", nullptr},
        BufCase{"OtherFamilysOldestIsNeverDeleted", true, 1,
                {{"20261201-BUF_1.buf", 100, 900000},
                 {"20261213-BUNF_1.buf", 1300000, 86400},
                 {"20261214-BUNF_1.buf", 300001, 10},
                 {"20261214-BUF_9.buf", 4000000, 1}},
                "20261214-BUNF_2.buf", "20261213-BUNF_1.buf"}),
    [](const ::testing::TestParamInfo<BufCase>& info) { return std::string(info.param.name); });

TEST_F(BufTree, MissingBufferDirectoryWritesNothingAndReturnsZero) {
  ASSERT_EQ(::unlink(Buf(".keep").c_str()), 0);
  ASSERT_EQ(::rmdir(tmp.file("AG/buffer").c_str()), 0);
  EXPECT_EQ(fgBufFileWrite("CPU", "4.3.1.0", "1"), 0);
  EXPECT_EQ(fgNBufFileWrite("LOG", "4.3.1.0", "1"), 0);
}

TEST_F(BufTree, UnopenableFileReturnsMinusOne) {
  // A directory in place of today's first file.
  ASSERT_EQ(::mkdir(Buf("20261214-BUF_1.buf").c_str(), 0755), 0);
  EXPECT_EQ(fgBufFileWrite("CPU", "4.3.1.0", "1"), -1);
}

TEST_F(BufTree, TextsAreWrittenAsTheyStand) {
  ASSERT_EQ(fgBufFileWrite("LOG", "4.20.1.1", "a\x03\x1f]b\nc"), 1);
  EXPECT_EQ(ReadFile(Buf("20261214-BUF_1.buf")), Record("4.20.1.1", "a\x03\x1f]b\nc"));
}

TEST_F(BufTree, ConcurrentWritersNeverInterleaveRecords) {
  constexpr int kThreads = 8;
  constexpr int kEach = 150;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      const std::string value(1000 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kEach; ++i) fgNBufFileWrite("LOG", ("4.20." + std::to_string(t)).c_str(), value.c_str());
    });
  }
  for (auto& w : writers) w.join();

  // 8 * 150 records of 1000-1259 bytes fill several 300000-byte files.
  std::string all;
  for (int n = 1; n < 10; ++n) all += ReadFile(Buf("20261214-BUNF_" + std::to_string(n) + ".buf"));
  std::set<std::string> wanted;
  for (int t = 0; t < kThreads; ++t) {
    wanted.insert(Record("4.20." + std::to_string(t), std::string(1000 + t * 37, static_cast<char>('a' + t))));
  }
  int count = 0;
  for (size_t pos = 0; pos < all.size();) {
    const size_t end = all.find("\x03\x1f]\n", pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(wanted.count(all.substr(pos, end + 4 - pos)), 1u) << "record " << count;
    pos = end + 4;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
}

TEST_F(BufTree, WritersRollingOverTogetherDeleteOneFile) {
  Place("20261212-BUF_1.buf", 500000, 2 * 86400);
  Place("20261213-BUF_1.buf", 400000, 86400);
  Place("20261214-BUF_1.buf", 209716, 10);  // full, and the family holds 1109716 bytes
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) writers.emplace_back([] { fgBufFileWrite("CPU", "4.3.1.0", "1"); });
  for (auto& w : writers) w.join();
  EXPECT_FALSE(Exists("20261212-BUF_1.buf"));
  EXPECT_TRUE(Exists("20261213-BUF_1.buf"));
  EXPECT_EQ(Size("20261214-BUF_2.buf"), 8 * static_cast<long>(Record("4.3.1.0", "1").size()));
}

}  // namespace
