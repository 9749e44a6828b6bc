// The server status labor end to end (long: its first cycle is published by the performance
// pass about a minute after the start): with every check on, a manager's GET of "2.18.1.0"
// reads the four passes.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Vbs;

class PairServerHealth : public AgentPair {};

TEST_F(PairServerHealth, GetReadsEveryCheckPassed) {
  WriteConfs("SERVER_HEALTH_CHECK=1,1,1,1\n", "", "", "FALSE");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  const std::string want = Hex("DiskIO:pass,Socket:pass,Fork:pass,KernelApi:pass");
  // One GET a second until the first cycle is published.
  std::string last;
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    last = Get(*manager, 2, "2.18.1.0");
    const auto vbs = Vbs(last);
    seen = Field(last, "err") == "0" && vbs.size() == 1 && vbs[0].hex == want;
    if (!seen) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_TRUE(seen) << last << MasterLog();
}

}  // namespace
