// One read pass over a followed log: lines across block edges, the last line without a line
// feed in line and block mode, and the 1 MiB line bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "labors/logmon/LogLineReader.h"
#include "support/TempDir.h"

namespace {

struct Seen {
  std::string text;
  unsigned long long whole;
};

// Reads path from offset with the given block size and mode.
std::vector<Seen> Read(const std::string& path, unsigned long long offset, bool lineMode, size_t block,
                       CLogLineReader::Pass* pass) {
  std::vector<Seen> seen;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  CLogLineReader reader(block);
  EXPECT_EQ(reader.fReadFrom(fd, offset, lineMode,
                             [&](const char* text, size_t kept, unsigned long long whole) {
                               seen.push_back({std::string(text, kept), whole});
                             },
                             pass),
            1);
  close(fd);
  return seen;
}

struct SplitCase {
  const char* name;
  std::string content;
  unsigned long long offset;
  bool lineMode;
  std::vector<std::string> lines;
  unsigned long long newOffset;
};

TEST(LogLineReader, SplitsLinesAndKeepsTheOffset) {
  const std::vector<SplitCase> cases = {
      {"whole lines", "one\ntwo\nthree\n", 0, true, {"one", "two", "three"}, 14},
      {"from an offset", "one\ntwo\nthree\n", 4, true, {"two", "three"}, 14},
      {"empty lines count", "\n\nx\n", 0, true, {"", "", "x"}, 4},
      {"unfinished last line waits", "one\ntw", 0, true, {"one"}, 4},
      {"unfinished line alone", "partial", 0, true, {}, 0},
      {"block mode takes the last piece", "one\ntw", 0, false, {"one", "tw"}, 6},
      {"nothing new", "one\n", 4, true, {}, 4},
      {"offset past the end reads nothing", "one\n", 40, true, {}, 40},
      {"carriage return kept", "a\r\nb\n", 0, true, {"a\r", "b"}, 5},
  };
  for (const SplitCase& c : cases) {
    for (size_t block : {size_t{1}, size_t{3}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
      TempDir dir;
      const std::string path = dir.write("app.log", c.content);
      CLogLineReader::Pass pass;
      const std::vector<Seen> seen = Read(path, c.offset, c.lineMode, block, &pass);
      std::vector<std::string> texts;
      for (const Seen& s : seen) {
        texts.push_back(s.text);
        EXPECT_EQ(s.whole, s.text.size());
      }
      EXPECT_EQ(texts, c.lines);
      EXPECT_EQ(pass.m_lNewOffset, c.newOffset);
      EXPECT_EQ(pass.m_lLines, c.lines.size());
    }
  }
}

// A line over 1 MiB: its first 1 MiB is kept, the rest counted, and the offset passes the
// whole line; an unfinished last line already over the bound is handed over too.
TEST(LogLineReader, LongLinesAreCutAtTheBound) {
  TempDir dir;
  const std::string longLine = std::string(D_LOG_LINE_MAX, 'a') + std::string(5000, 'b');
  const std::string tail = std::string(D_LOG_LINE_MAX + 10, 'c');
  const std::string content = "short\n" + longLine + "\nnext\n" + tail;
  const std::string path = dir.write("big.log", content);
  for (size_t block : {size_t{4096}, size_t{65536}, size_t{4 * 1024 * 1024}}) {
    SCOPED_TRACE(block);
    CLogLineReader::Pass pass;
    const std::vector<Seen> seen = Read(path, 0, true, block, &pass);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].text, "short");
    EXPECT_EQ(seen[1].text, std::string(D_LOG_LINE_MAX, 'a'));
    EXPECT_EQ(seen[1].whole, longLine.size());
    EXPECT_EQ(seen[2].text, "next");
    EXPECT_EQ(seen[3].text.size(), D_LOG_LINE_MAX);
    EXPECT_EQ(seen[3].whole, tail.size());
    EXPECT_EQ(pass.m_lNewOffset, content.size());
  }
  // The same unfinished line at the bound exactly is not over it: it waits for its line feed.
  const std::string atBound = "x\n" + std::string(D_LOG_LINE_MAX, 'd');
  const std::string path2 = dir.write("bound.log", atBound);
  CLogLineReader::Pass pass;
  EXPECT_EQ(Read(path2, 0, true, 65536, &pass).size(), 1u);
  EXPECT_EQ(pass.m_lNewOffset, 2u);
}

TEST(LogLineReader, ReadFailureIsReported) {
  CLogLineReader reader;
  CLogLineReader::Pass pass;
  int calls = 0;
  EXPECT_EQ(reader.fReadFrom(-1, 7, true, [&](const char*, size_t, unsigned long long) { ++calls; }, &pass), -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(pass.m_lNewOffset, 7u);
}

}  // namespace
