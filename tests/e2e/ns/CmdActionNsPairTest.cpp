// The master's command action labor "2.4" run as another account end to end: an account made
// with useradd (on the namespace runner's own /etc) runs the manager's command and answers its
// own name.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Seen;
using e2e::Vbs;

std::string NodeName() {
  char name[256] = {};
  return ::gethostname(name, sizeof(name) - 1) == 0 ? name : "";
}

// Adds an account: it runs only inside the namespace runner, whose /etc is its own.
class CmdActionNs : public AgentPair {
 protected:
  void SetUp() override {
    const char* ns = std::getenv("ORV_NS_DIR");
    ASSERT_TRUE(ns != nullptr && NodeName() == "orvt-ns") << "run this test under tests/support/nsrun.sh";
    // The account passes through the runner's private folder to its home there.
    ::chmod(ns, 0711);
    m_home = std::string(ns) + "/home-orvjob";
    AgentPair::SetUp();
  }
  std::string m_home;
};

TEST_F(CmdActionNs, AccountJobAnswersTheAccountsName) {
  ASSERT_EQ(std::system(("useradd -m -d '" + m_home + "' -s /bin/sh orvjob").c_str()), 0);
  WriteConfs("CHECK_INTERVAL=-1\n", "", "", "FALSE");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  manager->Send("set 2 601 0 2.4.1.0 4x " + Hex("id -un") + " 2.4.2.0 66 20 2.4.5.0 4 orvjob 2.4.3.0 2 0");
  const std::string got = Answer(*manager, 601, 30);
  ASSERT_FALSE(got.empty()) << MasterLog();
  const std::vector<Seen> vbs = Vbs(got);
  ASSERT_EQ(vbs.size(), 4u) << got;
  EXPECT_EQ(vbs[2].hex, "00") << got;
  EXPECT_EQ(vbs[3].hex, Hex("orvjob")) << got;
}

}  // namespace
