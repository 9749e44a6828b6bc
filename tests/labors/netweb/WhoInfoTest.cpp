// The login table from utmp files in the C library's record format: which records make rows,
// the fields of a row (full-width user and host without terminators, no host, local time) and
// a missing file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "labors/netweb/WhoInfo.h"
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

}  // namespace
