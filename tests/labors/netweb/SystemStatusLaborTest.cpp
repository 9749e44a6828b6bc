// The system status labor: its two items exist without values, nothing else under its code
// answers, and it takes no SET.
#include <gtest/gtest.h>

#include "HostLaborTestUtil.h"
#include "labors/netweb/CSystemStatusLabor.h"
#include "NetwebTestUtil.h"

namespace {

TEST(SystemStatusLabor, KnownItemsWithoutValues) {
  CSystemStatusLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectCheckOid(labor, {{"4.55.1.0", 0}, {"4.55.2.0", 0}, {"4.55", 0}, {"4.55.1", 0}, {"4.55.3.0", -1}, {"4.56", -1}});
  EXPECT_EQ(Line(labor, "4.55.1.0"), "4.55.1.0 str \"\"");
  ExpectSetRefused(labor, "4.55.1.0");
}

}  // namespace
