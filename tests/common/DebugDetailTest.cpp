// The breadcrumb text is made on read and says exactly what the bounded printf form said.
#include "common/DebugDetail.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>

namespace {
std::string Expected(int no, const char* source, const char* func, int line) {
  char buf[1024];
  std::snprintf(buf, sizeof(buf), "(DEBUG NO : %d)[%s:%s:%d]\n", no, source, func, line);
  return buf;
}
}  // namespace

TEST(DebugDetail, ReadsAsThePrintfTextForEveryStep) {
  static const std::string kLong(1500, 'x');  // cut short at 1,023 bytes, as before
  struct Case {
    int no;
    const char* source;
    const char* func;
    int line;
  } const cases[] = {
      {0, "a.cpp", "f", 1},
      {50006, "JsonReader", "fRead", 123},
      {-7, "", "", 0},
      {INT_MIN, "s", "g", INT_MAX},
      {INT_MAX, kLong.c_str(), "h", 9},
  };
  for (const Case& c : cases) {
    fgDebugStepSet(c.no, c.source, c.func, c.line);
    EXPECT_EQ(fgDebugDetail(), Expected(c.no, c.source, c.func, c.line)) << c.no;
  }
}

TEST(DebugDetail, MacroRecordsTheLineAndClearForgetsTheStep) {
  ORV_DEBUG_STEP(12, "DebugDetailTest.cpp", "macro");
  const int line = __LINE__ - 1;
  EXPECT_EQ(fgDebugDetail(), Expected(12, "DebugDetailTest.cpp", "macro", line));
  fgDebugDetailClear();
  EXPECT_STREQ(fgDebugDetail(), "");
}

TEST(DebugDetail, EachThreadReadsItsOwnStep) {
  ORV_DEBUG_STEP(1, "main", "here");
  std::string other;
  std::thread t([&other] {
    other = fgDebugDetail();  // nothing recorded on this thread yet
    ORV_DEBUG_STEP(2, "worker", "there");
  });
  t.join();
  EXPECT_EQ(other, "");
  EXPECT_NE(std::string(fgDebugDetail()).find("(DEBUG NO : 1)[main:here:"), std::string::npos);
}
