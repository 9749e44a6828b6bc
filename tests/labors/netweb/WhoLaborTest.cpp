// The login labor through the labor contract: its thread reads the host root's utmp, the
// performance gather serves the table as "4.42.1.0", a new table follows after the interval,
// and SETs are refused.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "labors/netweb/CWhoLabor.h"
#include "NetwebTestUtil.h"
#include "support/ScopedUtc.h"
#include "support/TableRows.h"

namespace {

const std::string kUtmp = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/utmp-logins/utmp";

// The served table's rows; empty when the item is not served.
std::vector<std::vector<std::string>> ServedRows(CWhoLabor& labor) {
  CVBList::Guard hold(*labor.fGetVBList());
  ST_VB_LNKLST_* rec = nullptr;
  if (labor.fCheckOID(const_cast<char*>("4.42.1.0"), &rec) != 1 || rec->m_nGtrFlag != 3) return {};
  const char* v = rec->m_nLength >= 128 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue;
  return TableRows(std::string(v, rec->m_nLength));
}

bool Refreshed(CWhoLabor& labor) {
  return WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10);
}

TEST(WhoLabor, ServesTheLoginTableAndItsNextVersion) {
  ScopedUtc utc;
  DrivenClock clock(true);
  TempDir root;
  root.write("var/run/utmp", ReadFile(kUtmp).substr(0, 2 * 384));  // boot record and alice
  CWhoLabor labor;
  labor.fSetHostRoot(root.path().c_str());
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  ExpectCheckOid(labor, {{"4.42.1.0", 0}, {"4.42", 0}, {"4.42.2.0", -1}});

  ASSERT_TRUE(Refreshed(labor));
  EXPECT_EQ(ServedRows(labor), (std::vector<std::vector<std::string>>{
                                   {"INDEX", "SNAME", "USER", "IP", "LTIME"},
                                   {"1", "pts/0", "alice", "192.0.2.7", "2024:03:05-08:09:10"}}));
  ExpectCheckOid(labor, {{"4.42.1.0", 1}});

  root.write("var/run/utmp", ReadFile(kUtmp));  // the next table comes after the interval
  ASSERT_TRUE(Refreshed(labor));
  EXPECT_EQ(ServedRows(labor).size(), 4u);
}

TEST(WhoLabor, RefusesEverySet) {
  CWhoLabor labor;
  ExpectSetRefused(labor, "4.42.1.0");
}

}  // namespace
