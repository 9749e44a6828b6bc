// Event unit: the real-time requests RGET (and its form for CPU_STR_GATHER), RGETNEXT and
// RWALK: forced gathers, the CPU labor's real-time table, stale values and reply headers.
#include <string>
#include <vector>

#include "EventUnitFixture.h"
#include "UnitLogCapture.h"
#include "unit/UnitFlags.h"

namespace {

class EventUnitRealTime : public EventUnitTest {
 protected:
  void SetUp() override {
    EventUnitTest::SetUp();
    cpu = AddLabor("4.3");
    cpu->AddInt("4.3.1.0", 77, 3);
    cpu->AddInt("4.3.3.0", 5, 2);
    cpu->m_pclVBListRPM = new CVBList();
    int fresh = 99;
    cpu->fAddVBListRPM(const_cast<char*>("4.3.1.0"), D_VB_INTEGER, sizeof(fresh), &fresh, 3);
    mem = AddLabor("4.4");
    mem->AddInt("4.4.1", 10, 3);
    mem->AddInt("4.4.3.0", 5, 2);
  }
  FakeLabor* cpu = nullptr;
  FakeLabor* mem = nullptr;
};

TEST_F(EventUnitRealTime, RgetAsksTheCpuLaborsRealTimeTable) {
  ASSERT_EQ(Ask("RGET", D_PDU_RGET, {"4.3.1.0", "4.4.1"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.3.1.0", kInteger, "99"}, {"4.4.1", kInteger, "10"}}));
  EXPECT_EQ(cpu->cpuRealSeen, (std::vector<int>{1}));
  EXPECT_EQ(mem->cpuRealSeen, (std::vector<int>{0}));
  EXPECT_EQ(g_nRUL6CPURealGather, 0);
  ASSERT_EQ(Ask("GET", D_PDU_GET, {"4.3.1.0"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.3.1.0", kInteger, "77"}}));
}

TEST_F(EventUnitRealTime, RgetMarksTheLaborWhileItGathers) {
  ASSERT_EQ(Ask("RGET", D_PDU_RGET, {"4.3.1.0", "4.3.3.0"}), 1);
  EXPECT_EQ(igu.realGtr, (std::vector<int>{1}));
  EXPECT_EQ(cpu->realGtrSeen, (std::vector<int>{1}));
  EXPECT_EQ(cpu->m_nRealGtrFlag, 0);
  ASSERT_EQ(Ask("RGETNEXT", D_PDU_RGETNEXT, {"4.3.1.0"}), 1);
  EXPECT_EQ(igu.realGtr, (std::vector<int>{1, 0}));
}

TEST_F(EventUnitRealTime, StaleValuesByForm) {
  struct Case {
    int cpuStrGather;
    Vb answer;
  };
  const Case cases[] = {
      {0, {"4.4.3.0", kOctet, ""}},
      {1, {"4.4.3.0", kInteger, "5"}},  // the stored value, although not gathered this pass
  };
  for (const auto& c : cases) {
    g_nCpuStrType = c.cpuStrGather;
    ASSERT_EQ(Ask("RGET", D_PDU_RGET, {"4.4.3.0"}), 1) << c.cpuStrGather;
    EXPECT_EQ(Answers(), (std::vector<Vb>{c.answer})) << c.cpuStrGather;
  }
  g_nCpuStrType = 0;
  ASSERT_EQ(Ask("RGETNEXT", D_PDU_RGETNEXT, {"4.3.1.0"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.3.3.0", kOctet, ""}}));
  ASSERT_EQ(Ask("RWALK", D_PDU_RWALK, {"4.3.3"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.3.3.0", kOctet, ""}}));
}

TEST_F(EventUnitRealTime, ReplyHeaderByForm) {
  struct Case {
    int cpuStrGather;
    int managerID;
    int processID;
  };
  const Case cases[] = {{0, 105, 1}, {1, 105, 5}, {0, 0, 2}, {1, 0, 2}, {1, 200, 100}, {1, 227, 127}};  // agents 28 to 127 too
  for (const auto& c : cases) {
    g_nCpuStrType = c.cpuStrGather;
    ASSERT_EQ(Ask("RGET", D_PDU_RGET, {"4.3.1.0"}, static_cast<char>(c.managerID)), 1);
    EXPECT_EQ(Reply().getProcessID(), c.processID) << c.cpuStrGather << " " << c.managerID;
    EXPECT_EQ(static_cast<unsigned char>(Reply().getManagerID()), c.managerID);
  }
}

TEST_F(EventUnitRealTime, RealTimeRequestsGatherInsideTheMinimumTime) {
  cpu->m_lRctGtrTimeTav = static_cast<long>(fgClockNow());  // gathered just now
  ASSERT_EQ(Ask("GET", D_PDU_GET, {"4.3.1.0"}), 1);
  EXPECT_EQ(cpu->tavGathers, 0);
  const char* words[] = {"RGET", "RGETNEXT", "RWALK"};
  const char pdus[] = {D_PDU_RGET, D_PDU_RGETNEXT, D_PDU_RWALK};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Ask(words[i], pdus[i], {"4.3.1"}), 1) << words[i];
    EXPECT_EQ(cpu->tavGathers, i + 1) << words[i];
    EXPECT_EQ(g_nRealFlag, 0) << words[i];
  }
  ASSERT_EQ(Ask("GET", D_PDU_GET, {"4.3.1.0"}), 1);
  EXPECT_EQ(cpu->tavGathers, 3);
}

TEST_F(EventUnitRealTime, AnotherPduTypeIsRefused) {
  UnitLogCapture log;
  for (int cpuStr = 0; cpuStr < 2; ++cpuStr) {
    g_nCpuStrType = cpuStr;
    EXPECT_EQ(Ask("RGET", D_PDU_GET, {"4.3.1.0"}), 0);
    EXPECT_STREQ(msg->fGetResult(1), "FAIL");
  }
  EXPECT_EQ(Ask("RWALK", D_PDU_WALK, {"4.3"}), 0);
  EXPECT_EQ(Ask("RGETNEXT", D_PDU_GETNEXT, {"4.3"}), 0);
  EXPECT_TRUE(tcp.sent.empty());
  EXPECT_EQ(g_nRealFlag, 0);
  EXPECT_TRUE(log.Has("[EVU]Received pdu type(3) is not REAL GET(11)"));
  EXPECT_TRUE(log.Has("[EVU]REAL GET event failed"));
  EXPECT_TRUE(log.Has("[EVU]REAL WALK event failed"));
}

TEST_F(EventUnitRealTime, LogTextsNameTheRealTimeRequest) {
  UnitLogCapture log;
  ASSERT_EQ(Ask("RGET", D_PDU_RGET, {"4.3.9.0"}), 1);
  ASSERT_EQ(Ask("RGETNEXT", D_PDU_RGETNEXT, {"4.9"}), 1);
  ASSERT_EQ(Ask("RWALK", D_PDU_RWALK, {"4"}), 1);
  EXPECT_TRUE(log.Has("[EVU]REAL GET Response setting(request vb count:1)...."));
  EXPECT_TRUE(log.Has("OID ERROR : REAL GET Response set vb[OID:4.3.9.0][TYPE:NULL][LENGTH:zero] - not support(not found manager item)"));
  EXPECT_TRUE(log.Has("REAL GET request(4242) - response send success"));
  EXPECT_TRUE(log.Has("OID ERROR : REAL GETNEXT Response set vb[OID:4.9][TYPE:NULL][LENGTH:zero] - not support(not found next labor oid)"));
  EXPECT_TRUE(log.Has("[EVU]REAL WALK event success"));
}

}  // namespace
