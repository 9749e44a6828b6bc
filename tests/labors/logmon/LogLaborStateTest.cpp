// The text-log monitor labor's first inventory round (character set, buffer size, restore or
// clean-up of the temporary folder), its state files, the status items of a pass, the one-time
// removal of unconfirmed rows and the character-set conversion of patterns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LogLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "common/NStringLib.h"
#include "messaging/CVBList.h"
#include "messaging/QapSettings.h"
#include "support/ManualClock.h"

namespace {

const std::string kFixtures = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/logmon/";
const std::string kPair = "\x03\x1f|";
const std::string kItem = "\x03\x1f~";

// A fixture's logs under /var/log/ named in dir instead, so that rows restored from it never
// look at the host's logs.
std::string InDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("/var/log/"); at != std::string::npos; at = text.find("/var/log/", at + dir.size())) {
    text.replace(at, 9, dir + "/");
  }
  return text;
}

// Copies a state-file fixture to to, its logs placed in dir.
void CopyFixture(const std::string& from, const std::string& to, const std::string& dir) {
  const std::string text = InDir(ReadFile(from), dir);
  FILE* f = std::fopen(to.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(LogLaborInventory, FirstRoundTakesLocaleAndBufferSizeOnce) {
  struct Case {
    int locale;
    const char* agentSet;
  };
  for (const Case& c : {Case{79, "UTF8"}, Case{4, "EUC-KR"}, Case{1, ""}}) {
    UnitLogCapture log;
    LogLaborBench bench;
    g_nEnvLocale.store(c.locale);
    EXPECT_EQ(bench.labor.fINVGatherStart(nullptr), 1);
    EXPECT_STREQ(g_strIconvToCode, c.agentSet);
    EXPECT_TRUE(log.Has("fSaveEncodeTo[" + std::to_string(c.locale) + "][" + c.agentSet + "]"));
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_EQ(bench.labor.m_nOutbufSize, 131072 * 5 + page - 2);
    EXPECT_TRUE(log.Has("OUTBUF[" + std::to_string(131072 * 5 + page - 2) + "]"));
    g_nEnvLocale.store(4);
    std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "X");
    EXPECT_EQ(bench.labor.fINVGatherStart(nullptr), 1);  // later rounds do nothing
    EXPECT_STREQ(g_strIconvToCode, "X");
  }
  g_nEnvLocale.store(0);
}

TEST(LogLaborInventory, WithoutSaveFlagOutFilesGoAndNothingElse) {
  LogLaborBench bench;
  const std::string t = bench.dir.file("temp");
  bench.dir.write("temp/logmon_inv_3.out", "INDEX=3\n");
  bench.dir.write("temp/logmon_tav_3.out", "1\n");
  bench.dir.write("temp/.hidden.out", "x");
  bench.dir.write("temp/keep.txt", "x");
  bench.dir.write("temp/dir.out/inner.out", "x");  // a directory of such a name stays, with its inside
  bench.dir.write("outside/target.out", "x");
  ASSERT_EQ(symlink(bench.dir.file("outside/target.out").c_str(), (t + "/link.out").c_str()), 0);
  ASSERT_EQ(bench.labor.fINVGatherStart(nullptr), 1);
  for (const char* gone : {"logmon_inv_3.out", "logmon_tav_3.out", "link.out"}) {
    struct stat st;
    EXPECT_NE(lstat((t + "/" + gone).c_str(), &st), 0) << gone;
  }
  for (const char* kept : {".hidden.out", "keep.txt", "dir.out/inner.out"}) {
    EXPECT_EQ(access((t + "/" + kept).c_str(), F_OK), 0) << kept;
  }
  EXPECT_EQ(access(bench.dir.file("outside/target.out").c_str(), F_OK), 0);  // the link was not followed
}

TEST(LogLaborState, WrittenFileRestoresTheRow) {
  UnitLogCapture log;
  const std::string pattern = "3" + kPair + "error" + kItem + "fail";
  LogLaborBench first;
  ASSERT_EQ(first.Set(With(RowSet(3, "/var/log/app.log", ""), {{"4.16.1.11.3", D_VB_OCTETSTRING, pattern}})), 1);
  _ST_LOGFILE_RUL_INFO* row = first.labor.fGetLogRULFileList()->fGetNode(3);
  std::snprintf(row->m_strManagerKey, sizeof(row->m_strManagerKey), "SECRETKEY42");
  ASSERT_EQ(first.labor.fWriteLogInvInfo(row), 1);
  const std::string path = first.dir.file("temp/logmon_inv_3.out");
  EXPECT_EQ(ReadFile(path), "INDEX=3\nNAME=/var/log/app.log\nCREATETYPE=0\nLOGTYPE=0\nREQID=77\nMANKEY=\n"
                            "ENCODETYPE=\nENCODEFLAG=0\nENCODEINTTYPE=0\nUPLOCASE=1\nPATTERN=" +
                                pattern + "\nlog_end\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(log.Has("SECRETKEY42"));

  // A restart: a new labor over the same folder with the save flag on.
  CLogLabor second;
  second.fSetTempDir(first.dir.file("temp").c_str());
  g_nLogMonitorRestartEventSaveFlag = 1;
  ASSERT_EQ(second.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(second.m_nInvGatherCnt, 1);
  EXPECT_EQ(Item(second, "4.16.1.14.3"), "66:2");
  EXPECT_EQ(Item(second, "4.16.1.5.3"), "4:" + pattern);
  EXPECT_EQ(Item(second, "4.16.1.2.3"), "4:/var/log/app.log");
  const _ST_LOGFILE_RUL_INFO* back = second.fGetLogRULFileList()->fGetNode(3);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_nSetInvAddFlag, 0);
  EXPECT_EQ(back->m_vnFaultGrade[0], 3);
  EXPECT_STREQ(back->m_ppstrLogPattern[1], "fail");
  EXPECT_STREQ(back->m_strManagerKey, "");
  EXPECT_TRUE(log.Has("add_log [3][/var/log/app.log]"));
  EXPECT_TRUE(log.Has("fReadLogInvInfo end[1]"));
}

TEST(LogLaborState, WriterRefusesALinkInPlaceOfItsTemporaryFile) {
  LogLaborBench bench;
  ASSERT_EQ(bench.Set(RowSet(3)), 1);
  const std::string victim = bench.dir.write("victim", "keep\n");
  ASSERT_EQ(symlink(victim.c_str(), bench.dir.file("temp/logmon_inv_3.out_").c_str()), 0);
  EXPECT_EQ(bench.labor.fWriteLogInvInfo(bench.labor.fGetLogRULFileList()->fGetNode(3)), -1);
  EXPECT_EQ(ReadFile(victim), "keep\n");
  CLogLabor nowhere;
  nowhere.fSetTempDir(bench.dir.file("missing").c_str());
  EXPECT_EQ(nowhere.fWriteLogInvInfo(bench.labor.fGetLogRULFileList()->fGetNode(3)), -1);
}

struct RestoreCase {
  const char* fixture;
  int restored;
  std::vector<std::string> logged;
  std::vector<std::pair<std::string, std::string>> items;
};

TEST(LogLaborState, RestoreFromFixtures) {
  const std::vector<RestoreCase> cases = {
      {"good/logmon_inv_3.out",
       1,
       {"add_log [3][/var/log/app.log]"},
       {{"4.16.1.3.3", "66:2"}, {"4.16.1.15.3", "4:UTF-8"}, {"4.16.1.14.3", "66:2"},
        {"4.16.1.5.3", "4:3" + kPair + "error" + kItem + "fail"}, {"4.16.1.11.3", "absent"}, {"4.16.1.6.3", "-"}}},
      {"ten_lines/logmon_inv_5.out", 0, {"l_nItemCnt fail-11 [10]"}, {{"4.16.1.1.5", "absent"}}},
      {"long_values/logmon_inv_6.out",
       1,
       {},
       {{"4.16.1.2.6", "4:/" + std::string(510, 'n')}, {"4.16.1.15.6", "4:" + std::string(31, 'E')},
        {"4.16.1.5.6", "-"}, {"4.16.1.4.6", "1:1"}}},
      {"no_equals/logmon_inv_7.out", 0, {"PATTERN set fail", "l_nItemCnt fail-11 [10]"}, {{"4.16.1.1.7", "absent"}}},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    UnitLogCapture log;
    LogLaborBench bench;
    const std::string name = std::string(c.fixture).substr(std::string(c.fixture).find('/') + 1);
    CopyFixture(kFixtures + c.fixture, bench.dir.file("temp/" + name), bench.dir.path());
    EXPECT_EQ(bench.labor.fReadLogInvInfo(), c.restored);
    EXPECT_TRUE(log.Has("fReadLogInvInfo end[" + std::to_string(c.restored) + "]"));
    for (const std::string& text : c.logged) EXPECT_TRUE(log.Has(InDir(text, bench.dir.path()))) << text;
    for (const auto& item : c.items) EXPECT_EQ(Item(bench.labor, item.first), item.second) << item.first;
  }
  const _ST_LOGFILE_RUL_INFO* row = nullptr;
  LogLaborBench bench;
  CopyFixture(kFixtures + "long_values/logmon_inv_6.out", bench.dir.file("temp/logmon_inv_6.out"), bench.dir.path());
  ASSERT_EQ(bench.labor.fReadLogInvInfo(), 1);
  row = bench.labor.fGetLogRULFileList()->fGetNode(6);
  EXPECT_EQ(std::string(row->m_strManagerKey), std::string(127, 'k'));
}

TEST(LogLaborState, RestoredRowsLeaveTheTableInOrder) {
  LogLaborBench bench;
  CopyFixture(kFixtures + "long_values/logmon_inv_6.out", bench.dir.file("temp/logmon_inv_6.out"), bench.dir.path());
  CopyFixture(kFixtures + "good/logmon_inv_3.out", bench.dir.file("temp/logmon_inv_3.out"), bench.dir.path());
  ASSERT_EQ(bench.labor.fReadLogInvInfo(), 2);
  CVBList* table = bench.labor.fGetVBList();
  std::vector<std::string> oids;
  table->fMoveFirst();
  while (const ST_VB_LNKLST_* rec = table->fMoveNext()) oids.emplace_back(rec->m_strOID);
  ASSERT_FALSE(oids.empty());
  for (size_t i = 1; i < oids.size(); ++i) EXPECT_LT(NOidCmp(oids[i - 1].c_str(), oids[i].c_str()), 0) << oids[i];
  int first = 0;
  int last = 0;
  ASSERT_EQ(table->fChildRange("4.16.1.2", &first, &last), 1);
  ASSERT_EQ(last - first, 2);
  EXPECT_STREQ(table->fMoveTo(first) == 1 ? table->fMoveNext()->m_strOID : "", "4.16.1.2.3");
  EXPECT_STREQ(table->fMoveNext()->m_strOID, "4.16.1.2.6");
}

TEST(LogLaborState, RestorePassesByTheWritersLeftoverTemporaryFiles) {
  // A crash between writing and renaming leaves "logmon_inv_N.out_": an older copy beside the
  // row's state file, or the only file of a row whose first state file never got its name.
  UnitLogCapture log;
  LogLaborBench bench;
  CopyFixture(kFixtures + "good/logmon_inv_3.out", bench.dir.file("temp/logmon_inv_3.out"), bench.dir.path());
  std::string older = InDir(ReadFile(kFixtures + "good/logmon_inv_3.out"), bench.dir.path());
  const size_t at = older.find("error");
  ASSERT_NE(at, std::string::npos);
  older.replace(at, 5, "stale");
  bench.dir.write("temp/logmon_inv_3.out_", older);
  std::string other = InDir(ReadFile(kFixtures + "good/logmon_inv_3.out"), bench.dir.path());
  other.replace(0, 7, "INDEX=4");
  bench.dir.write("temp/logmon_inv_4.out_", other);
  EXPECT_EQ(bench.labor.fReadLogInvInfo(), 1);
  EXPECT_EQ(Item(bench.labor, "4.16.1.5.3"), "4:3" + kPair + "error" + kItem + "fail");
  EXPECT_EQ(Item(bench.labor, "4.16.1.1.4"), "absent");
  EXPECT_TRUE(log.Has("fReadLogInvInfo skip [logmon_inv_3.out_]"));
  EXPECT_TRUE(log.Has("fReadLogInvInfo skip [logmon_inv_4.out_]"));
  EXPECT_TRUE(log.Has("fReadLogInvInfo end[1]"));
}

TEST(LogLaborState, MissingFolderRestoresNothing) {
  UnitLogCapture log;
  LogLaborBench bench;
  bench.labor.fSetTempDir(bench.dir.file("none").c_str());
  EXPECT_EQ(bench.labor.fReadLogInvInfo(), 0);
  EXPECT_TRUE(log.Has("opendir failed[" + bench.dir.file("none") + "]"));
}

TEST(LogLaborState, DelSaveFileIdxRemovesBothFilesOfTheRow) {
  LogLaborBench bench;
  for (const char* f : {"temp/logmon_inv_4.out", "temp/logmon_tav_4.out", "temp/logmon_inv_5.out"}) bench.dir.write(f, "x");
  EXPECT_EQ(bench.labor.fDelSaveFileIdx(4), 1);
  EXPECT_EQ(access(bench.dir.file("temp/logmon_inv_4.out").c_str(), F_OK), -1);
  EXPECT_EQ(access(bench.dir.file("temp/logmon_tav_4.out").c_str(), F_OK), -1);
  EXPECT_EQ(access(bench.dir.file("temp/logmon_inv_5.out").c_str(), F_OK), 0);
}

struct StatusCase {
  const char* name;
  const char* file;
  float maxPass, avgPass;
  int maxLines;
  float avgLines;
  int result;
  std::vector<std::pair<std::string, std::string>> items;
};

TEST(LogLaborStatus, UpdateLogVBTable) {
  const std::vector<StatusCase> cases = {
      {"missing file", nullptr, 1.0f, 1.0f, 5, 1.0f, 0,
       {{"4.16.1.6.3", "-"}, {"4.16.1.14.3", "66:0"}, {"4.16.1.9.3", "-"}, {"4.16.1.16.3", "-"}}},
      {"passes above -0.1 s, scaled to microseconds", "/var/log/app.log", 0.25f, 0.125f, 12, 2.5f, 1,
       {{"4.16.1.6.3", "4:/var/log/app.log"}, {"4.16.1.14.3", "66:1"}, {"4.16.1.7.3", "1:1"},
        {"4.16.1.8.3", "67:1700000000"}, {"4.16.1.9.3", "193:5000000000"}, {"4.16.1.16.3", "9:250000.0"},
        {"4.16.1.17.3", "9:125000.0"}, {"4.16.1.18.3", "66:12"}, {"4.16.1.19.3", "9:2.5"}}},
      {"no summary yet: below -0.1 and negative", "/var/log/app.log", -1.0f, -1.0f, -1, -1.0f, 1,
       {{"4.16.1.14.3", "66:1"}, {"4.16.1.16.3", "-"}, {"4.16.1.17.3", "-"}, {"4.16.1.18.3", "-"},
        {"4.16.1.19.3", "-"}}},
      {"just above -0.1", "/var/log/app.log", -0.05f, 0.0f, 0, 0.0f, 1,
       {{"4.16.1.16.3", "9:-50000.0"}, {"4.16.1.17.3", "9:0.0"}, {"4.16.1.18.3", "66:0"}, {"4.16.1.19.3", "9:0.0"}}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    LogLaborBench bench;
    ASSERT_EQ(bench.Set(RowSet(3)), 1);
    EXPECT_EQ(bench.labor.fUpdateLogVB(3, c.file, 1, 1700000000L, 5000000000ULL, "", c.maxPass, c.avgPass, c.maxLines,
                                       c.avgLines),
              c.result);
    for (const auto& item : c.items) EXPECT_EQ(Item(bench.labor, item.first), item.second) << item.first;
    EXPECT_EQ(log.Has("ThMaxGatherTime update"), c.file != nullptr && c.maxPass > -0.1f);
  }
}

TEST(LogLaborStatus, UnconfirmedRowsGoOnceAfterTheLimit) {
  ScopedManualClock clock;
  UnitLogCapture log;
  LogLaborBench bench;
  g_nLogMonitorRestartEventSaveFlag = 1;
  g_nLogMonitorDelLimitTime = 100;
  CLogRULFileList* list = bench.labor.fGetLogRULFileList();
  ASSERT_EQ(list->fAddLogFile(1, "/old-unconfirmed", 0, 0, 1, "", "", 0, 0, 1, 0), 1);
  ASSERT_EQ(bench.Set(RowSet(2)), 1);  // confirmed by a SET
  clock.clock.advance(50);
  ASSERT_EQ(list->fAddLogFile(3, "/young-unconfirmed", 0, 0, 1, "", "", 0, 0, 1, 0), 1);
  clock.clock.advance(49);
  EXPECT_EQ(bench.labor.fCheckSetReceive_Del(), 0);  // 99 s: not yet
  EXPECT_EQ(list->fGetNodeCnt(), 3);
  clock.clock.advance(1);
  EXPECT_EQ(bench.labor.fCheckSetReceive_Del(), 1);  // row 3 was added only 50 s ago (< 80)
  EXPECT_EQ(list->fGetNode(1), nullptr);
  EXPECT_NE(list->fGetNode(2), nullptr);
  EXPECT_NE(list->fGetNode(3), nullptr);
  EXPECT_TRUE(log.Has("fCheckSetReceive_Del start"));
  EXPECT_EQ(Item(bench.labor, "4.16.1.14.2"), "66:2");
  clock.clock.advance(1000);
  EXPECT_EQ(bench.labor.fCheckSetReceive_Del(), 0);  // once only
  EXPECT_NE(list->fGetNode(3), nullptr);

  LogLaborBench off;  // without the save flag nothing is removed
  g_nLogMonitorRestartEventSaveFlag = -1;
  g_nLogMonitorDelLimitTime = 100;
  ASSERT_EQ(off.labor.fGetLogRULFileList()->fAddLogFile(1, "/x", 0, 0, 1, "", "", 0, 0, 1, 0), 1);
  clock.clock.advance(1000);
  g_nLogThread = 1;
  EXPECT_EQ(off.labor.fTAVGatherStart(nullptr), 1);
  g_nLogThread = 0;
  EXPECT_NE(off.labor.fGetLogRULFileList()->fGetNode(1), nullptr);
}

TEST(LogLaborIconv, KoreanPatternMatchesTheIconvTool) {
  const std::string source = kFixtures + "korean/pattern.txt";
  std::string expected;
  FILE* p = popen(("iconv -f UTF-8 -t EUC-KR '" + source + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) expected.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_FALSE(expected.empty());
  const std::string utf8 = ReadFile(source);
  ASSERT_NE(expected, utf8);

  UnitLogCapture log;
  LogLaborBench bench;
  g_nUtf8LogMonitorOn = 1;
  std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "UTF8");
  auto request = MakeSet(With(RowSet(3, "/var/log/k.log", ""), {{"4.16.1.11.3", D_VB_OCTETSTRING, utf8},
                                                                 {"4.16.1.15.3", D_VB_OCTETSTRING, "EUC-KR"}}));
  request->setPacketCharSet(79);
  CQapData reply;
  int count = 0;
  ASSERT_EQ(bench.labor.fSetOID(request.get(), 0, &count, &reply), 1);
  const _ST_LOGFILE_RUL_INFO* row = bench.labor.fGetLogRULFileList()->fGetNode(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row->m_pstrOriLogPattern), expected);
  EXPECT_EQ(row->m_vnFaultGrade[0], 5);
  EXPECT_EQ(row->m_nPatternEncodeFlag, 1);
  EXPECT_EQ(row->m_nPatternEncodeType, 4);
  EXPECT_STREQ(g_strIconvFromCode, "EUC-KR");
  EXPECT_TRUE(log.Has("fSetEncodeFaultFrom[UTF8][4f]"));
  EXPECT_TRUE(log.Has("set realloc"));
  EXPECT_TRUE(log.Has("env[UTF8], logfile[EUC-KR], 1"));

  // Without the switch the pattern stays as sent.
  LogLaborBench plain;
  g_nUtf8LogMonitorOn = 0;
  auto again = MakeSet(With(RowSet(3, "/var/log/k.log", ""), {{"4.16.1.11.3", D_VB_OCTETSTRING, utf8},
                                                               {"4.16.1.15.3", D_VB_OCTETSTRING, "EUC-KR"}}));
  again->setPacketCharSet(79);
  ASSERT_EQ(plain.labor.fSetOID(again.get(), 0, &count, &reply), 1);
  EXPECT_EQ(std::string(plain.labor.fGetLogRULFileList()->fGetNode(3)->m_pstrOriLogPattern), utf8);

  // With the switch but without a pattern nothing is converted and the row keeps flag and type 0.
  LogLaborBench bare;
  g_nUtf8LogMonitorOn = 1;
  auto none = MakeSet(With(RowSet(3, "/var/log/k.log", ""), {{"4.16.1.15.3", D_VB_OCTETSTRING, "EUC-KR"}}));
  ASSERT_EQ(bare.labor.fSetOID(none.get(), 0, &count, &reply), 1);
  EXPECT_EQ(bare.labor.fGetLogRULFileList()->fGetNode(3)->m_nPatternEncodeFlag, 0);
  EXPECT_EQ(bare.labor.fGetLogRULFileList()->fGetNode(3)->m_nPatternEncodeType, 0);
}

}  // namespace
