// The host identity labors end to end: the installed pair in a UTS namespace of its own with
// CPU_STR_GATHER 1, read through the master by WALKs of the items of the server, OS and PCI
// subtrees (a WALK answers the level below each identifier) and GETs of the GPU subtree,
// against the host's own tools.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "AgentPair.h"
#include "labors/host/IdentityTestUtil.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;

class PairIdentity : public AgentPair {};

// One binding of an answer line: its type and its value as text.
struct Binding {
  int type = -1;
  std::string value;
};

// The bindings of an answer line by identifier.
std::map<std::string, Binding> Bindings(const std::string& line) {
  std::map<std::string, Binding> out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    const size_t typeAt = line.find(" type=", at);
    const size_t keyAt = line.find(" key=", at);
    const size_t end = line.find(' ', keyAt + 5);
    Binding b;
    b.type = std::atoi(line.c_str() + typeAt + 6);
    b.value = Unhex(line.substr(keyAt + 5, end == std::string::npos ? std::string::npos : end - keyAt - 5));
    out[line.substr(at + 5, typeAt - at - 5)] = b;
  }
  return out;
}

// An unsigned binding's value (big-endian bytes).
long long Number(const Binding& b) {
  long long v = 0;
  for (unsigned char c : b.value) v = (v << 8) | c;
  return v;
}

// 1 when this process may make a UTS namespace.
bool CanUnshareUts() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUTS) == 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PairIdentity, ServerOsPciAndGpuSubtreesThroughTheMaster) {
  if (!CanUnshareUts()) GTEST_SKIP() << "no UTS namespace for this process (needs CAP_SYS_ADMIN)";
  m_utsName = "orv-pair-" + std::to_string(::getpid());
  WriteConfs("CHECK_INTERVAL=-1\n", "CPU_STR_GATHER=1\n");
  // The agent reads the uptime at some moment between these two readings.
  const long long uptimeBefore = static_cast<long long>(std::stod(ReadFile("/proc/uptime")));
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  // Server: the namespace's host name, the hardware table or the machine type, the uptime.
  std::map<std::string, Binding> server = Bindings(Get(*manager, 4, "4.1.1 4.1.2 4.1.3 4.1.4 4.1.5", 10, 5));
  const long long uptimeAfter = static_cast<long long>(std::stod(ReadFile("/proc/uptime")));
  const bool table = ::access("/sys/firmware/dmi/tables", F_OK) == 0;
  EXPECT_EQ(server["4.1.1.0"].value, table ? Chomp(Capture("dmidecode -s system-manufacturer 2>/dev/null")) : "");
  EXPECT_EQ(server["4.1.2.0"].value,
            table ? Chomp(Capture("dmidecode -s system-product-name 2>/dev/null")) : Chomp(Capture("uname -m")));
  EXPECT_EQ(server["4.1.3.0"].value, m_utsName);
  EXPECT_EQ(server["4.1.4.0"].type, 0x42);
  // The script counts whole minutes.
  EXPECT_GE(Number(server["4.1.4.0"]), uptimeBefore - 61);
  EXPECT_LE(Number(server["4.1.4.0"]), uptimeAfter + 61);
  EXPECT_LE(std::llabs(BootTimeOfUptimeS() - Number(server["4.1.5.0"])), 62);

  // OS: name, version, kernel release; the time-synchronisation state once the thread's
  // first query is copied, agreeing with the tree's own script.
  std::map<std::string, Binding> os;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    os = Bindings(Get(*manager, 4, "4.2.1 4.2.2 4.2.3 4.2.4 4.2.5 4.2.6", 10, 5));
    if (!os["4.2.5.0"].value.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(os["4.2.1.0"].value, "LINUX");
  EXPECT_EQ(os["4.2.2.0"].value, PrettyName());
  EXPECT_EQ(os["4.2.6.0"].value, Chomp(Capture("uname -r")));
  const std::string summary = Chomp(Capture("cd '" + Home("TAVAgent") + "bin' && ./shell/ntpq.sh"));
  EXPECT_EQ(os["4.2.5.0"].value, summary.empty() ? "0" : "1");
  EXPECT_EQ(os["4.2.3.0"].value, summary.empty() ? "" : summary.substr(5));
  EXPECT_EQ(os.count("4.2.4.0"), 0u);

  // PCI: one row per device of lspci -mm.
  std::map<std::string, Binding> pci = Bindings(Get(*manager, 4, "4.24.1.1 4.24.1.2 4.24.1.3 4.24.1.4", 10, 5));
  const std::vector<LspciDevice> devices = Lspci();
  EXPECT_EQ(pci.size(), devices.size() * 4);
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(Number(pci["4.24.1.1." + n]), static_cast<long long>(i + 1));
    EXPECT_EQ(pci["4.24.1.3." + n].value, PciItemText(devices[i].name)) << n;
    EXPECT_EQ(pci["4.24.1.4." + n].value, PciItemText(devices[i].type)) << n;
  }

  // GPU: a known item without value is an empty text, item 6 is no item of the labor.
  std::map<std::string, Binding> gpu = Bindings(Get(*manager, 4, "4.63.1.0 4.63.6.0"));
  EXPECT_EQ(gpu["4.63.1.0"].type, 4);
  EXPECT_EQ(gpu["4.63.1.0"].value, "");
  EXPECT_EQ(gpu["4.63.6.0"].type, 5);

  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

}  // namespace
