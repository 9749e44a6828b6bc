// The route table: `route -n` lines to rows by a table, the route script on a fixture route
// file, and the route labor's once-a-minute rule with its real-time exception.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "labors/netweb/CRouterLabor.h"
#include "labors/netweb/RouterInfo.h"
#include "metrics/MetricTestUtil.h"
#include "NetwebTestUtil.h"
#include "support/TableRows.h"
#include "unit/UnitFlags.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(RouteRows, RouteLinesGiveRows) {
  const std::string longName(40, 'n');
  struct Case {
    std::string line;
    int result;
    std::vector<std::string> row;
  } cases[] = {
      {"0.0.0.0         192.0.2.1       0.0.0.0         UG    0      0        0 eth0\n", 1,
       {"1", "0.0.0.0", "192.0.2.1", "UG", "eth0", "0.0.0.0"}},
      {"10.0.0.0 0.0.0.0 255.0.0.0 U\n", 1, {"1", "10.0.0.0", "0.0.0.0", "U", "UNKNOWN", "255.0.0.0"}},
      {"10.0.0.0 0.0.0.0 255.0.0.0 U 0 0 0 " + longName, 1,
       {"1", "10.0.0.0", "0.0.0.0", "U", std::string(31, 'n'), "255.0.0.0"}},
      {"Kernel IP routing table\n", 0, {}},
      {"Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n", 0, {}},
      {"\n", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    char line[256];
    std::snprintf(line, sizeof(line), "%s", c.line.c_str());
    std::string out;
    EXPECT_EQ(fgRouteRow(line, 1, &out), c.result) << c.line;
    const Rows rows = TableRows(out);
    if (c.result == 1) {
      ASSERT_EQ(rows.size(), 2u) << c.line;
      EXPECT_EQ(rows[1], c.row) << c.line;
    } else {
      EXPECT_EQ(out, "") << c.line;
    }
  }
}

TEST(RouteScript, PrintsProcRoutesInRouteColumns) {
  RunTree tree;
  tree.script("TAVAgent/bin/shell/LINUX/Router.sh",
              ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/Router.sh"));
  TempDir root;
  root.write("proc/net/route", ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/route-table/route"));
  EXPECT_EQ(Capture("cd '" + tree.bin() + "' && ORV_HOST_ROOT='" + root.path() + "' ./shell/LINUX/Router.sh"),
            ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/route-table/route-n.txt"));
}

class RouterLabor : public ::testing::Test {
 protected:
  RouterLabor() : clock(false), cwd(tree.bin()) {
    // The stand-in script counts its runs and prints a fixed route list.
    tree.script("TAVAgent/bin/shell/LINUX/Router.sh",
                "#!/bin/sh\necho run >> ../aproc/shell/runs\ncat '" + std::string(ORV_SOURCE_DIR) +
                    "/tests/fixtures/netweb/route-table/route-n.txt'\n");
  }
  ~RouterLabor() override { g_nRealFlag = 0; }
  size_t Runs() const {
    const std::string runs = ReadFile(tree.aproc("runs"));
    return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  DrivenClock clock;
  RunTree tree;
  ScopedChdir cwd;
};

TEST_F(RouterLabor, RunsTheScriptAtMostOncePerMinuteUnlessRealTime) {
  CRouterLabor labor;
  labor.fSetTAVMinimumTime(60);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  ExpectCheckOid(labor, {{"4.44.1.0", 0}, {"4.44", 0}, {"4.44.2.0", -1}});
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Runs(), 1u);
  ST_VB_LNKLST_* rec = nullptr;
  ASSERT_EQ(labor.fCheckOID(const_cast<char*>("4.44.1.0"), &rec), 1);
  const Rows rows = TableRows(std::string(rec->m_nLength >= 128 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue,
                                          rec->m_nLength));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"INDEX", "DESTINATION", "GATEWAY", "FLAG", "INTERFACE", "NETMASK"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "0.0.0.0", "192.0.2.1", "UG", "eth0", "0.0.0.0"}));
  EXPECT_EQ(rows[4], (std::vector<std::string>{"4", "192.168.0.0", "10.10.10.10", "UG", "br0", "255.255.0.0"}));

  clock.advance(10);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(Runs(), 1u);
  g_nRealFlag = 1;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Runs(), 2u);
  g_nRealFlag = 0;
  clock.advance(59);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Runs(), 3u);

  ExpectSetRefused(labor, "4.44.1.0");
}

}  // namespace
