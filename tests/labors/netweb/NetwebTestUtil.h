// Helpers of the network labor tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

// The number after label (and an optional "=") in a tool's output; -1 when absent.
inline long NumberAfter(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  at = text.find_first_not_of(" =", at + label.size());
  if (at == std::string::npos || text[at] < '0' || text[at] > '9') return -1;
  return std::stol(text.substr(at));
}
