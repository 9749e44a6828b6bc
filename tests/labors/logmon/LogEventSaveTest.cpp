// The event save-file line: written and read back, a text cut at a further "++", lines without
// the three fields skipped.
#include <gtest/gtest.h>

#include <string>

#include "labors/logmon/LogEventSave.h"

namespace {

TEST(LogEventSave, LineRoundTrip) {
  struct {
    int encode;
    const char* oid;
    const char* text;
    std::string line;
    std::string backText;  // the text read back
  } cases[] = {
      {-1, "4.16.1.10.3", "disk error", "-1++4.16.1.10.3++disk error\n", "disk error"},
      {79, "4.16.1.10.12", "3\x03\x1f|disk error", "79++4.16.1.10.12++3\x03\x1f|disk error\n",
       "3\x03\x1f|disk error"},
      {4, "4.16.1.10.1", "a++b", "4++4.16.1.10.1++a++b\n", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string out = "kept:";
    ASSERT_EQ(1, fFormatSaveLine(c.encode, c.oid, c.text, &out));
    EXPECT_EQ("kept:" + c.line, out);
    LogSavedEvent event;
    ASSERT_EQ(1, fParseSaveLine(c.line.data(), c.line.size() - 1, &event));
    EXPECT_EQ(c.encode, event.m_nEncode);
    EXPECT_EQ(c.oid, event.m_strOID);
    EXPECT_EQ(c.backText, event.m_strText);
  }
}

TEST(LogEventSave, RefusedLines) {
  std::string out;
  EXPECT_EQ(-1, fFormatSaveLine(0, "4.16.1.10.1", "two\nlines", &out));
  EXPECT_EQ(-1, fFormatSaveLine(0, nullptr, "x", &out));
  EXPECT_EQ(-1, fFormatSaveLine(0, "4.16.1.10.1", nullptr, &out));
  EXPECT_EQ("", out);
  const std::string bad[] = {"", "-1", "-1++4.16.1.10.1", "-1++4.16.1.10.1++", "-1++++text", "no separators"};
  for (const auto& line : bad) {
    SCOPED_TRACE(line);
    LogSavedEvent event;
    EXPECT_EQ(0, fParseSaveLine(line.data(), line.size(), &event));
  }
}

}  // namespace
