// The software labor end to end through the installed pair: TAVAgent.conf names fixture
// installations of three products (one found from its files, one through its own program, one
// whose row is kept without a product), and a WALK of its four columns through the master answers their rows.
#include <string>
#include <vector>

#include "AgentPair.h"
#include "labors/netweb/SoftwareTestUtil.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;
using e2e::Vbs;

class PairSoftware : public AgentPair {};

TEST_F(PairSoftware, WalkAnswersTheConfiguredProducts) {
  TempDir inst;
  const std::string wl = InstallFixture("weblogic-no-service-pack", inst.file("weblogic"));
  const std::string tmax = InstallFixture("tmax", inst.file("tmax"));
  const std::string tux = InstallFixture("resin", inst.file("notuxedo"));
  ASSERT_TRUE(SetModTime(tmax + "bin/tmadmin", kInstallStamp));
  WriteConfs("CHECK_INTERVAL=-1\n", "SOFTWARE_AUTO=0\nWEBLOGIC_INSTALL_PATH=" + wl + "\nTMAX_INSTALL_PATH=" + tmax +
                                        "\nTUXEDO_INSTALL_PATH=" + tux + "\n");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  const std::string line = Get(*manager, 4, "4.25.1.1 4.25.1.2 4.25.1.3 4.25.1.4", 30, 5);
  EXPECT_EQ(Field(line, "err"), "0") << line;
  std::vector<std::string> got;
  for (const e2e::Seen& s : Vbs(line)) {
    got.push_back(s.oid + " " + (s.oid.compare(0, 9, "4.25.1.1.") == 0 ? std::to_string(e2e::HexNumber(s.hex))
                                                                        : Unhex(s.hex)));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"4.25.1.1.1 1", "4.25.1.1.2 2", "4.25.1.1.3 3", "4.25.1.2.1 WebLogic",
                                            "4.25.1.2.2 TMAX", "4.25.1.2.3 TUXEDO",
                                            "4.25.1.3.1 WebLogic Server 10.3 SP0", "4.25.1.3.2 5.0",
                                            "4.25.1.3.3 ", "4.25.1.4.1 Jun 1, 2010 9:15:00 PM",
                                            "4.25.1.4.2 2009-02-13 23:31:30", "4.25.1.4.3 "}))
      << line << "\n"
      << AgentLog();
  EXPECT_EQ(StopMaster(60), 0);
}

}  // namespace
