// The network interface labor "4.6" and the HBA labor "4.62" end to end: the test runs itself
// again under `ip netns exec` in a network namespace of its own (with its own /sys), lays veth
// pairs and a tap device there, starts the pair inside and checks a WALK of the interface table
// against ip; without Fibre Channel ports the HBA items answer empty and every inventory gather
// fails.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "AgentPair.h"
#include "metrics/MetricTestUtil.h"
#include "support/InterfaceCase.h"
#include "support/NetNamespace.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;

// Set in the run under `ip netns exec`: the namespace's name.
constexpr const char kNetnsVar[] = "ORV_E2E_NETNS";

bool InNetns() { return std::getenv(kNetnsVar) != nullptr; }

int Quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The bindings of an answer line: identifier -> value in hex ("-" for none), the whole value
// also where it is long.
std::map<std::string, std::string> Bindings(const std::string& line) {
  std::map<std::string, std::string> out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    const std::string rest = line.substr(at, line.find(" oid=", at + 1) - at);
    const std::string whole = Field(rest, "val");
    out[Field(rest, "oid")] = whole.empty() ? Field(rest, "key") : whole;
  }
  return out;
}

// The text of an item's hex value, "" when the item is missing or empty.
std::string TextOf(const std::map<std::string, std::string>& b, const std::string& oid) {
  auto it = b.find(oid);
  return it == b.end() ? "" : Unhex(it->second);
}

// Names of the interface rows by row number.
std::map<int, std::string> Rows(const std::map<std::string, std::string>& b) {
  std::map<int, std::string> rows;
  for (int n = 1; b.count("4.6.2.2." + std::to_string(n)) != 0; ++n) rows[n] = TextOf(b, "4.6.2.2." + std::to_string(n));
  return rows;
}

// The run under `ip netns exec`: the pair lives in the namespace, so the manager's session,
// the agents' loopback and /sys/class/net all belong to it.
class PairInterfaces : public AgentPair {
 protected:
  void SetUp() override {
    if (InNetns()) AgentPair::SetUp();
  }
  void TearDown() override {
    if (InNetns()) AgentPair::TearDown();
  }

  // Runs this test again under `ip netns exec` in a new named namespace and waits for it (at
  // most 300 seconds); its exit status, -1 when it had to be killed.
  int RunInNetns() {
    const std::string name = "orve2e" + std::to_string(::getpid());
    char exe[4096];
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (len <= 0) return -1;
    exe[len] = '\0';
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (Quiet("ip netns add " + name) != 0) return -2;
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv(kNetnsVar, name.c_str(), 1);
      ::execlp("ip", "ip", "netns", "exec", name.c_str(), exe, filter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = -1;
    const bool ended = child > 0 && WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 300);
    if (child > 0 && !ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    // Whatever the run left in the namespace ends with it.
    Quiet("ip netns pids " + name + " | xargs -r kill -9");
    Quiet("ip netns del " + name);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(PairInterfaces, WalkAgreesWithIpAndHbaItemsStayEmpty) {
  if (!InNetns()) {
    if (::geteuid() != 0 || Quiet("command -v ip") != 0) GTEST_SKIP() << "needs root and ip for a network namespace";
    const int status = RunInNetns();
    if (status == -2) GTEST_SKIP() << "ip netns add failed";
    EXPECT_EQ(status, 0) << "the run in the network namespace failed (its output is above)";
    return;
  }
  ASSERT_TRUE(LoopbackUp());
  ASSERT_EQ(Quiet(std::string("set -e\n") + ifcase::kLayCase), 0);
  const auto ip = ifcase::ParseIp(Capture("ip -o link"), Capture("ip -o -4 addr"));

  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  // A WALK answers one level below each identifier: the columns of the interface table, the
  // row count and the table text. Walked until a direct gather has filled the link column.
  const char kColumns[] = "4.6.2.2 4.6.2.3 4.6.2.4 4.6.2.5 4.6.2.6 4.6.2.8 4.6.2.9 4.6.2.11 4.6.2.25 4.6.3.8 4.6.4";
  const std::set<std::string> expected{"orvmask0", "orvtap0", "orvveth1234567a", "orvveth1234567b"};
  std::map<std::string, std::string> b;
  std::map<int, std::string> rows;
  const bool filled = WaitUntil(
      [&] {
        b = Bindings(Get(*manager, 4, kColumns, 20, 5));
        rows = Rows(b);
        std::set<std::string> names;
        for (const auto& r : rows) names.insert(r.second);
        return names == expected && b["4.6.3.8.0"] != "-" && !b["4.6.3.8.0"].empty();
      },
      60);
  ASSERT_TRUE(filled) << AgentLog();
  for (const auto& r : rows) {
    const std::string n = "." + std::to_string(r.first);
    const ifcase::IpLink& l = ip.at(r.second);
    SCOPED_TRACE(r.second);
    const std::string first = l.addrs.at(0);
    EXPECT_EQ(b["4.6.2.3" + n], l.up ? "ff" : "00");  // a true BOOLEAN goes out as 0xff
    EXPECT_EQ(b["4.6.2.11" + n], l.up ? "ff" : "00");
    EXPECT_EQ(TextOf(b, "4.6.2.4" + n), l.mac);
    EXPECT_EQ(TextOf(b, "4.6.2.5" + n), first.substr(0, first.find('/')));
    EXPECT_EQ(TextOf(b, "4.6.2.6" + n), ifcase::PrefixMask(std::stoi(first.substr(first.find('/') + 1))));
    EXPECT_EQ(e2e::HexNumber(b["4.6.2.9" + n]), static_cast<unsigned long long>(l.mtu));
    // A veth reports 10000 Mbit/s; a tap device no speed.
    EXPECT_EQ(e2e::HexNumber(b["4.6.2.8" + n]), r.second == "orvtap0" ? 0ULL : 10000000ULL);
    EXPECT_EQ(e2e::HexNumber(b["4.6.2.25" + n]), 2ULL);
  }
  EXPECT_FALSE(ip.at("orvtap0").up);
  EXPECT_EQ(e2e::HexNumber(b["4.6.3.8.0"]), expected.size());
  // The table text: a line for each interface but the one with a /0 mask.
  const std::string table = TextOf(b, "4.6.4.0");
  for (const std::string& name : expected) {
    EXPECT_EQ(table.find("~" + name + "\x03") != std::string::npos, name != "orvmask0") << name << ": " << table;
  }

  // No Fibre Channel ports here: the three HBA items answer empty, each inventory gather fails
  // and a finished statistics pass gives the performance gather nothing to copy.
  bool fcPorts = false;
  if (DIR* d = ::opendir("/sys/class/fc_host")) {
    while (dirent* e = ::readdir(d)) fcPorts = fcPorts || e->d_name[0] != '.';
    ::closedir(d);
  }
  if (fcPorts) {
    std::printf("this host has Fibre Channel ports: the HBA items are not checked\n");
  } else {
    std::map<std::string, std::string> hba;
    EXPECT_TRUE(WaitUntil(
        [&] {
          hba = Bindings(Get(*manager, 4, "4.62.1 4.62.2 4.62.3", 20, 5));
          return AgentLog().find("l_pstrHBAList is null.") != std::string::npos;
        },
        40))
        << AgentLog();
    EXPECT_EQ(hba, (std::map<std::string, std::string>{{"4.62.1.0", "-"}, {"4.62.2.0", "-"}, {"4.62.3.0", "-"}}));
    const std::string log = AgentLog();
    EXPECT_NE(log.find("4.62 labor inv gather end : -1"), std::string::npos) << log;
    EXPECT_EQ(log.find("4.62 labor inv gather end : 1"), std::string::npos) << log;
    EXPECT_NE(log.find("HBA_INV_CARD Data Null"), std::string::npos);
    EXPECT_NE(log.find("HBA_INV_PORT Data Null"), std::string::npos);
  }
  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

}  // namespace
