// Helpers of the network labor tests.
#pragma once

#include <gtest/gtest.h>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/CLaborAbstract.h"

// Expects a SET of oid to be refused (0) with nothing put into the reply.
inline void ExpectSetRefused(CLaborAbstract& labor, const char* oid) {
  CQapData request;
  CQapData reply;
  request.setPduType(D_PDU_SET);
  request.set_vb(oid, D_VB_OCTETSTRING, "x");
  int count = 0;
  EXPECT_EQ(labor.fSetOID(&request, 0, &count, &reply), 0) << oid;
  EXPECT_EQ(reply.getVBLength(), 0) << oid;
}
