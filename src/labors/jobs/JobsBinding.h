// One binding of a received message read whole, for the gather-control labors.
#pragma once

#include <string>

#include "messaging/CQapData.h"

namespace jobs {

// A binding's type, identifier and value text; type D_QAP_NO_VB past the last binding.
struct Binding {
  char type = D_QAP_NO_VB;
  char oid[256] = {};
  std::string value;
};

// The binding at pos, its value sized from the message (never cut).
inline Binding ReadBinding(const CQapData* msg, int pos) {
  Binding b;
  int len = 0;
  b.type = msg->get_vb_value_info(pos, &len);
  if (b.type == D_QAP_NO_VB) return b;
  std::string buf(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
  msg->get_vb(pos, b.oid, sizeof(b.oid), &buf[0], buf.size());
  b.value.assign(buf.c_str());
  return b;
}

}  // namespace jobs
