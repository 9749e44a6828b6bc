// LOG_MODE expressions onto the six masks, and call sites that format only what passes.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/LogCall.h"
#include "support/ManualClock.h"
#include "LogTree.h"

namespace {

constexpr int kOn = -1;  // all ones

struct ModeCase {
  const char* name;
  const char* expression;  // null: no expression
  int result;
  int modE, modN, modD, itemE, itemN, itemD;
  const char* stderrText;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModes[] = {
    {"NoExpression", nullptr, -1, 0, 0, 0, 0, 0, 0, ""},
    {"WordNolog", "NOLOG", 1, 0, 0, 0, 0, 0, 0, ""},
    {"OtherWord", "nolog", 1, 0, 0, 0, 0, 0, 0, ""},
    {"WordError", "ERROR", 1, kOn, 0, 0, kOn, 0, 0, ""},
    {"WordNormal", "NORMAL", 1, kOn, kOn, 0, kOn, kOn, 0, ""},
    {"WordDebug", "DEBUG", 1, kOn, kOn, kOn, kOn, kOn, kOn, ""},
    {"ErrorAllIgnoresItems", "ERROR:ALL:nonsense", 1, kOn, 0, 0, kOn, 0, 0, ""},
    {"NormalAll", "NORMAL:ALL:ALL", 1, kOn, kOn, 0, kOn, kOn, 0, ""},
    {"NologAllClearsWhatCameBefore", "DEBUG:ALL:ALL|NOLOG:ALL:ALL", 1, 0, 0, 0, 0, 0, 0, ""},
    {"ErrorTwoModulesWithAllItems", "ERROR:UNI,TCP:ALL", 1, 0x30, 0, 0, 0x3 | 0x4400000, 0, 0, ""},
    {"NormalTwoModulesWithUnitItems", "NORMAL:UNI,EVU:UNI", 1, 0x50, 0x50, 0, 0x1 | 0x1000000, 0x1 | 0x1000000, 0, ""},
    {"TcpLib", "DEBUG:TCP:LIB", 1, 0x20, 0x20, 0x20, 0x4000000, 0x4000000, 0x4000000, ""},
    {"UniLib", "ERROR:UNI:LIB", 1, 0x10, 0, 0, 0x2, 0, 0, ""},
    {"EvuAll", "ERROR:EVU:ALL", 1, 0x40, 0, 0, 0x1000000, 0, 0, ""},
    {"LabUnknownItemSkipped", "NORMAL:LAB:16,99", 1, 0x80, 0x80, 0, 0x2000, 0x2000, 0, ""},
    {"LabNumberedItems", "ERROR:LAB:1,2,9,12,14,18,25", 1, 0x80, 0, 0, 0x4 | 0x8 | 0x400 | 0x800 | 0x1000 | 0x4000 | 0x200000, 0, 0, ""},
    {"LabWordsThatSelectNothing", "ERROR:LAB:10,13,17,26,LIB,03, 3", 1, 0x80, 0, 0, 0, 0, 0, ""},
    {"LabUniAndAll", "ERROR:LAB:UNI|DEBUG:LAB:ALL", 1, 0x80, 0x80, 0x80, 0x23FFFFC, 0x23FFFFC, 0x23FFFFC, ""},
    {"NologLabClearsLab", "ERROR:LAB:ALL|NOLOG:LAB:ALL", 1, 0, 0, 0, 0, 0, 0, ""},
    {"ErrorClearsLowerItemBits", "DEBUG:UNI:ALL|ERROR:UNI:LIB", 1, 0x10, 0x10, 0x10, 0x3, 0x1, 0x1, ""},
    {"NormalClearsDebugItemBits", "DEBUG:UNI:ALL|NORMAL:UNI:UNI", 1, 0x10, 0x10, 0x10, 0x3, 0x3, 0x2, ""},
    {"LaterGroupsRefine", "NORMAL:ALL:ALL|NOLOG:TCP:ALL", 1, ~0x20, ~0x20, 0, ~0x4400000, ~0x4400000, 0, ""},
    {"ErrorsOfUnitsAndLaborsWithDebugOfItem3", "ERROR:UNI,LAB:ALL|DEBUG:LAB:3", 1, 0x90, 0x80, 0x80,
     0x3 | 0x23FFFFC, 0x10, 0x10, ""},
    {"UnknownModuleSkipped", "ERROR:XYZ,TCP:UNI", 1, 0x20, 0, 0, 0x400000, 0, 0, ""},
    {"WordsAreCaseSensitive", "error:UNI:ALL|ERROR:uni:ALL", 1, 0, 0, 0, 0, 0, 0, "UNKNOWN LOG MODE : error\n"},
    {"UnknownLevelSkipsItsGroup", "WARN:UNI:ALL|ERROR:TCP:ALL", 1, 0x20, 0, 0, 0x4400000, 0, 0,
     "UNKNOWN LOG MODE : WARN\n"},
    {"MissingItems", "ERROR:UNI", 1, 0, 0, 0, 0, 0, 0, "UNKNOWN LOG MODULE 2 : NULL\n"},
    {"EmptyItems", "ERROR:UNI:", 1, 0, 0, 0, 0, 0, 0, "UNKNOWN LOG MODULE 2 : NULL\n"},
    {"MissingModules", "ERROR:", 1, 0, 0, 0, 0, 0, 0, "UNKNOWN LOG MODULE 1 : NULL\n"},
    {"TrailingBarEnds", "ERROR:UNI:ALL|", 1, 0x10, 0, 0, 0x3, 0, 0, ""},
    {"FaultKeepsEarlierGroups", "ERROR:UNI:ALL|NORMAL", 1, 0x10, 0, 0, 0x3, 0, 0, "UNKNOWN LOG MODULE 1 : NULL\n"},
};

class LogModeExpression : public ::testing::TestWithParam<ModeCase> {
 protected:
  void TearDown() override { CVellLog::fSetLogModeBit(nullptr); }
};

TEST_P(LogModeExpression, SetsTheMasks) {
  const ModeCase& c = GetParam();
  CVellLog::fSetLogModeBit("DEBUG");  // every call starts from zero
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVellLog::fSetLogModeBit(c.expression), c.result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
  EXPECT_EQ(g_nLogModERROR.load(), c.modE);
  EXPECT_EQ(g_nLogModNORMAL.load(), c.modN);
  EXPECT_EQ(g_nLogModDEBUG.load(), c.modD);
  EXPECT_EQ(g_nLoggingERROR2.load(), c.itemE);
  EXPECT_EQ(g_nLoggingNORMAL2.load(), c.itemN);
  EXPECT_EQ(g_nLoggingDEBUG2.load(), c.itemD);
}
INSTANTIATE_TEST_SUITE_P(Table, LogModeExpression, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST(LogModeExpressionLength, LongItemListsAreAppliedWhole) {
  std::string items;
  for (int i = 0; i < 200; ++i) items += "99,";
  items += "25";
  ASSERT_GT(items.size(), 600u);
  EXPECT_EQ(CVellLog::fSetLogModeBit(("ERROR:LAB:" + items).c_str()), 1);
  EXPECT_EQ(g_nLoggingERROR2.load(), 0x200000);
  CVellLog::fSetLogModeBit(nullptr);
}

// Counts how often a call site evaluated its arguments.
int g_nFormatted = 0;
const char* Expensive() {
  ++g_nFormatted;
  return "value";
}

// The text of a source-position line after "[file][line]".
std::string TextOf(const std::string& line) {
  const size_t file = line.find("[LogModeTest.cpp][");
  if (file == std::string::npos) return "no source position: " + line;
  return line.substr(line.find(']', file + 18) + 1);
}

using LogCallSite = LogTree;

TEST_F(LogCallSite, MaskedOffCallsFormatNothingAndPassingOnesWrite) {
  ScopedManualClock clock(kDec14At101112);
  auto log = std::make_unique<CVellLog>(1, "TOOL", 7);
  log->fSetLogPath("../log/");
  ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "no logger %s", Expensive());
  EXPECT_EQ(g_nFormatted, 0);

  g_pclVellLog = log.get();
  CVellLog::fSetLogModeBit("ERROR:UNI:UNI|NORMAL:LAB:3");
  ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "normal of UNI %s", Expensive());     // level masked off
  ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "error of UNI LIB %s", Expensive());  // item masked off
  ORV_LOGE(LOG_MOD_TCP, LOG_ITEM_NONE, "error of TCP %s", Expensive());         // module masked off
  ORV_LOGD(LOG_MOD_LAB, LOG_ITEM_LAB(3), "debug of labor 3 %s", Expensive());
  EXPECT_EQ(g_nFormatted, 0);

  ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "error %d %s", 7, Expensive());
  ORV_LOGN(LOG_MOD_LAB, LOG_ITEM_LAB(3), "labor %s", "three");
  ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", "module only");
  ORV_LOG(LOG_ERROR, LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "%s", std::string(5000, 'z').c_str());
  g_pclVellLog = nullptr;
  CVellLog::fSetLogModeBit(nullptr);
  EXPECT_EQ(g_nFormatted, 1);

  const std::vector<std::string> lines = Lines(Log("20261214_TOOL.log"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("[101112][INFO][LogModeTest.cpp][", 0), 0u) << lines[0];
  EXPECT_EQ(TextOf(lines[0]), "error 7 value");
  EXPECT_EQ(TextOf(lines[1]), "labor three");
  EXPECT_EQ(lines[2], "[101112][INFO][LAB]module only");
  EXPECT_EQ(lines[3].rfind("[101112][DEBUG][LogModeTest.cpp][", 0), 0u);
  EXPECT_EQ(TextOf(lines[3]), std::string(5000, 'z'));
}

// Texts of log lines come out as printf makes them, whichever conversions the format holds
// and whatever their length (the logger formats the common conversions itself).
TEST_F(LogCallSite, TextsAreFormattedAsPrintfMakesThem) {
  ScopedManualClock clock(kDec14At101112);
  auto log = std::make_unique<CVellLog>(2, "TOOL", 7);
  log->fSetLogPath("../log/");
  g_pclVellLog = log.get();
  std::vector<std::string> expected;
  char want[8192];
#define LOGGED_AS_PRINTF(...)                               \
  do {                                                      \
    fgLogCode(2, "T", __VA_ARGS__);                         \
    std::snprintf(want, sizeof(want), __VA_ARGS__);         \
    expected.push_back(std::string("[101112][INFO][T]") + want); \
  } while (0)
  const char* volatile none = nullptr;
  const std::string fits(2047 - 2, 'f');  // with "<>": 2047 characters and the null
  const std::string over(2048 - 2, 'o');
  LOGGED_AS_PRINTF("no conversion at all");
  LOGGED_AS_PRINTF("int %d %d %d %i, unsigned %u %u", 0, -7, INT_MIN, INT_MAX, 0u, UINT_MAX);
  LOGGED_AS_PRINTF("long %ld %ld %lu, long long %lld %llu", LONG_MIN, 42L, ULONG_MAX, LLONG_MIN, ULLONG_MAX);
  LOGGED_AS_PRINTF("sizes %zu %zd %zi", static_cast<size_t>(SIZE_MAX), static_cast<ssize_t>(-3), static_cast<ssize_t>(9));
  LOGGED_AS_PRINTF("text [%s] [%s] [%s] char %c percent %% end%%", "abc", "", none, 'Q');
  LOGGED_AS_PRINTF("%s%d%s", "glued", 5, "together");
  LOGGED_AS_PRINTF("widths %5d|%-4s|%03u|%.2s", 12, "ab", 7u, "xyz");
  LOGGED_AS_PRINTF("others %x %X %o %.3f %e %ld%%", 255u, 255u, 8u, 1.5, 2.0, 3L);
  LOGGED_AS_PRINTF("<%s>", fits.c_str());
  LOGGED_AS_PRINTF("<%s>", over.c_str());
  LOGGED_AS_PRINTF("%s %d", over.c_str(), 99);
#undef LOGGED_AS_PRINTF
  g_pclVellLog = nullptr;
  EXPECT_EQ(Lines(Log("20261214_TOOL.log")), expected);
}

}  // namespace
