// The TCP connect labor with a recording stand-in connect script: SET answers and the pending
// list, the first cycle collected one call late, results as the result file gives them, a
// missing result file, changes, removal and a labor with no targets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "ReachTestUtil.h"
#include "labors/netweb/CConnectLabor.h"

namespace {

// Records "address|port" and copies ../reply-<address>.txt, when there is one, to the result
// file; otherwise writes nothing.
const char kStandIn[] =
    "#!/bin/sh\n"
    "printf '%s|%s\\n' \"$1\" \"$2\" >> ../calls.txt\n"
    "[ -f \"../reply-$1.txt\" ] && cat \"../reply-$1.txt\" > ../aproc/shell/Chk_connect.dat\n"
    "exit 0\n";

class ConnectLaborTest : public ::testing::Test {
 protected:
  ConnectLaborTest() {
    m_tree.Exec("TAVAgent/bin/shell/LINUX/Chk_connect.sh", kStandIn);
    m_labor.reset(new CConnectLabor());
    m_labor->fSetNapUs(1000);
    m_labor->fSetTAVMinimumTime(60);
  }
  void Reply(const std::string& addr, const std::string& text) { m_tree.Write("TAVAgent/reply-" + addr + ".txt", text); }
  void NoReply(const std::string& addr) { ::unlink(m_tree.File("TAVAgent/reply-" + addr + ".txt").c_str()); }
  std::vector<std::string> Calls() { return m_tree.Lines("TAVAgent/calls.txt"); }
  SetAnswer Add(int index, const std::string& addr, int port) {
    const std::string i = std::to_string(index);
    return Set(*m_labor, {{"4.19.1.1." + i, U32, "1"}, {"4.19.1.2." + i, STR, addr}, {"4.19.1.3." + i, U32,
                                                                                        std::to_string(port)}});
  }
  // Starts the thread and collects its first (empty) cycle, which applies the pending SETs.
  void FirstCycle() {
    ASSERT_TRUE(WaitFor([&] { return m_labor->fTAVGatherStart(nullptr) == 0; }, 10));
    ASSERT_EQ(m_labor->fTAVGatherStart(nullptr), 1);
  }
  // Lets the next check cycle run and waits for its script runs (calls in all).
  void NextCycle(size_t calls) {
    m_clock.clock.advance(60);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == calls; }, 10)) << calls;
  }

  ScopedSteppedClock m_clock;
  ReachSettings m_settings;
  ReachTree m_tree;
  std::unique_ptr<CConnectLabor> m_labor;
};

TEST_F(ConnectLaborTest, RunsNothingWithoutTargets) {
  ExpectCheckOid(*m_labor, {{"4.19.1.1", 0}, {"4.19.1.5", 0}, {"4.19", 0}, {"4.19.1.6", -1}});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m_labor->fTAVGatherStart(nullptr), 1);
  m_clock.clock.advance(120);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(m_labor->fINVGatherStart(nullptr), 1);
}

TEST_F(ConnectLaborTest, SetAnswersCountsAndEchoes) {
  const std::string s = std::to_string(STR), u = std::to_string(U32), n = std::to_string(NUL);
  const std::vector<SetCase> cases = {
      {"add", {{"4.19.1.1.2", U32, "1"}, {"4.19.1.2.2", STR, "10.0.0.5"}, {"4.19.1.3.2", U32, "22"}}, 1, 3,
       {"4.19.1.1.2 " + u + " 1", "4.19.1.2.2 " + s + " 10.0.0.5", "4.19.1.3.2 " + u + " 22"}},
      {"removal", {{"4.19.1.1.4", NUL, ""}, {"4.19.1.3.4", U32, "1"}}, 1, 0, {"4.19.1.1.4 " + n + " "}},
      {"no dot", {{"4", U32, "1"}}, 0, 0, {"4 " + u + " 1"}},
      {"index 0", {{"4.19.1.1.0", U32, "1"}}, 0, 0, {"4.19.1.1.0 " + u + " 1"}},
      {"port of text", {{"4.19.1.1.5", U32, "1"}, {"4.19.1.3.5", STR, "22"}}, 0, 0,
       {"4.19.1.1.5 " + u + " 1", "4.19.1.3.5 " + s + " 22"}},
      {"another index", {{"4.19.1.1.5", U32, "1"}, {"4.19.1.2.6", STR, "::1"}}, 0, 0,
       {"4.19.1.1.5 " + u + " 1", "4.19.1.2.6 " + s + " ::1"}},
      {"option as address", {{"4.19.1.2.5", STR, "-f"}}, 0, 0, {"4.19.1.2.5 " + s + " -f"}},
      {"shell text as address", {{"4.19.1.2.5", STR, "1.2.3.4;id"}}, 0, 0, {"4.19.1.2.5 " + s + " 1.2.3.4;id"}},
      {"status column", {{"4.19.1.6.5", U32, "1"}}, 0, 0, {"4.19.1.6.5 " + u + " 1"}},
      {"address and NULL port", {{"4.19.1.2.7", STR, "host-1.example"}, {"4.19.1.3.7", NUL, ""}}, 1, 2,
       {"4.19.1.2.7 " + s + " host-1.example", "4.19.1.3.7 " + n + " "}},
  };
  ExpectSetCases(*m_labor, cases);
  EXPECT_EQ(Set(*m_labor, {{"4.19.1.1.1", U32, "1"}}, D_PDU_RESPONSE).result, -1);
  CQapData request;
  int count = 0;
  EXPECT_EQ(m_labor->fSetOID(&request, 0, &count, nullptr), -1);
  // Only the status of an accepted add exists until the pending list is applied.
  ExpectLines(*m_labor, "4.19.1.6.2 u32 2\n4.19.1.1.2 null\n4.19.1.6.7 u32 2\n4.19.1.6.5 null\n4.19.1.6.4 null\n");
}

TEST_F(ConnectLaborTest, PublishesEachCycleAsTheResultFileGivesIt) {
  ASSERT_EQ(Add(2, "10.0.0.5", 22).result, 1);
  FirstCycle();
  ExpectLines(*m_labor,
              "4.19.1.1.2 u32 2\n4.19.1.2.2 str \"10.0.0.5\"\n4.19.1.3.2 u32 22\n4.19.1.4.2 str \"\"\n"
              "4.19.1.5.2 str \"\"\n4.19.1.6.2 u32 2\n");
  EXPECT_TRUE(Calls().empty());
  struct ResultCase {
    const char* file;  // null: the script leaves no result file
    const char* lines;
  };
  // Each case's status differs from the one before, so a changed status shows its collection.
  const ResultCase cases[] = {
      {"1500\n", "4.19.1.4.2 float 1.50\n4.19.1.5.2 bool 1\n4.19.1.6.2 u32 1\n"},
      {"-1\n", "4.19.1.4.2 float -1.00\n4.19.1.5.2 bool 0\n4.19.1.6.2 u32 0\n"},
      {"0\n", "4.19.1.4.2 float 0.00\n4.19.1.5.2 bool 1\n4.19.1.6.2 u32 1\n"},
      {"", "4.19.1.4.2 float -1.00\n4.19.1.5.2 bool 0\n4.19.1.6.2 u32 0\n"},
      {nullptr, "4.19.1.4.2 float -1.00\n4.19.1.5.2 bool 0\n4.19.1.6.2 u32 3\n"},
  };
  size_t calls = 0;
  for (const ResultCase& c : cases) {
    if (c.file != nullptr) {
      Reply("10.0.0.5", c.file);
    } else {
      NoReply("10.0.0.5");
    }
    NextCycle(++calls);
    const std::string status = c.lines + std::string(c.lines).rfind("4.19.1.6.2");
    ASSERT_TRUE(CopyUntil(*m_labor, status.substr(0, status.size() - 1))) << c.lines;
    ExpectLines(*m_labor, c.lines);
  }
  EXPECT_EQ(Calls().front(), "10.0.0.5|22");
}

// The result file is removed before every check: a target whose script wrote nothing never
// shows the result of the target checked before it.
TEST_F(ConnectLaborTest, ATargetWithoutResultNeverReadsTheOneBefore) {
  ASSERT_EQ(Add(1, "10.0.0.1", 80).result, 1);
  ASSERT_EQ(Add(2, "10.0.0.2", 80).result, 1);
  FirstCycle();
  Reply("10.0.0.1", "2000\n");
  NextCycle(2);
  ASSERT_TRUE(CopyUntil(*m_labor, "4.19.1.6.1 u32 1"));
  ExpectLines(*m_labor, "4.19.1.4.1 float 2.00\n4.19.1.4.2 str \"\"\n4.19.1.5.2 str \"\"\n4.19.1.6.2 u32 3\n");
}

TEST_F(ConnectLaborTest, AppliesChangesAndRemovalsAtTheCollectingPass) {
  ASSERT_EQ(Add(2, "10.0.0.5", 22).result, 1);
  ASSERT_EQ(Set(*m_labor, {{"4.19.1.1.3", U32, "1"}, {"4.19.1.2.3", STR, "10.0.0.3"}}).result, 1);
  FirstCycle();
  ExpectLines(*m_labor, "4.19.1.3.3 u32 4294967295\n");
  // Port changed, address kept; an address of 6 characters or fewer keeps the old one.
  ASSERT_EQ(Set(*m_labor, {{"4.19.1.1.2", U32, "1"}, {"4.19.1.3.2", U32, "8080"}}).result, 1);
  ASSERT_EQ(Set(*m_labor, {{"4.19.1.1.3", U32, "1"}, {"4.19.1.2.3", STR, "::1"}}).result, 1);
  const SetAnswer del = Set(*m_labor, {{"4.19.1.1.9", NUL, ""}});
  EXPECT_EQ(del.result, 1);
  EXPECT_EQ(del.count, 0);
  Reply("10.0.0.5", "100\n");
  NextCycle(2);
  EXPECT_EQ(Calls()[0], "10.0.0.5|22");
  EXPECT_EQ(Calls()[1], "10.0.0.3|-1");
  ASSERT_TRUE(CopyUntil(*m_labor, "4.19.1.3.2 u32 8080"));
  ExpectLines(*m_labor, "4.19.1.2.2 str \"10.0.0.5\"\n4.19.1.2.3 str \"10.0.0.3\"\n4.19.1.6.2 u32 1\n");
  // Removal: at the next collecting pass all six items of the index go.
  ASSERT_EQ(Set(*m_labor, {{"4.19.1.1.2", NUL, ""}}).result, 1);
  NextCycle(4);
  EXPECT_EQ(Calls()[2], "10.0.0.5|8080");
  ASSERT_TRUE(CopyUntil(*m_labor, "4.19.1.6.2 null"));
  ExpectCheckOid(*m_labor, {{"4.19.1.1.2", -1}, {"4.19.1.2.2", -1}, {"4.19.1.3.2", -1}, {"4.19.1.4.2", -1},
                            {"4.19.1.5.2", -1}, {"4.19.1.1.3", 1}});
  NextCycle(5);
  EXPECT_EQ(Calls()[4], "10.0.0.3|-1");
}

}  // namespace
