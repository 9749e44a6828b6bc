// The regular-expression log monitor end to end through the master: a SET of item 5 on a
// temporary log, lines appended, the EVENT binding "4.58.1.6.5" with grade, separator and line
// at the manager, and a GET of the item's state.
#include <fstream>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Seen;
using e2e::Vbs;

class PairLogRegex : public AgentPair {
 protected:
  // The state binding of item 5 ("" without an answer).
  std::string State(PeerProcess& peer) {
    const std::vector<Seen> got = Vbs(Get(peer, 4, "4.58.1.7.5", 30));
    return got.size() == 1 ? got[0].type + " " + got[0].hex : "";
  }
};

TEST_F(PairLogRegex, MatchingLineReachesTheManagerAsAnEvent) {
  WriteConfs("", "");
  const std::string log = m_dir.write("tree/applog/app.log", "an old error before the item\n");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();

  const std::string item = "{\"index\":5,\"monitortype\":0,\"createtype\":0,\"logtype\":0,\"logfile\":\"" + log +
                           "\",\"logpattern\":\"1\\u0003\\u001f~disk (error|fail)\"}";
  const std::string set = SetAgent(*manager, "4.58.2.0 66 1 4.58.3.0 4 5 4.58.4.0 4x " + Hex(item));
  ASSERT_EQ(Field(set, "err"), "0") << set << AgentLog();
  // The SET makes the state 2 at once; the labor's next passes load the item, position it at
  // the end of its log and make it 1. A GET that a loaded machine delays may come after them.
  const std::string taken = State(*manager);
  EXPECT_TRUE(taken == "66 " + NumberHex(2) || taken == "66 " + NumberHex(1)) << taken;
  ASSERT_TRUE(WaitUntil([&] { return State(*manager) == "66 " + NumberHex(1); }, 90)) << AgentLog();

  {
    std::ofstream out(log, std::ios::app);
    out << "all fine\ndisk error on sda\n";
  }
  const std::string expected = Hex(std::string("1\x03\x1f|disk error on sda"));
  std::string event;
  for (std::string line = manager->WaitFor("PKT", 60); !line.empty(); line = manager->WaitFor("PKT", 60)) {
    if (Field(line, "pdu") == "9" && line.find("oid=4.58.1.6.5") != std::string::npos) {
      event = line;
      break;
    }
  }
  ASSERT_FALSE(event.empty()) << AgentLog();
  const std::vector<Seen> vbs = Vbs(event);
  ASSERT_EQ(vbs.size(), 1u) << event;
  EXPECT_EQ(vbs[0].oid, "4.58.1.6.5");
  EXPECT_EQ(vbs[0].type, "4");
  EXPECT_EQ(vbs[0].hex, expected);
  EXPECT_EQ(State(*manager), "66 " + NumberHex(1));
}

}  // namespace
