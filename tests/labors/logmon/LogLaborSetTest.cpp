// SETs of text-log monitor rows: the bindings a manager may send mapped to results, counts,
// answers, the row's items and the exact log texts; updates, deletes and pattern checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "LogLaborTestUtil.h"
#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "UnitLogCapture.h"

namespace {

const std::string kPair = "\x03\x1f|";
const std::string kItem = "\x03\x1f~";

struct SetCase {
  const char* name;
  std::vector<SetVb> vbs;
  bool rowFirst;  // row 3 exists before the SET
  int result;
  int count;
  std::vector<std::string> answers;  // "oid=value" of the reply
  std::vector<std::string> logged;   // texts the log must hold
  std::vector<std::pair<std::string, std::string>> items;  // identifier and Item() text
};

TEST(LogLaborSet, BindingsToResultsAnswersItemsAndLogs) {
  const std::string longName(512, 'n');
  const std::string restore = "up" + kPair + "back";
  const std::string graded = "3" + kPair + "error" + kItem + "fail";
  const std::vector<SetCase> cases = {
      {"add with pattern, flags 31",
       RowSet(3),
       false,
       1,
       5,
       {"4.16.1.1.3=3", "4.16.1.2.3=/var/log/app.log", "4.16.1.3.3=0", "4.16.1.4.3=0", "4.16.1.5.3=error"},
       {"add log[3]", "SET-ADD[3][/var/log/app.log],Encode[],ActionType[1]"},
       {{"4.16.1.1.3", "66:3"},
        {"4.16.1.2.3", "4:/var/log/app.log"},
        {"4.16.1.3.3", "66:0"},
        {"4.16.1.4.3", "1:0"},
        {"4.16.1.5.3", "4:error"},
        {"4.16.1.6.3", "-"},
        {"4.16.1.11.3", "4:"},
        {"4.16.1.12.3", "4:"},
        {"4.16.1.13.3", "-"},
        {"4.16.1.14.3", "66:2"},
        {"4.16.1.15.3", "-"},
        {"4.16.1.19.3", "-"},
        {"4.16.1.20.3", "-"}}},
      {"add without pattern, flags 15", RowSet(3, "/l", ""), false, 1, 4, {}, {}, {{"4.16.1.5.3", "4:"}}},
      {"graded pattern, flags 47",
       With(RowSet(3, "/l", ""), {{"4.16.1.11.3", D_VB_OCTETSTRING, graded}}),
       false,
       1,
       5,
       {},
       {},
       {{"4.16.1.5.3", "4:"}, {"4.16.1.11.3", "4:" + graded}}},
      {"restore without pattern, flags 79",
       With(RowSet(3, "/l", ""), {{"4.16.1.12.3", D_VB_OCTETSTRING, restore}}),
       false,
       1,
       5,
       {},
       {},
       {{"4.16.1.12.3", "4:" + restore}}},
      {"pattern and restore, flags 95",
       With(RowSet(3), {{"4.16.1.12.3", D_VB_OCTETSTRING, restore}}),
       false,
       1,
       6,
       {},
       {},
       {{"4.16.1.5.3", "4:error"}, {"4.16.1.12.3", "4:" + restore}}},
      {"graded and restore, flags 111",
       With(RowSet(3, "/l", ""),
            {{"4.16.1.11.3", D_VB_OCTETSTRING, graded}, {"4.16.1.12.3", D_VB_OCTETSTRING, restore}}),
       false,
       1,
       6,
       {},
       {},
       {{"4.16.1.11.3", "4:" + graded}, {"4.16.1.14.3", "66:2"}}},
      {"three items only, flags 7",
       {{"4.16.1.1.3", D_VB_UNSIGNED32, "3"}, {"4.16.1.2.3", D_VB_OCTETSTRING, "/l"}, {"4.16.1.3.3", D_VB_UNSIGNED32, "0"}},
       false,
       0,
       3,
       {},
       {"SET(add action) failed : index[3], set item count is not equal[flag:7]"},
       {{"4.16.1.1.3", "absent"}}},
      {"pattern and graded pattern, flags 63",
       With(RowSet(3), {{"4.16.1.11.3", D_VB_OCTETSTRING, "x"}}),
       false,
       0,
       6,
       {},
       {"set item count is not equal[flag:63]"},
       {{"4.16.1.14.3", "absent"}}},
      {"file name of another row",
       {{"4.16.1.1.3", D_VB_UNSIGNED32, "3"}, {"4.16.1.2.4", D_VB_OCTETSTRING, "/l"}},
       false,
       0,
       1,
       {"4.16.1.1.3=3"},
       {"SET failed : index[1], request set fault log file name oid index[4.16.1.2.4] is not equal log file name "
        "oid index[4.16.1.2.3] error."},
       {{"4.16.1.1.3", "absent"}}},
      {"log type of the wrong type",
       {{"4.16.1.1.3", D_VB_UNSIGNED32, "3"}, {"4.16.1.2.3", D_VB_OCTETSTRING, "/l"}, {"4.16.1.3.3", D_VB_OCTETSTRING, "0"}},
       false,
       0,
       2,
       {},
       {"SET failed : index[2], log monitor type vaule type[D_VB_UNSIGNED32:66] is error(request value type[4])"},
       {}},
      {"create type of the wrong type",
       {{"4.16.1.1.3", D_VB_UNSIGNED32, "3"}, {"4.16.1.4.3", D_VB_UNSIGNED32, "0"}},
       false,
       0,
       1,
       {},
       {"SET failed : index[1], log file create interval vaule type[D_VB_UNSIGNED32:1] is error(request value "
        "type[66])"},
       {}},
      {"index arc 0", {{"4.16.1.1.0", D_VB_UNSIGNED32, "0"}}, false, 0, 0, {}, {"SET failed : index[0], get oid index failed(4.16.1.1.0)"}, {}},
      {"encoding of the wrong type is skipped",
       With(RowSet(3), {{"4.16.1.15.3", D_VB_UNSIGNED32, "1"}}),
       false,
       1,
       6,
       {},
       {"ENCODING_TYPE type error"},
       {{"4.16.1.14.3", "66:2"}}},
      {"encoding with a line break is skipped",
       With(RowSet(3), {{"4.16.1.15.3", D_VB_OCTETSTRING, "UTF-8\nX=1"}}),
       false,
       1,
       6,
       {},
       {"ENCODING_TYPE type error"},
       {{"4.16.1.14.3", "66:2"}}},
      {"line break in the file name",
       RowSet(3, "/var/log/a\nPATTERN=x"),
       false,
       0,
       1,
       {"4.16.1.1.3=3"},
       {"SET failed : index[1], line break in value of oid[4.16.1.2.3]"},
       {{"4.16.1.1.3", "absent"}}},
      {"carriage return in the pattern",
       RowSet(3, "/l", "err\rINDEX=9"),
       false,
       0,
       4,
       {},
       {"SET failed : index[4], line break in value of oid[4.16.1.5.3]"},
       {{"4.16.1.1.3", "absent"}}},
      {"file name of 512 characters", RowSet(3, longName), false, 0, 1, {}, {"file name size overflow"}, {{"4.16.1.1.3", "absent"}}},
      {"upper/lower-case of the wrong type",
       With(RowSet(3), {{"4.16.1.20.3", D_VB_UNSIGNED32, "1"}}),
       false,
       0,
       5,
       {},
       {"SET UPPER_LOWER_CASE2 error"},
       {}},
      {"upper/lower-case of another row",
       With(RowSet(3), {{"4.16.1.20.4", D_VB_BOOLEAN, "1"}}),
       false,
       0,
       5,
       {},
       {"SET UPPER_LOWER_CASE error"},
       {}},
      {"pattern check with a text", {{"4.16.2.0", D_VB_OCTETSTRING, "error"}}, false, 1, 0, {"4.16.2.0="}, {}, {}},
      {"pattern check with an empty text",
       {{"4.16.2.0", D_VB_OCTETSTRING, ""}},
       false,
       0,
       0,
       {"4.16.2.0="},
       {"SET failed : check pattern string is NULL"},
       {}},
      {"another item", {{"4.16.9.3", D_VB_UNSIGNED32, "1"}}, false, 0, 0, {}, {"SET failed : set oid check error"}, {}},
      {"delete of a missing row",
       {{"4.16.1.1.3", D_VB_NULL, ""}},
       false,
       0,
       0,
       {"4.16.1.1.3="},
       {"SET failed : delete oid[4.16.1.1.3] not found"},
       {}},
      {"delete", {{"4.16.1.1.3", D_VB_NULL, ""}}, true, 1, 0, {"4.16.1.1.3="}, {"SET-DEL[3]"},
       {{"4.16.1.1.3", "absent"}, {"4.16.1.14.3", "absent"}, {"4.16.1.20.3", "absent"}}},
      {"binding of another labor ends the row",
       With(RowSet(3), {{"4.14.10.0", D_VB_UNSIGNED32, "1"}}),
       false,
       1,
       5,
       {},
       {},
       {{"4.16.1.14.3", "66:2"}}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    LogLaborBench bench;
    if (c.rowFirst) {
      ASSERT_EQ(bench.Set(RowSet(3)), 1);
    }
    int count = -1;
    std::vector<std::string> answers;
    EXPECT_EQ(bench.Set(c.vbs, &count, &answers), c.result);
    EXPECT_EQ(count, c.count);
    if (!c.answers.empty()) {
      EXPECT_EQ(answers, c.answers);
    }
    for (const std::string& text : c.logged) EXPECT_TRUE(log.Has(text)) << text << "\n" << log.Text();
    for (const auto& item : c.items) EXPECT_EQ(Item(bench.labor, item.first), item.second) << item.first;
    EXPECT_EQ(bench.labor.m_nApReadyFlag.load(), 1);
  }
}

TEST(LogLaborSet, NewRowHasTwentyItemsAndItsSettings) {
  LogLaborBench bench;
  ASSERT_EQ(bench.Set(RowSet(3)), 1);
  for (int item = 1; item <= 20; ++item) {
    EXPECT_NE(Item(bench.labor, "4.16.1." + std::to_string(item) + ".3"), "absent") << item;
  }
  const _ST_LOGFILE_RUL_INFO* row = bench.labor.fGetLogRULFileList()->fGetNode(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->m_nRequestID, 77);
  EXPECT_STREQ(row->m_strManagerKey, "EMPTY");  // no ManagerInfo.conf registered
  EXPECT_EQ(row->m_nSetInvAddFlag, 1);
  EXPECT_EQ(row->m_nUpperLowerCase, 1);
  EXPECT_NE(row->m_vpclStrRULPattern[0], nullptr);
}

TEST(LogLaborSet, ResponseAndMissingArgumentsAreRefused) {
  UnitLogCapture log;
  LogLaborBench bench;
  EXPECT_EQ(bench.Set(RowSet(3), nullptr, nullptr, D_PDU_RESPONSE), -1);
  int count = 0;
  CQapData reply;
  EXPECT_EQ(bench.labor.fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_TRUE(log.Has("SET failed : arg error(recv qapdata : "));
  EXPECT_EQ(bench.labor.fGetLogRULFileList()->fGetNodeCnt(), 0);
}

TEST(LogLaborSet, RepeatedSettingsDoNothingAndKeepTheOffset) {
  UnitLogCapture log;
  LogLaborBench bench;
  ASSERT_EQ(bench.Set(RowSet(3)), 1);
  _ST_LOGFILE_RUL_INFO* row = bench.labor.fGetLogRULFileList()->fGetNode(3);
  row->m_lOffSet = 4096;
  row->m_nInvWriteFlag = 1;
  row->m_nUpdateFlag = 1;
  row->m_nSetInvAddFlag = 0;
  bench.labor.fUpdateLogVB(3, "/var/log/app.log", 1, 100, 4096, "", 0.5f, 0.25f, 10, 2.5f);
  EXPECT_EQ(bench.Set(RowSet(3)), 1);
  EXPECT_TRUE(log.Has("SET do nothing [3][/var/log/app.log]"));
  EXPECT_EQ(row->m_lOffSet, 4096u);
  EXPECT_EQ(row->m_nInvWriteFlag, 1);
  EXPECT_EQ(row->m_nSetInvAddFlag, 1);  // confirmed
  EXPECT_EQ(Item(bench.labor, "4.16.1.14.3"), "66:1");
}

TEST(LogLaborSet, ChangedFileNameResetsTheRow) {
  UnitLogCapture log;
  LogLaborBench bench;
  ASSERT_EQ(bench.Set(With(RowSet(3), {{"4.16.1.12.3", D_VB_OCTETSTRING, "up" + kPair + "back"}})), 1);
  _ST_LOGFILE_RUL_INFO* row = bench.labor.fGetLogRULFileList()->fGetNode(3);
  row->m_lOffSet = 4096;
  row->m_nFirstFlag = 1;
  row->m_lLogFileModifyTime = 99;
  row->m_nInvWriteFlag = 1;
  row->m_nUpdateFlag = 1;
  bench.labor.fUpdateLogVB(3, "/var/log/app.log", 1, 100, 4096, "", 0.5f, 0.25f, 10, 2.5f);
  EXPECT_EQ(bench.Set(RowSet(3, "/var/log/other.log", "warn")), 1);
  EXPECT_TRUE(log.Has("update log2[3]"));
  EXPECT_EQ(row->m_lOffSet, 0u);
  EXPECT_EQ(row->m_nFirstFlag, 0);
  EXPECT_EQ(row->m_lLogFileModifyTime, 0);
  EXPECT_EQ(row->m_nUpdateFlag, 0);
  EXPECT_EQ(row->m_nInvWriteFlag, -1);
  EXPECT_STREQ(row->m_strLogFile, "/var/log/other.log");
  EXPECT_STREQ(row->m_ppstrLogPattern[0], "warn");
  EXPECT_STREQ(row->m_vstrLogRstPattern[0], "up");  // restore patterns stay
  EXPECT_EQ(Item(bench.labor, "4.16.1.2.3"), "4:/var/log/other.log");
  EXPECT_EQ(Item(bench.labor, "4.16.1.5.3"), "4:warn");
  EXPECT_EQ(Item(bench.labor, "4.16.1.6.3"), "-");
  EXPECT_EQ(Item(bench.labor, "4.16.1.14.3"), "66:2");
  EXPECT_EQ(Item(bench.labor, "4.16.1.15.3"), "4:");
}

TEST(LogLaborSet, ManagerKeyComesFromManagerInfoAndIsNeverLogged) {
  UnitLogCapture log;
  LogLaborBench bench;
  const std::string conf = bench.dir.write("ManagerInfo.conf", "MANAGER1_ID=3\nMANAGER1_KEY=SECRETKEY42\n");
  auto* manager = new CConfManager();  // the registry owns it
  ASSERT_EQ(manager->fFileInfoSet(conf.c_str(), nullptr), 1);
  CPropManager pm;
  pm.fAddConfManager("ManagerInfo.conf", manager);
  bench.labor.fSetPropManager(&pm);
  ASSERT_EQ(bench.Set(RowSet(3)), 1);
  EXPECT_STREQ(bench.labor.fGetLogRULFileList()->fGetNode(3)->m_strManagerKey, "SECRETKEY42");
  EXPECT_FALSE(log.Has("SECRETKEY42"));
  bench.labor.fSetPropManager(nullptr);
}

TEST(LogLaborSet, DeleteOfTheWtmpRowRemovesItsOffsetFile) {
  LogLaborBench bench;
  std::snprintf(g_strLinuxWtmpPath, sizeof(g_strLinuxWtmpPath), "%s", "/var/log/wtmp");
  ASSERT_EQ(bench.Set(RowSet(4, "/var/log/wtmp", "")), 1);
  bench.dir.write("bin/wtmplog_offset", "12\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(bench.dir.file("bin").c_str()), 0);
  const int result = bench.Set({{"4.16.1.1.4", D_VB_NULL, ""}});
  ASSERT_EQ(chdir(cwd), 0);
  std::snprintf(g_strLinuxWtmpPath, sizeof(g_strLinuxWtmpPath), "%s", "NULL");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(access(bench.dir.file("bin/wtmplog_offset").c_str(), F_OK), -1);
}

TEST(LogLaborSet, CheckOIDAnswersKnownItemsAndPrefixes) {
  LogLaborBench bench;
  ASSERT_EQ(bench.Set(RowSet(3)), 1);
  const std::vector<std::pair<std::string, int>> cases = {
      {"4.16.1.13", 0}, {"4.16.1", 0},      {"4.16", 0},        {"4.16.2.0", 0},    {"4.16.1.20", 0},
      {"4.16.1.14", -1}, {"4.16.9", -1},    {"4.16.1.2.99", -1}, {"4.16.1.14.3", 1}, {"4.16.1.2.3", 1},
      {"4.17", -1},
  };
  for (const auto& c : cases) {
    std::string oid = c.first;
    ST_VB_LNKLST_* rec = nullptr;
    EXPECT_EQ(bench.labor.fCheckOID(&oid[0], &rec), c.second) << c.first;
    EXPECT_EQ(rec != nullptr, c.second == 1) << c.first;
  }
}

}  // namespace
