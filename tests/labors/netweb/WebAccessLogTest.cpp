// The web monitor's access-log side: field count, the token walk of one line, dated names, the
// day-time text, and one job's looks at a log on a test clock (first look, unfinished line,
// truncation, a new file, an over-long line, the reading pause).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "labors/netweb/CWebServiceLabor.h"
#include "labors/netweb/WebAccessLog.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

struct FieldCase {
  const char* text;
  int count;
  const char* marked;  // the text after fLogRegula
};

TEST(WebAccessLog, FieldCountFollowsQuotesBracketsAndParentheses) {
  const FieldCase cases[] = {
      {"", 1, ""},
      {"a", 1, "a"},
      {"a b", 2, "a|b"},
      {"a  b", 3, "a||b"},
      {"h - - [18/Dec/2026:01:00:00 +0000] \"GET / HTTP/1.1\" 200 612", 7,
       "h|-|-|[18/Dec/2026:01:00:00 +0000]|\"GET / HTTP/1.1\"|200|612"},
      {"x (a b) [c [d e] f] y", 4, "x|(a b)|[c [d e] f]|y"},
      {"x ] y", 3, "x|]|y"},                // a ']' at depth 0 stays at 0
      {"\"open quote a b", 1, "\"open quote a b"},  // everything after it is quoted
      {"\"garbage\" 400 157", 3, "\"garbage\"|400|157"},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(fLogFieldCount(c.text, std::strlen(c.text)), c.count) << c.text;
    std::string copy = c.text;
    EXPECT_EQ(fLogRegula(&copy[0]), c.count) << c.text;
    EXPECT_EQ(copy, c.marked);
  }
}

// What one line leaves in an interval.
struct LineCase {
  const char* name;
  int layout;
  const char* line;
  int result;
  int requests, excepts, errors, checks;
  uint64_t size, time;
  long ips, urls, sizes, times;
};

WebCodeLists Codes() {
  WebCodeLists codes;
  codes.m_bExcept = codes.m_bError = codes.m_bCheck = true;
  codes.m_vExceptUrls = {"/skip"};
  codes.m_vErrorCodes = {400};
  codes.m_vCheckCodes = {500};
  return codes;
}

TEST(WebAccessLog, OneLineCountsWhatItsTokensReach) {
  const char* const t = "[18/Dec/2026:01:00:00 +0000]";
  const std::string common = std::string("10.0.0.1 - - ") + t + " \"GET /a.html HTTP/1.1\" ";
  const std::string l200 = common + "200 300";
  const std::string l304 = common + "304 0";
  const std::string l404 = common + "404 -";
  const std::string l500 = common + "500 10";
  const std::string l8 = common + "200 300 7";
  const std::string l10 = common + "200 300 7 \"-\" \"curl\"";
  const std::string lSkip = std::string("10.0.0.1 - - ") + t + " \"GET /skip/x HTTP/1.1\" 200 5";
  const std::string lDash = std::string("10.0.0.1 - - ") + t + " \"-\" 400 0";
  const std::string lShort = std::string("10.0.0.1 - - ") + t + " \"garbage\" 400 157";
  const std::string lMore = l200 + " extra";
  const LineCase cases[] = {
      {"layout7", 7, l200.c_str(), 1, 1, 0, 0, 0, 300, 0, 1, 1, 1, 0},
      {"notModified", 7, l304.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"errorRange", 7, l404.c_str(), 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0},
      {"checkNotError", 7, l500.c_str(), 1, 1, 0, 0, 1, 10, 0, 1, 1, 1, 0},
      {"layout8", 8, l8.c_str(), 1, 1, 0, 0, 0, 300, 7, 1, 1, 1, 1},
      {"extended", 10, l10.c_str(), 1, 1, 0, 0, 0, 300, 7, 1, 1, 1, 1},
      {"excepted", 7, lSkip.c_str(), 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"dashMethod", 7, lDash.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"tokensEndEarly", 7, lShort.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"oneFieldMore", 7, lMore.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const LineCase& c : cases) {
    WebInterval iv;
    std::string line = c.line;
    EXPECT_EQ(fWebCountLine(&line[0], line.size(), c.layout, Codes(), &iv), c.result) << c.name;
    EXPECT_EQ(iv.m_nTotalRequestCnt, c.requests) << c.name;
    EXPECT_EQ(iv.m_nTotalExceptCnt, c.excepts) << c.name;
    EXPECT_EQ(iv.m_nTotalErrorCnt, c.errors) << c.name;
    EXPECT_EQ(iv.m_nTotalCheckCnt, c.checks) << c.name;
    EXPECT_EQ(iv.m_ullTotalTransterSize, c.size) << c.name;
    EXPECT_EQ(iv.m_ullTotalResponseTime, c.time) << c.name;
    EXPECT_EQ(iv.m_clIP.fGetNodeCnt(), c.ips) << c.name;
    EXPECT_EQ(iv.m_clUrl.fGetNodeCnt(), c.urls) << c.name;
    EXPECT_EQ(iv.m_clTransfer.fGetNodeCnt(), c.sizes) << c.name;
    EXPECT_EQ(iv.m_clResponse.fGetNodeCnt(), c.times) << c.name;
    if (c.urls == 1) {
      const _ST_WEBURL_INFO* url = iv.m_clUrl.fGetHeadNode();
      EXPECT_STREQ(url->m_pstrURL, "/a.html") << c.name;
      EXPECT_EQ(url->m_nCount, 1) << c.name;
      EXPECT_EQ(url->m_ullTSize, c.size) << c.name;
      EXPECT_EQ(url->m_ullRTime, c.time) << c.name;
    }
  }
}

TEST(WebAccessLog, DatedNamesTakeOnlyDateTokensInBrackets) {
  struct tm tmv {};
  tmv.tm_year = 2026 - 1900;
  tmv.tm_mon = 11;
  tmv.tm_mday = 8;
  tmv.tm_hour = 7;
  tmv.tm_min = 5;
  tmv.tm_sec = 9;
  const struct {
    const char* pattern;
    int result;
    const char* name;
  } cases[] = {
      {"access_[YYYYMMDD].log", 1, "access_20261208.log"},
      {"access_[YYYY]-[MM].log", 1, "access_2026-12.log"},
      {"a[YYMDDhhmmss]", 1, "a26C08070509"},
      {"", 1, ""},
      {"plain.log", 1, "plain.log"},
      {"access_[YYYY-MM].log", -1, "access_2026"},
      {"access_[YYYY.log", -2, "access_"},
  };
  for (const auto& c : cases) {
    std::string out = "pre/";
    EXPECT_EQ(fWebDatedName(c.pattern, tmv, &out), c.result) << c.pattern;
    EXPECT_EQ(out, std::string("pre/") + c.name) << c.pattern;
  }
}

TEST(WebAccessLog, DayTimeModes) {
  ScopedManualClock clock(1790000000);
  const time_t now = 1790000000;
  struct tm tmv {};
  localtime_r(&now, &tmv);
  char date[16], hms[16], both[32];
  std::snprintf(date, sizeof(date), "%04d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
  std::snprintf(hms, sizeof(hms), "%02d%02d%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  std::snprintf(both, sizeof(both), "%s-%s", date, hms);
  const struct {
    int epoch, mode;
    const char* text;
  } cases[] = {{0, 1, date}, {-5, 2, hms}, {1790000000, 3, both}, {0, 4, "unchanged"}};
  for (const auto& c : cases) {
    char out[32] = "unchanged";
    EXPECT_EQ(fGetDayTime(c.epoch, out, sizeof(out), c.mode), 1790000000) << c.mode;
    EXPECT_STREQ(out, c.text) << c.mode;
  }
}

// A clock whose sleeps move time on at once and are counted by length.
class CountingClock : public ManualClock {
 public:
  using ManualClock::ManualClock;
  void sleepUs(long us) override {
    if (us == 200000) ++readPauses;
    ManualClock::sleepUs(us);
  }
  std::atomic<int> readPauses{0};
};

// One job's reader on a temporary tree (bin, log and aproc/shell), the log named by pattern.
struct ReaderTree {
  TempDir dir;
  CountingClock clock{1790000000};
  CWebJob job;
  std::string bin = dir.file("bin");

  explicit ReaderTree(const std::string& pattern) {
    fgClockSet(&clock);
    dir.write("bin/.keep", "");
    dir.write("log/.keep", "");
    dir.write("aproc/shell/.keep", "");
    fWebJobInit(&job.m_stInfo, 3, 0, clock.seconds());
    std::snprintf(job.m_stInfo.m_strLogPattern, sizeof(job.m_stInfo.m_strLogPattern), "%s", pattern.c_str());
  }
  ~ReaderTree() { fgClockSet(nullptr); }
  void Append(const std::string& name, const std::string& text) const {
    std::ofstream(dir.file(name), std::ios::app) << text;
  }
  std::string DebugLog() const { return FolderText(dir.file("log")); }
  // Writes text as access.log and makes it the job's log; its path.
  std::string Log(const std::string& text) {
    const std::string path = dir.write("access.log", text);
    std::snprintf(job.m_stInfo.m_strLogPattern, sizeof(job.m_stInfo.m_strLogPattern), "%s", path.c_str());
    return path;
  }
};

std::string Line(const char* ip, const char* url, int status, int size) {
  return std::string(ip) + " - - [18/Dec/2026:01:00:00 +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " " + std::to_string(size) + "\n";
}

TEST(WebAccessLog, FirstLookStartsAtTheEndAndLaterLinesCount) {
  ReaderTree tree("");
  tree.Log(Line("10.0.0.9", "/old", 200, 1));
  CWebLogReader reader(&tree.job, tree.bin, 2000, 10);
  reader.fPull();
  EXPECT_EQ(reader.fpagelogGtr(), 1);
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 0);
  tree.Append("access.log", Line("10.0.0.1", "/a.html", 200, 300) + Line("10.0.0.1", "/a.html", 304, 0));
  EXPECT_EQ(reader.fpagelogGtr(), 1);
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 1);
  EXPECT_EQ(reader.fInterval().m_ullTotalTransterSize, 300u);
  EXPECT_EQ(tree.job.fGet(&_ST_QOD_JOB_INFO::m_chAcclogISFlag), 1);
  const std::string log = tree.DebugLog();
  EXPECT_NE(log.find("-LogFile seek success.(first Seek)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-LogFile seek success.(OffSet old<new)\n"), std::string::npos) << log;
}

TEST(WebAccessLog, UnfinishedLastLineWaitsForTheNextLook) {
  ReaderTree tree("");
  tree.Log("");
  CWebLogReader reader(&tree.job, tree.bin, 2000, 10);
  reader.fPull();
  reader.fpagelogGtr();
  const std::string line = Line("10.0.0.2", "/half", 200, 42);
  tree.Append("access.log", line.substr(0, 30));
  reader.fpagelogGtr();
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 0);
  EXPECT_EQ(tree.job.m_stInfo.m_lOffSet, 0u);
  tree.Append("access.log", line.substr(30));
  reader.fpagelogGtr();
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 1);
  EXPECT_EQ(reader.fInterval().m_ullTotalTransterSize, 42u);
  EXPECT_EQ(tree.job.m_stInfo.m_lOffSet, line.size());
  EXPECT_EQ(tree.DebugLog().find("do not match"), std::string::npos);
}

TEST(WebAccessLog, TruncatedOrReplacedLogIsReadFromItsStart) {
  const struct {
    const char* name;
    bool rename;  // another file put in the log's place; else the log truncated in place
  } cases[] = {{"truncated", false}, {"renamed", true}};
  for (const auto& c : cases) {
    ReaderTree tree("");
    const std::string path = tree.Log(Line("10.0.0.1", "/x", 200, 1) + Line("10.0.0.1", "/x", 200, 1));
    CWebLogReader reader(&tree.job, tree.bin, 2000, 10);
    reader.fPull();
    reader.fpagelogGtr();
    const std::string fresh = Line("10.0.0.3", "/new", 200, 5) + Line("10.0.0.3", "/new", 200, 5) +
                              Line("10.0.0.3", "/new", 200, 5);
    if (c.rename) {
      std::rename(path.c_str(), (path + ".1").c_str());
      tree.dir.write("access.log", fresh);  // longer than the old position: its start must not be skipped
    } else {
      tree.dir.write("access.log", Line("10.0.0.3", "/new", 200, 5));
    }
    reader.fpagelogGtr();
    EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, c.rename ? 3 : 1) << c.name;
  }
}

TEST(WebAccessLog, DayChangeReadsTheNewDatedFileFromItsStart) {
  ReaderTree tree("");
  std::snprintf(tree.job.m_stInfo.m_strLogPattern, 512, "%s", tree.dir.file("access_[YYYYMMDD].log").c_str());
  auto today = [&] {
    std::string name;
    const time_t now = tree.clock.seconds();
    struct tm tmv {};
    localtime_r(&now, &tmv);
    fWebDatedName("access_[YYYYMMDD].log", tmv, &name);
    return name;
  };
  tree.Append(today(), Line("10.0.0.1", "/d1", 200, 1) + Line("10.0.0.1", "/d1", 200, 1));
  CWebLogReader reader(&tree.job, tree.bin, 2000, 10);
  reader.fPull();
  reader.fpagelogGtr();
  tree.clock.advance(86400);
  tree.Append(today(), Line("10.0.0.4", "/d2", 200, 7));
  reader.fpagelogGtr();
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 1);
  EXPECT_EQ(reader.fInterval().m_ullTotalTransterSize, 7u);
}

TEST(WebAccessLog, OverlongLineIsSkippedWithoutBeingKept) {
  ReaderTree tree("");
  tree.Log("");
  CWebLogReader reader(&tree.job, tree.bin, 1000000000, 10);
  reader.fPull();
  reader.fpagelogGtr();
  tree.Append("access.log", std::string(D_WEB_LINE_MAX + 100, 'x'));  // no line end yet
  reader.fpagelogGtr();
  EXPECT_EQ(tree.job.m_stInfo.m_lOffSet, D_WEB_LINE_MAX + 100);  // passed for good
  tree.Append("access.log", std::string(50, 'y') + "\n" + Line("10.0.0.5", "/after", 200, 9));
  reader.fpagelogGtr();
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 1);
  const std::string log = tree.DebugLog();
  size_t n = 0;
  for (size_t at = log.find("longer than"); at != std::string::npos; at = log.find("longer than", at + 1)) ++n;
  EXPECT_EQ(n, 1u) << log;
}

TEST(WebAccessLog, ReadingPausesAfterEveryPauseCountOfPieces) {
  const struct {
    int sleepCount;
    int pauses;
  } cases[] = {{0, 40}, {3, 10}, {1000000, 0}};  // 10200 bytes: 40 pieces of 255
  for (const auto& c : cases) {
    ReaderTree tree("");
    tree.Log("");
    CWebLogReader reader(&tree.job, tree.bin, c.sleepCount, 10);
    reader.fPull();
    reader.fpagelogGtr();
    std::string text;
    while (text.size() < 10200) text += Line("10.0.0.6", "/p", 200, 1);
    text.resize(10199);
    text += "\n";
    tree.Append("access.log", text);
    reader.fpagelogGtr();
    EXPECT_EQ(tree.clock.readPauses.load(), c.pauses) << c.sleepCount;
  }
}

TEST(WebAccessLog, BadPatternOrMissingLogClearsTheLogFlag) {
  const char* const patterns[] = {"access_[YYYY-MM].log", "/nonexistent/access.log", "access_[YYYY"};
  for (const char* pattern : patterns) {
    ReaderTree tree(pattern);
    CWebLogReader reader(&tree.job, tree.bin, 2000, 10);
    reader.fPull();
    EXPECT_EQ(reader.fpagelogGtr(), -1) << pattern;
    EXPECT_EQ(tree.job.fGet(&_ST_QOD_JOB_INFO::m_chAcclogISFlag), 0) << pattern;
    EXPECT_EQ(tree.job.fGet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag), 0) << pattern;
  }
}

TEST(WebAccessLog, MicrosecondTimesFromTheServerLayoutReachTheReport) {
  ReaderTree tree("");
  const std::string fixture = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/web-microseconds/";
  tree.Log("");
  std::snprintf(tree.job.m_stInfo.m_strConfigPath, 512, "%shttpd.conf", fixture.c_str());
  tree.job.m_stInfo.m_nWebType = 1;
  CWebLogReader reader(&tree.job, tree.bin, 2000, 10);
  reader.fPull();
  reader.fpagelogGtr();
  tree.clock.advance(61);
  ASSERT_TRUE(reader.fReportDue());
  reader.fReport();  // the layout comes from the server's configuration at a report
  EXPECT_EQ(tree.job.fGet(&_ST_QOD_JOB_INFO::m_nLogFormatCnt), 8);
  EXPECT_EQ(tree.job.fGet(&_ST_QOD_JOB_INFO::m_nExtFlag), 1);
  EXPECT_EQ(tree.job.fGet(&_ST_QOD_JOB_INFO::m_nGatherFirstFlag), 1);
  tree.Append("access.log", ReadFile(fixture + "access.log"));
  reader.fpagelogGtr();
  EXPECT_EQ(reader.fInterval().m_ullTotalResponseTime, 2250u);
  EXPECT_FALSE(reader.fReportDue());
  tree.clock.advance(61);
  reader.fReport();
  const std::string result = ReadFile(tree.dir.file("aproc/shell/WebserverMon_0.dat_"));
  for (const char* line : {"TOTAL REQUEST:3\n", "TOTAL RESPONSE TIME:2.25\n", "MAX RESPONSE TIME:1.50\n",
                           "AVG RESPONSE:0.75\n", "MAX TRANSFER SIZE:0.30\n"}) {
    EXPECT_NE(result.find(line), std::string::npos) << line << result;
  }
  EXPECT_EQ(reader.fInterval().m_nTotalRequestCnt, 0);  // a new interval
  EXPECT_EQ(reader.fInterval().m_clUrl.fGetNodeCnt(), 0);
}

}  // namespace
