// The host table labors end to end through the installed pair: the socket table, polled until
// it appears, holds the master's listening port as ss shows it; the route and login tables
// answer; the system status items are empty strings; a SET of a login item is refused.
#include <string>
#include <vector>

#include "AgentPair.h"
#include "support/TableRows.h"

namespace {

using e2e::AgentPair;
using e2e::Output;
using e2e::Unhex;
using e2e::Vbs;

// True when a row of the socket table has the local port and state given.
bool HoldsSocket(const std::string& table, int port, const std::string& state) {
  const std::vector<std::vector<std::string>> rows = TableRows(table);
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& r = rows[i];
    if (r.size() >= 7 && r[3] == std::to_string(port) && r[6] == state) return true;
  }
  return false;
}

class PairHostTables : public AgentPair {
 protected:
  // The value of the one binding a GET of oid answers ("" when it has none or the GET failed).
  std::string Value(PeerProcess& manager, const std::string& oid, std::string* line) {
    *line = Get(manager, 4, oid);
    const std::vector<e2e::Seen> got = Vbs(*line);
    return got.size() == 1 && got[0].oid == oid ? Unhex(got[0].hex) : "";
  }
};

TEST_F(PairHostTables, TablesThroughTheMaster) {
  WriteConfs("CHECK_INTERVAL=-1\n", "");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  // The master's own port, as ss lists it, is in the socket table once the table is gathered.
  ASSERT_NE(Output("ss -ltnH 'sport = :" + std::to_string(m_port) + "'").find("LISTEN"), std::string::npos);
  std::string line;
  std::string table;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    table = Value(*manager, "4.12.2.0", &line);
    if (HoldsSocket(table, m_port, "LISTEN")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(HoldsSocket(table, m_port, "LISTEN")) << line << "\n" << AgentLog();

  for (const char* oid : {"4.44.1.0", "4.42.1.0"}) {
    const std::string got = Get(*manager, 4, oid);
    EXPECT_EQ(Field(got, "err"), "0") << oid << ": " << got;
    ASSERT_EQ(Vbs(got).size(), 1u) << got;
    EXPECT_EQ(Vbs(got)[0].oid, oid);
  }

  const std::string status = Get(*manager, 4, "4.55.1.0");
  EXPECT_EQ(Field(status, "err"), "0") << status;
  ASSERT_EQ(Vbs(status).size(), 1u) << status;
  EXPECT_EQ(Vbs(status)[0].type, "4") << status;
  EXPECT_EQ(Unhex(Vbs(status)[0].hex), "") << status;

  const int req = ++m_req;
  manager->Send("set 4 " + std::to_string(req) + " 0 4.42.1.0 4 x");
  const std::string refused = Answer(*manager, req, 10);
  EXPECT_EQ(Field(refused, "err"), "8") << refused;
}

}  // namespace
