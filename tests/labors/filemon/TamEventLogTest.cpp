// The customer event-log labor: lines to graded event texts (against awk on the same lines),
// the configuration, the reading pass (first look, dated names, newest match, hand-over of
// bursts), the event bindings, the locale files and the identifiers it does not own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LogFixture.h"
#include "UnitLogCapture.h"
#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/CTamEventLogLabor.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {


// The labor with its configuration in a temporary tree and short pauses.
struct TamBench {
  TempDir dir;
  CTamEventLogLabor labor;
  explicit TamBench(const std::string& conf) {
    labor.m_strConfPath = dir.write("utils/config", conf);
    labor.m_strLocaleFiles[0] = dir.file("bin/locale.txt");
    labor.m_strLocaleFiles[1] = dir.file("TAVAgent/bin/locale.txt");
    labor.m_lPieceNapUs = 0;
    labor.m_lWaitStepUs = 1000;
    labor.m_bHandOver = false;
  }
  std::vector<std::string> Slots() const {
    std::vector<std::string> out;
    for (int i = 0; i < labor.fGetSlotCount(); ++i) out.push_back(labor.fGetSlot(i));
    return out;
  }
  void Append(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
};

TEST(TamEventLog, LinesToEventTexts) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"APP1,x,ORDER,x,DBX,CRITICAL failure,disk gone", "4|ORDER disk gone APP1"},
      {"DB2,x,ORDER,x,TABLE,FATAL,lost", "5|TABLE lost DB2"},
      {"APP,x,S,x,y,WARNING,m", "2|S m APP"},
      {"APP,x,S,x,y,MINOR,m", "3|S m APP"},
      {"APP,x,S,x,y,INFO,m", "1|S m APP"},
      {"APP,x,S,x,y,notice,m", "0|S m APP"},
      {"APP,,,x,,,S,x,y,INFO,m,with,commas", "1|S m,with,commas APP"},
      {"APP,x,S", "0|S  APP"},
  };
  TamBench b("");
  for (const Case& c : cases) {
    ASSERT_EQ(b.labor.fParseStatsMsg(c.line), 1);
    EXPECT_EQ(b.labor.fGetSlot(b.labor.fGetSlotCount() - 1), std::string(c.text)) << c.line;
  }
  // A field is cut to 127 characters.
  ASSERT_EQ(b.labor.fParseStatsMsg(("APP,x," + std::string(200, 's') + ",x,y,INFO,m").c_str()), 1);
  EXPECT_EQ(b.labor.fGetSlot(b.labor.fGetSlotCount() - 1), "1|" + std::string(127, 's') + " m APP");
}

TEST(TamEventLog, PassTextsMatchAwk) {
  TamBench b("LOG_TYPE=2\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=" + std::string() + "\n");
  const std::string log = b.dir.write("app.log",
                                      "APP1,a,ORDER,b,DBX,CRITICAL failure,disk gone\n"
                                      "DBSRV,a,IGNORED,b,TABLE,WARNING,slow query\n"
                                      "---,,,;;;\n"
                                      "\n"
                                      "ONLY UPPER CASE\n"
                                      "WEB,a,LOGIN,b,c,MINOR,user 7 failed\n"
                                      "WEB,,,a,,LOGIN,,b,,c,,,INFO,ok\n"
                                      "JOB,a,NIGHT,b,c,none,done\n");
  b.labor.m_strConfPath = b.dir.write("utils/config", "LOG_TYPE=2\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=" + log + "\n");
  ASSERT_EQ(b.labor.fGetConfInfo(), 1);
  ASSERT_EQ(b.labor.fTamGatherLog(), 1);
  const std::string awk = Shell(
      "grep '[a-z0-9]' '" + log +
      "' | awk -F',+' '{lv=0; if(index($6,\"INFO\"))lv=1; else if(index($6,\"WARNING\"))lv=2; "
      "else if(index($6,\"MINOR\"))lv=3; else if(index($6,\"CRITICAL\"))lv=4; else if(index($6,\"FATAL\"))lv=5; "
      "s=index($1,\"DB\")?$5:$3; m=\"\"; for(i=7;i<=NF;i++) m=m (i>7?\",\":\"\") $i; "
      "printf \"%d|%s %s %s\\n\", lv, s, m, $1}'");
  std::string ours;
  for (const std::string& s : b.Slots()) ours += s + "\n";
  EXPECT_EQ(ours, awk);
  EXPECT_EQ(b.Slots().size(), 5u);
}

TEST(TamEventLog, ConfigurationAndFirstLook) {
  UnitLogCapture capture;
  TamBench b("");
  const std::string grown = b.dir.write("logs/grown.log", "OLD,a,S,b,c,INFO,old\n");
  const std::string later = b.dir.file("logs/later.log");
  b.labor.m_strConfPath = b.dir.write("utils/config", "HOSTNAME_IS_FLAG=1\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=" +
                                                          grown + "\nLOG_NAME_PATTERN_2=" + later +
                                                          "\nLOG_NAME_PATTERN_4=" + grown + ".skipped\n");
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  b.labor.fStopThread();  // the test runs the passes itself
  CLogFileList* rows = b.labor.fGetLogFileList();
  EXPECT_EQ(rows->fGetLogFileCount(), 2);  // reading stops at the first missing number
  EXPECT_EQ(b.labor.m_nLogType, 0);
  EXPECT_EQ(b.labor.m_nHostIsFlag, 1);
  EXPECT_TRUE(capture.Has("Tam logfile[" + grown + "]"));
  // Read once: a changed file adds no row.
  b.dir.write("utils/config", "LOG_NAME_PATTERN_1=a\nLOG_NAME_PATTERN_2=b\nLOG_NAME_PATTERN_3=c\n");
  b.labor.fINVGatherStart(nullptr);
  b.labor.fStopThread();
  EXPECT_EQ(rows->fGetLogFileCount(), 2);

  // A log that exists at the first look is read from its end; one created later from its start.
  b.labor.fTamGatherLog();
  EXPECT_TRUE(b.Slots().empty());
  EXPECT_TRUE(capture.Has("file open failed [" + later + "][2]"));
  b.Append(grown, "NEW,a,S,b,c,INFO,new\n");
  b.dir.write("logs/later.log", "LATE,a,S,b,c,FATAL,first\n");
  b.labor.fTamGatherLog();
  EXPECT_EQ(b.Slots(), std::vector<std::string>{"5|S first LATE"});  // the last row's texts stay
  EXPECT_EQ(rows->fGetNode(1)->m_lOffSet, ReadFile(grown).size());
  EXPECT_EQ(rows->fGetNode(2)->m_lOffSet, ReadFile(later).size());

  // A missing configuration is logged and gives no rows.
  TamBench none("");
  none.labor.m_strConfPath = none.dir.file("utils/missing");
  EXPECT_EQ(none.labor.fGetConfInfo(), -1);
  EXPECT_TRUE(capture.Has("fFileInfoSet NULL"));
}

TEST(TamEventLog, DatedNamesAndNewestMatch) {
  ScopedManualClock clock(LocalSeconds(2026, 12, 17, 23, 59, 50));
  TamBench b("");
  const std::string d = b.dir.path() + "/logs/";
  b.dir.write("logs/app_20261217.log", "A,a,S,b,c,INFO,seen\n");
  // Create type 0 (the default): the newest file that matches.
  b.labor.m_strConfPath = b.dir.write("utils/config", "LOG_TYPE=2\nLOG_NAME_PATTERN_1=" + d + "app_[YYYY][MM][DD].log\n");
  ASSERT_EQ(b.labor.fGetConfInfo(), 1);
  b.dir.write("logs/app_20261216.log", "OLD,a,S,b,c,INFO,old\n");
  struct timespec t[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (d + "app_20261216.log").c_str(), t, 0);
  b.labor.fTamGatherLog();
  EXPECT_EQ(b.Slots(), std::vector<std::string>{"1|S seen A"});
  // The next day's file is read from its start.
  clock.clock.advance(20);
  b.dir.write("logs/app_20261218.log", "B,a,S,b,c,WARNING,next day\n");
  b.labor.fTamGatherLog();
  EXPECT_EQ(b.Slots(), std::vector<std::string>{"2|S next day B"});
  EXPECT_STREQ(b.labor.fGetLogFileList()->fGetNode(1)->m_strLogingFile, (d + "app_20261218.log").c_str());

  // Create type 1 follows the file of the day's name.
  TamBench dated("");
  dated.dir.write("logs/app_20261218.log", "C,a,S,b,c,INFO,today\n");
  dated.labor.m_strConfPath = dated.dir.write(
      "utils/config", "LOG_TYPE=2\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=" + dated.dir.path() + "/logs/app_[YYYYMMDD].log\n");
  ASSERT_EQ(dated.labor.fGetConfInfo(), 1);
  dated.labor.fTamGatherLog();
  EXPECT_EQ(dated.Slots(), std::vector<std::string>{"1|S today C"});
}

TEST(TamEventLog, ConcurrentBurstIsHandedOverInThirtiesWithNoLineLost) {
  TamBench b("");
  std::string lines;
  for (int i = 1; i <= 75; ++i) lines += "APP,a,S" + std::to_string(i) + ",b,c,INFO,m\n";
  const std::string log = b.dir.write("burst.log", lines);
  b.labor.m_strConfPath = b.dir.write("utils/config", "LOG_TYPE=2\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=" + log + "\n");
  ASSERT_EQ(b.labor.fGetConfInfo(), 1);
  b.labor.m_bHandOver = true;
  std::thread pass([&] { b.labor.fTamGatherLog(); });
  std::vector<int> rounds;
  std::vector<std::string> texts;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (texts.size() < 75 && std::chrono::steady_clock::now() < deadline) {
    CQapData event;
    b.labor.fTAVGatherStart(&event);
    if (event.getVBLength() > 0) rounds.push_back(event.getVBLength() / 3);
    for (int i = 0; i + 2 < event.getVBLength(); i += 3) {
      char oid[64], value[600];
      ASSERT_EQ(event.get_vb(i, oid, sizeof(oid), value, sizeof(value)), D_VB_OCTETSTRING);
      EXPECT_STREQ(oid, "4.27.1.0");
      EXPECT_STREQ(value, "tamro_event");
      ASSERT_EQ(event.get_vb(i + 1, oid, sizeof(oid), value, sizeof(value)), D_VB_UNSIGNED32);
      EXPECT_STREQ(oid, "4.27.2.0");
      EXPECT_STREQ(value, "1");
      event.get_vb(i + 2, oid, sizeof(oid), value, sizeof(value));
      EXPECT_STREQ(oid, "4.27.3.0");
      texts.push_back(value);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pass.join();
  EXPECT_EQ(rounds, (std::vector<int>{30, 30, 15}));
  ASSERT_EQ(texts.size(), 75u);
  for (int i = 0; i < 75; ++i) EXPECT_EQ(texts[i], "S" + std::to_string(i + 1) + " m APP");
  EXPECT_EQ(b.labor.fGetLogFileList()->fGetNode(1)->m_lOffSet, lines.size());
  EXPECT_EQ(CLaborAbstract::m_nImmediateFlag[3].load(), 0);
}

// The reading thread sleeps its whole pause between passes; the stop ends the pause at once,
// and a thread started again after a stop pauses and stops the same way.
TEST(TamEventLog, StopEndsTheReadingThreadsPause) {
  TamBench b("");
  b.labor.m_lPassNapUs = 600L * 1000000;  // far longer than the test may take
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(b.labor.fStartThread(), 1);
    EXPECT_EQ(g_nTamEvsendThStatus.load(), 1);
    auto stopped = std::async(std::launch::async, [&] { return b.labor.fStopThread(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 1);
    EXPECT_EQ(g_nTamEvsendThStatus.load(), 0);
  }
}

TEST(TamEventLog, LocaleFilesAndIdentifiers) {
  UnitLogCapture capture;
  TamBench b("");
  b.dir.write("bin/locale.txt", "x");
  b.dir.write("keep/target.txt", "kept");
  ::mkdir(b.dir.file("TAVAgent").c_str(), 0755);
  ::mkdir(b.dir.file("TAVAgent/bin").c_str(), 0755);
  ASSERT_EQ(::symlink(b.dir.file("keep").c_str(), b.dir.file("TAVAgent/bin/locale.txt").c_str()), 0);
  b.labor.fINVGatherStart(nullptr);
  struct stat st;
  EXPECT_NE(::lstat(b.dir.file("bin/locale.txt").c_str(), &st), 0);
  EXPECT_NE(::lstat(b.dir.file("TAVAgent/bin/locale.txt").c_str(), &st), 0);  // the link went
  EXPECT_EQ(ReadFile(b.dir.file("keep/target.txt")), "kept");                // not what it named
  EXPECT_EQ(g_nTamEvsendThStatus.load(), 1);
  b.labor.fStopThread();
  EXPECT_EQ(g_nTamEvsendThStatus.load(), 0);

  TamBench folder("");
  ::mkdir(folder.dir.file("bin").c_str(), 0755);
  ::mkdir(folder.dir.file("bin/locale.txt").c_str(), 0755);
  folder.dir.write("bin/locale.txt/inner", "stays");
  folder.labor.fINVGatherStart(nullptr);
  folder.labor.fStopThread();
  EXPECT_EQ(ReadFile(folder.dir.file("bin/locale.txt/inner")), "stays");
  EXPECT_TRUE(capture.Has("locale.txt is a directory, not removed"));

  char oid[] = "4.59.1.0";
  ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(1);
  EXPECT_EQ(b.labor.fCheckOID(oid, &rec), -1);
  EXPECT_EQ(rec, nullptr);
  int count = 9;
  CQapData request, reply;
  EXPECT_EQ(b.labor.fSetOID(&request, 0, &count, &reply), -1);
  EXPECT_EQ(count, 0);
}

}  // namespace
