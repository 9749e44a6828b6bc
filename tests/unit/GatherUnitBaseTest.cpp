// The gather unit base: set-up through the derived unit and the "GATHER" command's results.
#include <gtest/gtest.h>

#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "messaging/CVorMsg.h"
#include "unit/CInfoGatherUnit.h"
#include "UnitLogCapture.h"

namespace {

class CountingGatherUnit : public CInfoGatherUnit {
 public:
  CountingGatherUnit() { fSetCode("IGU"); }
  int fDInitUnit(CPropManager* pm) override {
    ++initCalls;
    seenPm = pm;
    return initResult;
  }
  int fDInfoGather(CLaborAbstract* labor) override {
    ++passes;
    lastLabor = labor;
    return passResult;
  }
  int initCalls = 0;
  int initResult = 1;
  CPropManager* seenPm = nullptr;
  int passes = 0;
  int passResult = 1;
  CLaborAbstract* lastLabor = reinterpret_cast<CLaborAbstract*>(1);
};

TEST(GatherUnitBase, InitWithoutRegistryCallsNothing) {
  CountingGatherUnit unit;
  EXPECT_EQ(unit.fInitUnit(nullptr), 0);
  EXPECT_EQ(unit.initCalls, 0);
  CPropManager pm;
  unit.initResult = 5;
  EXPECT_EQ(unit.fInitUnit(&pm), 5);
  EXPECT_EQ(unit.seenPm, &pm);
}

TEST(GatherUnitBase, LaborListIsStoredNotOwned) {
  CObjectList list;
  CountingGatherUnit unit;
  EXPECT_EQ(unit.fGetLaborList(), nullptr);
  EXPECT_EQ(unit.fSetLaborList(&list), 1);
  EXPECT_EQ(unit.fGetLaborList(), &list);
}

struct GatherCase {
  const char* command;
  int passResult;
  int expected;
  const char* result;  // null: no result recorded
  int passes;
};

TEST(GatherUnitBase, GatherCommandResults) {
  const GatherCase cases[] = {
      {"GATHER", 1, 1, "OK", 1},
      {"GATHER", 0, 1, "OK", 1},  // nothing gathered still counts as done
      {"GATHER", -1, -1, "FAIL", 1},
      {"gather", 1, -1, nullptr, 0},
      {"GATHERX", 1, -1, nullptr, 0},
      {"", 1, -1, nullptr, 0},
  };
  for (const auto& c : cases) {
    UnitLogCapture log;
    CountingGatherUnit unit;
    unit.passResult = c.passResult;
    CVorMsg msg;
    msg.fSetCommand(c.command, "IGU|IGU");
    EXPECT_EQ(unit.fSetEvent(&msg), c.expected) << c.command << " " << c.passResult;
    EXPECT_EQ(unit.passes, c.passes) << c.command;
    if (c.result == nullptr) {
      EXPECT_EQ(msg.fGetResult(1), nullptr) << c.command;
    } else {
      ASSERT_NE(msg.fGetResult(1), nullptr) << c.command;
      EXPECT_STREQ(msg.fGetResult(1), c.result);
    }
    if (c.passes == 1) {
      EXPECT_EQ(unit.lastLabor, nullptr);
    }
    EXPECT_EQ(log.Has("[IGU]Info gather failed"), c.passResult == -1 && c.passes == 1) << c.command;
  }
  CountingGatherUnit unit;
  EXPECT_EQ(unit.fSetEvent(nullptr), -1);
}

TEST(GatherUnitBase, RoutedGatherReachesThePass) {
  CountingGatherUnit unit;
  CVorMsg msg;
  msg.fSetCommand("GATHER", "IGU|IGU");
  EXPECT_EQ(unit.fEventListen(&msg), 1);
  EXPECT_EQ(unit.passes, 1);
}

}  // namespace
