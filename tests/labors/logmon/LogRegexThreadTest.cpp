// The regular-expression log monitor's thread and gather pass: a SET item that raises events
// which reach every manager with its event flag set, the order of queued deletions and
// additions, sending without managers or master agent, and the watchdog's replacement.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "LogLaborTestUtil.h"
#include "LogRegexTestUtil.h"
#include "common/Clock.h"
#include "common/Poll.h"
#include "labors/logmon/CLogRegexLabor.h"

namespace {

using regextest::Event;
using regextest::Grades;
using regextest::ItemOf;
using regextest::StringItem;
using regextest::Vb;

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

int SetItem(CLogRegexLabor& labor, int index, const std::string& text, const char* action = "1") {
  auto request = MakeSet({{"4.58.2.0", D_VB_UNSIGNED32, action},
                          {"4.58.3.0", D_VB_OCTETSTRING, std::to_string(index)},
                          {"4.58.4.0", D_VB_OCTETSTRING, text}});
  CQapData reply;
  int count = 0;
  return labor.fSetOID(request.get(), 0, &count, &reply);
}

// Runs gather passes, as the agent's rounds do, until cond holds.
template <class F>
bool GatherUntil(CLogRegexLabor& labor, F cond) {
  return WaitUntil([&] {
    labor.fTAVGatherStart(nullptr);
    return cond();
  });
}

// The events a stand-in received, as (process id, manager id, value).
std::vector<std::string> Values(const RecordingTmu& tmu) {
  std::vector<std::string> out;
  for (const Sent& s : tmu.sent) out.insert(out.end(), s.values.begin(), s.values.end());
  return out;
}

class LogRegexThread : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.managers = "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\nMANAGER2_ID=1\nMANAGER2_EVENT_FLAG=0\n"
                    "MANAGER3_ID=5\nMANAGER3_EVENT_FLAG=1\n";
    labor = std::make_unique<CLogRegexLabor>();
    labor->fSetPropManager(tree.Registry());
    labor->fSetTCPManagerUnit(&tmu);
    labor->fSetTAVMinimumTime(2);  // a pass a second after the previous one
    log = tree.dir().write("logs/app.log", "present error\n");
  }
  void TearDown() override { labor.reset(); }

  AgentTree tree;
  RecordingTmu tmu;
  std::unique_ptr<CLogRegexLabor> labor;
  std::string log;
};

TEST_F(LogRegexThread, MatchingLinesReachEveryManagerWithItsEventFlag) {
  EXPECT_EQ(labor->fTAVGatherStart(nullptr), 1);  // no item yet: no thread
  EXPECT_EQ(labor->m_nThreadFlag, 0);
  ASSERT_EQ(SetItem(*labor, 3, StringItem(3, log, Grades({{2, "error"}}))), 1);
  EXPECT_EQ(Vb(*labor, "4.58.1.7.3"), "66:2");
  ASSERT_TRUE(GatherUntil(*labor, [&] { return Vb(*labor, "4.58.1.7.3") == "66:1"; }));
  EXPECT_EQ(Vb(*labor, "4.58.1.3.3"), "1:1");
  EXPECT_EQ(Vb(*labor, "4.58.1.5.3"), "66:14");
  EXPECT_TRUE(tmu.sent.empty());  // lines present at the start are not matched

  Append(log, "disk error\nall fine\n");
  ASSERT_TRUE(GatherUntil(*labor, [&] { return tmu.sent.size() >= 2; }));
  EXPECT_EQ(tmu.Targets(), (std::vector<std::pair<int, int>>{{1, 1}, {5, 3}}));
  for (const Sent& s : tmu.sent) {
    EXPECT_EQ(s.command, "SEND|AGENT_ID|2");
    EXPECT_EQ(s.pdu, D_PDU_EVENT);
    EXPECT_EQ(s.oids, std::vector<std::string>{"4.58.1.6.3"});
    EXPECT_EQ(s.values, std::vector<std::string>{Event(2, "disk error")});
  }
  ASSERT_TRUE(GatherUntil(*labor, [&] { return Vb(*labor, "4.58.1.5.3") == "66:34"; }));
  // Once its events are sent the thread lowers the immediate-send slot it raised.
  EXPECT_TRUE(WaitUntil([] { return CLaborAbstract::m_nImmediateFlag[2].load() == 0; }));

  // A deletion takes the item and its bindings away.
  ASSERT_EQ(SetItem(*labor, 3, "x", "2"), 1);
  ASSERT_TRUE(GatherUntil(*labor, [&] { return labor->fGetItemCount() == 0; }));
  EXPECT_EQ(Vb(*labor, "4.58.1.7.3"), "absent");
}

TEST_F(LogRegexThread, DeletionsGoBeforeAdditionsQueuedBetweenTwoPasses) {
  labor->m_nThreadFlag = 1;  // no thread: the test hands the passes over itself
  ASSERT_EQ(SetItem(*labor, 4, StringItem(4, log, Grades({{1, "a"}}))), 1);
  labor->m_nGatherEnd = 1;
  labor->fTAVGatherStart(nullptr);
  ASSERT_NE(ItemOf(*labor, 4), nullptr);
  const std::string other = tree.dir().write("logs/other.log", "");
  ASSERT_EQ(SetItem(*labor, 4, "x", "2"), 1);
  ASSERT_EQ(SetItem(*labor, 4, StringItem(4, other, Grades({{1, "b"}}))), 1);
  labor->m_nGatherEnd = 1;
  labor->fTAVGatherStart(nullptr);
  ASSERT_NE(ItemOf(*labor, 4), nullptr);
  EXPECT_STREQ(ItemOf(*labor, 4)->m_strLogFile, other.c_str());
  EXPECT_EQ(Vb(*labor, "4.58.1.7.4"), "66:2");
  EXPECT_EQ(labor->m_nGatherEnd, 0);
  EXPECT_EQ(labor->m_nVBUpdateEnd, 1);
}

TEST_F(LogRegexThread, EventsWithoutAReceiverAreDropped) {
  struct Case {
    const char* name;
    std::string managers;  // empty: ManagerInfo.conf not registered
    int tmuResult;
    size_t handed;
  };
  const std::vector<Case> cases = {
      {"no event flag set", "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=0\nMANAGER2_EVENT_FLAG=1\n", 1, 0},
      {"no ManagerInfo.conf", "", 1, 0},
      {"master agent unreachable", "MANAGER1_ID=1\nMANAGER1_EVENT_FLAG=1\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTree t;
    t.managers = c.managers;
    RecordingTmu stand;
    stand.result = c.tmuResult;
    CLogRegexLabor l;
    l.fSetPropManager(t.Registry());
    l.fSetTCPManagerUnit(&stand);
    l.m_nThreadFlag = 1;
    ASSERT_EQ(l.fLogRegexLoad(2, StringItem(1, log, Grades({{1, "x"}})).c_str()), 1);
    auto* events = new CQapData();
    events->set_vb("4.58.1.6.1", D_VB_OCTETSTRING, Event(1, "x").c_str());
    l.m_pclQapData = events;
    l.m_nDataSendFlag = 1;
    EXPECT_EQ(l.fTAVGatherStart(nullptr), 1);
    EXPECT_EQ(stand.sent.size(), c.handed);
    EXPECT_EQ(l.m_nDataSendFlag, 0);
    EXPECT_EQ(l.m_pclQapData, nullptr);
  }
}

TEST_F(LogRegexThread, ConcurrentWatchdogReplacesASilentThread) {
  ASSERT_EQ(SetItem(*labor, 1, StringItem(1, log, Grades({{1, "error"}}))), 1);
  ASSERT_TRUE(GatherUntil(*labor, [&] { return Vb(*labor, "4.58.1.7.1") == "66:1"; }));
  labor->fSetThreadCheckWaitTime(5);
  // The thread looks silent: the next gather pass starts a successor, and the old thread
  // ends at its next safe point.
  labor->m_ThreadSaveTime.store(fgClockNow() - 60);
  labor->fTAVGatherStart(nullptr);
  EXPECT_GE(labor->m_ThreadSaveTime.load(), fgClockNow() - 5);
  for (int i = 0; i < 20; ++i) Append(log, "error " + std::to_string(i) + "\n");
  ASSERT_TRUE(GatherUntil(*labor, [&] { return Values(tmu).size() >= 40; }));
  // Each line once per manager: no pass ran beside another.
  std::vector<std::string> values = Values(tmu);
  EXPECT_EQ(values.size(), 40u);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(std::unique(values.begin(), values.end()) - values.begin(), 20);
}

}  // namespace
