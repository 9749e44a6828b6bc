// The file monitor's log-file row list: pattern lists into slots, the error text when nothing
// was filled, duplicate indexes, insertion order, the cursor after a delete, and freeing rows
// that hold compiled patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnitLogCapture.h"
#include "labors/filemon/CLogFileList.h"

namespace {

const std::string kItem = "\x03\x1f~";
const std::string kPair = "\x03\x1f|";

std::string Items(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? kItem : "") + items[i];
  return out;
}

// n item separators in a row: a list of empty items.
std::string Seps(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kItem;
  return out;
}

struct Slot {
  std::string text;
  int grade;
  bool compiled = true;
};

struct PatternCase {
  const char* name;
  std::string text;
  int result;
  std::vector<Slot> slots;  // the filled slots, in order
  std::string error;        // expected error text, empty when none is recorded
};

TEST(LogFileList, PatternListsFillSlots) {
  const std::string big(2048, 'p');
  const std::vector<PatternCase> cases = {
      {"graded then bare", Items({"1" + kPair + "a*b", "c"}), 1, {{"a*b", 1}, {"c", -1}}, ""},
      {"grade without digits is 0", Items({"x" + kPair + "boom"}), 1, {{"boom", 0}}, ""},
      {"empty patterns skipped", Items({"2" + kPair, "", "warn"}), 1, {{"warn", -1}}, ""},
      {"seven items in six slots",
       Items({"a", "b", "c", "d", "e", "f", "g"}),
       1,
       {{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}, {"e", -1}, {"f", -1}},
       ""},
      {"2048-character item skipped, later items kept", Items({big, "3" + kPair + "after"}), 0, {{"after", 3}}, ""},
      {"2047 characters kept (too long to compile)", Items({big.substr(1)}), 1, {{big.substr(1), -1, false}}, ""},
      {"empty list", "", 1, {}, "Log pattern add fail : "},
      {"only a long item", big, 0, {}, "Log pattern add fail : " + big.substr(0, 226) + "..."},
      {"empty items only, 225 characters quoted whole", Seps(75), 1, {}, "Log pattern add fail : " + Seps(75)},
      {"empty items only, 228 characters cut after 226", Seps(76), 1, {},
       "Log pattern add fail : " + Seps(76).substr(0, 226) + "..."},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    CLogFileList list;
    ASSERT_EQ(list.fAddLogFile(1, "/var/log/app.log", 1, 1), 1);
    EXPECT_EQ(list.fAddLogPattern(1, c.text.c_str()), c.result);
    const _ST_LOGFILE_INFO* row = list.fGetNode(1);
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < D_LOGFILE_PATTERN_SLOTS; ++i) {
      SCOPED_TRACE(i);
      if (i < static_cast<int>(c.slots.size())) {
        EXPECT_EQ(std::string(row->m_vstrLogPattern[i]), c.slots[i].text);
        EXPECT_EQ(row->m_vnFaultGrade[i], c.slots[i].grade);
        EXPECT_EQ(row->m_vpclStrPattern[i] != nullptr, c.slots[i].compiled);
      } else {
        EXPECT_STREQ(row->m_vstrLogPattern[i], "");
        EXPECT_EQ(row->m_vnFaultGrade[i], -1);
        EXPECT_EQ(row->m_vpclStrPattern[i], nullptr);
      }
    }
    if (c.error.empty()) {
      EXPECT_STREQ(list.fGetErrorMsg(), "");
    } else {
      EXPECT_EQ(std::string(list.fGetErrorMsg()), c.error);
      EXPECT_TRUE(log.Has(c.error));
    }
  }
}

TEST(LogFileList, SecondListReplacesPatternsAndBadPatternKeepsText) {
  CLogFileList list;
  ASSERT_EQ(list.fAddLogFile(4, "f", 1, 1), 1);
  ASSERT_EQ(list.fAddLogPattern(4, Items({"a", "b", "c"}).c_str()), 1);
  ASSERT_EQ(list.fAddLogPattern(4, ("4" + kPair + "(error").c_str()), 1);
  const _ST_LOGFILE_INFO* row = list.fGetNode(4);
  EXPECT_STREQ(row->m_vstrLogPattern[0], "(error");
  EXPECT_EQ(row->m_vnFaultGrade[0], 4);
  EXPECT_EQ(row->m_vpclStrPattern[0], nullptr);  // did not compile
  EXPECT_STREQ(row->m_vstrLogPattern[1], "");
  EXPECT_EQ(row->m_vpclStrPattern[1], nullptr);
  EXPECT_EQ(list.fClearPattern(4), 1);
  EXPECT_STREQ(row->m_vstrLogPattern[0], "");
  EXPECT_EQ(row->m_vnFaultGrade[0], -1);
}

TEST(LogFileList, MissingRowAnswers) {
  CLogFileList list;
  EXPECT_EQ(list.fAddLogPattern(9, "a"), -1);
  EXPECT_EQ(list.fAddLogRstPattern(9, ("a" + kPair + "b").c_str()), -1);
  EXPECT_EQ(list.fClearPattern(9), -1);
  EXPECT_EQ(list.fClearRstPattern(9), -1);
  EXPECT_EQ(list.fDelLogFile(9), 0);
  EXPECT_EQ(list.fGetLogFileIndx("nothing"), 0);
  EXPECT_EQ(list.fGetNode(9), nullptr);
  EXPECT_EQ(list.fGetLogFileName(9), nullptr);
  EXPECT_EQ(list.fAddNode(nullptr), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
}

TEST(LogFileList, NewRowsAndDuplicates) {
  CLogFileList list;
  EXPECT_EQ(list.fAddLogFile(5, "/a", 0, 0), 1);
  EXPECT_EQ(list.fAddLogFile(5, "/b", 0, 0), 0);
  EXPECT_EQ(list.fGetLogFileCount(), 1);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 100);
  const _ST_LOGFILE_INFO* row = list.fGetNode(5);
  EXPECT_STREQ(row->m_strLogFile, "/a");
  EXPECT_EQ(row->m_nRequestID, -1);
  EXPECT_EQ(row->m_nExistFlag, 1);
  EXPECT_EQ(row->m_lOffSet, 0u);
  EXPECT_STREQ(row->m_strLogingFile, "");
  EXPECT_EQ(list.fAddLogFile(6, "/c", 1, 2, 77, "key", "UTF-8"), 1);
  row = list.fGetNode("/c");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->m_nRequestID, 77);
  EXPECT_STREQ(row->m_strManagerKey, "key");
  EXPECT_STREQ(row->m_strEncodeType, "UTF-8");
  EXPECT_EQ(list.fGetLogFileIndx("/c"), 6);
  EXPECT_STREQ(list.fGetLogFileName(6), "/c");
}

TEST(LogFileList, RowsStayInAddOrderAndCursorFollowsDeletes) {
  CLogFileList list;
  for (int i : {3, 1, 2}) ASSERT_EQ(list.fAddLogFile(i, ("/log" + std::to_string(i)).c_str(), 0, 0), 1);
  std::vector<int> order;
  list.fMoveFirst();
  while (const _ST_LOGFILE_INFO* r = list.fMoveNext()) order.push_back(r->m_nIndx);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  EXPECT_STREQ(list.fGetLogFile(2), "/log1");
  EXPECT_EQ(list.fGetLogFile(4), nullptr);

  list.fMoveLast();  // on 2
  EXPECT_EQ(list.fDelLogFile(2), 1);
  EXPECT_EQ(list.fGetNode()->m_nIndx, 1);  // the previous row
  list.fMoveFirst();  // on 3, the head
  EXPECT_EQ(list.fDelLogFile(3), 1);
  EXPECT_EQ(list.fGetNode()->m_nIndx, 1);  // the next row
  list.fGetNode(1)->m_nGatherFlag = 1;
  list.fInitGatherFlag();
  EXPECT_EQ(list.fGetNode(1)->m_nGatherFlag, 0);
}

TEST(LogFileList, RestoreListsFillSlots) {
  CLogFileList list;
  ASSERT_EQ(list.fAddLogFile(2, "f", 1, 1), 1);
  EXPECT_EQ(list.fAddLogRstPattern(2, Items({"up" + kPair + "back", "lonely", kPair + "x"}).c_str()), 0);
  const _ST_LOGFILE_INFO* row = list.fGetNode(2);
  EXPECT_STREQ(row->m_vstrLogRstPattern[0], "up");
  EXPECT_STREQ(row->m_vstrLogRstPatStr[0], "back");
  EXPECT_NE(row->m_vpclRstStrPattern[0], nullptr);
  EXPECT_STREQ(row->m_vstrLogRstPattern[1], "");
  EXPECT_EQ(list.fAddLogRstPattern(2, "lonely"), 0);
  EXPECT_EQ(std::string(list.fGetErrorMsg()), "Log restore pattern add fail : lonely");
}

TEST(LogFileList, FreeingReleasesEveryCompiledPattern) {
  // Leaks of the compiled objects show under the leak checker of the sanitizer builds.
  CLogFileList list;
  const std::string six = Items({"a", "b", "c", "d", "e", "f"});
  const std::string rst = Items({"a" + kPair + "1", "b" + kPair + "2", "c" + kPair + "3", "d" + kPair + "4",
                                 "e" + kPair + "5", "f" + kPair + "6"});
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(list.fAddLogFile(i, "f", 1, 1), 1);
    ASSERT_EQ(list.fAddLogPattern(i, six.c_str()), 1);
    ASSERT_EQ(list.fAddLogRstPattern(i, rst.c_str()), 1);
    for (int s = 0; s < D_LOGFILE_PATTERN_SLOTS; ++s) ASSERT_NE(list.fGetNode(i)->m_vpclStrPattern[s], nullptr);
  }
  EXPECT_EQ(list.fDelLogFile(2), 1);
  EXPECT_EQ(list.fFreeAll(), 2);
  EXPECT_EQ(list.fGetLogFileCount(), 0);
  EXPECT_EQ(list.fGetHeadNode(), nullptr);
  EXPECT_EQ(list.fGetNode(), nullptr);
}

}  // namespace
