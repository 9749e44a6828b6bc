// The ping labor with a recording stand-in ping script: SET answers, counts, echoes and
// refusals, the address check, results as the script gives them, removal, change, slot reuse
// and a table that has no room.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "ReachTestUtil.h"
#include "labors/netweb/CIcmpPingLabor.h"
#include "labors/netweb/ReachTarget.h"

namespace {

// Records "address|wait" and prints ../reply.txt.
const char kStandIn[] =
    "#!/bin/sh\n"
    "printf '%s|%s\\n' \"$1\" \"$2\" >> ../calls.txt\n"
    "cat ../reply.txt 2> /dev/null\n";

class PingLaborTest : public ::testing::Test {
 protected:
  explicit PingLaborTest(int maxPing = 100) : m_settings(maxPing) {
    m_tree.Exec("TAVAgent/bin/shell/n_icmp_ping.sh", kStandIn);
    m_labor.reset(new CIcmpPingLabor());
    m_labor->fSetNapUs(1000);
  }
  void Reply(const std::string& text) { m_tree.Write("TAVAgent/reply.txt", text); }
  std::vector<std::string> Calls() { return m_tree.Lines("TAVAgent/calls.txt"); }
  // Runs gather passes until target index shows status status.
  bool CollectStatus(int index, int status) {
    return CopyUntil(*m_labor, "4.20.1.5." + std::to_string(index) + " u32 " + std::to_string(status));
  }
  SetAnswer Add(int index, const std::string& addr) {
    const std::string i = std::to_string(index);
    return Set(*m_labor, {{"4.20.1.1." + i, U32, "1"}, {"4.20.1.2." + i, STR, addr}});
  }
  SetAnswer Remove(int index) { return Set(*m_labor, {{"4.20.1.1." + std::to_string(index), NUL, ""}}); }

  ScopedManualClock m_clock;
  ReachSettings m_settings;
  ReachTree m_tree;
  std::unique_ptr<CIcmpPingLabor> m_labor;
};

TEST_F(PingLaborTest, AnswersNothingBeforeTheFirstSet) {
  ExpectCheckOid(*m_labor, {{"4.20.1.1", 0}, {"4.20.1.4", 0}, {"4.20", 0}, {"4.20.1.5", -1}, {"4.20.1.1.1", -1}});
  EXPECT_EQ(m_labor->fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(m_labor->fINVGatherStart(nullptr), 1);
}

TEST_F(PingLaborTest, SetAnswersCountsAndEchoes) {
  const std::string s = std::to_string(STR), u = std::to_string(U32), n = std::to_string(NUL);
  const std::vector<SetCase> cases = {
      {"add with address", {{"4.20.1.1.3", U32, "7"}, {"4.20.1.2.3", STR, "10.0.0.1"}}, 1, 2,
       {"4.20.1.1.3 " + u + " 7", "4.20.1.2.3 " + s + " 10.0.0.1"}},
      {"address of another index", {{"4.20.1.1.3", U32, "7"}, {"4.20.1.2.4", STR, "10.0.0.1"}}, 0, 0,
       {"4.20.1.1.3 " + u + " 7", "4.20.1.2.4 " + s + " 10.0.0.1"}},
      {"index alone", {{"4.20.1.1.5", U32, "1"}}, 1, 1, {"4.20.1.1.5 " + u + " 1"}},
      {"address alone, NULL", {{"4.20.1.2.6", NUL, ""}}, 1, 1, {"4.20.1.2.6 " + n + " "}},
      {"removal stops the reading", {{"4.20.1.1.3", NUL, ""}, {"4.20.1.2.3", STR, "x"}}, 1, 0, {"4.20.1.1.3 " + n + " "}},
      {"index 0", {{"4.20.1.1.0", U32, "1"}}, 0, 0, {"4.20.1.1.0 " + u + " 1"}},
      {"index of text", {{"4.20.1.1.3", STR, "1"}}, 0, 0, {"4.20.1.1.3 " + s + " 1"}},
      {"longer identifier", {{"4.20.1.1.3.1", U32, "1"}}, 0, 0, {"4.20.1.1.3.1 " + u + " 1"}},
      {"address of a number", {{"4.20.1.1.7", U32, "1"}, {"4.20.1.2.7", U32, "1"}}, 0, 0,
       {"4.20.1.1.7 " + u + " 1", "4.20.1.2.7 " + u + " 1"}},
      {"other column only", {{"4.20.1.5.3", U32, "1"}}, 0, 0, {"4.20.1.5.3 " + u + " 1"}},
      {"third binding not read", {{"4.20.1.1.8", U32, "1"}, {"4.20.1.2.8", STR, "::1"}, {"4.20.1.2.8", STR, "-f"}}, 1,
       2, {"4.20.1.1.8 " + u + " 1", "4.20.1.2.8 " + s + " ::1"}},
  };
  ExpectSetCases(*m_labor, cases);
  ExpectLines(*m_labor,
              "4.20.1.1.3 u32 3\n"
              "4.20.1.2.3 str \"10.0.0.1\"\n"
              "4.20.1.3.3 str \"\"\n"
              "4.20.1.4.3 str \"\"\n"
              "4.20.1.5.3 u32 2\n"
              "4.20.1.2.5 str \"\"\n"
              "4.20.1.5.5 u32 2\n"
              "4.20.1.5.6 u32 2\n"
              "4.20.1.2.8 str \"::1\"\n"
              "4.20.1.1.7 null\n");
  // The items are answered in identifier order.
  const std::string all = AllLines(*m_labor);
  EXPECT_EQ(all.find("4.20.1.1.3"), 0u);
  EXPECT_LT(all.find("4.20.1.1.8"), all.find("4.20.1.2.3"));
}

TEST_F(PingLaborTest, RefusesBadArgumentsAndResponses) {
  CQapData request;
  CQapData reply;
  int count = 0;
  EXPECT_EQ(m_labor->fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(m_labor->fSetOID(&request, 0, nullptr, &reply), -1);
  EXPECT_EQ(m_labor->fSetOID(&request, 0, &count, nullptr), -1);
  EXPECT_EQ(Set(*m_labor, {{"4.20.1.1.1", U32, "1"}}, D_PDU_RESPONSE).result, -1);
  EXPECT_EQ(m_labor->fTAVGatherStart(nullptr), 0);
}

// Only a numeric address or a plain host name reaches the ping command.
TEST_F(PingLaborTest, TakesOnlyAddressesAndHostNames) {
  struct AddrCase {
    std::string addr;
    int result;
  };
  const std::vector<AddrCase> cases = {
      {"127.0.0.1", 1}, {"::1", 1}, {"host-1.example", 1}, {"fe80::1", 1}, {std::string(39, 'a'), 1},
      {"", 1},          {"-f", 0},  {"1.2.3.4;id", 0},     {" 127.0.0.1", 0}, {std::string(40, 'a'), 0},
      {"a b", 0},       {"$(id)", 0}, {"-c1000", 0},        {"host/1", 0},
  };
  int index = 1;
  for (const AddrCase& c : cases) {
    const SetAnswer a = Add(index, c.addr);
    EXPECT_EQ(a.result, c.result) << "[" << c.addr << "]";
    const std::string status = Line(*m_labor, "4.20.1.5." + std::to_string(index));
    EXPECT_EQ(status, c.result == 1 ? "4.20.1.5." + std::to_string(index) + " u32 2"
                                    : "4.20.1.5." + std::to_string(index) + " null")
        << "[" << c.addr << "]";
    if (c.result == 0) {
      EXPECT_EQ(a.echo.back(), "4.20.1.2." + std::to_string(index) + " " + std::to_string(STR) + " " + c.addr);
    }
    EXPECT_EQ(fgReachAddressOk(c.addr.data(), c.addr.size()), c.addr.empty() ? 0 : c.result) << c.addr;
    ++index;
  }
  // An empty address is taken as none: the target is added without one.
  ExpectLines(*m_labor, "4.20.1.2.6 str \"\"\n");
}

TEST_F(PingLaborTest, PublishesWhatTheScriptPrints) {
  struct ResultCase {
    const char* reply;
    const char* time;
    const char* reach;
    const char* status;
  };
  // Each case's status differs from the one before, so a changed status shows its collection.
  const ResultCase cases[] = {
      {"ZARV|12\n", "float 12.00", "bool 1", "1"},
      {"ZARV|-1\n", "float -1.00", "bool 0", "0"},
      {"PING noise\n", "str \"\"", "str \"\"", "3"},
      {"first\nrtt ZARV|7 ms ZARV|9\nZARV|8\n", "float 7.00", "bool 1", "1"},
      {"", "str \"\"", "str \"\"", "3"},
      {"ZARV|0\n", "float 0.00", "bool 1", "1"},
  };
  ASSERT_EQ(Add(3, "10.0.0.1").result, 1);
  int checks = 0;
  for (const ResultCase& c : cases) {
    Reply(c.reply);
    if (checks > 0) m_clock.clock.advance(60);  // the next check is due
    ++checks;
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == static_cast<size_t>(checks); }, 10)) << c.reply;
    ASSERT_TRUE(CollectStatus(3, std::atoi(c.status))) << c.reply;
    ExpectLines(*m_labor, std::string("4.20.1.3.3 ") + c.time + "\n4.20.1.4.3 " + c.reach + "\n4.20.1.5.3 u32 " +
                              c.status + "\n4.20.1.2.3 str \"10.0.0.1\"\n");
  }
  EXPECT_EQ(Calls().front(), "10.0.0.1|5");
}

TEST_F(PingLaborTest, ChecksOncePerIntervalAndAppliesAChangeAtThePass) {
  Reply("ZARV|1\n");
  ASSERT_EQ(Add(3, "10.0.0.1").result, 1);
  ASSERT_TRUE(CollectStatus(3, 1));
  // A change shows at the next pass; the next check, once the interval has passed, uses it.
  ASSERT_EQ(Add(3, "10.0.0.2").result, 1);
  ExpectLines(*m_labor, "4.20.1.2.3 str \"10.0.0.1\"\n");
  for (int i = 0; i < 20; ++i) m_labor->fTAVGatherStart(nullptr);
  EXPECT_EQ(Calls().size(), 1u);
  m_clock.clock.advance(60);
  ASSERT_TRUE(WaitFor([&] { return Calls().size() == 2u; }, 10));
  EXPECT_EQ(Calls()[1], "10.0.0.1|5");
  ASSERT_TRUE(CopyUntil(*m_labor, "4.20.1.2.3 str \"10.0.0.2\""));
  m_clock.clock.advance(60);
  ASSERT_TRUE(WaitFor([&] { return Calls().size() == 3u; }, 10));
  EXPECT_EQ(Calls()[2], "10.0.0.2|5");
}

TEST_F(PingLaborTest, RemovesATargetAtThePassAndKeepsOneAddedAgain) {
  Reply("ZARV|4\n");
  ASSERT_EQ(Add(3, "10.0.0.1").result, 1);
  ASSERT_EQ(Add(4, "10.0.0.4").result, 1);
  ASSERT_TRUE(CollectStatus(3, 1));
  const SetAnswer del = Remove(3);
  EXPECT_EQ(del.result, 1);
  EXPECT_EQ(del.count, 0);
  // Removing an index that is not in the table is no error.
  EXPECT_EQ(Remove(42).result, 1);
  // Removal, then an add of the same index before the pass: the target stays.
  ASSERT_EQ(Remove(4).result, 1);
  ASSERT_EQ(Add(4, "10.0.0.5").result, 1);
  m_clock.clock.advance(60);
  ASSERT_TRUE(CopyUntil(*m_labor, "4.20.1.5.3 null"));
  ExpectCheckOid(*m_labor, {{"4.20.1.1.3", -1}, {"4.20.1.2.3", -1}, {"4.20.1.3.3", -1}, {"4.20.1.4.3", -1}});
  ExpectLines(*m_labor, "4.20.1.1.4 u32 4\n4.20.1.2.4 str \"10.0.0.5\"\n4.20.1.5.4 u32 1\n");
}

class SmallPingTable : public PingLaborTest {
 protected:
  SmallPingTable() : PingLaborTest(2) {}
};

TEST_F(SmallPingTable, AddsNothingWhenFullAndReusesAFreedSlot) {
  Reply("ZARV|2\n");
  ASSERT_EQ(Add(3, "10.0.0.1").result, 1);
  ASSERT_EQ(Add(4, "10.0.0.2").result, 1);
  const SetAnswer full = Add(5, "10.0.0.3");
  EXPECT_EQ(full.result, 1);
  EXPECT_EQ(full.count, 2);
  ExpectCheckOid(*m_labor, {{"4.20.1.5.5", -1}});
  ASSERT_TRUE(CollectStatus(4, 1));
  ASSERT_EQ(Remove(3).result, 1);
  m_clock.clock.advance(60);
  ASSERT_TRUE(CopyUntil(*m_labor, "4.20.1.5.3 null"));
  ASSERT_EQ(Add(9, "10.0.0.9").result, 1);
  ExpectLines(*m_labor, "4.20.1.1.9 u32 9\n4.20.1.5.9 u32 2\n");
}

class NoPingSlot : public PingLaborTest {
 protected:
  NoPingSlot() : PingLaborTest(0) {}
};

TEST_F(NoPingSlot, AcceptsAnAddAndAddsNothing) {
  const SetAnswer a = Add(1, "127.0.0.1");
  EXPECT_EQ(a.result, 1);
  ExpectCheckOid(*m_labor, {{"4.20.1.5.1", -1}});
  EXPECT_EQ(m_labor->fTAVGatherStart(nullptr), 1);
}

}  // namespace
