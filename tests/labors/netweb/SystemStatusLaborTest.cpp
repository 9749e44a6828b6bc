// The system status labor: its two items exist without values, nothing else under its code
// answers, and it takes no SET.
#include <gtest/gtest.h>

#include "HostLaborTestUtil.h"
#include "labors/netweb/CSystemStatusLabor.h"
#include "messaging/CQapData.h"

namespace {

TEST(SystemStatusLabor, KnownItemsWithoutValues) {
  CSystemStatusLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectCheckOid(labor, {{"4.55.1.0", 0}, {"4.55.2.0", 0}, {"4.55", 0}, {"4.55.1", 0}, {"4.55.3.0", -1}, {"4.56", -1}});
  EXPECT_EQ(Line(labor, "4.55.1.0"), "4.55.1.0 str \"\"");
  CQapData request;
  CQapData reply;
  request.setPduType(D_PDU_SET);
  request.set_vb("4.55.1.0", D_VB_OCTETSTRING, "x");
  int count = 0;
  EXPECT_EQ(labor.fSetOID(&request, 0, &count, &reply), 0);
  EXPECT_EQ(reply.getVBLength(), 0);
}

}  // namespace
