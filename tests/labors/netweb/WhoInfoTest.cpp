// The login table from utmp files in the C library's record format: which records make rows,
// the fields of a row (full-width user and host without terminators, no host, local time) and
// a missing file, and the same logins as `who` reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "labors/netweb/WhoInfo.h"
#include "metrics/MetricTestUtil.h"
#include "support/ScopedUtc.h"
#include "support/TableRows.h"
#include "support/TempDir.h"

namespace {

TEST(WhoInfo, UserProcessRecordsGiveRows) {
  ScopedUtc utc;
  TempDir root;
  root.write("var/run/utmp", ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/utmp-logins/utmp"));
  CMM_WHO_Info who(root.path());
  const char* table = who.fMGetWhoInfo();
  ASSERT_NE(table, nullptr);
  // Passed by: the boot record, a dead process, a "~" line and an empty user.
  const std::vector<std::vector<std::string>> expected = {
      {"INDEX", "SNAME", "USER", "IP", "LTIME"},
      {"1", "pts/0", "alice", "192.0.2.7", "2024:03:05-08:09:10"},
      {"2", "tty1", "bob", "UNKNOWN", "2024:03:05-08:10:10"},
      {"3", "pts/3", std::string(32, 'u'), std::string(256, 'h'), "2024:03:06-08:09:10"},
  };
  EXPECT_EQ(TableRows(table), expected);
  EXPECT_STREQ(who.fMReturnWhoInfo(), table);
}

TEST(WhoInfo, MissingUtmpGivesTheHeaderAlone) {
  TempDir root;
  CMM_WHO_Info who(root.path());
  EXPECT_EQ(who.fMGetWhoInfo(), nullptr);
  EXPECT_EQ(TableRows(who.fMReturnWhoInfo()), (std::vector<std::vector<std::string>>{{"INDEX", "SNAME", "USER", "IP", "LTIME"}}));
}

TEST(WhoInfo, ATrailingPartRecordIsNotRead) {
  ScopedUtc utc;
  TempDir root;
  std::string data = ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/utmp-logins/utmp");
  data = data.substr(0, 2 * 384) + data.substr(3 * 384, 100);  // alice, then 100 bytes of bob
  root.write("var/run/utmp", data);
  CMM_WHO_Info who(root.path());
  ASSERT_NE(who.fMGetWhoInfo(), nullptr);
  const auto rows = TableRows(who.fMReturnWhoInfo());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][2], "alice");
}


// Each login as "user line YYYY-MM-DD HH:MM host" (host "UNKNOWN" when none), from `who FILE`.
std::vector<std::string> WhoLogins(const std::string& file) {
  std::vector<std::string> out;
  std::istringstream in(Capture("TZ=UTC who '" + file + "'"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string user, tty, day, minute, host;
    f >> user >> tty >> day >> minute >> host;
    host = host.size() >= 2 ? host.substr(1, host.size() - 2) : "UNKNOWN";
    out.push_back(user + " " + tty + " " + day + " " + minute + " " + host);
  }
  return out;
}

TEST(WhoInfo, EqualsWhoLessTheTildeLine) {
  if (Capture("command -v who").empty()) GTEST_SKIP() << "who (coreutils) is not installed";
  ScopedUtc utc;
  TempDir root;
  const std::string utmp = root.write("var/run/utmp", ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/utmp-logins/utmp"));
  CMM_WHO_Info who(root.path());
  ASSERT_NE(who.fMGetWhoInfo(), nullptr);
  std::vector<std::string> ours;
  const auto rows = TableRows(who.fMReturnWhoInfo());
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::string& t = rows[i][4];  // YYYY:MM:DD-hh:mm:ss
    const std::string when = t.substr(0, 4) + "-" + t.substr(5, 2) + "-" + t.substr(8, 2) + " " + t.substr(11, 5);
    ours.push_back(rows[i][2] + " " + rows[i][1] + " " + when + " " + rows[i][3]);
  }
  std::vector<std::string> theirs;
  for (const std::string& login : WhoLogins(utmp)) {
    if (login.find(" ~ ") == std::string::npos) theirs.push_back(login);  // who lists the "~" line
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 3u);
}

}  // namespace
