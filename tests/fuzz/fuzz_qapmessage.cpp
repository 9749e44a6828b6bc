// Fuzz target: a received QAP message is parsed, every binding is read the way receivers do
// (buffers sized from get_vb_value_info), serialised again, and rebuilt with protection on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NoPauseClock.h"
#include "common/Clock.h"
#include "messaging/CQapData.h"

namespace {
CNoPauseClock g_clNoPause;

// The fuzzing run's own constant, so that marked values go through the opening path.
const unsigned char kFuzzKeyConst[8] = {0x3A, 0x91, 0x5C, 0x07, 0xE2, 0x48, 0xBD, 0x16};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fgPacketKeySet(kFuzzKeyConst);
  fgClockSet(&g_clNoPause);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that any read past the received bytes is caught.
  std::vector<char> buf(data, data + size);
  const int len = static_cast<int>(size);
  CQapData msg(buf.empty() ? nullptr : buf.data(), len);
  if (size >= 22) {
    CQapData header(buf.data());
    volatile int total = header.getTotalLength();
    (void)total;
  }

  // Identifier texts never grow beyond a few characters per received byte.
  std::vector<char> oid(4 * size + 16);
  std::vector<std::string> values;
  for (int i = 0; i < msg.getVBLength(); ++i) {
    int vlen = -1;
    char type = msg.get_vb_value_info(i, &vlen);
    if (vlen < 0 || vlen > (1 << 24)) __builtin_trap();
    // A receiver sizes the value buffer from the length it was told.
    std::vector<char> value(static_cast<size_t>(vlen) + 1, '\0');
    if (msg.get_vb(i, oid.data(), value.data()) != type) __builtin_trap();
    int rawLen = 0;
    std::vector<char> raw(4096);
    msg.get_vb(i, oid.data(), oid.size(), raw.data(), raw.size(), &rawLen);
    if (type != D_VB_NPACKET) values.emplace_back(value.data());
  }

  // What was received serialises whole and parses to the same bindings.
  char* out = msg.makePacket();
  if (msg.getVBLength() > 0 || size >= 22) {
    std::vector<char> again(out, out + msg.getTotalLength());
    CQapData back(again.data(), static_cast<int>(again.size()));
    if (back.getVBLength() != msg.getVBLength()) __builtin_trap();
  }

  // Rebuilding the readable values with protection on must round-trip them.
  if (size > 0 && (data[0] & 1) != 0 && !values.empty()) {
    g_nPacketEncMode = 1;
    CQapData rebuilt;
    for (size_t i = 0; i < values.size() && i < 8; ++i) {
      if (rebuilt.set_vb("4.1.1.0", D_VB_OCTETSTRING, values[i].c_str()) != static_cast<int>(i)) __builtin_trap();
    }
    g_nPacketEncMode = 0;
    char* rb = rebuilt.makePacket();
    std::vector<char> copy(rb, rb + rebuilt.getTotalLength());
    CQapData opened(copy.data(), static_cast<int>(copy.size()));
    for (int i = 0; i < opened.getVBLength(); ++i) {
      int vlen = 0;
      opened.get_vb_value_info(i, &vlen);
      std::vector<char> value(static_cast<size_t>(vlen) + 1, '\0');
      opened.get_vb(i, oid.data(), value.data());
      if (values[static_cast<size_t>(i)] != value.data()) __builtin_trap();
    }
  }
  return 0;
}
