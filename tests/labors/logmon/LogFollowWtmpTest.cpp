// The wtmp follower on login records made by utmpdump: the events compared with what `last -F`
// reads from the same file, the offset of the last whole record, and a rotated wtmp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogOffsetHold.h"
#include "labors/logmon/LogMonSettings.h"
#include "support/ScopedUtc.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using Lines = std::vector<std::string>;
const std::string kPair = "\x03\x1f|";
const std::string kItem = "\x03\x1f~";

// Runs argv with stdin from in (when not empty) and stdout to out; the exit status, or -1.
int RunProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LogFollowWtmp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/utmpdump", X_OK) != 0 || access("/usr/bin/last", X_OK) != 0) {
      GTEST_SKIP() << "utmpdump and last (util-linux) are not installed";
    }
    ASSERT_EQ(RunProgram({"/usr/bin/utmpdump", "-r"}, std::string(ORV_SOURCE_DIR) + "/tests/fixtures/logmon/wtmp/records.txt", m_wtmp), 0);
    std::snprintf(g_strLinuxWtmpPath, sizeof(g_strLinuxWtmpPath), "%s", m_wtmp.c_str());
    ASSERT_EQ(m_list.fAddLogFile(1, m_wtmp.c_str(), 1, 0), 1);
    ASSERT_EQ(m_list.fAddLogPattern(1, ("2" + kPair + "reboot" + kItem + "1" + kPair + "alice" + kItem + "bob").c_str()),
              1);
    m_row = m_list.fGetNode(1);
    m_follow.fSetWtmpOffsetFile(m_offsetFile);
  }
  void TearDown() override { std::snprintf(g_strLinuxWtmpPath, sizeof(g_strLinuxWtmpPath), "%s", "NULL"); }

  Lines Gather(int* result = nullptr) {
    Lines events;
    const int r = m_follow.fWtmplogGather(
        m_row, [&](const char* text, unsigned long, unsigned long long, unsigned long long) { events.emplace_back(text); });
    if (result != nullptr) *result = r;
    return events;
  }

  // A restarted agent's first look: a new follower, the row as restored (no offset, no time).
  Lines GatherAfterRestart() {
    CLogFollow restarted;
    restarted.fSetWtmpOffsetFile(m_offsetFile);
    m_row->m_lOffSet = 0;
    m_row->m_lLogFileModifyTime = 0;
    Lines events;
    restarted.fWtmplogGather(m_row, [&](const char* text, unsigned long, unsigned long long, unsigned long long) {
      events.emplace_back(text);
    });
    return events;
  }

  ScopedUtc m_utc;
  TempDir m_dir;
  std::string m_wtmp = m_dir.file("wtmp");
  std::string m_offsetFile = m_dir.file("wtmplog_offset");
  CLogRULFileList m_list;
  _ST_LOGFILE_RUL_INFO* m_row = nullptr;
  CLogFollow m_follow;
};

// What last -F reads from the file, as the follower words it: "system <user>_<login time>" in
// file order.
Lines LastEvents(const std::string& wtmp, const std::string& out) {
  EXPECT_EQ(RunProgram({"/usr/bin/last", "-F", "-f", wtmp}, "", out), 0);
  Lines events;
  FILE* f = std::fopen(out.c_str(), "r");
  char line[512];
  while (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr) {
    // The user is the first word, the login time the first date of the line.
    const char* blank = std::strchr(line, ' ');
    if (blank == nullptr || std::strstr(line, " begins ") != nullptr) continue;
    struct tm tmv {};
    const char* date = nullptr;
    for (const char* p = blank; *p != '\0' && date == nullptr; ++p) {
      tmv = {};
      if (*p >= 'A' && *p <= 'Z' && strptime(p, "%a %b %e %H:%M:%S %Y", &tmv) != nullptr) date = p;
    }
    if (date == nullptr) continue;
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y:%m:%d-%H:%M:%S", &tmv);
    events.insert(events.begin(), "system " + std::string(line, static_cast<size_t>(blank - line)) + "_" + stamp);
  }
  if (f != nullptr) std::fclose(f);
  return events;
}

TEST_F(LogFollowWtmp, EventsAgreeWithLast) {
  m_dir.write("wtmplog_offset", "384");  // after the run-level record
  int result = 0;
  const Lines events = Gather(&result);
  EXPECT_EQ(result, 1);
  Lines withoutGrade;
  for (const std::string& e : events) {
    const size_t pair = e.find(kPair);
    withoutGrade.push_back(pair == std::string::npos ? e : e.substr(pair + kPair.size()));
  }
  const Lines last = LastEvents(m_wtmp, m_dir.file("last.out"));
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(withoutGrade, last);
  EXPECT_EQ(events, (Lines{"2" + kPair + "system reboot_2024:03:05-10:00:00", "1" + kPair + "system alice_2024:03:05-10:05:00",
                           "system bob_2024:03:05-10:20:00", "2" + kPair + "system reboot_2024:12:31-23:59:59",
                           "1" + kPair + "system alice_2025:01:01-00:00:01"}));
  EXPECT_EQ(m_row->m_lOffSet, 7u * 384);
  EXPECT_EQ(ReadFile(m_offsetFile), "2688");
}

TEST_F(LogFollowWtmp, OffsetStopsAfterTheLastWholeRecord) {
  // First look without an offset: only what is written from now on.
  int result = -1;
  EXPECT_EQ(Gather(&result), Lines{});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(m_row->m_lOffSet, 2688u);
  // Half a record (copied from the third), then the rest of it.
  const std::string all = ReadFile(m_wtmp);
  const std::string record = all.substr(2 * 384, 384);
  {
    FILE* f = std::fopen(m_wtmp.c_str(), "a");
    std::fwrite(record.data(), 1, 100, f);
    std::fclose(f);
  }
  m_row->m_lLogFileModifyTime = 0;  // a write within the same second
  EXPECT_EQ(Gather(), Lines{});
  EXPECT_EQ(m_row->m_lOffSet, 2688u);
  {
    FILE* f = std::fopen(m_wtmp.c_str(), "a");
    std::fwrite(record.data() + 100, 1, 284, f);
    std::fclose(f);
  }
  m_row->m_lLogFileModifyTime = 0;
  EXPECT_EQ(Gather(), Lines{"1" + kPair + "system alice_2024:03:05-10:05:00"});
  EXPECT_EQ(m_row->m_lOffSet, 3072u);
  // Nothing changed since: nothing is read.
  EXPECT_EQ(Gather(&result), Lines{});
  EXPECT_EQ(result, 0);
}

// An offset beyond the size: wtmp was rotated, and the new one is read from its start.
TEST_F(LogFollowWtmp, RotatedWtmpIsReadFromStart) {
  m_row->m_lOffSet = 100 * 384;
  const Lines events = Gather();
  EXPECT_EQ(events.size(), 5u);
  EXPECT_EQ(m_row->m_lOffSet, 2688u);
}

TEST_F(LogFollowWtmp, SavedOffsetStopsAtTheOldestHeldRecord) {
  CLogOffsetHold hold;
  m_follow.fSetOffsetHold(&hold);
  m_dir.write("wtmplog_offset", "384");
  std::vector<unsigned long long> starts;
  const int r = m_follow.fWtmplogGather(
      m_row, [&](const char*, unsigned long file, unsigned long long start, unsigned long long end) {
        EXPECT_EQ(end, start + sizeof(struct utmp));
        hold.fHold(1, file, start, end);
        starts.push_back(start);
      });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(starts.size(), 5u);
  EXPECT_GE(starts.front(), 384u);
  // Reading went on to the end; the offset file waits at the first record whose event is held.
  EXPECT_EQ(m_row->m_lOffSet, static_cast<unsigned long long>(ReadFile(m_wtmp).size()));
  EXPECT_EQ(ReadFile(m_offsetFile), std::to_string(starts.front()));
  // A restart from there gives the same events again.
  EXPECT_EQ(GatherAfterRestart().size(), 5u);
}

TEST_F(LogFollowWtmp, ReleasedHoldsReachTheOffsetFileWithoutNewRecords) {
  CLogOffsetHold hold;
  m_follow.fSetOffsetHold(&hold);
  m_dir.write("wtmplog_offset", "384");
  std::vector<std::pair<unsigned long, unsigned long long>> held;
  m_follow.fWtmplogGather(m_row, [&](const char*, unsigned long file, unsigned long long start,
                                     unsigned long long end) {
    hold.fHold(1, file, start, end);
    held.emplace_back(file, end);
  });
  ASSERT_EQ(held.size(), 5u);
  const std::string size = std::to_string(ReadFile(m_wtmp).size());
  ASSERT_NE(ReadFile(m_offsetFile), size);
  // Every event out; wtmp unchanged, yet the next look saves its end.
  for (const auto& h : held) hold.fDrop(1, h.first, h.second);
  EXPECT_EQ(Gather(), Lines{});
  EXPECT_EQ(ReadFile(m_offsetFile), size);
  // A restart reads nothing again.
  EXPECT_EQ(GatherAfterRestart(), Lines{});
}

}  // namespace
