// The text-log monitor's rows end to end through the master: a SET of row 3 with a graded
// pattern, a GET of its status, WALKs of "4.16" and of the row's columns against the expected
// table in identifier order, and a delete that a second delete then fails.
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Seen;
using e2e::Vbs;

class PairLogMon : public AgentPair {
 protected:
  // One request of the PDU type to the monitoring agent (process id 4); its answer line.
  std::string Ask(PeerProcess& peer, int pdu, const std::string& oids) { return Get(peer, 4, oids, 30, pdu); }
};

TEST_F(PairLogMon, SetGetWalkAndDeleteOfARow) {
  WriteConfs("", "");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();

  const std::string file = "/var/log/app.log";
  const std::string pattern = std::string("3\x03\x1f|error");
  const std::string set = SetAgent(*manager, "4.16.1.1.3 66 3 4.16.1.2.3 4 " + file +
                                                 " 4.16.1.3.3 66 0 4.16.1.4.3 1 0 4.16.1.5.3 4x " + Hex(pattern));
  ASSERT_EQ(Field(set, "err"), "0") << set << AgentLog();
  const std::vector<Seen> echoed = Vbs(set);
  ASSERT_EQ(echoed.size(), 5u) << set;
  EXPECT_EQ(echoed[4].oid, "4.16.1.5.3");
  EXPECT_EQ(echoed[4].hex, Hex(pattern));

  const std::vector<Seen> status = Vbs(Ask(*manager, 3, "4.16.1.14.3"));
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].type, "66");
  EXPECT_EQ(status[0].hex, NumberHex(2));

  // A walk answers direct children only: "4.16" holds none, so its answer is one empty
  // OCTET STRING named by the request.
  const std::string top = Ask(*manager, 5, "4.16");
  ASSERT_EQ(Field(top, "err"), "0") << top;
  ASSERT_EQ(Vbs(top).size(), 1u) << top;
  EXPECT_EQ(Vbs(top)[0].oid + " " + Vbs(top)[0].type + " " + Vbs(top)[0].hex, "4.16 4 -");

  // A walk of the twenty columns answers the row's items in identifier order; placeholders
  // and empty texts as empty OCTET STRINGs.
  std::vector<std::string> expected;
  std::string columns;
  for (int item = 1; item <= 20; ++item) {
    const std::string oid = "4.16.1." + std::to_string(item) + ".3";
    std::string value = "4 -";
    if (item == 1) value = "66 " + NumberHex(3);
    if (item == 2) value = "4 " + Hex(file);
    if (item == 3) value = "66 " + NumberHex(0);
    if (item == 4) value = "1 00";
    if (item == 5) value = "4 " + Hex(pattern);
    if (item == 14) value = "66 " + NumberHex(2);
    expected.push_back(oid + " " + value);
    columns += " 4.16.1." + std::to_string(item);
  }
  const std::string walk = Ask(*manager, 5, columns.substr(1));
  ASSERT_EQ(Field(walk, "err"), "0") << walk;
  std::vector<std::string> got;
  for (const Seen& s : Vbs(walk)) got.push_back(s.oid + " " + s.type + " " + s.hex);
  EXPECT_EQ(got, expected);

  EXPECT_EQ(Field(SetAgent(*manager, "4.16.1.1.3 5 -"), "err"), "0");
  EXPECT_EQ(Vbs(Ask(*manager, 3, "4.16.1.14.3"))[0].type, "5");  // the row is gone
  const std::string again = SetAgent(*manager, "4.16.1.1.3 5 -");
  EXPECT_EQ(Field(again, "err"), "8") << again;
  EXPECT_TRUE(WaitUntil([&] { return AgentLog().find("SET failed : delete oid[4.16.1.1.3] not found") !=
                                     std::string::npos; }, 10))
      << AgentLog();
}

}  // namespace
