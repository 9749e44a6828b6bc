// The XenServer labor "4.50" end to end (long: about a minute): its first gather finds no
// "vm-perf.dat" (the agent's start removes the .dat files), queues its script to the command
// scheduler and answers nothing; a stand-in script serves the fixture's file; the inventory
// gather that a request brings once 50 seconds have passed reads it.
#include <chrono>
#include <string>
#include <thread>

#include "VirtPair.h"

namespace {

using e2e::HexValues;
using e2e::Values;

class PairVirtLong : public e2e::VirtPair {};

TEST_F(PairVirtLong, QueuedXenServerScriptsFileIsReadAtALaterGather) {
  const auto start = std::chrono::steady_clock::now();
  StartWithStandIns();
  ASSERT_TRUE(XenScriptRan()) << AgentLog();
  // Before the next inventory gather the item does not exist (a performance gather only
  // updates it).
  EXPECT_EQ(Values(Get(*m_manager, 4, "4.50.3", 10, 5)), HexValues{});
  const HexValues table = {{"4.50.3.0", Hex(e2e::XenFixtureTable())}};
  HexValues got;
  ASSERT_TRUE(WaitUntil(
      [&] {
        got = Values(Get(*m_manager, 4, "4.50.3", 10, 5));
        if (got == table) return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return false;
      },
      90))
      << AgentLog();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  m_manager->Finish();
}

}  // namespace
