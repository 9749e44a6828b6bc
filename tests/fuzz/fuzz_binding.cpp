// Fuzz target: one encoded binding, and a run of bindings as a message body is scanned.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "messaging/CAsnUtil.h"
#include "messaging/CVb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that any read past the input is caught.
  std::vector<char> buf(data, data + size);
  const char* p = buf.empty() ? nullptr : buf.data();
  int len = static_cast<int>(size);

  CVb whole(p, len);
  volatile int sink = whole.getvaluelength() + whole.getLength();
  if (whole.getOid() != nullptr && whole.getType() != 0 && whole.getType() != static_cast<char>(0xC0)) {
    // What was read must encode again.
    CVb again(whole.getOid(), whole.getValue(), whole.getType());
    again.makePacket();
    sink += again.getLength();
  }

  int remaining = len;
  const char* content = nullptr;
  int clen = 0, elen = 0;
  while (remaining > 0 && CAsnUtil::parseTLV(p, &remaining, &content, &clen, &elen) != 0) {
    CVb vb(p, elen);
    sink += vb.getvaluelength();
    p += elen;
  }
  (void)sink;
  return 0;
}
