// The labor contract: binding records and their keys, the timing rules on an injected clock,
// the gather wrappers and the setters' defaults.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "FakeLabor.h"
#include "messaging/CQapData.h"
#include "UnitLogCapture.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kStart = 1700000000;

TEST(LaborContract, ConstructorDefaults) {
  CLaborAbstract::m_nImmediateFlag[3] = 1;
  FakeLabor labor("4.3");
  EXPECT_STREQ(labor.fGetCode(), "4.3");
  EXPECT_NE(labor.fGetVBList(), nullptr);
  EXPECT_EQ(labor.m_pclVBListRPM, nullptr);
  EXPECT_EQ(labor.fGetGtrTime(), 60);
  EXPECT_EQ(labor.m_nInvMinimumTime, 3600);
  EXPECT_EQ(labor.m_nTavMinimumTime, 10);
  EXPECT_EQ(labor.fGetGtrRunType(), 1);
  EXPECT_EQ(labor.m_nWevChkFlag, 0);
  EXPECT_EQ(labor.m_nRctHangInitFlag, -1);
  EXPECT_EQ(labor.m_nQuorixRealTimeTav, -1);
  EXPECT_EQ(labor.fEventListen(nullptr), 0);
  // Every labor construction clears the ten immediate-send slots.
  for (auto& flag : CLaborAbstract::m_nImmediateFlag) EXPECT_EQ(flag, 0);
}

struct KeyCase {
  const char* oid;
  int key[4];
};

TEST(LaborContract, KeyTakesSecondToFifthArcs) {
  const KeyCase cases[] = {
      {"4.3", {3, -1, -1, -1}},
      {"4.3.1.0", {3, 1, 0, -1}},
      {"4.3.24.1.7.9", {3, 24, 1, 7}},
      {"4.63.99999999999", {63, 2147483647, -1, -1}},
  };
  FakeLabor labor("4.3");
  for (const auto& c : cases) {
    ASSERT_EQ(labor.AddText(c.oid, "v"), 1) << c.oid;
    ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode(c.oid);
    ASSERT_NE(rec, nullptr) << c.oid;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rec->m_vnOID[i], c.key[i]) << c.oid << " arc " << i;
  }
}

TEST(LaborContract, ShortValuesInlineLongValuesOnTheHeap) {
  FakeLabor labor("4.3");
  const std::string v127(127, 'a'), v128(128, 'b');
  ASSERT_EQ(labor.AddText("4.3.1.0", v127), 1);
  ASSERT_EQ(labor.AddText("4.3.2.0", v128), 1);
  ST_VB_LNKLST_* shortRec = labor.fGetVBList()->fGetNode("4.3.1.0");
  ST_VB_LNKLST_* longRec = labor.fGetVBList()->fGetNode("4.3.2.0");
  ASSERT_NE(shortRec, nullptr);
  ASSERT_NE(longRec, nullptr);
  EXPECT_EQ(shortRec->m_pvdValue, nullptr);
  EXPECT_EQ(std::string(shortRec->m_strValue), v127);
  EXPECT_EQ(shortRec->m_nLength, 127);
  ASSERT_NE(longRec->m_pvdValue, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(longRec->m_pvdValue), 128), v128);
  EXPECT_EQ(longRec->m_nLength, 128);
  EXPECT_EQ(longRec->m_nGtrFlag, 1);
  EXPECT_EQ(longRec->m_chValueType, 4);
}

TEST(LaborContract, DuplicateAddKeepsStoredValue) {
  FakeLabor labor("4.3");
  ASSERT_EQ(labor.AddText("4.3.1.0", "first"), 1);
  EXPECT_EQ(labor.AddText("4.3.1.0", "second"), 0);
  EXPECT_STREQ(labor.fGetVBList()->fGetNode("4.3.1.0")->m_strValue, "first");
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 1);
}

TEST(LaborContract, RefusedRecordsChangeNothing) {
  FakeLabor labor("4.3");
  char value[16] = "x";
  const std::string longOid = "4.3." + std::string(124, '1');  // 128 characters
  ASSERT_EQ(longOid.size(), 128u);
  const std::string fitsOid = longOid.substr(0, 127);
  EXPECT_EQ(labor.fAddVBList(const_cast<char*>(longOid.c_str()), 4, 1, value, 1), 0);
  EXPECT_EQ(labor.fAddVBList(const_cast<char*>(fitsOid.c_str()), 4, 1, value, 1), 1);
  EXPECT_EQ(labor.fAddVBList(const_cast<char*>("4.3.5.0"), 4, -1, value, 1), 0);
  EXPECT_EQ(labor.fAddVBList(const_cast<char*>("4.3.5.0"), 4, D_VB_MAX_VALUE_LENGTH + 1, value, 1), 0);
  EXPECT_EQ(labor.fAddVBList(nullptr, 4, 1, value, 1), 0);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 1);

  labor.m_nInvRunFlag = 1;
  ASSERT_EQ(labor.AddText("4.3.6.0", "old"), 1);
  EXPECT_EQ(labor.fUpdateVBList(const_cast<char*>("4.3.6.0"), 4, -5, value, 1), 0);
  EXPECT_EQ(labor.fUpdateVBList(const_cast<char*>("4.3.6.0"), 4, D_VB_MAX_VALUE_LENGTH + 1, value, 1), 0);
  EXPECT_STREQ(labor.fGetVBList()->fGetNode("4.3.6.0")->m_strValue, "old");
  EXPECT_EQ(labor.m_nInvRunFlag, 1);  // refused, not missing: the run flag stays
  // The real-time twins need a real-time table.
  EXPECT_EQ(labor.fAddVBListRPM(const_cast<char*>("4.3.1.0"), 4, 1, value, 1), 0);
  EXPECT_EQ(labor.fUpdateVBListRPM(const_cast<char*>("4.3.1.0"), 4, 1, value, 1), 0);
}

TEST(LaborContract, UpdateReplacesValueOrResetsInvRunFlag) {
  FakeLabor labor("4.3");
  ASSERT_EQ(labor.AddInt("4.3.1.0", 5, 2), 1);
  int fresh = 77;
  EXPECT_EQ(labor.fUpdateVBList(const_cast<char*>("4.3.1.0"), 2, sizeof(fresh), &fresh, 3), 1);
  ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode("4.3.1.0");
  int stored = 0;
  std::memcpy(&stored, rec->m_strValue, sizeof(stored));
  EXPECT_EQ(stored, 77);
  EXPECT_EQ(rec->m_nGtrFlag, 3);

  labor.m_nInvRunFlag = 1;
  EXPECT_EQ(labor.fUpdateVBList(const_cast<char*>("4.3.9.0"), 2, sizeof(fresh), &fresh, 3), 0);
  EXPECT_EQ(labor.m_nInvRunFlag, 0);

  EXPECT_EQ(labor.fTavGtrInit(), 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.3.1.0")->m_nGtrFlag, 2);

  labor.m_pclVBListRPM = new CVBList();
  EXPECT_EQ(labor.fAddVBListRPM(const_cast<char*>("4.3.1.0"), 2, sizeof(fresh), &fresh, 3), 1);
  EXPECT_EQ(labor.fUpdateVBListRPM(const_cast<char*>("4.3.1.0"), 2, sizeof(fresh), &fresh, 1), 1);
  EXPECT_EQ(labor.m_pclVBListRPM->fGetNode("4.3.1.0")->m_nGtrFlag, 1);
  delete labor.m_pclVBListRPM;
  labor.m_pclVBListRPM = nullptr;
}

// Each row: gather stamp offset from now (0 = never gathered), interval or minimum, and the
// expected answers.
struct TimingCase {
  const char* name;
  long lastOffset;  // seconds before now; LONG_MIN means "never" (stamp 0)
  int interval;
  int minimum;
  int checkTime;
  int checkMinimum;
};

TEST(LaborContract, TimingRules) {
  const TimingCase cases[] = {
      {"new labor gathers at once", LONG_MIN, 60, 10, 1, 1},
      {"minimum less one second is enough", 9, 60, 10, 0, 1},
      {"eight seconds are not", 8, 60, 10, 0, 0},
      {"interval reached", 60, 60, 10, 1, 1},
      {"interval not reached", 59, 60, 10, 0, 1},
  };
  for (const auto& c : cases) {
    ScopedManualClock clock(kStart);
    FakeLabor labor("4.3");
    labor.fSetGtrTime(c.interval);
    labor.fSetTAVMinimumTime(c.minimum);
    labor.m_lRctGtrTimeTav = c.lastOffset == LONG_MIN ? 0 : kStart - c.lastOffset;
    EXPECT_EQ(labor.fCheckTimeTAV(), c.checkTime) << c.name;
    EXPECT_EQ(labor.fCheckMinimumTime(), c.checkMinimum) << c.name;
    // Neither rule stamps the gather time.
    EXPECT_EQ(labor.m_lRctGtrTimeTav, c.lastOffset == LONG_MIN ? 0 : kStart - c.lastOffset) << c.name;
  }
}

TEST(LaborContract, ClockGoingBackAnswersZeroOnceAndRestarts) {
  ScopedManualClock clock(kStart);
  FakeLabor labor("4.3");
  labor.m_lRctGtrTimeTav = kStart + 500;
  EXPECT_EQ(labor.fCheckTimeTAV(), 0);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart);
  labor.m_lRctGtrTimeTav = kStart + 5;
  EXPECT_EQ(labor.fCheckMinimumTime(), 0);
  EXPECT_EQ(labor.m_lRctGtrTimeTav, kStart);
  clock.clock.advance(9);
  EXPECT_EQ(labor.fCheckMinimumTime(), 1);
}

TEST(LaborContract, PushTimeAndRealTimeInterval) {
  ScopedManualClock clock(kStart);
  FakeLabor labor("4.3");
  labor.m_nNextPushTime = static_cast<int>(kStart + 1);
  EXPECT_EQ(labor.fCheckQuorixPushRealTime(), 0);
  clock.clock.advance(1);
  EXPECT_EQ(labor.fCheckQuorixPushRealTime(), 1);

  EXPECT_EQ(labor.fGetQuorixRealTime(), -1);
  labor.fSetQuorixRealTime(5);
  EXPECT_EQ(labor.fGetQuorixRealTime(), 5);
  g_nPushOnFlag = -1;
  EXPECT_EQ(labor.fGetQuorixRealTime(), -1);
  g_nPushOnFlag = 1;
}

TEST(LaborContract, SettersStoreDefaultsForValuesBelowOne) {
  FakeLabor labor("4.3");
  EXPECT_EQ(labor.fSetTAVMinimumTime(0), 10);
  EXPECT_EQ(labor.m_nTavMinimumTime, 10);
  EXPECT_EQ(labor.fSetINVMinimumTime(-5), 3600);
  EXPECT_EQ(labor.fSetINVMinimumTime(120), 120);
  EXPECT_EQ(labor.fSetTAVMinimumTime(3), 3);
  EXPECT_EQ(labor.fSetCheckFlag(1), 1);
  EXPECT_EQ(labor.fGetCheckFlag(), 1);
  labor.m_nInvRunFlag = 1;
  labor.fSetInvRunFlag();
  EXPECT_EQ(labor.m_nInvRunFlag, 0);

  CLaborAbstract::fSetImmediateSendFlag(2, 1);
  CLaborAbstract::fSetImmediateSendFlag(10, 1);  // outside the slots: ignored
  CLaborAbstract::fSetImmediateSendFlag(-1, 1);
  EXPECT_EQ(CLaborAbstract::m_nImmediateFlag[2], 1);
  CLaborAbstract::fSetImmediateSendFlag(2, 0);
}

TEST(LaborContract, SessionAndPathTextsAreBounded) {
  FakeLabor labor("4.3");
  const std::string key(400, 'k');
  EXPECT_EQ(labor.fSetSessionInfo(const_cast<char*>(key.c_str())), 1);
  EXPECT_EQ(std::string(labor.m_strSetSessionInfo), key.substr(0, 255));
  EXPECT_EQ(labor.fSetSessionInfo(nullptr), 1);
  EXPECT_STREQ(labor.m_strSetSessionInfo, "");

  const std::string path(700, 'p');
  labor.fSetCurrentPath(const_cast<char*>(path.c_str()));
  EXPECT_EQ(std::string(labor.m_strCurrentPath), path.substr(0, 511));
  labor.fSetCurrentPath(const_cast<char*>("/opt/agent/"));
  EXPECT_STREQ(labor.m_strCurrentPath, "/opt/agent/");

  labor.fSetSessionOrigin(3, 1);
  EXPECT_EQ(labor.m_nSetSessionIndex, 3);
  EXPECT_EQ(labor.m_nSetSessionProcessID, 1);
}

TEST(LaborContract, TavWrapperRunsOnIntervalOrAlways) {
  ScopedManualClock clock(kStart);
  UnitLogCapture log;
  FakeLabor labor("4.3");
  labor.tavResult = 7;
  EXPECT_EQ(labor.fSyncTAVGather(nullptr), 7);  // never gathered
  EXPECT_EQ(labor.fSyncTAVGather(nullptr), 0);  // interval not passed
  EXPECT_EQ(labor.tavCalls, 1);
  EXPECT_TRUE(log.Has("4.3 labor tav gather start"));
  EXPECT_TRUE(log.Has("4.3 labor tav gather end : 7"));
  EXPECT_TRUE(log.Has("4.3 labor tav gather skip"));

  labor.fSetWevChkFlag(1);
  EXPECT_EQ(labor.fSyncTAVGather(nullptr), 0);  // called; its own minimum rule skips
  EXPECT_EQ(labor.tavCalls, 2);
  EXPECT_EQ(labor.tavGathers, 1);
}

TEST(LaborContract, InvWrapperHonoursMinimumAndAlwaysRunsTav) {
  ScopedManualClock clock(kStart);
  UnitLogCapture log;
  FakeLabor labor("4.3");
  labor.invResult = 4;
  labor.m_nLastInvGatherTime = kStart - 3600;
  EXPECT_EQ(labor.fSyncINVGather(nullptr), 0);  // exactly the minimum: skipped
  EXPECT_EQ(labor.invCalls, 0);
  EXPECT_EQ(labor.tavCalls, 1);
  EXPECT_TRUE(log.Has("4.3 labor inv gather skip"));
  EXPECT_TRUE(log.Has("4.3 labor inv-tav gather end : 1"));

  labor.m_nLastInvGatherTime = kStart - 3601;
  EXPECT_EQ(labor.fSyncINVGather(nullptr), 4);
  EXPECT_EQ(labor.invCalls, 1);
  EXPECT_EQ(labor.tavCalls, 2);
  EXPECT_EQ(labor.m_nLastInvGatherTime, kStart);
  EXPECT_TRUE(log.Has("4.3 labor inv gather end : 4"));
}

TEST(LaborContract, SetWrapperPassesArgumentsAndResult) {
  FakeLabor labor("4.3");
  CQapData request, reply;
  labor.onSet = [&](FakeLabor*, CQapData* req, int pos, int* count, CQapData* rep) {
    EXPECT_EQ(req, &request);
    EXPECT_EQ(rep, &reply);
    EXPECT_EQ(pos, 2);
    *count = 3;
    return 9;
  };
  int count = 0;
  EXPECT_EQ(labor.fSyncSetOID(&request, 2, &count, &reply), 9);
  EXPECT_EQ(count, 3);
}

}  // namespace
