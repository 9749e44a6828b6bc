// Matching a line against a row's graded slots (case flag, lowering bound, every slot tried),
// the system-log stamp cut and the event text of a matching line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labors/logmon/CLogRULFileList.h"
#include "labors/logmon/LogLineMatch.h"

namespace {

const std::string kItem = "\x03\x1f~";
const std::string kPair = "\x03\x1f|";

struct Pat {
  int grade;  // -1: a bare pattern
  std::string text;
};

std::string PatternText(const std::vector<Pat>& pats) {
  std::string out;
  for (size_t i = 0; i < pats.size(); ++i) {
    if (i > 0) out += kItem;
    out += pats[i].grade == -1 ? pats[i].text : std::to_string(pats[i].grade) + kPair + pats[i].text;
  }
  return out;
}

// A row of index 1 with the patterns and case flag, in a list that owns it.
_ST_LOGFILE_RUL_INFO* AddRow(CLogRULFileList& list, const std::vector<Pat>& pats, int caseFlag) {
  EXPECT_EQ(1, list.fAddLogFile(1, "/var/log/app.log", 0, 0, 7, "EMPTY", "", 0, 0, caseFlag, 1));
  EXPECT_EQ(1, list.fAddLogPattern(1, PatternText(pats).c_str()));
  return list.fGetNode(1);
}

struct MatchCase {
  const char* name;
  std::vector<Pat> pats;
  int caseFlag;      // 0: the line is lowered before matching
  std::string line;
  size_t lowerMax;   // 0: no bound
  int want;
  int wantGrade;     // when matched
};

TEST(LogLineMatch, SlotsGradesAndCase) {
  const std::vector<MatchCase> cases = {
      {"highest grade of all matching slots", {{1, "error"}, {3, "disk"}}, 1, "disk error", 0, 1, 3},
      {"highest grade first", {{5, "disk"}, {2, "error"}}, 1, "disk error", 0, 1, 5},
      {"only the matching slot counts", {{1, "error"}, {3, "disk"}}, 1, "net error", 0, 1, 1},
      {"no grade", {{-1, "error"}}, 1, "an error", 0, 1, -1},
      {"graded and bare", {{-1, "disk"}, {4, "error"}}, 1, "disk error", 0, 1, 4},
      {"no slot matches", {{1, "error"}, {3, "disk"}}, 1, "all well", 0, 0, 0},
      {"lowered line", {{-1, "error"}}, 0, "ERROR 12", 0, 1, -1},
      {"case kept", {{-1, "error"}}, 1, "ERROR 12", 0, 0, 0},
      {"upper pattern never matches a lowered line", {{-1, "ERROR"}}, 0, "ERROR 12", 0, 0, 0},
      {"bytes from 0x80 kept", {{-1, "\xc3\x89rror"}}, 0, "\xc3\x89RROR", 0, 1, -1},
      {"lowering bound cuts the line", {{-1, "error"}}, 0, "xxxxERROR", 4, 0, 0},
      {"within the lowering bound", {{-1, "xxxx"}}, 0, "XXXXERROR", 4, 1, -1},
      {"empty line", {{-1, "error"}}, 1, "", 0, 0, 0},
      {"expression slot", {{2, "(error)&(NOT:debug)"}}, 0, "Debug ERROR", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLogRULFileList list;
    _ST_LOGFILE_RUL_INFO* row = AddRow(list, c.pats, c.caseFlag);
    ASSERT_NE(nullptr, row);
    CLogLineMatcher matcher;
    int grade = -99;
    // The line is given without a NUL behind it: the range is all the matcher may read.
    std::vector<char> bytes(c.line.begin(), c.line.end());
    bytes.push_back('#');
    EXPECT_EQ(c.want, matcher.fMatchRow(row, bytes.data(), c.line.size(), c.lowerMax, &grade));
    if (c.want == 1) {
      EXPECT_EQ(c.wantGrade, grade);
    }
  }
}

TEST(LogLineMatch, EmptySlotTextEndsSlotsAndMissingTextIsPassedOver) {
  CLogRULFileList list;
  _ST_LOGFILE_RUL_INFO* row = AddRow(list, {{1, "alpha"}, {2, "beta"}, {3, "gamma"}}, 1);
  ASSERT_NE(nullptr, row);
  CLogLineMatcher matcher;
  int grade = -99;
  // A slot without text is passed over: gamma still counts.
  std::free(row->m_ppstrLogPattern[1]);
  row->m_ppstrLogPattern[1] = nullptr;
  EXPECT_EQ(1, matcher.fMatchRow(row, "gamma", 5, 0, &grade));
  EXPECT_EQ(3, grade);
  // A slot with an empty text ends the slots: gamma is not tried any more.
  row->m_ppstrLogPattern[1] = strdup("");
  EXPECT_EQ(0, matcher.fMatchRow(row, "gamma", 5, 0, &grade));
  EXPECT_EQ(1, matcher.fMatchRow(row, "alpha gamma", 11, 0, &grade));
  EXPECT_EQ(1, grade);
  EXPECT_EQ(-1, matcher.fMatchRow(nullptr, "gamma", 5, 0, &grade));
}

TEST(LogLineMatch, OneSlot) {
  CLogRULFileList list;
  _ST_LOGFILE_RUL_INFO* row = AddRow(list, {{-1, "error"}}, 1);
  ASSERT_NE(nullptr, row);
  struct {
    _ST_LOGFILE_RUL_INFO* row;
    int slot;
    const char* text;
    int want;
  } cases[] = {
      {row, 0, "an error", 1},  {row, 0, "fine", 0},      {row, 0, "", 0},
      {row, 0, nullptr, 0},     {nullptr, 0, "error", -1}, {row, 1, "error", -1},
      {row, 6, "error", -1},    {row, -1, "error", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + (c.text != nullptr ? c.text : "(null)"));
    EXPECT_EQ(c.want, fPattComp(c.row, c.slot, c.text));
  }
}

TEST(LogLineMatch, SystemLogStampCut) {
  const std::string stamped = "Dec  7 10:01:02 host kernel: disk error";
  const std::string rfc = "2026-12-17T10:01:02.123456+00:00 host kernel: disk error";
  struct {
    const char* name;
    const char* file;
    int noPath;
    std::string line;
    size_t want;
  } cases[] = {
      {"classic stamp", "/var/log/messages", 0, stamped, 16},
      {"two-digit day", "/var/log/messages", 0, "Dec 17 10:01:02 x", 16},
      {"sixteen bytes stay whole", "/var/log/messages", 0, "Dec 17 10:01:02 ", 0},
      {"RFC 3339 stamp stays whole", "/var/log/messages", 0, rfc, 0},
      {"text without stamp", "/var/log/messages", 0, "plain text line of some length", 0},
      {"other file", "/var/log/app.log", 0, stamped, 0},
      {"path needed without the flag", "/var/adm/messages", 0, stamped, 0},
      {"any messages with the flag", "/var/adm/messages", 1, stamped, 16},
      {"syslog.log with the flag", "/var/adm/syslog/syslog.log", 1, stamped, 16},
      {"other file with the flag", "/var/log/app.log", 1, stamped, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, fSyslogCutLen(c.file, c.noPath, c.line.data(), c.line.size()));
  }
  EXPECT_EQ(0u, fSyslogCutLen(nullptr, 0, stamped.data(), stamped.size()));
}

TEST(LogLineMatch, EventText) {
  struct {
    int grade;
    std::string text;
    std::string want;
  } cases[] = {
      {-1, "disk error", "disk error"},
      {-1, "disk error\r", "disk error"},
      {3, "disk error\r", "3\x03\x1f|disk error"},
      {0, "x", "0\x03\x1f|x"},
      {12, "", "12\x03\x1f|"},
      {-1, "a\rb", "a\rb"},
  };
  std::string out = "old";
  for (const auto& c : cases) {
    fFormatEventText(c.grade, c.text.data(), c.text.size(), &out);
    EXPECT_EQ(c.want, out);
  }
}

}  // namespace
