// File monitor registration: SETs that add, change and delete rows, the failures that refuse
// them, and CHECK of the labor's identifiers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileMonitorTestUtil.h"
#include "UnitLogCapture.h"

namespace {

TEST(FileMonitorSet, RegisterAnswersUntilGathered) {
  UnitLogCapture log;
  FmBench b;
  int count = 0;
  std::vector<std::string> answers;
  ASSERT_EQ(b.Set(FmRow(3, "/var/log/app.log", 1, "/backup"), &count, &answers), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(answers.size(), 4u);
  EXPECT_EQ(FmItem(b.labor, 1, 3), "66:3");
  EXPECT_EQ(FmItem(b.labor, 2, 3), "4:/var/log/app.log");
  EXPECT_EQ(FmItem(b.labor, 3, 3), "1:1");
  EXPECT_EQ(FmItem(b.labor, 4, 3), "4:/backup");
  for (int item = 5; item <= 17; ++item) EXPECT_EQ(FmItem(b.labor, item, 3), "-") << item;
  EXPECT_EQ(FmItem(b.labor, 18, 3), "66:2");
  EXPECT_EQ(b.labor.m_nRegFMCount, 1);
  EXPECT_TRUE(log.Has("FM-REG(cnt:1, index:3)"));
  // Without a backup directory there is no item 4.
  ASSERT_EQ(b.Set(FmRow(1, "/var/log/other.log", 0)), 1);
  EXPECT_EQ(FmItem(b.labor, 4, 1), "absent");
  // Sorted: the walk visits item by item, and by index within an item.
  ST_VB_LNKLST_* head = b.labor.fGetVBList()->fGetHeadNode();
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->m_strOID, "4.18.1.1.1");
}

TEST(FileMonitorSet, Failures) {
  struct Case {
    const char* what;
    std::vector<SetVb> vbs;
    const char* logLine;
    int count;
  };
  const std::string longName(512, 'x');
  const std::vector<Case> cases = {
      {"only items 1 and 2",
       {{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {"4.18.1.2.4", D_VB_OCTETSTRING, "/a"}},
       "set item count is not equal[flag:3]",
       2},
      {"index 0", {{"4.18.1.1.0", D_VB_UNSIGNED32, "0"}}, "get oid index failed(4.18.1.1.0)", 0},
      {"second index differs",
       {{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {"4.18.1.2.5", D_VB_OCTETSTRING, "/a"}},
       "request set fault file name oid index[4.18.1.2.5] is not equal file name oid index[4.18.1.2.4]",
       1},
      {"item 12 reads as item 1", {{"4.18.1.12.7", D_VB_UNSIGNED32, "7"}}, "request set index oid[4.18.1.12.7]", 0},
      {"name of wrong type",
       {{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {"4.18.1.2.4", D_VB_UNSIGNED32, "1"}},
       "file name vaule type[D_VB_OCTETSTRING:4] is error(request value type[66])",
       1},
      {"create type of wrong type",
       {{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {"4.18.1.3.4", D_VB_OCTETSTRING, "1"}},
       "Create type vaule type[D_VB_BOOLEAN:1]",
       1},
      {"name too long",
       {{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {"4.18.1.2.4", D_VB_OCTETSTRING, longName}},
       "file name size overflow",
       1},
      {"backup directory too long",
       {{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {"4.18.1.4.4", D_VB_OCTETSTRING, longName}},
       "file name size overflow",
       1},
      {"delete of a missing row", {{"4.18.1.1.9", D_VB_NULL, ""}}, "delete oid[4.18.1.1.9] not found", 0},
  };
  for (const Case& c : cases) {
    UnitLogCapture log;
    FmBench b;
    int count = -1;
    std::vector<std::string> answers;
    EXPECT_EQ(b.Set(c.vbs, &count, &answers), 0) << c.what;
    EXPECT_TRUE(log.Has(c.logLine)) << c.what << "\n" << log.Text();
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(b.labor.fGetFileMonitor()->fGetNodeCnt(), 0) << c.what;
    EXPECT_EQ(b.labor.fGetVBList()->fGetNodeCnt(), 0) << c.what;
    if (std::string(c.what) != "delete of a missing row" && std::string(c.what) != "only items 1 and 2") {
      EXPECT_TRUE(log.Has("unknown action type[0]")) << c.what;
      ASSERT_FALSE(answers.empty()) << c.what;
      EXPECT_EQ(answers.back().substr(0, answers.back().find('=')), std::get<0>(c.vbs[answers.size() - 1])) << c.what;
    }
  }
  FmBench b;
  int count = -1;
  EXPECT_EQ(b.labor.fSetOID(nullptr, 0, &count, nullptr), -1);
  EXPECT_EQ(RunSet(b.labor, FmRow(1, "/a"), &count, nullptr, 7), -1);
}

// A refused identifier is echoed as the labor reads it: its first 128 characters.
TEST(FileMonitorSet, OverLongIdentifierIsEchoedCut) {
  FmBench b;
  const std::string longOid = "4.18.1.2.4" + std::string(200, '9');
  int count = -1;
  std::vector<std::string> answers;
  EXPECT_EQ(b.Set({{"4.18.1.1.4", D_VB_UNSIGNED32, "4"}, {longOid, D_VB_OCTETSTRING, "/a"}}, &count, &answers), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers.back().substr(0, answers.back().find('=')), longOid.substr(0, 128));
}

TEST(FileMonitorSet, UpdateAndDelete) {
  UnitLogCapture log;
  FmBench b;
  ASSERT_EQ(b.Set(FmRow(2, "/tmp/a.log", 1)), 1);
  _ST_FILEMON_INFO* row = b.labor.fGetFileMonitor()->fGetNode(2);
  row->m_chIsFile = 1;
  row->m_nFileSize = 55;
  std::snprintf(row->m_strMD5Value, sizeof(row->m_strMD5Value), "%s", "0123");
  b.labor.fGetVBList();
  int count = 0;
  // Item 18 keeps its value; the gathered values and items 5 to 17 are cleared.
  ASSERT_EQ(b.Set({{"4.18.1.1.2", D_VB_UNSIGNED32, "2"}, {"4.18.1.2.2", D_VB_OCTETSTRING, "/tmp/b.log"},
                   {"4.18.1.3.2", D_VB_BOOLEAN, "5"}, {"4.18.1.4.2", D_VB_OCTETSTRING, "/bk"}},
                  &count),
            1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(FmItem(b.labor, 2, 2), "4:/tmp/b.log");
  EXPECT_EQ(FmItem(b.labor, 3, 2), "1:1");  // a create type other than 0 or 1 changes nothing
  EXPECT_EQ(FmItem(b.labor, 4, 2), "absent");
  EXPECT_STREQ(row->m_strBackupPath, "/bk");
  EXPECT_STREQ(row->m_strFileName, "/tmp/b.log");
  EXPECT_EQ(row->m_chIsFile, 0);
  EXPECT_EQ(row->m_nFileSize, 0);
  EXPECT_STREQ(row->m_strMD5Value, "0123");
  EXPECT_EQ(FmItem(b.labor, 18, 2), "66:2");
  // Delete: all 18 bindings and the row go; the count is 0.
  ASSERT_EQ(b.Set({{"4.18.1.1.2", D_VB_NULL, ""}}, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(b.labor.fGetFileMonitor()->fGetNodeCnt(), 0);
  EXPECT_EQ(b.labor.fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_TRUE(log.Has("FM-UnREG(cnt:0, index:2)"));
}

TEST(FileMonitorSet, OddCreateTypeIsKept) {
  FmBench b;
  ASSERT_EQ(b.Set(FmRow(4, "/tmp/x", 7)), 1);
  EXPECT_EQ(FmItem(b.labor, 3, 4), "4:");  // empty, flag 0: still answered
  EXPECT_EQ(b.labor.fGetFileMonitor()->fGetNode(4)->m_chType, 7);
}

TEST(FileMonitorSet, Check) {
  FmBench b;
  ASSERT_EQ(b.Set(FmRow(1, "/tmp/x", 1)), 1);
  struct Case {
    const char* oid;
    int result;
  };
  const Case cases[] = {{"4.18.1.2.1", 1},  {"4.18.1.18.1", 1}, {"4.18.1.5", 0},  {"4", 0},
                        {"4.18", 0},        {"4.18.1.", 0},     {"4.18.1.17", 0}, {"4.18.1.18", -1},
                        {"4.18.1.5.99", -1}, {"4.19", -1}};
  for (const Case& c : cases) {
    std::string oid = c.oid;
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(1);
    EXPECT_EQ(b.labor.fCheckOID(&oid[0], &rec), c.result) << c.oid;
    EXPECT_EQ(rec != nullptr, c.result == 1) << c.oid;
  }
}

}  // namespace
