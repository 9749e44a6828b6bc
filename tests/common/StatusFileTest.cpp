// The status-file record: layout, short files, replacement and whole-record reads under a race.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/StatusFile.h"
#include "support/TempDir.h"

TEST(StatusFile, RecordIs264BytesInHostOrder) {
  TempDir dir;
  std::string path = dir.file("status");
  ASSERT_EQ(BFileWrite(path.c_str(), 1234, 1, ""), 1);
  std::string data = ReadFile(path);
  ASSERT_EQ(data.size(), 264u);
  const unsigned char head[8] = {0xD2, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(data.data(), head, 8), 0);
  EXPECT_EQ(data.substr(8), std::string(256, '\0'));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StatusFile, ReadsBackWhatWasWritten) {
  TempDir dir;
  std::string path = dir.file("status");
  ASSERT_EQ(BFileWrite(path.c_str(), -7, 3, "/dev/pts/4"), 1);
  int pid = 0, status = 0;
  char tty[256];
  std::memset(tty, 'x', sizeof tty);
  ASSERT_EQ(BFileRead(path.c_str(), &pid, &status, tty), 1);
  EXPECT_EQ(pid, -7);
  EXPECT_EQ(status, 3);
  EXPECT_STREQ(tty, "/dev/pts/4");
  EXPECT_EQ(tty[255], '\0');
}

TEST(StatusFile, LongTtyTextIsCutAndTerminated) {
  TempDir dir;
  std::string path = dir.file("status");
  std::string longName(300, 'a');
  ASSERT_EQ(BFileWrite(path.c_str(), 1, 1, longName.c_str()), 1);
  int pid = 0, status = 0;
  char tty[256];
  ASSERT_EQ(BFileRead(path.c_str(), &pid, &status, tty), 1);
  EXPECT_EQ(std::string(tty), std::string(255, 'a'));
}

TEST(StatusFile, ShortFileIsAFailedReadWithLeadingFieldsStored) {
  TempDir dir;
  std::string rec(263, '\0');
  rec[0] = 5;
  rec[4] = 2;
  std::string path = dir.write("status", rec);
  int pid = 0, status = 0;
  char tty[256] = {};
  EXPECT_EQ(BFileRead(path.c_str(), &pid, &status, tty), -1);
  EXPECT_EQ(pid, 5);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(BFileRead(dir.file("missing").c_str(), &pid, &status, tty), -1);
}

TEST(StatusFile, LongerFileIsCutToOneRecord) {
  TempDir dir;
  std::string path = dir.write("status", std::string(1000, 'z'));
  ASSERT_EQ(BFileWrite(path.c_str(), 9, 1, nullptr), 1);
  EXPECT_EQ(ReadFile(path).size(), 264u);
}

TEST(StatusFile, WriteIntoMissingDirectoryFails) {
  TempDir dir;
  EXPECT_EQ(BFileWrite(dir.file("no/such/status").c_str(), 1, 1, ""), -1);
}

// A reader racing a writer always sees one whole, consistent record.
TEST(StatusFile, ReaderNeverSeesHalfARecord) {
  TempDir dir;
  std::string path = dir.file("status");
  ASSERT_EQ(BFileWrite(path.c_str(), 0, 1, "0"), 1);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; !stop.load(); ++i) {
      std::string tty = std::to_string(i);
      ASSERT_EQ(BFileWrite(path.c_str(), i, i + 1, tty.c_str()), 1);
    }
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  int reads = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    int pid = -1, status = -1;
    char tty[256];
    ASSERT_EQ(BFileRead(path.c_str(), &pid, &status, tty), 1);
    ASSERT_EQ(status, pid + 1);
    ASSERT_EQ(std::string(tty), std::to_string(pid));
    ++reads;
  }
  stop = true;
  writer.join();
  EXPECT_GT(reads, 0);
}
