// One binding of a received message read whole: type, identifier, value length and text.
#pragma once

#include <string>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

// A binding as a SET handler reads it; type D_QAP_NO_VB past the last binding.
struct QapBinding {
  char type = D_QAP_NO_VB;
  char oid[256] = {};
  int length = 0;     // the value length the message reports
  std::string value;  // the value as text, up to its first zero byte
};

// The binding at pos, its value sized from the message (never cut).
inline QapBinding fgReadQapBinding(const CQapData* msg, int pos) {
  QapBinding b;
  b.type = msg->get_vb_value_info(pos, &b.length);
  if (b.type == D_QAP_NO_VB) return b;
  std::string buf(static_cast<size_t>(b.length > 0 ? b.length : 0) + 64, '\0');
  msg->get_vb(pos, b.oid, sizeof(b.oid), &buf[0], buf.size());
  b.value.assign(buf.c_str());
  return b;
}
