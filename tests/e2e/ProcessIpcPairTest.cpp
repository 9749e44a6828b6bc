// The process and System V IPC labors read end to end through the master: the pair runs in a
// private IPC namespace of the test, whose objects (made by ipcmk) the three IPC walks must
// list as ipcs does in the agent's namespace, also after one more is made (real-time walk);
// the process table holds the test's own process; a SET of 4.14.10.0 starts the real-time
// list, which a GET of 4.14.11.0 then reads.
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "AgentPair.h"
#include "support/TableRows.h"
#include "support/IpcsRows.h"

namespace {

using e2e::AgentPair;
using e2e::Output;
using e2e::Unhex;

// One binding of an answer line: identifier, type and value bytes.
struct Binding {
  std::string oid;
  int type;
  std::string value;
};

std::vector<Binding> BindingsOf(const std::string& line) {
  std::vector<Binding> out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    std::istringstream in(line.substr(at + 1));
    std::string oid, type, key;
    in >> oid >> type >> key;
    out.push_back({oid.substr(4), std::atoi(type.substr(5).c_str()), Unhex(key.substr(4))});
  }
  return out;
}

unsigned long long Number(const std::string& bytes) {
  unsigned long long n = 0;
  for (unsigned char c : bytes) n = n * 256 + c;
  return n;
}

bool HoldsPid(const std::string& table, int pid) {
  const std::vector<std::vector<std::string>> rows = TableRows(table);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() > 1 && rows[i][1] == std::to_string(pid)) return true;
  }
  return false;
}

class PairProcessIpc : public AgentPair {
 protected:
  // Sends one request of the PDU type and returns its answer line.
  std::string Ask(PeerProcess& peer, int pdu, const std::string& oids) {
    const int req = ++m_req;
    peer.Send("ask 4 " + std::to_string(pdu) + " " + std::to_string(req) + " 0 " + oids);
    for (std::string line = peer.WaitFor("PKT", 30); !line.empty(); line = peer.WaitFor("PKT", 30)) {
      if (Field(line, "req") == std::to_string(req)) return line;
    }
    return "";
  }
  std::string Set(PeerProcess& peer, const std::string& binding) {
    const int req = ++m_req;
    peer.Send("set 4 " + std::to_string(req) + " 0 " + binding);
    for (std::string line = peer.WaitFor("PKT", 30); !line.empty(); line = peer.WaitFor("PKT", 30)) {
      if (Field(line, "req") == std::to_string(req)) return line;
    }
    return "";
  }
  // GETs oid every half second until it holds a value, for up to 30 seconds; the value.
  std::string ValueWhenSet(PeerProcess& peer, const std::string& oid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<Binding> got = BindingsOf(Ask(peer, 3, oid));
      if (got.size() == 1 && !got[0].value.empty()) return got[0].value;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return "";
  }
  // The rows a walk of one IPC labor's columns gives, in the form of IpcsRows.
  std::vector<std::string> LaborRows(PeerProcess& peer, int pdu, int labor, int numbers) {
    std::string oids;
    const int items = 5 + numbers;
    for (int k = 1; k <= items; ++k) oids += " 4." + std::to_string(labor) + ".1." + std::to_string(k);
    const std::string line = Ask(peer, pdu, oids);
    EXPECT_EQ(Field(line, "err"), "0") << line;
    // Column k's value of row n, by "k.n".
    std::map<std::string, std::string> cell;
    int rows = 0;
    const std::string prefix = "4." + std::to_string(labor) + ".1.";
    for (const Binding& b : BindingsOf(line)) {
      if (b.oid.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string kn = b.oid.substr(prefix.size());
      const size_t dot = kn.find('.');
      if (dot == std::string::npos) continue;
      cell[kn] = b.type == 4 ? b.value : std::to_string(Number(b.value));
      rows = std::max(rows, std::atoi(kn.substr(dot + 1).c_str()));
    }
    std::vector<std::string> out;
    for (int n = 1; n <= rows; ++n) {
      const std::string r = "." + std::to_string(n);
      EXPECT_EQ(cell["1" + r], std::to_string(n));
      // key id owner perms, then the numbers in listing order (6 and 7 swap for segments).
      std::string row = cell["3" + r] + " " + cell["2" + r] + " " + cell["5" + r] + " " + cell["4" + r];
      if (labor == 21) {
        row += " " + cell["7" + r] + " " + cell["6" + r];
      } else {
        for (int k = 6; k < 6 + numbers; ++k) row += " " + cell[std::to_string(k) + r];
      }
      out.push_back(row);
    }
    return out;
  }
};

TEST_F(PairProcessIpc, ProcessAndIpcLaborsThroughTheMaster) {
  if (::unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no private IPC namespace: " << std::strerror(errno);
  if (Output("command -v ipcmk").empty()) GTEST_SKIP() << "ipcmk (util-linux) is not installed";
  ASSERT_EQ(std::system("ipcmk -M 65536 >/dev/null && ipcmk -Q >/dev/null && ipcmk -S 3 >/dev/null && "
                        "ipcmk -S 1 >/dev/null"),
            0);
  WriteConfs("CHECK_INTERVAL=-1\n", "");
  StartMaster();
  auto manager = std::make_unique<PeerProcess>(
      std::vector<std::string>{"connect", std::to_string(m_port), e2e::kManagerKey, "1", "--full-values"});
  ASSERT_EQ(Field(manager->WaitFor("ANSWER", 10), "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  const int agent = AgentPid();
  ASSERT_GT(agent, 0);
  const std::string nsenter = "LC_ALL=C nsenter --ipc=/proc/" + std::to_string(agent) + "/ns/ipc ipcs ";

  const struct {
    int labor;
    const char* option;
    int numbers;
  } kinds[] = {{21, "-m", 2}, {22, "-q", 2}, {23, "-s", 1}};
  for (const auto& k : kinds) {
    const std::vector<std::string> listed = IpcsRows(Output(nsenter + k.option), k.numbers);
    EXPECT_FALSE(listed.empty()) << k.option;
    EXPECT_EQ(LaborRows(*manager, 5, k.labor, k.numbers), listed) << "WALK of 4." << k.labor;
  }
  // One more segment: a plain walk within 599 seconds keeps the old table, a real-time walk
  // gathers again.
  ASSERT_EQ(std::system("ipcmk -M 4096 >/dev/null"), 0);
  const std::vector<std::string> now = IpcsRows(Output(nsenter + "-m"), 2);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(LaborRows(*manager, 5, 21, 2).size(), 1u);
  EXPECT_EQ(LaborRows(*manager, 13, 21, 2), now);

  // The process table holds this test's process.
  const std::string table = ValueWhenSet(*manager, "4.14.2.0");
  ASSERT_FALSE(table.empty()) << AgentLog();
  const std::string head = "INDEX\x03\x1f~PID\x03\x1f~ARGS\x03\x1f~";
  EXPECT_EQ(table.compare(0, head.size(), head), 0);
  EXPECT_TRUE(HoldsPid(table, ::getpid()));

  // A SET of 4.14.10.0 = 1 starts the real-time list and echoes its binding; an INTEGER fails.
  const std::string set = Set(*manager, "4.14.10.0 66 1");
  EXPECT_EQ(Field(set, "err"), "0") << set;
  const std::vector<Binding> echoed = BindingsOf(set);
  ASSERT_EQ(echoed.size(), 1u) << set;
  EXPECT_EQ(echoed[0].oid, "4.14.10.0");
  EXPECT_EQ(echoed[0].type, 66);
  EXPECT_EQ(Number(echoed[0].value), 1u);
  EXPECT_EQ(Field(Set(*manager, "4.14.10.0 2 1"), "err"), "8");
  const std::string list = ValueWhenSet(*manager, "4.14.11.0");
  ASSERT_FALSE(list.empty()) << AgentLog();
  EXPECT_NE(list.find("\x03\x1f]INDEX\x03\x1f~PID\x03\x1f~ARGS\x03\x1f~USER"), std::string::npos);
  EXPECT_TRUE(HoldsPid(list, ::getpid()));
  EXPECT_EQ(StopMaster(60), 0);
}

}  // namespace
