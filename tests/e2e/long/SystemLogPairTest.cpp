// The system-log labor end to end (long: it passes about once a minute): a line appended to the
// system log after the labor's first pass reaches the manager as an EVENT binding "4.52.1.0".
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Seen;
using e2e::Vbs;

class PairSystemLog : public AgentPair {};

TEST_F(PairSystemLog, AppendedLineArrivesAsAnEvent) {
  const std::string log = m_dir.write("syslog/messages", "line before the agent\n");
  WriteConfs("", "SYSTEM_LOG_GATHER_FLAG=1\nLINUX_SYSTEMLOG_PATH=" + log + "\n");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();
  ASSERT_TRUE(WaitUntil([&] { return AgentLog().find("4.52 TAV END") != std::string::npos; }, 150)) << AgentLog();

  FILE* f = std::fopen(log.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("kernel: appended line\n", f);
  std::fclose(f);

  const std::string want = Hex("SYSTEMLOG\x03\x1f~" + log + "\x03\x1f~kernel: appended line");
  std::vector<std::string> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (got.empty() && std::chrono::steady_clock::now() < deadline) {
    const std::string line = manager->WaitFor("PKT", 5);
    if (line.empty() || Field(line, "pdu") != "9") continue;
    for (const Seen& s : Vbs(line)) {
      if (s.oid == "4.52.1.0") got.push_back(s.hex);
    }
  }
  EXPECT_EQ(got, std::vector<std::string>{want}) << AgentLog();
}

}  // namespace
