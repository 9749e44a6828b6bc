// The agent pair with CPU_STR_GATHER 1: the monitoring agent runs the installed inventory
// collector gathrix for its CPU table, and a manager's GET of the table through the master
// answers one CPU row per processor of /proc/cpuinfo.
#include <string>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;

// The CPU table of an answer line ("" when the binding is not there or empty).
std::string CpuTable(const std::string& line) {
  for (const e2e::Seen& vb : e2e::Vbs(line)) {
    if (vb.oid == "4.3.23.0" && vb.hex != "-") return Unhex(vb.hex);
  }
  return "";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(AgentPair, CpuInventoryTableThroughTheMaster) {
  WriteConfs("CHECK_INTERVAL=-1\n", "CPU_STR_GATHER=1\n");
  ASSERT_EQ(::access((Home("TAVAgent") + "bin/gathrix").c_str(), X_OK), 0) << "gathrix is installed";
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  const int processors = std::stoi(e2e::Output("grep -c ^processor /proc/cpuinfo"));
  std::string table;
  EXPECT_TRUE(WaitUntil([&] {
    table = CpuTable(Get(*manager, 4, "4.3.23.0", 5));
    return table.find("CPUS") != std::string::npos;
  }, 60)) << AgentLog();
  const std::string fs = "\x03\x1f\x7e";
  const std::string rs = "\x03\x1f\x7c";
  EXPECT_EQ(table.rfind("NAME" + fs + "VENDOR" + fs, 0), 0u) << table;
  EXPECT_EQ(Count(table, rs + "CPUS" + fs), 1u) << table;
  EXPECT_EQ(Count(table, rs + "CPU"), static_cast<size_t>(processors) + 1) << table;
  for (int i = 1; i <= processors; ++i) {
    EXPECT_NE(table.find(rs + "CPU" + std::to_string(i) + fs), std::string::npos) << i;
  }
  EXPECT_EQ(table.find(rs + "CPU" + std::to_string(processors + 1) + fs), std::string::npos);

  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

}  // namespace
