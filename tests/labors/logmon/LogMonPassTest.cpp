// A monitor thread's pass over its rows: lines of a real file to queued events (patterns, grades,
// case flag, system-log cut, carriage return), rows of one file read once, the line-mode match
// cap, the conversion of matching lines, and saved offsets held at unsent events.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LogLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogEventSend.h"
#include "labors/logmon/LogMonPass.h"
#include "labors/logmon/LogMonSettings.h"

namespace {

const std::string kItem = "\x03\x1f~";
const std::string kPair = "\x03\x1f|";

void Append(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Every queued event as "oid=text", queue 1 then queue 2; the queues end empty.
std::vector<std::string> TakeEvents() {
  std::vector<std::string> out;
  for (Queue<MessageQLog*>* queue : {g_pcLog1Queue, g_pcLog2Queue}) {
    while (queue->getCount() > 0) {
      MessageQLog* event = queue->pop();
      out.push_back(std::string(event->m_pstrOID) + "=" + event->m_pstrLogMsg);
      fFreeLogEvent(event);
    }
  }
  return out;
}

// Rows on logs of a test directory, read by one pass object; settings go back at the end.
class LogMonPassTest : public ::testing::Test {
 protected:
  LogMonPassTest() : pass(&hold, &filter, nullptr, dir.file("temp")) { dir.write("temp/.keep", ""); }
  ~LogMonPassTest() override {
    g_nLogMonitorRestartEventSaveFlag = m_save;
    g_nUtf8LogMonitorOn = m_utf8;
    g_nLogEncodeQapFlag = m_qap;
    g_nFilteringFlag = m_filter;
    std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "%s", m_to.c_str());
    fClearLogEventQueues();
  }
  // A row read by name, made by a SET (its first look starts at the end), with its patterns.
  _ST_LOGFILE_RUL_INFO* AddRow(int index, const std::string& log, const std::string& patterns, int caseFlag = 1,
                               const char* encoding = "", int encodeFlag = 0, int encodeType = 0) {
    EXPECT_EQ(1, rows.fAddLogFile(index, dir.file(log).c_str(), 1, 0, 7, "EMPTY", encoding, encodeFlag, encodeType,
                                  caseFlag, 1));
    EXPECT_EQ(1, rows.fAddLogPattern(index, patterns.c_str()));
    return rows.fGetNode(index);
  }
  // A first pass on the log as it is, the lines appended, a second pass: its events.
  std::vector<std::string> EventsOf(const std::string& log, const std::string& lines, bool blockMode = false) {
    if (::access(dir.file(log).c_str(), F_OK) != 0) dir.write(log, "before\n");
    LogMonPassOptions options;
    options.m_bBlockMode = blockMode;
    options.m_nSyslogNoPath = 1;
    int queued = -1;
    pass.fPass(&rows, options, 2, &queued);
    EXPECT_EQ(queued, 0);
    Append(dir.file(log), lines);
    lastLines = pass.fPass(&rows, options, 3, &queued);
    std::vector<std::string> events = TakeEvents();
    EXPECT_EQ(static_cast<size_t>(queued), events.size());
    return events;
  }

  // The events of the last pass go out in a round's message and the next round starts: they
  // hold nothing any more.
  void SendRound() {
    CLogEventSend send;
    send.fSetHold(&hold);
    CQapData msg;
    send.fMoveQueueToMessage(&msg);
    send.fMoveQueueToMessage(&msg);
    EXPECT_EQ(g_pcLog1Queue->getCount() + g_pcLog2Queue->getCount(), 0);
    hold.fNextRound();
  }
  // What a restarted agent's first pass on log (a row restored from the saved state, pattern
  // "error") queues.
  std::vector<std::string> EventsAfterRestart(const std::string& log) {
    CLogOffsetHold hold2;
    CLogMonPass pass2(&hold2, nullptr, nullptr, dir.file("temp"));
    CLogRULFileList rows2;
    EXPECT_EQ(1, rows2.fAddLogFile(1, dir.file(log).c_str(), 1, 0, 7, "EMPTY", "", 0, 0, 1, 0));
    EXPECT_EQ(1, rows2.fAddLogPattern(1, "error"));
    pass2.fPass(&rows2, LogMonPassOptions(), 1, nullptr);
    return TakeEvents();
  }

  TempDir dir;
  CLogOffsetHold hold;
  CSelfFilterList filter;
  CLogRULFileList rows;
  CLogMonPass pass;
  long lastLines = 0;

 private:
  int m_save = g_nLogMonitorRestartEventSaveFlag;
  int m_utf8 = g_nUtf8LogMonitorOn;
  int m_qap = g_nLogEncodeQapFlag;
  int m_filter = g_nFilteringFlag;
  std::string m_to = g_strIconvToCode;
};

struct LineCase {
  const char* name;
  std::string patterns;
  int caseFlag;
  const char* log;
  std::string lines;
  std::vector<std::string> events;
};

TEST_F(LogMonPassTest, LinesToEvents) {
  const std::vector<LineCase> cases = {
      {"highest grade of the matching slots", "1" + kPair + "error" + kItem + "3" + kPair + "disk", 1, "a.log",
       "disk error\nnet error\nall well\n", {"4.16.1.10.1=3" + kPair + "disk error", "4.16.1.10.1=1" + kPair + "net error"}},
      {"bare pattern, case lowered", "error", 0, "b.log", "ERROR 12\n", {"4.16.1.10.1=ERROR 12"}},
      {"case kept", "error", 1, "c.log", "ERROR 12\n", {}},
      {"carriage return removed, empty lines skipped", "error", 1, "d.log", "\n\nan error\r\n",
       {"4.16.1.10.1=an error"}},
      {"unfinished last line waits", "error", 1, "e.log", "one error\ntwo error", {"4.16.1.10.1=one error"}},
      {"system log stamp cut", "error", 1, "messages", "Mar  5 10:00:01 host kernel: disk error\n",
       {"4.16.1.10.1=host kernel: disk error"}},
      {"other stamps whole", "error", 1, "syslog.log", "2026-03-05T10:00:01+00:00 host error\n",
       {"4.16.1.10.1=2026-03-05T10:00:01+00:00 host error"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    rows.fDelLogFile(1);
    AddRow(1, c.log, c.patterns, c.caseFlag);
    EXPECT_EQ(EventsOf(c.log, c.lines), c.events);
  }
}

TEST_F(LogMonPassTest, RowsOfOneFileReadItOnce) {
  AddRow(1, "app.log", "error");
  AddRow(2, "app.log", "2" + kPair + "disk");
  AddRow(3, "other.log", "disk");
  EXPECT_EQ(EventsOf("app.log", "disk error\nnet error\n"),
            (std::vector<std::string>{"4.16.1.10.1=disk error", "4.16.1.10.2=2" + kPair + "disk error",
                                      "4.16.1.10.1=net error"}));
  EXPECT_EQ(lastLines, 2);
  EXPECT_EQ(rows.fGetNode(2)->m_lOffSet, rows.fGetNode(1)->m_lOffSet);
  EXPECT_EQ(rows.fGetNode(1)->m_lOffSet, 7u + 11u + 10u);
}

TEST_F(LogMonPassTest, LineModeCapsMatchesBlockModeDoesNot) {
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "error " + std::to_string(i) + "\n";
  for (bool block : {false, true}) {
    SCOPED_TRACE(block ? "block mode" : "line mode");
    rows.fFreeAll();
    AddRow(1, block ? "b.log" : "l.log", "error");
    AddRow(2, block ? "b.log" : "l.log", "error");
    int first = 0;
    int second = 0;
    for (const std::string& e : EventsOf(block ? "b.log" : "l.log", lines, block)) {
      (e.compare(0, 12, "4.16.1.10.1=") == 0 ? first : second)++;
    }
    EXPECT_EQ(first, 60);
    // Line mode: once the pass counted more than 100 matches, lines go to the first row only.
    EXPECT_EQ(second, block ? 60 : 50);
  }
}

TEST_F(LogMonPassTest, MatchingLinesAreConvertedAsTheIconvTool) {
  const std::string source = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/logmon/korean/pattern.txt";
  std::string utf8 = ReadFile(source);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
  dir.write("k.utf8", utf8 + " error\n");
  std::string euc;
  FILE* p = popen(("iconv -f UTF-8 -t EUC-KR '" + dir.file("k.utf8") + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) euc.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_NE(euc, utf8 + " error\n");

  g_nUtf8LogMonitorOn = 1;
  g_nLogEncodeQapFlag = 0;
  std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "UTF8");
  AddRow(1, "k.log", "error", 1, "EUC-KR", 1, 4);
  EXPECT_EQ(EventsOf("k.log", euc), (std::vector<std::string>{"4.16.1.10.1=" + utf8 + " error"}));
  // Block mode sends the line as the log holds it.
  EXPECT_EQ(EventsOf("k.log", euc, true), (std::vector<std::string>{"4.16.1.10.1=" + euc.substr(0, euc.size() - 1)}));
}

// The EUC-KR form of the Korean fixture line (read through the iconv program) and its UTF-8 form.
void KoreanLine(const TempDir& dir, std::string* utf8, std::string* euc) {
  *utf8 = ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/logmon/korean/pattern.txt");
  while (!utf8->empty() && (utf8->back() == '\n' || utf8->back() == '\r')) utf8->pop_back();
  FILE* f = std::fopen(dir.file("k.utf8").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fwrite(utf8->data(), 1, utf8->size(), f);
  std::fclose(f);
  FILE* p = popen(("iconv -f UTF-8 -t EUC-KR '" + dir.file("k.utf8") + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  size_t n;
  euc->clear();
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) euc->append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_NE(*euc, *utf8);
}

TEST_F(LogMonPassTest, ARowConvertsEveryLineThroughOneDescriptor) {
  std::string utf8, euc;
  KoreanLine(dir, &utf8, &euc);
  g_nUtf8LogMonitorOn = 1;
  g_nLogEncodeQapFlag = 0;
  std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "UTF8");
  _ST_LOGFILE_RUL_INFO* row = AddRow(1, "k.log", "error", 1, "EUC-KR", 1, 4);
  EXPECT_EQ(row->m_pclIconv, nullptr);
  // A line the log's set does not have goes as it is; the lines after it convert as before.
  EXPECT_EQ(EventsOf("k.log", euc + " error 1\n\xff\xff error 2\n" + euc + " error 3\n"),
            (std::vector<std::string>{"4.16.1.10.1=" + utf8 + " error 1", "4.16.1.10.1=\xff\xff error 2",
                                      "4.16.1.10.1=" + utf8 + " error 3"}));
  const CLogIconv* kept = row->m_pclIconv;
  ASSERT_NE(kept, nullptr);
  Append(dir.file("k.log"), euc + " error 4\n");
  LogMonPassOptions options;
  int queued = 0;
  pass.fPass(&rows, options, 4, &queued);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"4.16.1.10.1=" + utf8 + " error 4"}));
  EXPECT_EQ(row->m_pclIconv, kept);
  // Removing the row closes its descriptor (the leak check sees it otherwise).
  EXPECT_EQ(rows.fDelLogFile(1), 1);
}

TEST(LogIconv, OneObjectFollowsItsPairAndReportsFailures) {
  TempDir dir;
  std::string utf8, euc;
  KoreanLine(dir, &utf8, &euc);
  CLogIconv conv;
  std::string out;
  EXPECT_EQ(conv.fConvert("EUC-KR", "UTF-8", euc.data(), euc.size(), &out), 1);
  EXPECT_EQ(out, utf8);
  // The pair changed: the object opens the other direction.
  EXPECT_EQ(conv.fConvert("UTF-8", "EUC-KR", utf8.data(), utf8.size(), &out), 1);
  EXPECT_EQ(out, euc);
  // A sequence cut in the middle fails and leaves no state behind for the next text.
  long status = 0;
  EXPECT_EQ(conv.fConvert("UTF-8", "EUC-KR", "\xed\x95", 2, &out, &status), -1);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(conv.fConvert("UTF-8", "EUC-KR", utf8.data(), utf8.size(), &out), 1);
  EXPECT_EQ(out, euc);
  EXPECT_EQ(conv.fConvert("NO-SUCH-SET", "UTF-8", "a", 1, &out, &status), -1);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(conv.fConvert("U", "UTF-8", "a", 1, &out), 0);
  EXPECT_EQ(conv.fConvert("UTF-8", "UTF-8", "", 0, &out), 1);
  EXPECT_EQ(out, "");
}

// Whether this process has path open.
bool IsOpen(const std::string& path) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  bool open = false;
  char target[1024];
  while (struct dirent* entry = readdir(fds)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) open = true;
  }
  closedir(fds);
  return open;
}

TEST_F(LogMonPassTest, ARowThatLeftTheListLeavesNoFileOpen) {
  AddRow(1, "a.log", "error");
  AddRow(2, "b.log", "error");
  dir.write("a.log", "x\n");
  dir.write("b.log", "x\n");
  LogMonPassOptions options;
  pass.fPass(&rows, options, 1, nullptr);
  ASSERT_TRUE(IsOpen(dir.file("b.log")));
  ASSERT_EQ(rows.fDelLogFile(2), 1);
  pass.fPass(&rows, options, 2, nullptr);
  EXPECT_FALSE(IsOpen(dir.file("b.log")));
  EXPECT_TRUE(IsOpen(dir.file("a.log")));
}

TEST_F(LogMonPassTest, LinesOfARotatedFileHoldItUntilTheirEventsAreOut) {
  const int checkNewFile = g_nLogMonitorCheckNewFile;
  g_nLogMonitorCheckNewFile = 1;
  g_nLogMonitorRestartEventSaveFlag = 1;
  AddRow(1, "app.log", "error");
  dir.write("app.log", "before\n");
  LogMonPassOptions options;
  pass.fPass(&rows, options, 1, nullptr);
  // The last line goes into the file just before it is moved away; a new file takes its name.
  Append(dir.file("app.log"), "one error\n");  // starts at 7
  ASSERT_EQ(0, std::rename(dir.file("app.log").c_str(), dir.file("app.log.1").c_str()));
  dir.write("app.log", "x\ntwo error\n");
  int queued = 0;
  pass.fPass(&rows, options, 2, &queued);
  ASSERT_EQ(queued, 2);
  struct stat old {};
  ASSERT_EQ(0, ::stat(dir.file("app.log.1").c_str(), &old));
  // The saved state names the moved file at its unsent line, not the new file.
  const std::string saved = dir.file("temp/logmon_tav_1.out");
  const std::string state = ReadFile(saved);
  EXPECT_EQ(state.substr(0, 9), "OFFSET=7\n") << state;
  EXPECT_NE(state.find("INODE=" + std::to_string(old.st_ino) + "\n"), std::string::npos) << state;

  // The events go into a round's message; a restart before the next round reads the moved
  // file from that line, then the new one: nothing is lost.
  CLogEventSend send;
  send.fSetHold(&hold);
  CQapData msg;
  send.fMoveQueueToMessage(&msg);  // queue 2 first: empty
  EXPECT_EQ(send.fMoveQueueToMessage(&msg), 2);
  EXPECT_EQ(EventsAfterRestart("app.log"),
            (std::vector<std::string>{"4.16.1.10.1=one error", "4.16.1.10.1=two error"}));

  // Out at the next round: at the next pass the state names the new file at its end, though
  // no line came, so a restart repeats nothing.
  hold.fNextRound();
  EXPECT_EQ(hold.fHeldCount(1), 0);
  pass.fPass(&rows, options, 3, &queued);
  struct stat now {};
  ASSERT_EQ(0, ::stat(dir.file("app.log").c_str(), &now));
  const std::string released = ReadFile(saved);
  EXPECT_EQ(released.substr(0, 10), "OFFSET=12\n") << released;
  EXPECT_NE(released.find("INODE=" + std::to_string(now.st_ino) + "\n"), std::string::npos) << released;
  EXPECT_EQ(EventsAfterRestart("app.log"), std::vector<std::string>{});
  // Lines after that move it on.
  Append(dir.file("app.log"), "three\n");
  pass.fPass(&rows, options, 4, &queued);
  const std::string after = ReadFile(saved);
  EXPECT_EQ(after.substr(0, 10), "OFFSET=18\n") << after;
  EXPECT_NE(after.find("INODE=" + std::to_string(now.st_ino) + "\n"), std::string::npos) << after;
  g_nLogMonitorCheckNewFile = checkNewFile;
}

TEST_F(LogMonPassTest, SavedOffsetStopsAtTheFirstUnsentEvent) {
  g_nLogMonitorRestartEventSaveFlag = 1;
  g_nFilteringFlag = 1;
  AddRow(1, "app.log", "error");
  dir.write("app.log", "before\n");
  LogMonPassOptions options;
  pass.fPass(&rows, options, 1, nullptr);
  Append(dir.file("app.log"), "ok\none error\ntwo\n");  // the event's line starts at 10
  int queued = 0;
  pass.fPass(&rows, options, 2, &queued);
  ASSERT_EQ(queued, 1);
  EXPECT_EQ(rows.fGetNode(1)->m_lOffSet, 24u);
  const std::string saved = dir.file("temp/logmon_tav_1.out");
  EXPECT_EQ(ReadFile(saved).substr(0, 10), "OFFSET=10\n");

  // Sent in a round; out once the next round starts.
  CLogEventSend send;
  send.fSetHold(&hold);
  CQapData msg;
  send.fMoveQueueToMessage(&msg);
  EXPECT_EQ(send.fMoveQueueToMessage(&msg), 1);
  EXPECT_EQ(hold.fHeldCount(1), 1);
  hold.fNextRound();
  EXPECT_EQ(hold.fHeldCount(1), 0);
  // A repeat the filter refuses holds nothing: the offset goes to the end.
  Append(dir.file("app.log"), "one error\n");
  pass.fPass(&rows, options, 3, &queued);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(ReadFile(saved).substr(0, 10), "OFFSET=34\n");
}

TEST_F(LogMonPassTest, MatchesWaitWhileTooManyEventsWaitToBeSent) {
  AddRow(1, "app.log", "error");
  dir.write("app.log", "before\n");
  LogMonPassOptions options;
  pass.fPass(&rows, options, 1, nullptr);
  for (long i = 0; i < D_LOG_MAX_PENDING; ++i) ASSERT_EQ(1, fQapSetVb("4.16.1.10.9", "old", 0, 9, 0));
  CLogEventSend send;
  int naps = 0;
  // The round that sends them comes while the thread waits.
  pass.fSetBackPressure(&send, [&naps](long us) {
    ++naps;
    EXPECT_EQ(us, 200000);
    fClearLogEventQueues();
    return true;
  });
  Append(dir.file("app.log"), "all well\none error\n");
  int queued = 0;
  pass.fPass(&rows, options, 2, &queued);
  EXPECT_EQ(naps, 1);
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"4.16.1.10.1=one error"}));
}

TEST_F(LogMonPassTest, ReleasedHoldsReachTheSavedOffsetWithoutNewLines) {
  g_nLogMonitorRestartEventSaveFlag = 1;
  AddRow(1, "app.log", "error");
  dir.write("app.log", "before\n");
  LogMonPassOptions options;
  pass.fPass(&rows, options, 1, nullptr);
  Append(dir.file("app.log"), "ok\none error\ntwo\n");  // the event's line starts at 10, the end 24
  int queued = 0;
  pass.fPass(&rows, options, 2, &queued);
  ASSERT_EQ(queued, 1);
  const std::string saved = dir.file("temp/logmon_tav_1.out");
  ASSERT_EQ(ReadFile(saved).substr(0, 10), "OFFSET=10\n");
  // The event is out; the log does not move, yet the next pass saves its end, so a restart
  // repeats nothing.
  SendRound();
  pass.fPass(&rows, options, 3, &queued);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(ReadFile(saved).substr(0, 10), "OFFSET=24\n");
  EXPECT_EQ(EventsAfterRestart("app.log"), std::vector<std::string>{});
  // Nothing changed since: the file is not written again.
  ASSERT_EQ(0, std::remove(saved.c_str()));
  pass.fPass(&rows, options, 4, &queued);
  EXPECT_NE(::access(saved.c_str(), F_OK), 0);
}

}  // namespace
