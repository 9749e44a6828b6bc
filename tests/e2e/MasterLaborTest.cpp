// The master's own labors end to end: a manager on 127.0.0.1 reads the master's settings
// ("2.1.1.0" to "2.1.13.0") against MasterAgent.conf, switches the gathering of labor "2.1"
// off and on through "2.9.1.0", and stops the master with "2.1.11.0" = "STOP", which ends both
// agents normally.
#include <ctime>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::HexNumber;
using e2e::NumberHex;
using e2e::Running;
using e2e::Seen;
using e2e::Vbs;

class MasterLabors : public AgentPair {};

TEST_F(MasterLabors, ManagerReadsSwitchesAndStopsTheMaster) {
  WriteConfs("CHECK_INTERVAL=-1\nMASTER_AGENT_VERSION=7.2.1\nAUTO_UPGRADE_IP=10.1.2.3\nAUTO_UPGRADE_PORT=8080\n"
             "MASTER_AGENT_BIN_TYPE=LINUX_X64\nSERVER_ASSET_ID=A-77\nSERVER_ASSET_NO=N-5\n",
             "");
  const time_t started = std::time(nullptr);
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();

  std::string oids;
  for (int i = 1; i <= 13; ++i) oids += (i > 1 ? " 2.1." : "2.1.") + std::to_string(i) + ".0";
  const std::string got = Get(*manager, 2, oids);
  const time_t answered = std::time(nullptr);
  ASSERT_EQ(Field(got, "err"), "0") << got << MasterLog();
  EXPECT_EQ(Field(got, "pdu"), "7");
  const std::vector<Seen> vbs = Vbs(got);
  ASSERT_EQ(vbs.size(), 13u) << got;
  const std::vector<Seen> expected = {
      {"2.1.1.0", "4", Hex("7.2.1")},
      {"2.1.2.0", "4", Hex(Home("Orvane"))},
      {"2.1.3.0", "66", NumberHex(2)},
      {"2.1.4.0", "4", Hex(e2e::kMasterKey)},  // served to a manager that holds a session
      {"2.1.5.0", "66", NumberHex(static_cast<unsigned>(m_port))},
      {"2.1.6.0", "4", Hex("10.1.2.3")},
      {"2.1.7.0", "66", NumberHex(8080)},
      {"2.1.8.0", "4", Hex("LINUX_X64")},
      {"2.1.9.0", "1", "ff"},
      {"2.1.10.0", "67", ""},  // checked below
      {"2.1.11.0", "4", "-"},
      {"2.1.12.0", "4", Hex("A-77")},
      {"2.1.13.0", "4", Hex("N-5")},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(vbs[i].oid, expected[i].oid);
    EXPECT_EQ(vbs[i].type, expected[i].type) << vbs[i].oid;
    if (!expected[i].hex.empty()) {
      EXPECT_EQ(vbs[i].hex, expected[i].hex) << vbs[i].oid;
    }
  }
  // The start time: held as eight bytes of seconds, sent as a number.
  const unsigned long long start = HexNumber(vbs[9].hex);
  EXPECT_GE(start, static_cast<unsigned long long>(started));
  EXPECT_LE(start, static_cast<unsigned long long>(answered));
  EXPECT_NE(MasterLog().find("[OID:2.1.10.0][TYPE:67][LENGTH:8]"), std::string::npos);

  // Gathering of "2.1" off: its items are answered empty; on again: they are back.
  std::string set = Set(*manager, "2.9.1.0 4 2.1~0~");
  ASSERT_EQ(Field(set, "err"), "0") << set;
  std::string one = Get(*manager, 2, "2.1.1.0");
  EXPECT_EQ(Field(one, "type"), "4") << one;
  EXPECT_EQ(Field(one, "key"), "-") << one;
  set = Set(*manager, "2.9.1.0 4 2.1~1~");
  ASSERT_EQ(Field(set, "err"), "0") << set;
  one = Get(*manager, 2, "2.1.1.0");
  EXPECT_EQ(Field(one, "key"), Hex("7.2.1")) << one;
  EXPECT_EQ(ReadFile(Home("Orvane") + "bin/GatherStatusFile.txt"), "2.1=1\n");

  // A refused value: error status 8 at its binding, the file untouched.
  const std::string conf = ReadFile(Home("Orvane") + "conf/MasterAgent.conf");
  set = Set(*manager, "2.1.7.0 66 70000");
  EXPECT_EQ(Field(set, "err"), "8") << set;
  EXPECT_EQ(ReadFile(Home("Orvane") + "conf/MasterAgent.conf"), conf);

  // The stop: both agents end normally, the master with status 0.
  ASSERT_TRUE(WaitUntil([&] { return Running(AgentPid()); }, 30)) << MasterLog();
  const int agent = AgentPid();
  set = Set(*manager, "2.1.11.0 4 STOP");
  EXPECT_EQ(Field(set, "err"), "0") << set;
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(m_master, &status, WNOHANG) == m_master; }, 60)) << MasterLog();
  m_master = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitUntil([&] { return !Running(agent); }, 15));
  manager->Finish();
  const std::string masterLog = MasterLog();
  EXPECT_NE(masterLog.find("ORVANE NORMAL STOP("), std::string::npos);
  EXPECT_NE(AgentLog().find("TAVAGENT NORMAL STOP(" + std::to_string(agent) + ")"), std::string::npos) << AgentLog();
  for (const std::string& log : {masterLog, AgentLog()}) {
    EXPECT_EQ(log.find(e2e::kMasterKey), std::string::npos);
    EXPECT_EQ(log.find(e2e::kManagerKey), std::string::npos);
  }
}

}  // namespace
