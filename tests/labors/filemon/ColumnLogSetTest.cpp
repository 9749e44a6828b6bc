// The column-log service's SET: the three groups of bindings, their answers, counts and log
// lines, and what each group writes and runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColumnLogBench.h"
#include "UnitLogCapture.h"
#include "labors/filemon/CLogFileList.h"

namespace {

const std::string kSep = "\x03\x1f~";
const std::string U = "66:";  // UNSIGNED32 answers
const std::string S = "4:";   // OCTET STRING answers

std::vector<SetVb> Ftp(int index, const std::string& request, const std::string& user = "alice") {
  const std::string i = "." + std::to_string(index);
  return {{"4.45.3.1" + i, D_VB_UNSIGNED32, std::to_string(index)},
          {"4.45.3.2" + i, D_VB_OCTETSTRING, "127.0.0.1" + kSep + "2121"},
          {"4.45.3.3" + i, D_VB_OCTETSTRING, user + kSep + "s3cret"},
          {"4.45.3.4" + i, D_VB_OCTETSTRING, "/var/log/app.log"},
          {"4.45.3.5" + i, D_VB_OCTETSTRING, "/incoming"},
          {"4.45.3.6" + i, D_VB_UNSIGNED32, "1"},
          {"4.45.3.7" + i, D_VB_UNSIGNED32, request},
          {"4.45.3.8" + i, D_VB_UNSIGNED32, "0"}};
}

std::vector<SetVb> Logger(int index, const std::string& name = "/var/log/app.log") {
  const std::string i = "." + std::to_string(index);
  return {{"4.45.2.1" + i, D_VB_UNSIGNED32, std::to_string(index)},
          {"4.45.2.2" + i, D_VB_OCTETSTRING, name},
          {"4.45.2.3" + i, D_VB_UNSIGNED32, "1"},
          {"4.45.2.4" + i, D_VB_BOOLEAN, "1"},
          {"4.45.2.5" + i, D_VB_OCTETSTRING, "ERROR %d"},
          {"4.45.2.6" + i, D_VB_OCTETSTRING, "|"},
          {"4.45.2.7" + i, D_VB_OCTETSTRING, "2>10"},
          {"4.45.2.8" + i, D_VB_OCTETSTRING, "3=down"},
          {"4.45.2.9" + i, D_VB_OCTETSTRING, "%Y%m%d"},
          {"4.45.2.10" + i, D_VB_OCTETSTRING, "1"},
          {"4.45.2.11" + i, D_VB_OCTETSTRING, ""}};
}

std::vector<SetVb> Find(int index, const std::string& patterns) {
  const std::string i = "." + std::to_string(index);
  return {{"4.45.1.1" + i, D_VB_UNSIGNED32, std::to_string(index)},
          {"4.45.1.2" + i, D_VB_OCTETSTRING, "/var/log/app.log"},
          {"4.45.1.3" + i, D_VB_OCTETSTRING, "|" + kSep + "NULL" + kSep},
          {"4.45.1.4" + i, D_VB_OCTETSTRING, patterns},
          {"4.45.1.5" + i, D_VB_UNSIGNED32, "0"},
          {"4.45.1.6" + i, D_VB_NULL, ""},
          {"4.45.1.7" + i, D_VB_NULL, ""}};
}

std::vector<SetVb> With(std::vector<SetVb> vbs, const std::vector<SetVb>& more) {
  vbs.insert(vbs.end(), more.begin(), more.end());
  return vbs;
}

std::vector<SetVb> Without(std::vector<SetVb> vbs, size_t at) {
  vbs.erase(vbs.begin() + static_cast<long>(at));
  return vbs;
}

std::vector<SetVb> Take(std::vector<SetVb> vbs, size_t n) {
  vbs.resize(n);
  return vbs;
}

std::string Restart(const ColumnLogBench& b) { return b.logger + "|-kill\n" + b.logger + "|-start servicelog.conf\n"; }

// One SET of the table: the bindings, then what it must give back, log, write and run.
struct SetCase {
  const char* name;
  std::vector<SetVb> vbs;
  int result;
  int count;
  std::vector<std::string> answers;
  std::vector<std::string> logged;  // pieces of log lines that must be there
  bool loggerRestarted;
  bool ftpRun;
};

TEST(ColumnLogSet, BindingSetsToAnswers) {
  const std::string too(64, 'u');
  const std::vector<SetCase> cases = {
      {"eight FTP items, request 1",
       Ftp(2, "1"),
       1,
       8,
       {"4.45.3.1.2=" + U + "2", "4.45.3.2.2=" + S + "127.0.0.1" + kSep + "2121", "4.45.3.3.2=" + S + "alice" + kSep +
        "s3cret", "4.45.3.4.2=" + S + "/var/log/app.log", "4.45.3.5.2=" + S + "/incoming", "4.45.3.6.2=" + U + "1",
        "4.45.3.7.2=" + U + "1", "4.45.3.8.2=" + U + "1"},
       {"4.45-ActionType logfind[0],loggather[0], ftp[1]", "4.45-FTP1[127.0.0.1:2121][alice], Req_num[1]",
        "4.45-FTP2[/var/log/app.log][/incoming]", "4.45-FTP start[cd "},
       false,
       true},
      {"eight FTP items, request 0, no status file",
       Ftp(2, "0"),
       1,
       8,
       {"4.45.3.1.2=" + U + "2", "4.45.3.2.2=" + S + "127.0.0.1" + kSep + "2121", "4.45.3.3.2=" + S + "alice" + kSep +
        "s3cret", "4.45.3.4.2=" + S + "/var/log/app.log", "4.45.3.5.2=" + S + "/incoming", "4.45.3.6.2=" + U + "1",
        "4.45.3.7.2=" + U + "0", "4.45.3.8.2=" + U + "11"},
       {"4.45-FTP2 status-return[11]"},
       false,
       false},
      {"seven FTP items",
       Take(Ftp(2, "1"), 7),
       1,
       7,
       {"4.45.3.1.2=" + U + "2", "4.45.3.2.2=" + S + "127.0.0.1" + kSep + "2121", "4.45.3.3.2=" + S + "alice" + kSep +
        "s3cret", "4.45.3.4.2=" + S + "/var/log/app.log", "4.45.3.5.2=" + S + "/incoming", "4.45.3.6.2=" + U + "1",
        "4.45.3.7.2=" + U + "1"},
       {"4.45 ftp Err, ItemCnt = 7 , not 8"},
       false,
       false},
      {"FTP user longer than 63 characters",
       Ftp(2, "1", too),
       1,
       2,
       {"4.45.3.1.2=" + U + "2", "4.45.3.2.2=" + S + "127.0.0.1" + kSep + "2121"},
       {"4.45 labor SET failed : index[2], type[4]err [4]", "4.45 ftp Err, ItemCnt = 2 , not 8"},
       false,
       false},
      {"FTP binding of another index cancels the transfer",
       {{"4.45.3.1.2", D_VB_UNSIGNED32, "2"}, {"4.45.3.2.3", D_VB_OCTETSTRING, "x"}},
       1,
       1,
       {"4.45.3.1.2=" + U + "2"},
       {"4.45 labor SET failed : index[1], set index[4.45.3.2.3] err[4.45.3.2.2]"},
       false,
       false},
      {"NULL log index removes the log",
       {{"4.45.2.1.4", D_VB_NULL, ""}},
       1,
       0,
       {"4.45.2.1.4=5:"},
       {"4.45-ActionType logfind[0],loggather[2], ftp[0]"},
       true,
       false},
      {"another index ends the bindings",
       {{"4.45.2.1.4", D_VB_UNSIGNED32, "4"}, {"4.45.2.2.5", D_VB_OCTETSTRING, "/x"}},
       1,
       1,
       {"4.45.2.1.4=" + U + "4"},
       {"SET failed : index[1], set index[4.45.2.2.5] err[4.45.2.2.4]",
        "4.45 logger Err, ItemCnt = 1 , not 11, or SmallCnt [0]"},
       false,
       false},
      {"log index alone changes nothing",
       {{"4.45.2.1.4", D_VB_UNSIGNED32, "4"}, {"4.45.2.11.4", D_VB_NULL, ""}},
       1,
       2,
       {"4.45.2.1.4=" + U + "4"},
       {"4.45 logger Err, ItemCnt = 2 , not 11, or SmallCnt [0]"},
       false,
       false},
      {"logger value with a line feed",
       {{"4.45.2.1.4", D_VB_UNSIGNED32, "4"}, {"4.45.2.2.4", D_VB_OCTETSTRING, "/x\nOUTPUT_PATH=/etc"}},
       1,
       1,
       {"4.45.2.1.4=" + U + "4"},
       {"SET failed : index[1], type[4]err [4]"},
       false,
       false},
      {"logger value of a wrong type",
       {{"4.45.2.1.4", D_VB_UNSIGNED32, "4"}, {"4.45.2.8.4", D_VB_UNSIGNED32, "3"}},
       1,
       1,
       {"4.45.2.1.4=" + U + "4"},
       {"4.45 labor SET failed : index[1], type[4]err [66]"},
       false,
       false},
      {"log name longer than its field",
       {{"4.45.2.1.4", D_VB_UNSIGNED32, "4"}, {"4.45.2.2.4", D_VB_OCTETSTRING, std::string(512, 'n')}},
       1,
       1,
       {"4.45.2.1.4=" + U + "4"},
       {"SET failed : index[1], type[4]err [4]"},
       false,
       false},
      {"twelve bindings: eleven taken",
       With(Logger(4), {{"4.45.3.1.4", D_VB_UNSIGNED32, "4"}}),
       1,
       11,
       {"4.45.2.1.4=" + U + "4", "4.45.2.2.4=" + S + "/var/log/app.log", "4.45.2.3.4=" + U + "1",
        "4.45.2.4.4=1:1", "4.45.2.5.4=" + S + "ERROR %d", "4.45.2.6.4=" + S + "|", "4.45.2.7.4=" + S + "2>10",
        "4.45.2.8.4=" + S + "3=down", "4.45.2.9.4=" + S + "%Y%m%d", "4.45.2.10.4=" + S + "1"},
       {"4.45 logger[/var/log/app.log][|]", "4.45-ActionType logfind[0],loggather[1], ftp[0]"},
       true,
       false},
      {"six log-find items",
       Without(Find(3, ""), 5),
       1,
       6,
       {"4.45.1.1.3=" + U + "3", "4.45.1.2.3=" + S + "/var/log/app.log", "4.45.1.3.3=" + S + "|" + kSep + "NULL" + kSep,
        "4.45.1.4.3=" + S, "4.45.1.5.3=" + U + "0"},
       {"4.45-LogFind Err Item cnt = 6, not 7"},
       false,
       false},
      {"log-find pattern list of 2048 characters",
       Find(3, std::string(2048, 'p')),
       0,
       7,
       {"4.45.1.1.3=" + U + "3", "4.45.1.2.3=" + S + "/var/log/app.log", "4.45.1.3.3=" + S + "|" + kSep + "NULL" + kSep,
        "4.45.1.4.3=" + S + std::string(2048, 'p'), "4.45.1.5.3=" + U + "0"},
       {"4.45 labor SET failed(flag:7) : pattern syntax error(error no : -1, pattern list too long)"},
       false,
       false},
      {"NULL find index ends the bindings",
       {{"4.45.1.1.3", D_VB_NULL, ""}, {"4.45.1.2.3", D_VB_OCTETSTRING, "/x"}},
       1,
       0,
       {"4.45.1.1.3=5:"},
       {"4.45-ActionType logfind[0],loggather[0], ftp[0]"},
       false,
       false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    ColumnLogBench b;
    b.dir.write("bin/shell/SERVICE_LOG/logger/servicelog.conf", "LOG04_NAME=/old\n");
    int count = -9;
    std::vector<std::string> answers;
    EXPECT_EQ(b.Set(c.vbs, &count, &answers), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(answers, c.answers);
    for (const std::string& piece : c.logged) EXPECT_TRUE(log.Has(piece)) << piece;
    EXPECT_EQ(b.LoggerCalls(), c.loggerRestarted ? Restart(b) : "");
    EXPECT_EQ(b.labor.m_nLoggerStartFlag, c.loggerRestarted ? 1 : 0);
    EXPECT_EQ(b.FtpCalls(), c.ftpRun ? b.ftp + "|-kill\n" + b.ftp + "|-start ftpinfo.conf\n" : "");
    EXPECT_FALSE(log.Has("s3cret"));
    EXPECT_EQ(b.labor.fGetLogFileList()->fGetLogFileCount(), 0);
  }
}

TEST(ColumnLogSet, LoggerSetsWriteTheSettingsFile) {
  ColumnLogBench b;
  ASSERT_EQ(b.Set(Logger(4)), 1);
  const std::string whole = ReadFile(b.logger + "/servicelog.conf");
  EXPECT_NE(whole.find("LINE_WAIT_CNT=5000000\nPRINT=OFF\nLOG04_NAME=/var/log/app.log\nLOG04_TYPE=1\n"
                       "LOG04_CHECK_TYPE=1\nLOG04_PATTERN=ERROR %d\nLOG04_DELIMITOR=|\nLOG04_NUMBER_PATTERN=2>10\n"
                       "LOG04_CHAR_PATTERN=3=down\nLOG04_DATE_PATTERN=%Y%m%d\nLOG04_SECLOG_LEVEL_CNT=1\n"),
            std::string::npos);
  // Items 4.45.2.1 and 4.45.2.5 alone change that one key.
  ASSERT_EQ(b.Set({{"4.45.2.1.4", D_VB_UNSIGNED32, "4"}, {"4.45.2.5.4", D_VB_OCTETSTRING, "PANIC"}}), 1);
  std::string expected = whole;
  expected.replace(expected.find("ERROR %d"), 8, "PANIC");
  EXPECT_EQ(b.LoggerConf(), expected);
  // A NULL index removes the nine keys of the log.
  ASSERT_EQ(b.Set({{"4.45.2.1.4", D_VB_NULL, ""}}), 1);
  EXPECT_EQ(b.LoggerConf().find("LOG04"), std::string::npos);
  EXPECT_EQ(b.LoggerCalls(), Restart(b) + Restart(b) + Restart(b));
}

TEST(ColumnLogSet, FtpSetWritesTheSenderSettings) {
  UnitLogCapture log;
  ColumnLogBench b;
  ASSERT_EQ(b.Set(Ftp(2, "1")), 1);
  EXPECT_EQ(b.FtpConf(), "LOG_MODE=ERROR\nLOG_PATH=" + b.ftp +
                             "/log/\nLOG_VALIDDAY=3\nPRINT=OFF\nID=alice\nPASSWD=s3cret\nIP_PORT=127.0.0.1:2121\n"
                             "GZIP_ON=1\nORIGINAL_FILENAME=/var/log/app.log\nDESTINATION_DIR=/incoming\n");
  b.dir.write("bin/shell/SERVICE_LOG/ftp/ftpstatus", "3\n");
  std::vector<std::string> answers;
  ASSERT_EQ(b.Set(Ftp(2, "0"), nullptr, &answers), 1);
  EXPECT_EQ(answers.back(), "4.45.3.8.2=" + U + "3\n");  // the status text as read
  EXPECT_FALSE(log.Has("s3cret"));
}

TEST(ColumnLogSet, LogFindAnswersCodeAndTextAndDropsItsRow) {
  ColumnLogBench b;
  std::vector<std::string> answers;
  ASSERT_EQ(b.Set(Find(3, ""), nullptr, &answers), 1);
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[5].substr(0, 14), "4.45.1.6.3=" + U);
  EXPECT_EQ(answers[6], "4.45.1.7.3=" + S);
  EXPECT_EQ(b.labor.fGetLogFileList()->fGetLogFileCount(), 0);
}

TEST(ColumnLogSet, RefusedRequests) {
  UnitLogCapture log;
  ColumnLogBench b;
  int count = -9;
  EXPECT_EQ(b.Set(Ftp(2, "1"), &count, nullptr, D_PDU_RESPONSE), -1);
  EXPECT_EQ(b.labor.fSetOID(nullptr, 0, &count, nullptr), -1);
  EXPECT_TRUE(log.Has("SET failed : arg error(recv qapdata : "));
  EXPECT_EQ(b.FtpCalls(), "");
  char oid[] = "4.45.3.8.2";
  ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(1);
  EXPECT_EQ(b.labor.fCheckOID(oid, &rec), -1);
  EXPECT_EQ(rec, nullptr);
}

}  // namespace
