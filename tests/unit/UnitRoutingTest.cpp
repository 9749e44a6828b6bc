// Units and routing: the code name, registration, path routing hop by hop and the agent's
// life cycle with the results of each unit's initialisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CObjectBuffer.h"
#include "common/CPropManager.h"
#include "common/ProcessFlags.h"
#include "messaging/CVorMsg.h"
#include "unit/CUnitManagerUnit.h"
#include "UnitLogCapture.h"

namespace {

// A unit that records the messages reaching its fSetEvent and the calls of fInitUnit.
class RecordingUnit : public CAbstractUnitIF {
 public:
  RecordingUnit(const char* code, std::vector<std::string>* trace, int initResult = 1)
      : m_trace(trace), m_initResult(initResult) {
    fSetCode(code);
  }
  int fInitUnit(CPropManager*) override {
    m_trace->push_back(std::string("init ") + fGetCode());
    return m_initResult;
  }
  int fSetEvent(CVorMsg* msg) override {
    char* word = msg->fGetCommand();
    m_trace->push_back(std::string(fGetCode()) + " " + (word != nullptr ? word : ""));
    return 7;
  }

 private:
  std::vector<std::string>* m_trace;
  int m_initResult;
};

// A top unit wired like the monitoring agent's: TMU, IGU, TGU, EVU under the top unit; TMU
// knows the top unit and EVU.
class TopUnit : public CUnitManagerUnit {
 public:
  explicit TopUnit(std::vector<int> initResults = {1, 1, 1, 1}, bool withConf = true)
      : m_initResults(std::move(initResults)), m_withConf(withConf) {
    fSetCode("TAVAGENT");
  }
  ~TopUnit() override {
    for (auto* u : m_units) delete u;
    delete m_pm;
  }
  int fDCreateUnit() override {
    trace.push_back("create");
    const char* codes[] = {"TMU", "IGU", "TGU", "EVU"};
    for (size_t i = 0; i < m_initResults.size(); ++i) {
      m_units.push_back(new RecordingUnit(codes[i % 4], &trace, m_initResults[i]));
      fAddUnit(codes[i % 4], m_units.back());
    }
    if (m_units.size() >= 4) {
      m_units[0]->fAddUnit("TAVAGENT", this);
      m_units[0]->fAddUnit("EVU", m_units[3]);
    }
    return 1;
  }
  int fDUnitRun() override {
    trace.push_back("run");
    return 42;
  }
  int fDMakeConfManager() override {
    trace.push_back("conf");
    if (m_withConf) m_pm = new CPropManager();
    return 1;
  }
  CPropManager* fGetPropManager() override { return m_pm; }

  std::vector<std::string> trace;
  std::vector<RecordingUnit*> m_units;

 private:
  std::vector<int> m_initResults;
  bool m_withConf;
  CPropManager* m_pm = nullptr;
};

using Trace = std::vector<std::string>;

}  // namespace

TEST(UnitCode, StartsAsEnableAndTakesACopy) {
  std::vector<std::string> trace;
  RecordingUnit unit("X", &trace);
  std::string code = "TMU";
  EXPECT_EQ(unit.fSetCode(code.c_str()), 1);
  code[0] = 'Z';
  EXPECT_STREQ(unit.fGetCode(), "TMU");
  TopUnit top;
  top.fSetCode(nullptr);
  EXPECT_STREQ(top.fGetCode(), "");
  struct Fresh : CUnitManagerUnit {
    int fDCreateUnit() override { return 0; }
    int fDUnitRun() override { return 0; }
    int fDMakeConfManager() override { return 0; }
    CPropManager* fGetPropManager() override { return nullptr; }
  } fresh;
  EXPECT_STREQ(fresh.fGetCode(), "ENABLE");
}

TEST(UnitRegistry, AddsInOrderAndRefusesMissingArguments) {
  UnitLogCapture log;
  std::vector<std::string> trace;
  RecordingUnit a("A", &trace), b("B", &trace), host("H", &trace);
  EXPECT_EQ(host.fAddUnit("A", &a), 1);
  EXPECT_EQ(host.fAddUnit("B", &b), 1);
  EXPECT_EQ(host.fAddUnit("A", &b), 1);  // a second entry; lookups find the first
  CObjectBuffer* reg = host.fGetUnitBuffer();
  EXPECT_EQ(reg->fGetSize(), 3);
  EXPECT_EQ(reg->fGetObject(1), &a);
  EXPECT_EQ(reg->fGetObject(2), &b);
  EXPECT_EQ(reg->fGetObject("A"), &a);

  EXPECT_EQ(host.fAddUnit("C", nullptr), 0);
  EXPECT_EQ(host.fAddUnit(nullptr, &a), 0);
  EXPECT_EQ(reg->fGetSize(), 3);
  EXPECT_TRUE(log.Has("[UNI]Add unit failed : input argument null"));
}

struct RouteCase {
  const char* name;
  const char* path;  // null: no path at all
  int result;
  Trace reached;
  const char* logged;  // a line the route logs, or null
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, TakesOneElementPerHop) {
  const RouteCase& c = GetParam();
  UnitLogCapture log;
  TopUnit top;
  top.fDCreateUnit();
  top.trace.clear();
  CVorMsg msg;
  msg.fSetCommand("RCV|ALL", c.path);
  EXPECT_EQ(top.fEventListen(&msg), c.result);
  EXPECT_EQ(top.trace, c.reached);
  if (c.logged != nullptr) {
    EXPECT_TRUE(log.Has(c.logged)) << log.Text();
  }
}

const RouteCase kRoutes[] = {
    {"TwiceNamedUnitReachesItsHandler", "TMU|TMU", 7, {"TMU RCV"}, nullptr},
    {"OnceNamedUnitRunsOutOfPath", "TMU", -1, {}, "[UNI]VorMsg next path is null"},
    {"UnknownFirstElement", "XYZ|TMU", -1, {}, "[UNI](TAVAGENT) VorMsg drop : unknown event path(XYZ)"},
    {"UnknownSecondElementAtTheUnit", "TMU|EVX", -1, {}, "[UNI](TMU) VorMsg drop : unknown event path(EVX)"},
    {"LongerElementNamesTheUnit", "TMU|TMUXYZ", 7, {"TMU RCV"}, nullptr},
    {"EmptyPathStopsAtFirstHop", "", -1, {}, "VorMsg drop : unknown event path()"},
    {"NoPathStopsAtFirstHop", nullptr, -1, {}, "[UNI]VorMsg next path is null"},
    {"TopUnitOwnCodeRoutesByItsTable", "TAVAGENT|EVU|EVU", 7, {"EVU RCV"}, nullptr},
    {"TopUnitWithoutAnotherElement", "TAVAGENT", 0, {}, "[UNI]not found unit : "},
    {"TopUnitNamingNoUnit", "TAVAGENT|NOPE", 0, {}, "[UNI]not found unit : NOPE"},
    {"TwoHopsThroughAnotherUnit", "TMU|EVU|EVU", 7, {"EVU RCV"}, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Paths, Routing, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& i) { return std::string(i.param.name); });

TEST(UnitLifeCycle, InitialisesInRegistryOrderThenRuns) {
  UnitLogCapture log;
  TopUnit top;
  EXPECT_EQ(top.fUnitRun(), 42);
  EXPECT_EQ(top.trace, (Trace{"create", "conf", "init TMU", "init IGU", "init TGU", "init EVU", "run"}));
  EXPECT_TRUE(log.Has("[UNI]TMU[1] : Init success"));
  EXPECT_TRUE(log.Has("[UNI]EVU[4] : Init success"));
}

struct LifeCase {
  const char* name;
  std::vector<int> inits;
  int result;
  Trace trace;
  std::vector<std::string> logged;
  std::vector<std::string> notLogged;
};
void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

class LifeCycle : public ::testing::TestWithParam<LifeCase> {};

TEST_P(LifeCycle, FollowsEachUnitsResult) {
  const LifeCase& c = GetParam();
  UnitLogCapture log;
  TopUnit top(c.inits);
  EXPECT_EQ(top.fUnitRun(), c.result);
  EXPECT_EQ(top.trace, c.trace);
  for (const auto& line : c.logged) EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
  for (const auto& line : c.notLogged) EXPECT_FALSE(log.Has(line)) << line << "\n" << log.Text();
}

const LifeCase kLives[] = {
    {"MinusOneInTheMiddleGoesOn",
     {1, -1, 1, 1},
     42,
     {"create", "conf", "init TMU", "init IGU", "init TGU", "init EVU", "run"},
     {"[UNI]IGU : Init fail", "[UNI]TGU[3] : Init success"},
     {"IGU[2] : Init success"}},
    {"MinusOneLastSkipsTheRun",
     {1, 1, 1, -1},
     -1,
     {"create", "conf", "init TMU", "init IGU", "init TGU", "init EVU"},
     {"[UNI]EVU : Init fail"},
     {"EVU[4] : Init success"}},
    {"ZeroStopsAtThatUnit",
     {1, 0, 1, 1},
     0,
     {"create", "conf", "init TMU", "init IGU"},
     {"[UNI]IGU : Init fail"},
     {"TGU"}},
    {"OtherPositiveLastSkipsTheRun",
     {1, 1, 1, 2},
     2,
     {"create", "conf", "init TMU", "init IGU", "init TGU", "init EVU"},
     {"[UNI]EVU[4] : Init success"},
     {}},
    {"EmptyRegistryRunsAtOnce", {}, 42, {"create", "conf", "run"}, {}, {"Init"}},
};
INSTANTIATE_TEST_SUITE_P(Results, LifeCycle, ::testing::ValuesIn(kLives),
                         [](const ::testing::TestParamInfo<LifeCase>& i) { return std::string(i.param.name); });

TEST(UnitLifeCycle, MissingConfigurationStopsBeforeAnyUnit) {
  UnitLogCapture log;
  TopUnit top({1, 1, 1, 1}, false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(top.fUnitRun(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TAVAGENT make conf manager failed\n");
  EXPECT_EQ(top.trace, (Trace{"create", "conf"}));
  EXPECT_TRUE(log.Has("[UNI]TAVAGENT make conf manager failed"));
}

TEST(UnitLifeCycle, HoleInTheRegistryStops) {
  UnitLogCapture log;
  struct Holed : TopUnit {
    int fDCreateUnit() override {
      TopUnit::fDCreateUnit();
      fGetUnitBuffer()->fObjectRemove("IGU");  // index 2 is left empty, 3 entries remain
      return 1;
    }
  } top;
  EXPECT_EQ(top.fUnitRun(), 0);
  EXPECT_EQ(top.trace, (Trace{"create", "conf", "init TMU"}));
  EXPECT_TRUE(log.Has("[UNI][2] index unit is null(Init fail)"));
}

TEST(UnitLifeCycle, PrintModeTracesEachInitialisation) {
  TopUnit top({1, -1});
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(top.fUnitRun(), -1);
  g_nPrint = 0;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "TMU UNIT init start.\nTMU UNIT init result : 1\nIGU UNIT init start.\nIGU UNIT init result : -1\n");
}
