// The text-log monitor's row list: pattern and restore texts into slots, duplicate indexes,
// insertion order, the cursor after a delete, and freeing rows that hold compiled patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnitLogCapture.h"
#include "labors/logmon/CLogRULFileList.h"

namespace {

const std::string kItem = "\x03\x1f~";
const std::string kPair = "\x03\x1f|";

// Joins items with the item separator.
std::string Items(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? kItem : "") + items[i];
  return out;
}

struct Slot {
  std::string text;  // empty: the slot is empty
  int grade;
};

struct PatternCase {
  const char* name;
  std::string text;
  std::vector<Slot> slots;  // the filled slots, in order
};

int AddRow(CLogRULFileList& list, int index) {
  return list.fAddLogFile(index, "/var/log/app.log", 0, 0, 7, "EMPTY", "", 0, 0, 1, 1);
}

TEST(LogRowList, PatternTextsFillSlots) {
  const std::vector<PatternCase> cases = {
      {"graded then bare", Items({"3" + kPair + "error", "fail"}), {{"error", 3}, {"fail", -1}}},
      {"grade without digits is 0", Items({"x" + kPair + "boom"}), {{"boom", 0}}},
      {"empty pattern is skipped", Items({"2" + kPair, "", "warn"}), {{"warn", -1}}},
      {"seven items in six slots",
       Items({"a", "b", "c", "d", "e", "f", "g"}),
       {{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}, {"e", -1}, {"f", -1}}},
      {"trailing separator", "5" + kPair + "down" + kItem, {{"down", 5}}},
      {"separator halves stay in the text", "a~b|c", {{"a~b|c", -1}}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLogRULFileList list;
    ASSERT_EQ(AddRow(list, 1), 1);
    EXPECT_EQ(list.fAddLogPattern(1, c.text.c_str()), 1);
    _ST_LOGFILE_RUL_INFO* row = list.fGetNode(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(list.fGetOriginalLogPattern(1)), c.text);
    for (int i = 0; i < D_LOG_PATTERN_SLOTS; ++i) {
      SCOPED_TRACE(i);
      if (i < static_cast<int>(c.slots.size())) {
        ASSERT_NE(row->m_ppstrLogPattern[i], nullptr);
        EXPECT_EQ(std::string(row->m_ppstrLogPattern[i]), c.slots[i].text);
        EXPECT_EQ(row->m_vnFaultGrade[i], c.slots[i].grade);
        ASSERT_NE(row->m_vpclStrRULPattern[i], nullptr);
        EXPECT_EQ(row->m_vpclStrRULPattern[i]->fPatternEx(("x " + c.slots[i].text + " y").c_str()), 1);
      } else {
        EXPECT_EQ(row->m_ppstrLogPattern[i], nullptr);
        EXPECT_EQ(row->m_vnFaultGrade[i], -1);
        EXPECT_EQ(row->m_vpclStrRULPattern[i], nullptr);
      }
    }
  }
}

TEST(LogRowList, EmptyOrNullPatternKeepsOldSlots) {
  UnitLogCapture log;
  CLogRULFileList list;
  ASSERT_EQ(AddRow(list, 1), 1);
  ASSERT_EQ(list.fAddLogPattern(1, "error"), 1);
  EXPECT_EQ(list.fAddLogPattern(1, ""), 1);
  EXPECT_STREQ(list.fGetErrorMsg(), "l_pstrPattern len=0");
  EXPECT_EQ(list.fAddLogPattern(1, nullptr), 1);
  EXPECT_STREQ(list.fGetErrorMsg(), "l_pstrPattern == NULL");
  EXPECT_STREQ(list.fGetNode(1)->m_ppstrLogPattern[0], "error");
  EXPECT_NE(list.fGetNode(1)->m_vpclStrRULPattern[0], nullptr);
  EXPECT_TRUE(log.Has("l_pstrPattern len=0"));
  EXPECT_EQ(list.fAddLogPattern(9, "error"), -1);
}

TEST(LogRowList, PatternThatDoesNotCompileKeepsTextAndGrade) {
  CLogRULFileList list;
  ASSERT_EQ(AddRow(list, 1), 1);
  ASSERT_EQ(list.fAddLogPattern(1, ("4" + kPair + "(error").c_str()), 1);
  const _ST_LOGFILE_RUL_INFO* row = list.fGetNode(1);
  EXPECT_STREQ(row->m_ppstrLogPattern[0], "(error");
  EXPECT_EQ(row->m_vnFaultGrade[0], 4);
  EXPECT_EQ(row->m_vpclStrRULPattern[0], nullptr);
}

struct RstCase {
  const char* name;
  std::string text;
  int result;
  std::vector<std::pair<std::string, std::string>> slots;
};

TEST(LogRowList, RestoreTextsFillSlots) {
  const std::string big(2048, 'p');
  const std::vector<RstCase> cases = {
      {"one pair", "up" + kPair + "service is back", 1, {{"up", "service is back"}}},
      {"item without pair separator skipped", Items({"up" + kPair + "back", "lonely"}), 0, {{"up", "back"}}},
      {"empty halves skipped", Items({kPair + "x", "y" + kPair, "ok" + kPair + "fine"}), 0, {{"ok", "fine"}}},
      {"too long pattern skipped", Items({big + kPair + "x", "a" + kPair + "b"}), 0, {{"a", "b"}}},
      {"seven pairs in six slots",
       Items({"1" + kPair + "a", "2" + kPair + "b", "3" + kPair + "c", "4" + kPair + "d", "5" + kPair + "e",
              "6" + kPair + "f", "7" + kPair + "g"}),
       1,
       {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}, {"6", "f"}}},
      {"empty item ends the list", Items({"a" + kPair + "b", "", "c" + kPair + "d"}), 1, {{"a", "b"}}},
      {"nothing usable", "lonely", 0, {}},
  };
  for (const RstCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLogRULFileList list;
    ASSERT_EQ(AddRow(list, 2), 1);
    EXPECT_EQ(list.fAddLogRstPattern(2, c.text.c_str()), c.result);
    const _ST_LOGFILE_RUL_INFO* row = list.fGetNode(2);
    for (int i = 0; i < D_LOG_PATTERN_SLOTS; ++i) {
      SCOPED_TRACE(i);
      if (i < static_cast<int>(c.slots.size())) {
        EXPECT_EQ(std::string(row->m_vstrLogRstPattern[i]), c.slots[i].first);
        EXPECT_EQ(std::string(row->m_vstrLogRstPatStr[i]), c.slots[i].second);
        EXPECT_NE(row->m_vpclRstStrPattern[i], nullptr);
      } else {
        EXPECT_STREQ(row->m_vstrLogRstPattern[i], "");
        EXPECT_EQ(row->m_vpclRstStrPattern[i], nullptr);
      }
    }
  }
  CLogRULFileList list;
  EXPECT_EQ(list.fAddLogRstPattern(2, "a"), -1);
}

TEST(LogRowList, RestoreFailureQuotesLongTextCut) {
  CLogRULFileList list;
  ASSERT_EQ(AddRow(list, 2), 1);
  const std::string text(600, 'z');
  EXPECT_EQ(list.fAddLogRstPattern(2, text.c_str()), 0);
  EXPECT_EQ(std::string(list.fGetErrorMsg()), "Log restore pattern add fail : " + std::string(482, 'z') + "...");
}

TEST(LogRowList, DuplicateIndexOrderAndLookups) {
  CLogRULFileList list;
  EXPECT_EQ(list.fAddLogFile(5, "/a", 0, 0), 1);
  EXPECT_EQ(list.fAddLogFile(5, "/other", 0, 0), 0);
  EXPECT_EQ(list.fGetNodeCnt(), 1);
  list.fDelLogFile(5);
  for (int i : {3, 1, 2}) ASSERT_EQ(list.fAddLogFile(i, ("/log" + std::to_string(i)).c_str(), 0, 0), 1);
  std::vector<int> walk;
  list.fMoveFirst();
  while (_ST_LOGFILE_RUL_INFO* r = list.fMoveNext()) walk.push_back(r->m_nIndx);
  EXPECT_EQ(walk, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(list.fGetUpdateCnt(), 4);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 100);
  EXPECT_EQ(list.fGetLogFileIndx("/log1"), 1);
  EXPECT_EQ(list.fGetLogFileIndx("/none"), 0);
  EXPECT_STREQ(list.fGetLogFileName(2), "/log2");
  EXPECT_EQ(list.fGetLogFileName(9), nullptr);
  EXPECT_STREQ(list.fGetLogFile(1), "/log3");
  EXPECT_EQ(list.fGetLogFile(4), nullptr);
  const _ST_LOGFILE_RUL_INFO* r = list.fGetNode(3);
  EXPECT_EQ(r->m_nExistFlag, 1);
  EXPECT_EQ(r->m_nThIndex, -1);
  EXPECT_EQ(r->m_nInvWriteFlag, -1);
  EXPECT_EQ(r->m_nThArrReadCnt[59], -1);
  EXPECT_FLOAT_EQ(r->m_fThArrGatherTime[0], -1.0f);
  EXPECT_EQ(r->m_nRequestID, -1);
  EXPECT_EQ(list.fAddNode(nullptr), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
}

TEST(LogRowList, CursorAfterDelete) {
  CLogRULFileList list;
  for (int i : {1, 2, 3}) ASSERT_EQ(list.fAddLogFile(i, "/x", 0, 0), 1);
  list.fMoveFirst();
  list.fMoveNext();  // cursor on 2
  EXPECT_EQ(list.fDelLogFile(2), 1);
  EXPECT_EQ(list.fGetNode()->m_nIndx, 1);  // the previous row
  list.fMoveFirst();  // cursor on the head, 1
  EXPECT_EQ(list.fDelLogFile(1), 1);
  EXPECT_EQ(list.fGetNode()->m_nIndx, 3);  // the next row
  EXPECT_EQ(list.fDelLogFile(1), 0);
}

TEST(LogRowList, FreeingRowsReleasesEveryPattern) {
  // Leaks of the compiled patterns or texts fail this under the leak checker.
  CLogRULFileList list;
  std::vector<std::string> patterns, restores;
  for (int i = 0; i < 6; ++i) {
    patterns.push_back(std::to_string(i) + kPair + "err" + std::to_string(i));
    restores.push_back("ok" + std::to_string(i) + kPair + "back" + std::to_string(i));
  }
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(AddRow(list, r), 1);
    ASSERT_EQ(list.fAddLogPattern(r, Items(patterns).c_str()), 1);
    ASSERT_EQ(list.fAddLogPattern(r, Items(patterns).c_str()), 1);  // replaces, frees the first
    ASSERT_EQ(list.fAddLogRstPattern(r, Items(restores).c_str()), 1);
  }
  EXPECT_NE(list.fGetNode(3)->m_vpclRstStrPattern[5], nullptr);
  EXPECT_EQ(list.fClearPattern(2), 1);
  EXPECT_EQ(list.fGetNode(2)->m_pstrOriLogPattern, nullptr);
  EXPECT_EQ(list.fClearRstPattern(2), 1);
  EXPECT_EQ(list.fClearPattern(9), -1);
  EXPECT_EQ(list.fDelLogFile(1), 1);
  EXPECT_EQ(list.fFreeAll(), 2);
  EXPECT_EQ(list.fGetHeadNode(), nullptr);
  EXPECT_EQ(list.fGetNodeCnt(), 0);
}

TEST(LogRowList, MissingRowPatternTextIsLogged) {
  UnitLogCapture log;
  CLogRULFileList list;
  EXPECT_STREQ(list.fGetOriginalLogPattern(4), "");
  EXPECT_TRUE(log.Has("LogPattern index not found[4]"));
}

}  // namespace
