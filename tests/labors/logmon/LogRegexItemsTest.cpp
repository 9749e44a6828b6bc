// The regular-expression log monitor's items and requests: SET bindings to answers, item texts
// to records, replacement and deletion, the expression check and the identifier lookup.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LogLaborTestUtil.h"
#include "LogRegexTestUtil.h"
#include "labors/logmon/CLogRegexLabor.h"

namespace {

using regextest::Grades;
using regextest::ItemOf;
using regextest::Json;
using regextest::NumericItem;
using regextest::StringItem;
using regextest::Vb;

// Runs a SET of the bindings; the answer's bindings come back in reply.
int Set(CLogRegexLabor& labor, const std::vector<SetVb>& vbs, CQapData* reply, int* count = nullptr) {
  auto request = MakeSet(vbs);
  request->makePacket();
  CQapData received(request->getData(), request->getTotalLength());
  int taken = 0;
  const int result = labor.fSetOID(&received, 0, &taken, reply);
  if (count != nullptr) *count = taken;
  return result;
}

std::vector<SetVb> ItemSet(const std::string& index, const std::string& text, char actionType = D_VB_UNSIGNED32,
                           const std::string& action = "1") {
  return {{"4.58.2.0", actionType, action}, {"4.58.3.0", D_VB_OCTETSTRING, index}, {"4.58.4.0", D_VB_OCTETSTRING, text}};
}

TEST(LogRegexSet, ItemIsQueuedWithLoadedStateAndInstalledByTheLoad) {
  CLogRegexLabor labor;
  CQapData reply;
  const std::string text = StringItem(7, "/var/log/app.log", Grades({{1, "error"}}));
  int count = 0;
  ASSERT_EQ(Set(labor, ItemSet("7", text), &reply, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(reply.getVBLength(), 3);
  EXPECT_EQ(Vb(labor, "4.58.1.7.7"), "66:2");
  EXPECT_EQ(Vb(labor, "4.58.1.1.7"), "absent");
  ASSERT_EQ(labor.m_LogSetAddList.size(), 1u);
  EXPECT_EQ(std::string(labor.m_LogSetAddList.front()), text);

  ASSERT_EQ(labor.fLogRegexLoad(2, labor.m_LogSetAddList.front()), 1);
  EXPECT_EQ(Vb(labor, "4.58.1.1.7"), "66:7");
  EXPECT_EQ(Vb(labor, "4.58.1.2.7"), "4:/var/log/app.log");
  EXPECT_EQ(Vb(labor, "4.58.1.3.7"), "1:1");
  EXPECT_EQ(Vb(labor, "4.58.1.4.7"), "67:0");
  EXPECT_EQ(Vb(labor, "4.58.1.5.7"), "66:0");
  EXPECT_EQ(Vb(labor, "4.58.1.7.7"), "66:2");
}

TEST(LogRegexSet, DeletionIsQueued) {
  CLogRegexLabor labor;
  CQapData reply;
  ASSERT_EQ(Set(labor, ItemSet("4", "x", D_VB_UNSIGNED32, "2"), &reply), 1);
  ASSERT_EQ(labor.m_LogSetDelList.size(), 1u);
  EXPECT_EQ(labor.m_LogSetDelList.front(), 4);
  EXPECT_TRUE(labor.m_LogSetAddList.empty());
}

TEST(LogRegexSet, RefusedSetsCarryTheThreeNullBindings) {
  const std::string text = StringItem(7, "/var/log/app.log", Grades({{1, "error"}}));
  struct Case {
    const char* name;
    std::vector<SetVb> vbs;
  };
  const std::vector<Case> cases = {
      {"two bindings", {{"4.58.2.0", D_VB_UNSIGNED32, "1"}, {"4.58.3.0", D_VB_OCTETSTRING, "7"}}},
      {"empty item text", ItemSet("7", "")},
      {"action as INTEGER", ItemSet("7", text, D_VB_INTEGER, "1")},
      {"index text of 128 characters", ItemSet(std::string(128, '7'), text)},
      {"index as NULL", {{"4.58.2.0", D_VB_UNSIGNED32, "1"}, {"4.58.3.0", D_VB_NULL, ""}, {"4.58.4.0", D_VB_OCTETSTRING, text}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLogRegexLabor labor;
    CQapData reply;
    EXPECT_EQ(Set(labor, c.vbs, &reply), -1);
    const auto vbs = regextest::Bindings(reply);
    ASSERT_GE(vbs.size(), 3u);
    const size_t n = vbs.size();
    EXPECT_EQ(vbs[n - 3].first, "4.58.2.0");
    EXPECT_EQ(vbs[n - 2].first, "4.58.3.0");
    EXPECT_EQ(vbs[n - 1].first, "4.58.4.0");
    char oid[64], value[16];
    EXPECT_EQ(reply.get_vb(static_cast<int>(n - 1), oid, sizeof(oid), value, sizeof(value)), D_VB_NULL);
    EXPECT_TRUE(labor.m_LogSetAddList.empty());
    EXPECT_EQ(Vb(labor, "4.58.1.7.7"), "absent");
  }
}

TEST(LogRegexCheck, ResultTexts) {
  const std::string sep = regextest::kEntry;
  struct Case {
    std::string text;
    int result;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"disk (full|failed)" + sep + "sda: disk failed at 10:00", 1, "TRUE"},
      {"" + sep + "anything", 1, "TRUE"},
      {"^abc" + sep + "xabc", -1, "Regular expression execution fail."},
      {"a" + sep + "b" + sep + "a", 1, "TRUE"},  // the sample keeps later separators
      {"no separator here", -1, "Regular expression validation separator is incorrect."},
      {"(unbalanced" + sep + "x", -1, "Regular expression compile fail(missing closing parenthesis)."},
      {std::string(256, 'a') + sep + "a", -1, "Regular expression compile fail(too long)."},
      {"a" + sep + std::string(1024, 'a'), -1, "Regular expression compile fail(too long)."},
      {std::string(255, 'a') + sep + std::string(1023, 'a'), 1, "TRUE"},
  };
  CLogRegexLabor labor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    char result[1024] = {};
    EXPECT_EQ(labor.fRegexCheck(c.text.c_str(), result), c.result);
    EXPECT_STREQ(result, c.answer);
  }
}

TEST(LogRegexCheck, SetOfACheckAnswersWithTheResultText) {
  CLogRegexLabor labor;
  struct Case {
    std::string value;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"err(or)?" + regextest::kEntry + "an error here", "TRUE"},
      {"", "Validation messages of regular expression size is zero."},
  };
  for (const Case& c : cases) {
    CQapData reply;
    EXPECT_EQ(Set(labor, {{"4.58.5.0", D_VB_OCTETSTRING, c.value}}, &reply), 1);
    const auto vbs = regextest::Bindings(reply);
    ASSERT_EQ(vbs.size(), 1u);
    EXPECT_EQ(vbs[0].first, "4.58.5.0");
    EXPECT_EQ(vbs[0].second, c.answer);
  }
  CQapData reply;
  EXPECT_EQ(Set(labor, {{"4.58.5.0", D_VB_INTEGER, "3"}}, &reply), 1);  // a check never fails as a SET
  EXPECT_EQ(reply.getVBLength(), 0);
}

TEST(LogRegexLoad, ItemTextsToRecords) {
  const std::string ex58 = Grades({{4, "5,8"}});
  struct Case {
    const char* name;
    std::string text;
    int result;
    int monitorType = 0;
    int grades = 0;
    int compare = 0;
    std::vector<int> gradeOf = {};
    std::vector<std::vector<int>> bounds = {};  // numeric items
    std::vector<std::string> patterns = {};     // string items
  };
  const std::vector<Case> cases = {
      {"string item, six keys", StringItem(1, "/l/a.log", Grades({{1, "error"}, {3, "fatal"}})), 1, 0, 2, 0, {1, 3}, {},
       {"error", "fatal"}},
      {"numeric item, eight keys", NumericItem(2, "/l/a.log", 5, "load=(\\d+)", Grades({{1, "10"}, {2, "20"}, {3, "30"}})),
       1, 1, 3, 5, {1, 2, 3}, {{10, 0}, {20, 0}, {30, 0}}, {}},
      {"numeric item with a range, nine keys",
       NumericItem(3, "/l/a.log", 7, "(\\d+)", Grades({{1, "10"}, {2, "20"}, {3, "30"}}), &ex58), 1, 1, 4, 7,
       {1, 2, 3, 4}, {{10, 0}, {20, 0}, {30, 0}, {5, 8}}, {}},
      {"string item ignores the range text",
       "{\"index\":4,\"monitortype\":0,\"createtype\":0,\"logtype\":0,\"compare\":1,\"logfile\":\"/l/a\",\"regex\":\"x\","
       "\"logpattern\":" + Json(Grades({{2, "warn"}})) + ",\"logpatternEx\":" + Json(ex58) + "}",
       1, 0, 1, 1, {2}, {}, {"warn"}},
      {"keys inside one member object, fractional number",
       "{\"item\":{\"index\":5,\"monitortype\":0,\"createtype\":0.7,\"logtype\":2.9,\"logfile\":\"/l/a\",\"logpattern\":" +
           Json(Grades({{1, "x"}})) + "}}",
       1, 0, 1, 0, {1}, {}, {"x"}},
      {"entry without value separator is skipped",
       StringItem(6, "/l/a", Grades({{1, "a"}}) + regextest::kEntry + "2nosep"), 1, 0, 1, 0, {1}, {}, {"a"}},
      {"seven keys", "{\"index\":7,\"monitortype\":0,\"createtype\":0,\"logtype\":0,\"compare\":1,\"logfile\":\"/l/a\","
                     "\"logpattern\":\"x\"}",
       -1},
      {"member before index", "{\"monitortype\":0,\"index\":8,\"createtype\":0,\"logtype\":0,\"logfile\":\"/l/a\","
                              "\"logpattern\":\"x\"}",
       -1},
      {"seven grades",
       StringItem(9, "/l/a", Grades({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}})), -1},
      {"six plus one range grade",
       NumericItem(10, "/l/a", 7, "(\\d+)", Grades({{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}}), &ex58),
       -1},
      {"expression of 2048 characters", StringItem(11, "/l/a", Grades({{1, std::string(2048, 'a')}})), -1},
      {"file name of 1024 characters", StringItem(12, "/" + std::string(1023, 'a'), Grades({{1, "a"}})), -1},
      {"regex of 1024 characters", NumericItem(13, "/l/a", 5, std::string(1024, 'a'), Grades({{1, "1"}})), -1},
      {"not JSON", "{\"index\":1,", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLogRegexLabor labor;
    ASSERT_EQ(labor.fLogRegexLoad(2, c.text.c_str()), c.result);
    if (c.result != 1) {
      EXPECT_EQ(labor.fGetItemCount(), 0);
      continue;
    }
    ASSERT_EQ(labor.fGetItemCount(), 1);
    const _ST_LOGREGEXMONITOR_INFO* item = labor.m_LogRegexMap.begin()->second;
    EXPECT_EQ(item->m_nMonitorType, c.monitorType);
    ASSERT_EQ(item->m_LogPatternList.size(), 1u);
    const _ST_LOG_PATTERN* set = item->m_LogPatternList.front();
    EXPECT_EQ(set->m_nGradeCnt, c.grades);
    EXPECT_EQ(set->m_nCompare, c.compare);
    for (int i = 0; i < c.grades; ++i) {
      EXPECT_EQ(set->m_nFaultGrade[i], c.gradeOf[static_cast<size_t>(i)]);
      if (!c.bounds.empty()) {
        EXPECT_EQ(set->m_nCompareValue[i][0], c.bounds[static_cast<size_t>(i)][0]);
        EXPECT_EQ(set->m_nCompareValue[i][1], c.bounds[static_cast<size_t>(i)][1]);
      } else {
        EXPECT_STREQ(set->m_strPattern[i], c.patterns[static_cast<size_t>(i)].c_str());
        EXPECT_TRUE(set->m_clPattern[i].fCompiled());
      }
    }
  }
}

TEST(LogRegexLoad, FractionalNumbersCountByTheirIntegerPart) {
  CLogRegexLabor labor;
  const std::string text = "{\"item\":{\"index\":5,\"monitortype\":0,\"createtype\":2.0,\"logtype\":2.9,\"logfile\":\"/l/"
                           "a\",\"logpattern\":\"x\"}}";
  ASSERT_EQ(labor.fLogRegexLoad(2, text.c_str()), 1);
  const _ST_LOGREGEXMONITOR_INFO* item = ItemOf(labor, 5);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_nCreateType, 2);
  EXPECT_EQ(item->m_nLogType, 2);
}

TEST(LogRegexLoad, DatedNameIsLeftForThePass) {
  CLogRegexLabor labor;
  ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(3, "/l/app_[YYYY][MM][DD].log", Grades({{1, "x"}})).c_str()), 1);
  const _ST_LOGREGEXMONITOR_INFO* item = ItemOf(labor, 3);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_nFileConvertFlag, 1);
  EXPECT_STREQ(item->m_strLogingFile, "");
  EXPECT_EQ(Vb(labor, "4.58.1.2.3"), "4:/l/app_[YYYY][MM][DD].log");
}

TEST(LogRegexLoad, ReplacementKeepsReadingStateAndTakesNewSettings) {
  CLogRegexLabor labor;
  ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(5, "/l/a.log", Grades({{1, "x"}})).c_str()), 1);
  _ST_LOGREGEXMONITOR_INFO* item = ItemOf(labor, 5);
  ASSERT_NE(item, nullptr);
  item->m_lOffSet = 1234;
  item->m_nFirstFlag = 1;
  item->m_lLastGatherTime = 99;

  // The same file: reading goes on where it was.
  ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(5, "/l/a.log", Grades({{2, "y"}}), 2).c_str()), 1);
  ASSERT_EQ(ItemOf(labor, 5), item);
  EXPECT_EQ(item->m_lOffSet, 1234);
  EXPECT_EQ(item->m_nLogType, 2);
  ASSERT_EQ(item->m_LogPatternList.size(), 1u);
  EXPECT_EQ(item->m_LogPatternList.front()->m_nFaultGrade[0], 2);

  // Another file and another monitor type: the item takes both and keeps offset and times.
  ASSERT_EQ(labor.fLogRegexLoad(2, NumericItem(5, "/l/b.log", 5, "(\\d+)", Grades({{3, "10"}})).c_str()), 1);
  ASSERT_EQ(ItemOf(labor, 5), item);
  EXPECT_STREQ(item->m_strLogFile, "/l/b.log");
  EXPECT_STREQ(item->m_strLogingFile, "/l/b.log");
  EXPECT_EQ(item->m_nMonitorType, 1);
  EXPECT_EQ(item->m_lOffSet, 1234);
  EXPECT_EQ(item->m_lLastGatherTime, 99);
  EXPECT_EQ(item->m_nFirstFlag, 1);
  EXPECT_EQ(labor.fGetItemCount(), 1);
  EXPECT_EQ(Vb(labor, "4.58.1.2.5"), "4:/l/b.log");
}

TEST(LogRegexLoad, ReleaseTakesTheItemAndItsBindingsAway) {
  CLogRegexLabor labor;
  ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(5, "/l/a.log", Grades({{1, "x"}})).c_str()), 1);
  ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(6, "/l/b.log", Grades({{1, "x"}})).c_str()), 1);
  labor.fLogRegexRelease(99, 1);  // unknown: nothing changes
  EXPECT_EQ(labor.fGetItemCount(), 2);
  labor.fLogRegexRelease(5, 1);
  EXPECT_EQ(labor.fGetItemCount(), 1);
  EXPECT_EQ(ItemOf(labor, 5), nullptr);
  for (const char* column : {"4.58.1.1.5", "4.58.1.2.5", "4.58.1.3.5", "4.58.1.4.5", "4.58.1.5.5", "4.58.1.7.5"}) {
    EXPECT_EQ(Vb(labor, column), "absent") << column;
  }
  EXPECT_EQ(Vb(labor, "4.58.1.1.6"), "66:6");
}

TEST(LogRegexLoad, ItemsAreDistinctPerIndexInHashOrder) {
  CLogRegexLabor labor;
  for (int n : {3, 1, 2, 100}) {
    ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(n, "/l/a.log", Grades({{1, "x"}})).c_str()), 1);
  }
  ASSERT_EQ(labor.fGetItemCount(), 4);
  unsigned int last = 0;
  for (const auto& entry : labor.m_LogRegexMap) {
    EXPECT_GE(entry.first.first, last);
    last = entry.first.first;
    EXPECT_EQ(entry.second->m_LogPatternList.front()->m_nIndx, entry.first.second);
  }
}

TEST(LogRegexOid, Lookup) {
  CLogRegexLabor labor;
  ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(5, "/l/a.log", Grades({{1, "x"}})).c_str()), 1);
  struct Case {
    const char* oid;
    int result;
  };
  const std::vector<Case> cases = {{"4.58.1.1.5", 1}, {"4.58.1.7.5", 1}, {"4.58", 0},         {"4.58.1", 0},
                                   {"4.58.1.6", 0},   {"4.58.5.0", 0},   {"4.58.1.3.99", -1}, {"4.58.1.7", -1},
                                   {"4.59", -1},      {"4.5", -1},       {"4.58.1.1.", -1}};
  for (const Case& c : cases) {
    std::string oid = c.oid;
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(&labor);
    EXPECT_EQ(labor.fCheckOID(&oid[0], &rec), c.result) << c.oid;
    EXPECT_EQ(rec != nullptr, c.result == 1) << c.oid;
  }
}

TEST(LogRegexOid, TableStaysInIdentifierOrder) {
  CLogRegexLabor labor;
  for (int n : {12, 3}) {
    ASSERT_EQ(labor.fLogRegexLoad(2, StringItem(n, "/l/a.log", Grades({{1, "x"}})).c_str()), 1);
  }
  std::vector<std::string> oids;
  CVBList* table = labor.fGetVBList();
  for (ST_VB_LNKLST_* rec = table->fGetHeadNode(); rec != nullptr; rec = table->fGetNextNode(rec->m_strOID)) {
    oids.push_back(rec->m_strOID);
  }
  ASSERT_GE(oids.size(), 4u);
  EXPECT_EQ(oids[0], "4.58.1.1.3");
  EXPECT_EQ(oids[1], "4.58.1.1.12");
  EXPECT_EQ(oids[2], "4.58.1.2.3");
}

}  // namespace

namespace {

// How many lines of sample Debian's grep -c -P counts for expression (LC_ALL=C, so no UTF
// mode); -1 when grep cannot be run or refuses the expression.
int GrepCount(const std::string& expression, const std::string& sample) {
  int in[2], out[2];
  if (pipe(in) != 0) return -1;
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    char* const argv[] = {const_cast<char*>("grep"), const_cast<char*>("-c"), const_cast<char*>("-P"), const_cast<char*>("-e"),
                          const_cast<char*>(expression.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("LC_ALL=C"), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve("/usr/bin/grep", argv, envp);
    execve("/bin/grep", argv, envp);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], sample.data(), sample.size()) != static_cast<ssize_t>(sample.size())) return -1;
  close(in[1]);
  std::string text;
  char buf[64];
  for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return std::atoi(text.c_str());
}

TEST(LogRegexCheck, AnswersTrueExactlyWhenGrepCountsTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fail.*disk", "2026-12-17 fail: disk sda1"},
      {"fail.*disk", "disk fail"},
      {"^\\s*ERROR\\b", "  ERROR: out of memory"},
      {"^\\s*ERROR\\b", "  ERRORS: none"},
      {"(?i)warning", "WARNING: low space"},
      {"warning", "WARNING: low space"},
      {"(\\w+) \\1", "the the cat"},
      {"(\\w+) \\1", "the cat"},
      {"foo(?=bar)", "foobar"},
      {"foo(?!bar)", "foobar"},
      {"(?<=user=)root", "login user=root"},
      {"\\d{3,}ms$", "took 1500ms"},
      {"\\d{3,}ms$", "took 15ms"},
      {"a++b", "aaab"},
      {"(?>a+)b", "aaac"},
      {"[[:digit:]]+\\.[[:digit:]]+", "version 10.42"},
      {"\\x80", std::string("byte \x80 here")},
      {".", std::string("\xc3\xa9")},
      {"^$", "x"},
      {"^x$", "x"},
      {"", "anything"},
      {"end$", "the end"},
      {"\\Qa.b\\E", "axb"},
      {"\\Qa.b\\E", "a.b"},
      {"[^a-z]", "abc"},
      {"(a|b)*c{2}", "ababcc"},
  };
  CLogRegexLabor labor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    const int counted = GrepCount(c.first, c.second);
    ASSERT_GE(counted, 0) << "grep -P could not be run";
    char result[1024] = {};
    const std::string text = c.first + regextest::kEntry + c.second;
    const int answer = labor.fRegexCheck(text.c_str(), result);
    EXPECT_EQ(answer == 1, counted == 1);
    EXPECT_EQ(std::string(result) == "TRUE", counted == 1);
  }
}

}  // namespace
