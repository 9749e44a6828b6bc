// The OS table script on a fixture tree (tasks against the smaller maximum, file handles in use,
// a file-max of "no limit") and the IPC summary script on a fixture tree (counts, maxima,
// allocated semaphores, a maximum of 0) and in a fresh IPC namespace beside `ipcs -u` and
// `ipcs -l`.
#include <gtest/gtest.h>

#include <string>

#include "NetwebTestUtil.h"
#include "labors/netweb/KernelTableText.h"
#include "metrics/MetricTestUtil.h"
#include "support/TempDir.h"

namespace {

const std::string kScript = std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/IPCS_rate.sh";

TEST(OsTableScript, CountsTheFixtureTree) {
  const std::string script = std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/OSTable.sh";
  const std::string root = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/os-table";
  const std::string line = Capture("ORV_HOST_ROOT='" + root + "' '" + script + "'");
  EXPECT_EQ(line, "ZARVZARV|25|0|0|0|0|0|0|250|1000|4000|0|1000|2147483647\n");
  ST_OS_TABLE t;
  EXPECT_EQ(fgParseOsTableLine(line.c_str(), &t), 0);
  TempDir empty;
  EXPECT_EQ(Capture("ORV_HOST_ROOT='" + empty.path() + "' '" + script + "'"), "");
}

TEST(IpcsScript, CountsTheFixtureTree) {
  const std::string root = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/sysvipc";
  const std::string line = Capture("ORV_HOST_ROOT='" + root + "' '" + kScript + "'");
  EXPECT_EQ(line, "12.50|100.00|25.00|2|1|2|16|0|8|8\n");
  ST_IPCS_RESULT r;
  ASSERT_EQ(fgParseIpcsLine(line.c_str(), &r), 0);
  EXPECT_FLOAT_EQ(r.m_fShmRate, 100.0f);
  EXPECT_EQ(r.m_nSemUsed, 8);
  TempDir empty;
  EXPECT_EQ(Capture("ORV_HOST_ROOT='" + empty.path() + "' '" + kScript + "'"), "");
}

TEST(IpcsScript, EqualsIpcsInAFreshNamespace) {
  const std::string out = Capture(
      "unshare --ipc sh -c 'ipcmk -Q >/dev/null && ipcmk -M 4096 >/dev/null && ipcmk -S 5 >/dev/null && \"" +
      kScript + "\" && echo --- && ipcs -u && ipcs -l' 2>&1");
  if (out.find("---") == std::string::npos) GTEST_SKIP() << "no IPC namespace here: " << out;
  ST_IPCS_RESULT r;
  ASSERT_EQ(fgParseIpcsLine(out.substr(0, out.find('\n') + 1).c_str(), &r), 0) << out;
  EXPECT_EQ(r.m_nMsgQCur, NumberAfter(out, "allocated queues")) << out;
  EXPECT_EQ(r.m_nShmCur, NumberAfter(out, "segments allocated")) << out;
  EXPECT_EQ(r.m_nSemCur, NumberAfter(out, "used arrays")) << out;
  EXPECT_EQ(r.m_nSemUsed, NumberAfter(out, "allocated semaphores")) << out;
  EXPECT_EQ(r.m_nMsgQMax, NumberAfter(out, "max queues system wide")) << out;
  EXPECT_EQ(r.m_nShmMax, NumberAfter(out, "max number of segments")) << out;
  EXPECT_EQ(r.m_nSemMax, NumberAfter(out, "max number of arrays")) << out;
  EXPECT_EQ(r.m_nSemUsed, 5);
}

}  // namespace
