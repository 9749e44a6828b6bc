// The regular-expression log monitor's reading and matching: string grades in listed order,
// numeric values and the eight comparisons, start positions by log type, unfinished and
// truncated files, dated and newest-file names, and the event bindings.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LogRegexTestUtil.h"
#include "labors/logmon/CLogRegexLabor.h"
#include "labors/logmon/LogMonSettings.h"
#include "support/TempDir.h"

namespace {

using regextest::Bindings;
using regextest::Event;
using regextest::Grades;
using regextest::ItemOf;
using regextest::NumericItem;
using regextest::StringItem;

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

// A labor holding one item loaded from text, and its file.
class Monitor {
 public:
  explicit Monitor(const std::string& text) { EXPECT_EQ(labor.fLogRegexLoad(2, text.c_str()), 1); }
  _ST_LOGREGEXMONITOR_INFO* item(int n = 1) { return ItemOf(labor, n); }
  // One read of item n: the reader's answer and the events found.
  std::pair<int, std::vector<std::pair<std::string, std::string>>> Pass(int n = 1) {
    CQapData events;
    _ST_LOGREGEXMONITOR_INFO* it = item(n);
    const int result = it->m_nMonitorType == 1 ? labor.fNumericalCompare(it, &events) : labor.fStringCompare(it, &events);
    return {result, Bindings(events)};
  }
  CLogRegexLabor labor;
};

TEST(LogRegexMatch, StringGradesMatchInListedOrder) {
  TempDir dir;
  const std::string log = dir.write("app.log", "");
  Monitor m(StringItem(1, log, Grades({{1, "error"}, {3, "fatal"}}), 2));
  Append(log, "an error and a fatal one\nonly an error\nnothing\n\n");
  const auto pass = m.Pass();
  EXPECT_EQ(pass.first, 3);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"4.58.1.6.1", Event(1, "an error and a fatal one")},
      {"4.58.1.6.1", Event(3, "an error and a fatal one")},
      {"4.58.1.6.1", Event(1, "only an error")},
  };
  EXPECT_EQ(pass.second, expected);
}

TEST(LogRegexMatch, NumericThresholdsTakeTheLastGradeThatHolds) {
  TempDir dir;
  const std::string log = dir.write("app.log", "");
  Monitor m(NumericItem(1, log, 5, "load=(\\d+)", Grades({{1, "50"}, {2, "70"}, {3, "90"}}), nullptr, 2));
  Append(log, "cpu load=95\ncpu load=60\ncpu load=40\nno number\n");
  const auto pass = m.Pass();
  EXPECT_EQ(pass.first, 2);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"4.58.1.6.1", Event(3, "cpu load=95")},
      {"4.58.1.6.1", Event(1, "cpu load=60")},
  };
  EXPECT_EQ(pass.second, expected);
}

TEST(LogRegexMatch, Comparisons) {
  struct Case {
    int compare;
    int value;
    bool raises;
  };
  // Threshold 10 for 1 to 6, the range 5 to 8 for 7 and 8.
  const std::vector<Case> cases = {
      {1, 9, true},  {1, 10, false}, {2, 10, true},  {2, 11, false}, {3, 10, true}, {3, 11, false},
      {4, 11, true}, {4, 10, false}, {5, 11, true},  {5, 10, false}, {6, 10, true}, {6, 9, false},
      {7, 5, true},  {7, 8, true},   {7, 9, false},  {7, 4, false},  {8, 5, false}, {8, 8, false},
      {8, 9, true},  {8, 4, true},   {9, 10, false}, {0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("compare " + std::to_string(c.compare) + " value " + std::to_string(c.value));
    TempDir dir;
    const std::string log = dir.write("app.log", "");
    const std::string ex = Grades({{4, "5,8"}});
    const bool range = c.compare == 7 || c.compare == 8;
    Monitor m(range ? NumericItem(1, log, c.compare, "v=(\\d+)", "", &ex, 2)
                    : NumericItem(1, log, c.compare, "v=(\\d+)", Grades({{2, "10"}}), nullptr, 2));
    Append(log, "v=" + std::to_string(c.value) + "\n");
    const auto pass = m.Pass();
    EXPECT_EQ(pass.first, c.raises ? 1 : 0);
    if (c.raises) {
      ASSERT_EQ(pass.second.size(), 1u);
      EXPECT_EQ(pass.second[0].second, Event(range ? 4 : 2, "v=" + std::to_string(c.value)));
    }
  }
}

TEST(LogRegexMatch, NumericValueSources) {
  struct Case {
    const char* name;
    std::string regex;
    std::string line;
    bool raises;  // compare 3 with threshold 250
  };
  const std::vector<Case> cases = {
      {"whole match without a group", "\\d+", "took 250 milliseconds", true},
      {"last captured group", "(\\w+)=(\\d+)", "ms=250", true},
      {"unset last group counts as the last one set", "(\\d+)(x)?", "250", true},
      {"leading digits of the group", "took (\\S+)", "took 250ms", true},
      {"more groups than the block holds: the tenth pair", "(1)(2)(3)(4)(5)(6)(7)(8)(250)(9)", "12345678250" "9", true},
      {"no digits is zero", "took (\\S+)", "took abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir.write("app.log", "");
    Monitor m(NumericItem(1, log, 3, c.regex, Grades({{1, "250"}}), nullptr, 2));
    Append(log, c.line + "\n");
    EXPECT_EQ(m.Pass().first, c.raises ? 1 : 0);
  }
}

TEST(LogRegexMatch, UnfinishedLineWaitsForItsNewline) {
  TempDir dir;
  const std::string log = dir.write("app.log", "");
  Monitor m(StringItem(1, log, Grades({{1, "error"}}), 2));
  Append(log, "first error\nsecond err");
  auto pass = m.Pass();
  EXPECT_EQ(pass.first, 1);
  EXPECT_EQ(m.item()->m_lOffSet, 12);
  Append(log, "or\n");
  pass = m.Pass();
  ASSERT_EQ(pass.first, 1);
  EXPECT_EQ(pass.second[0].second, Event(1, "second error"));
  EXPECT_EQ(m.item()->m_lOffSet, 25);
}

TEST(LogRegexMatch, LogTypesDecideWhereTheFirstLookStarts) {
  for (int logType : {0, 1, 2}) {
    SCOPED_TRACE("log type " + std::to_string(logType));
    TempDir dir;
    const std::string log = dir.write("app.log", "old error\n");
    Monitor m(StringItem(1, log, Grades({{1, "error"}}), logType));
    EXPECT_EQ(m.Pass().first, logType == 0 ? 0 : 1);
    Append(log, "new error\n");
    // New lines only, or the whole file again when it changed (log type 1).
    EXPECT_EQ(m.Pass().first, logType == 1 ? 2 : 1);
    EXPECT_EQ(m.item()->m_nLogMonitorStatus, 1);
  }
}

TEST(LogRegexMatch, TruncatedFileIsReadFromItsStart) {
  TempDir dir;
  const std::string log = dir.write("app.log", "");
  Monitor m(StringItem(1, log, Grades({{1, "error"}}), 2));
  Append(log, "one error\ntwo error\nthree error\n");
  EXPECT_EQ(m.Pass().first, 3);
  dir.write("app.log", "short error\n");
  const auto pass = m.Pass();
  ASSERT_EQ(pass.first, 1);
  EXPECT_EQ(pass.second[0].second, Event(1, "short error"));
}

TEST(LogRegexMatch, MissingFileFailsThenIsReadFromItsStart) {
  TempDir dir;
  const std::string log = dir.file("later.log");
  Monitor m(StringItem(1, log, Grades({{1, "error"}}), 0));
  EXPECT_EQ(m.Pass().first, -1);
  dir.write("later.log", "an error\n");
  EXPECT_EQ(m.Pass().first, 1);
}

TEST(LogRegexMatch, FailedCompileSkipsOnlyItsGrade) {
  TempDir dir;
  const std::string log = dir.write("app.log", "");
  Monitor m(StringItem(1, log, Grades({{1, "(broken"}, {2, "error"}}), 2));
  Append(log, "an error\nanother error\n");
  const auto pass = m.Pass();
  EXPECT_EQ(pass.first, 2);
  for (const auto& vb : pass.second) EXPECT_EQ(vb.second.substr(0, 1), "2");
}

TEST(LogRegexMatch, ManyEventsAreSplitIntoBoundedMessages) {
  TempDir dir;
  const std::string log = dir.write("app.log", "");
  Monitor m(StringItem(1, log, Grades({{1, "error"}}), 2));
  const std::string line = "error " + std::string(100000, 'x');
  std::string text;
  for (int i = 0; i < 60; ++i) text += line + "\n";
  Append(log, text);
  CQapData events;
  EXPECT_EQ(m.labor.fStringCompare(m.item(), &events), 60);
  // The first message stops below the bound; the rest went into further messages.
  EXPECT_GT(events.getVBLength(), 30);
  EXPECT_LT(events.getVBLength(), 60);
  events.makePacket();
  EXPECT_LE(events.getTotalLength(), D_LOGREGEX_EVENT_BYTES + 1024);
}

// The local date of now as "%Y%m%d".
std::string Today() {
  const time_t now = time(nullptr);
  struct tm tmv {};
  localtime_r(&now, &tmv);
  char buf[16];
  strftime(buf, sizeof(buf), "%Y%m%d", &tmv);
  return buf;
}

void SetMtime(const std::string& path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ::utimes(path.c_str(), times);
}

// One item step, name resolution included.
int Step(Monitor& m, std::vector<std::pair<std::string, std::string>>* found = nullptr) {
  CQapData events;
  const int result = m.labor.fMonitorItem(m.item(), &events);
  if (found != nullptr) *found = Bindings(events);
  return result;
}

TEST(LogRegexName, DatedNameReadsTodaysFile) {
  TempDir dir;
  const std::string today = dir.write("app_" + Today() + ".log", "dated error\n");
  Monitor m(StringItem(1, dir.file("app_[YYYY][MM][DD].log"), Grades({{1, "error"}}), 2));
  EXPECT_EQ(Step(m), 1);
  EXPECT_STREQ(m.item()->m_strLogingFile, today.c_str());
  EXPECT_EQ(m.item()->m_nLogMonitorStatus, 1);
  EXPECT_NE(m.item()->m_lLastGatherTime, 0);
}

TEST(LogRegexName, TextInsideABracketFailsThePass) {
  TempDir dir;
  Monitor m(StringItem(1, dir.file("app_[YYYY-MM].log"), Grades({{1, "error"}}), 2));
  EXPECT_EQ(Step(m), -1);
  EXPECT_EQ(m.item()->m_nLogMonitorStatus, 0);
  EXPECT_EQ(m.item()->m_lLastGatherTime, 0);
}

TEST(LogRegexName, NewestMatchingFileIsResolvedEveryPassAndReadFromItsStart) {
  for (const char* pattern : {"app_[YYYY][MM][DD].log", "app_*.log"}) {
    SCOPED_TRACE(pattern);
    TempDir dir;
    const std::string older = dir.write("app_20000101.log", "old error\n");
    SetMtime(older, time(nullptr) - 7200);
    const std::string newer = dir.write("app_20000102.log", "first error\nsecond error\n");
    SetMtime(newer, time(nullptr) - 3600);
    Monitor m(StringItem(1, dir.file(pattern), Grades({{1, "error"}}), 0, 2));
    EXPECT_EQ(Step(m), 0);  // new lines only: positioned at the end
    EXPECT_STREQ(m.item()->m_strLogingFile, newer.c_str());
    EXPECT_EQ(m.item()->m_lOffSet, 25);
    // A newer file under the same configured name: read from its start.
    // Longer than the old offset, so only a reset reads its first line.
    const std::string newest = dir.write("app_20000103.log", "third error\nfourth error, a longer line\n");
    std::vector<std::pair<std::string, std::string>> found;
    EXPECT_EQ(Step(m, &found), 2);
    EXPECT_STREQ(m.item()->m_strLogingFile, newest.c_str());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].second, Event(1, "third error"));
  }
}

TEST(LogRegexName, ReplacementWithAnotherFileKeepsTheOffset) {
  TempDir dir;
  const std::string a = dir.write("a.log", "0123456789\n");
  const std::string b = dir.write("b.log", "an error 0\nb error\n");
  Monitor m(StringItem(1, a, Grades({{1, "error"}}), 0));
  EXPECT_EQ(Step(m), 0);
  EXPECT_EQ(m.item()->m_lOffSet, 11);
  ASSERT_EQ(m.labor.fLogRegexLoad(2, StringItem(1, b, Grades({{1, "error"}}), 0).c_str()), 1);
  std::vector<std::pair<std::string, std::string>> found;
  EXPECT_EQ(Step(m, &found), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].second, Event(1, "b error"));
}

TEST(LogRegexName, NoDirectoryOrNoMatchFailsThePass) {
  TempDir dir;
  for (const std::string& name : {dir.file("none/app_*.log"), dir.file("app_*.log"), std::string("app_*.log")}) {
    SCOPED_TRACE(name);
    Monitor m(StringItem(1, name, Grades({{1, "error"}}), 0, 2));
    EXPECT_EQ(Step(m), -1);
    EXPECT_EQ(m.item()->m_nLogMonitorStatus, 0);
  }
}

}  // namespace
