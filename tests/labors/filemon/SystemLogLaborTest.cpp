// The system-log and last-login labor: new lines of the followed logs, the per-pass bounds, and
// the last logins from wtmp records compared with last(1) on the same file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labors/filemon/CSystemLogGatherLabor.h"
#include "messaging/CQapData.h"
#include "support/TempDir.h"

namespace {

const std::string kTilde = "\x03\x1f~";
const std::string kBar = "\x03\x1f|";

void Append(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::vector<std::string> Values(const CQapData& msg) {
  std::vector<std::string> out;
  for (int i = 0; i < msg.getVBLength(); ++i) {
    int len = 0;
    msg.get_vb_value_info(i, &len);
    char oid[128] = {};
    std::string value(static_cast<size_t>(len) + 1, '\0');
    msg.get_vb(i, oid, sizeof(oid), &value[0], value.size());
    value.resize(static_cast<size_t>(len));
    EXPECT_STREQ(oid, "4.52.1.0");
    out.push_back(value);
  }
  return out;
}

class SystemLogLaborTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sulog = dir.write("sulog", "old su line\n");
    syslog = dir.write("messages", "old line 1\nold line 2\n");
    labor.m_nSystemLogGatherFlag = 1;
    labor.m_strSulogPath = sulog;
    labor.m_strSystemLogPath = syslog;
    labor.m_strWtmpPath = dir.file("wtmp");
    labor.m_lPauseUs = 0;
  }
  std::vector<std::string> Pass() {
    CQapData msg;
    labor.fINVGatherStart(nullptr);
    EXPECT_EQ(labor.fTAVGatherStart(&msg), 1);
    return Values(msg);
  }
  std::string Line(const std::string& type, const std::string& path, const std::string& line) {
    return type + kTilde + path + kTilde + line;
  }

  TempDir dir;
  std::string sulog, syslog;
  CSystemLogGatherLabor labor;
};

TEST_F(SystemLogLaborTest, NothingIsReadWithTheFlagOff) {
  labor.m_nSystemLogGatherFlag = 0;
  EXPECT_TRUE(Pass().empty());
  Append(syslog, "new\n");
  EXPECT_TRUE(Pass().empty());
  ST_VB_LNKLST_* rec = nullptr;
  EXPECT_EQ(labor.fCheckOID(const_cast<char*>("4.52.1.0"), &rec), 0);
  EXPECT_EQ(labor.fCheckOID(const_cast<char*>("4.52"), &rec), 0);
  EXPECT_EQ(labor.fCheckOID(const_cast<char*>("4.52.2.0"), &rec), -1);
  int count = 0;
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, nullptr), 0);
}

TEST_F(SystemLogLaborTest, OnlyLinesAddedAfterTheFirstPassAreSentWhole) {
  EXPECT_TRUE(Pass().empty());
  Append(sulog, "su: root by alice\n");
  Append(syslog, "kernel: one\n\nkernel: two wit");
  std::vector<std::string> want = {Line("SULOG", sulog, "su: root by alice"), Line("SYSTEMLOG", syslog, "kernel: one")};
  EXPECT_EQ(Pass(), want);
  // The line without its newline is sent whole once the newline comes.
  Append(syslog, "hout newline\n");
  want = {Line("SYSTEMLOG", syslog, "kernel: two without newline")};
  EXPECT_EQ(Pass(), want);
  EXPECT_TRUE(Pass().empty());
  // A log cut below the offset is read again from its start.
  ASSERT_EQ(::truncate(syslog.c_str(), 0), 0);
  Append(syslog, "after rotate\n");
  want = {Line("SYSTEMLOG", syslog, "after rotate")};
  EXPECT_EQ(Pass(), want);
}

TEST_F(SystemLogLaborTest, MissingLogIsReadFromItsStartOnceItAppears) {
  labor.m_strSulogPath = dir.file("later");
  EXPECT_TRUE(Pass().empty());
  Append(dir.file("later"), "first line\n");
  const std::vector<std::string> want = {Line("SULOG", dir.file("later"), "first line")};
  EXPECT_EQ(Pass(), want);
}

TEST_F(SystemLogLaborTest, PassStopsAtTenPausesAndTheRestComesNextPass) {
  EXPECT_TRUE(Pass().empty());
  std::string burst;
  for (int i = 0; i < 9000; ++i) burst += "l" + std::to_string(i) + "\n";
  Append(syslog, burst);
  std::vector<std::string> got = Pass();
  // One piece a short line; a pause at every 801 pieces; the tenth ends the pass.
  ASSERT_EQ(got.size(), 8010u);
  EXPECT_EQ(got.back(), Line("SYSTEMLOG", syslog, "l8009"));
  got = Pass();
  ASSERT_EQ(got.size(), 990u);
  EXPECT_EQ(got.front(), Line("SYSTEMLOG", syslog, "l8010"));
}

TEST_F(SystemLogLaborTest, PassStopsBeforeFourMebibytesOfValues) {
  EXPECT_TRUE(Pass().empty());
  const std::string big(900 * 1024, 'b');
  for (int i = 0; i < 6; ++i) Append(syslog, std::to_string(i) + big + "\n");
  std::vector<std::string> got = Pass();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].substr(got[3].size() - big.size() - 1, 1), "3");
  got = Pass();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].substr(got[1].size() - big.size() - 1, 1), "5");
}

// A wtmp file made by utmpdump from its text form.
std::string WtmpRecord(const std::string& user, const std::string& when) {
  char line[256];
  std::snprintf(line, sizeof(line),
                "[7] [12345] [ts/0] [%-8s] [pts/0       ] [10.0.0.1            ] [10.0.0.1       ] [%s,000000+00:00]\n",
                user.c_str(), when.c_str());
  return line;
}

void WriteWtmp(const TempDir& dir, const std::string& text, const std::string& out) {
  const std::string txt = dir.write("wtmp.txt", text);
  const std::string cmd = "utmpdump -r < '" + txt + "' > '" + out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// The newest login time of each user as last -F shows it, in the labor's time format.
std::map<std::string, std::string> LastLogins(const std::string& wtmp) {
  std::map<std::string, std::string> out;
  const std::string cmd = "TZ=UTC last -F -f '" + wtmp + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof(line), p) != nullptr) {
    char user[64], tty[64], host[64], wday[8], mon[8];
    int day = 0, h = 0, m = 0, s = 0, year = 0;
    if (std::sscanf(line, "%63s %63s %63s %7s %7s %d %d:%d:%d %d", user, tty, host, wday, mon, &day, &h, &m, &s,
                    &year) != 10)
      continue;
    struct tm t {};
    if (::strptime(mon, "%b", &t) == nullptr) continue;
    char text[64];
    std::snprintf(text, sizeof(text), "%04d:%02d:%02d-%02d:%02d:%02d", year, t.tm_mon + 1, day, h, m, s);
    out.emplace(user, text);  // last lists newest first: the first line of a user stays
  }
  if (p != nullptr) ::pclose(p);
  return out;
}

TEST_F(SystemLogLaborTest, LastLoginsMatchLastOnTheSameFile) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::string wtmp = dir.file("wtmp");
  WriteWtmp(dir, WtmpRecord("root", "2026-11-30T08:00:00"), wtmp);
  EXPECT_TRUE(Pass().empty());  // records already there when the labor starts are not sent
  const std::string more = WtmpRecord("root", "2026-11-30T08:00:00") + WtmpRecord("daemon", "2026-12-01T09:15:30") +
                           WtmpRecord("nosuchuser57", "2026-12-01T09:20:00") + WtmpRecord("x", "2026-12-01T09:21:00") +
                           WtmpRecord("root", "2026-12-01T10:45:01");
  const std::string all = dir.file("wtmp.all");
  WriteWtmp(dir, more, all);
  std::string bytes = ReadFile(all);
  Append(wtmp, bytes.substr(384));
  const std::vector<std::string> got = Pass();
  ASSERT_EQ(got.size(), 1u);
  const std::map<std::string, std::string> last = LastLogins(wtmp);
  ASSERT_EQ(last.count("root"), 1u);
  ASSERT_EQ(last.count("daemon"), 1u);
  // daemon first: root's latest record is the later one.
  EXPECT_EQ(got[0], "LASTLOG" + kTilde + wtmp + kTilde + "daemon|" + last.at("daemon") + kBar + "root|" +
                        last.at("root"));
  EXPECT_EQ(last.at("root"), "2026:12:01-10:45:01");
  // Nothing new: nothing sent; a record appended later is.
  EXPECT_TRUE(Pass().empty());
  WriteWtmp(dir, WtmpRecord("daemon", "2026-12-02T00:00:09"), all);
  Append(wtmp, ReadFile(all));
  EXPECT_EQ(Pass(), std::vector<std::string>{"LASTLOG" + kTilde + wtmp + kTilde + "daemon|2026:12:02-00:00:09"});
}

TEST(LastLogoutListTest, AUserSeenAgainMovesToTheEnd) {
  CLastLogoutList list;
  list.fAddLinkedList("a", 1, "t1");
  list.fAddLinkedList("b", 2, "t2");
  list.fAddLinkedList("a", 3, "t3");
  ASSERT_EQ(list.fGetLinkedListCnt(), 2);
  EXPECT_EQ(list.fGetList().front().m_strUserName, "b");
  EXPECT_EQ(list.fGetList().back().m_strLogTime, "t3");
}

}  // namespace
