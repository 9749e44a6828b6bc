// Tag-length-value encoding of QAP bindings (see CAsnUtil.h).
#include "messaging/CAsnUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/NStringLib.h"
#include "messaging/QapTypes.h"

namespace {

bool HostIsBigEndian() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// Writes v big-endian into 8 bytes.
void Put64(uint64_t v, unsigned char* b) {
  for (int i = 7; i >= 0; --i) {
    b[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

// Index of the first byte that survives CPacket::trim on an 8-byte buffer.
int TrimStart(const unsigned char* b) {
  unsigned char pad = (b[0] & 0x80) ? 0xFF : 0x00;
  int i = 0;
  while (i < 7 && b[i] == pad) ++i;
  return i;
}

// Calls fn(part_begin, part_end) for every non-empty dot-separated part of text.
template <typename Fn>
void ForEachPart(const char* text, Fn fn) {
  if (text == nullptr) return;
  const char* p = text;
  while (*p != '\0') {
    const char* e = p;
    while (*e != '\0' && *e != '.') ++e;
    if (e > p) fn(p, e);
    p = (*e == '.') ? e + 1 : e;
  }
}

void AppendLength(unsigned long long len, CPacket& out) {
  if (len <= 126) {
    out.append(static_cast<char>(len));
    return;
  }
  unsigned char b[8];
  Put64(len, b);
  int i = 0;
  while (i < 7 && b[i] == 0) ++i;
  out.append(static_cast<char>(0x80 + (8 - i)));
  out.append(reinterpret_cast<const char*>(b + i), 8 - i);
}

void AppendNumber(const char* fmt, unsigned long long v, bool is_signed, CString& out) {
  char b[32];
  int n = is_signed ? std::snprintf(b, sizeof b, fmt, static_cast<long long>(v))
                    : std::snprintf(b, sizeof b, fmt, v);
  out.assign(b, n);
}

}  // namespace

const bool CAsnUtil::s_bHostBigEndian = HostIsBigEndian();

void CAsnUtil::makeLength(char tag, long long len, CPacket& out) {
  out.init();
  out.append(tag);
  AppendLength(static_cast<unsigned long long>(len < 0 ? 0 : len), out);
}

int CAsnUtil::makeTLV(char tag, const CPacket& content, CPacket& out) {
  makeLength(tag, content.length, out);
  out.append(content.data, content.length);
  return content.length;
}

int CAsnUtil::makeTLV(char tag, long long number, CPacket& out) {
  unsigned char b[9];
  Put64(static_cast<uint64_t>(number), b + 1);
  int start = 1 + TrimStart(b + 1);
  if (tag == D_VB_INTEGER) {
    bool top = (b[start] & 0x80) != 0;
    if (number > 0 && top) b[--start] = 0x00;
    else if (number < 0 && !top) b[--start] = 0xFF;
  }
  int n = 9 - start;
  makeLength(tag, n, out);
  out.append(reinterpret_cast<const char*>(b + start), n);
  return n;
}

int CAsnUtil::makeTLV(char tag, unsigned long long number, CPacket& out) {
  unsigned char b[9];
  Put64(number, b + 1);
  int start = 1;
  while (start < 8 && b[start] == 0) ++start;  // fewest unsigned bytes
  if (number != 0 && (b[start] & 0x80)) b[--start] = 0x00;
  int n = 9 - start;
  makeLength(tag, n, out);
  out.append(reinterpret_cast<const char*>(b + start), n);
  return n;
}

int CAsnUtil::makeTLV(char tag, float number, CPacket& out) {
  uint32_t bits;
  std::memcpy(&bits, &number, 4);
  char b[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
               static_cast<char>(bits >> 8), static_cast<char>(bits)};
  makeLength(tag, 4, out);
  out.append(b, 4);
  return 4;
}

int CAsnUtil::makeTLV(char tag, const CString& text, CPacket& out) {
  CPacket content;
  switch (static_cast<unsigned char>(tag)) {
    case 0x05:  // NULL
      break;
    case 0x01:  // BOOLEAN
      content.append(text.length > 0 && text.data[0] == '1' ? static_cast<char>(0xFF) : 0);
      break;
    case 0x06:  // OBJECT_ID
      oid2b(text.data, true, content);
      break;
    case 0xC2:  // N_OBJECT_ID
      oid2b(text.data, false, content);
      break;
    case 0x40:  // IP_ADDRESS
      ip2b(text.data, content);
      break;
    default:  // the bytes as they are
      makeLength(tag, text.length, out);
      out.append(text.data, text.length);
      return text.length;
  }
  return makeTLV(tag, content, out);
}

void CAsnUtil::makeOid(unsigned long long arc, CPacket& out) {
  char g[10];
  int n = 0;
  do {
    g[9 - n] = static_cast<char>(arc & 0x7F);
    arc >>= 7;
    ++n;
  } while (arc != 0);
  for (int i = 10 - n; i < 9; ++i) g[i] = static_cast<char>(g[i] | 0x80);
  out.append(g + 10 - n, n);
}

void CAsnUtil::oid2b(const char* text, bool combineFirstTwo, CPacket& out) {
  int count = 0;
  unsigned long long first = 0;
  ForEachPart(text, [&](const char* p, const char* e) {
    unsigned long long arc = NStrToULL(p, e);
    if (combineFirstTwo && count == 0) {
      first = arc;
    } else if (combineFirstTwo && count == 1) {
      makeOid(40 * first + arc, out);
    } else {
      makeOid(arc, out);
    }
    ++count;
  });
  if (combineFirstTwo && count == 1) makeOid(first, out);  // fewer than two arcs: as they are
}

void CAsnUtil::ip2b(const char* text, CPacket& out) {
  ForEachPart(text, [&](const char* p, const char* e) {
    unsigned char b[8];
    Put64(NStrToULL(p, e), b);
    int s = TrimStart(b);
    out.append(reinterpret_cast<const char*>(b + s), 8 - s);
  });
}

namespace {

// Reads one element's header and bounds it by the len bytes at buf. maxLenBytes is the
// longest long form accepted (8 inside a binding, 4 in the message scan); a long form of 0
// or more bytes than that reads as content length 0 after the given complaint.
char ScanElement(const char* buf, int len, int maxLenBytes, const char** content, int* contentLen,
                 int* elementLen) {
  if (buf == nullptr || len < 2) return 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buf);
  unsigned long long clen = 0;
  int hdr = 2;
  if (b[1] < 0x80) {
    clen = b[1];
  } else {
    int n = b[1] & 0x7F;
    hdr = 2 + n;
    if (hdr > len) return 0;
    if (n == 0 || n > maxLenBytes) {
      if (maxLenBytes == 8) std::printf("not b2DecodeIntger...%d|%d\n", n, 8);
      else std::printf("not b2UDecodeIntger...%d\n", n);
    } else {
      for (int i = 0; i < n; ++i) clen = (clen << 8) | b[2 + i];
    }
  }
  if (clen > static_cast<unsigned long long>(len - hdr)) return 0;
  *content = buf + hdr;
  *contentLen = static_cast<int>(clen);
  *elementLen = hdr + static_cast<int>(clen);
  return buf[0];
}

}  // namespace

char CAsnUtil::parseElement(const char* buf, int len, const char** content, int* contentLen,
                            int* elementLen) {
  return ScanElement(buf, len, 8, content, contentLen, elementLen);
}

char CAsnUtil::parseTLV(const CPacket& in, CPacket& content, CPacket& rest) {
  const char* c = nullptr;
  int clen = 0, elen = 0;
  char tag = parseElement(in.data, in.length, &c, &clen, &elen);
  content.init();
  rest.init();
  if (tag == 0) return 0;
  CPacket body(c, clen);
  CPacket tail(in.data + elen, in.length - elen);
  content = std::move(body);
  rest = std::move(tail);
  return tag;
}

char CAsnUtil::parseTLV(const CPacket& in, CPacket& content) {
  const char* c = nullptr;
  int clen = 0, elen = 0;
  char tag = parseElement(in.data, in.length, &c, &clen, &elen);
  if (tag == 0 || elen != in.length) {
    content.init();
    return 0;
  }
  CPacket body(c, clen);
  content = std::move(body);
  return tag;
}

char CAsnUtil::parseTLV(const char* buf, int* remaining, const char** content, int* contentLen,
                        int* elementLen) {
  if (remaining == nullptr) return 0;
  char tag = ScanElement(buf, *remaining, 4, content, contentLen, elementLen);
  if (tag != 0) *remaining -= *elementLen;
  return tag;
}

int CAsnUtil::encode2b(long long value, char* buf, int offset, int width) {
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = width - 1; i >= 0; --i) {
    buf[offset + i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return offset + width;
}

int CAsnUtil::b2DecodeInt(const char* buf, int offset, int len, char* out, int width) {
  if (width != 4 && width != 8) width = 8;
  if (len < 1 || len > width) {
    std::printf("not b2DecodeIntger...%d|%d\n", len, width);
    std::memset(out, 0, static_cast<size_t>(width));
    return 0;
  }
  uint64_t v = 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buf + offset);
  for (int i = 0; i < len; ++i) v = (v << 8) | b[i];
  if (width == 4) {
    uint32_t v32 = static_cast<uint32_t>(v);
    std::memcpy(out, &v32, 4);
  } else {
    std::memcpy(out, &v, 8);
  }
  return 1;
}

unsigned int CAsnUtil::b2DecodeUInt(const char* buf, int offset, int len) {
  if (buf == nullptr || len <= 0) return 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buf + offset);
  int from = len > 4 ? len - 4 : 0;
  uint32_t v = 0;
  for (int i = from; i < len; ++i) v = (v << 8) | b[i];
  return v;
}

void CAsnUtil::b2oid(const char* content, int len, bool combinedFirst, CString& out) {
  // Identifiers are decoded once per binding of every message: digits are written by hand
  // into one scratch line rather than formatted arc by arc.
  out.assign("", 0);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(content);
  uint32_t acc = 0;
  bool first = true;
  char line[256];
  int used = 0;
  auto put_arc = [&](uint32_t v, bool dot) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (used + n + 1 > static_cast<int>(sizeof line)) {
      out.append(line, used);
      used = 0;
    }
    if (dot) line[used++] = '.';
    while (n > 0) line[used++] = digits[--n];
  };
  for (int i = 0; i < len; ++i) {
    acc = (acc << 7) | (b[i] & 0x7F);
    if (b[i] & 0x80) continue;
    if (first && combinedFirst) {
      uint32_t top = acc < 40 ? 0 : acc < 80 ? 1 : 2;
      put_arc(top, false);
      put_arc(acc - 40 * top, true);
    } else {
      put_arc(acc, !first);
    }
    first = false;
    acc = 0;
  }
  out.append(line, used);
}

int CAsnUtil::decodeValue(char type, const char* p, int n, CString& out) {
  if (n <= 0 || p == nullptr) {
    out.assign("", 0);
    return -2;
  }
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  switch (static_cast<unsigned char>(type)) {
    case 0x01:
      out = b[0] != 0 ? "1" : "0";
      return 1;
    case 0x02: {
      if (n > 4) {
        std::printf("not b2DecodeIntger...%d|%d\n", n, 4);
        out = "0";
        return 1;
      }
      uint32_t v = (b[0] & 0x80) ? 0xFFFFFFFFu : 0u;
      for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
      AppendNumber("%lld", static_cast<unsigned long long>(static_cast<long long>(static_cast<int32_t>(v))), true, out);
      return 1;
    }
    case 0x04:
    case 0x44:
    case 0xC0:
      out.assign(p, n);
      return 1;
    case 0x05:
      out.assign("", 0);
      return 1;
    case 0x06:
      b2oid(p, n, true, out);
      return 1;
    case 0x09: {
      if (n != 4) {
        out = "0";
        return 1;
      }
      uint32_t bits = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
      float f;
      std::memcpy(&f, &bits, 4);
      char t[64];
      out.assign(t, NRealToA(f, t, sizeof t));
      return 1;
    }
    case 0x40: {
      if (n != 4) {
        out = "0";
        return -1;
      }
      char t[20];
      int k = std::snprintf(t, sizeof t, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      out.assign(t, k);
      return 1;
    }
    case 0x41:
    case 0x42:
    case 0x43:
      AppendNumber("%llu", b2DecodeUInt(p, 0, n), false, out);
      return 1;
    case 0x46:
    case 0xC1: {
      // A leading 0x00 sign byte in front of 8 bytes is what the writer adds to numbers
      // from 2^63 on; it is skipped so that those numbers read back whole.
      if (n == 9 && b[0] == 0) {
        ++p;
        --n;
      }
      uint64_t v = 0;
      b2DecodeInt(p, 0, n, reinterpret_cast<char*>(&v), 8);
      AppendNumber("%llu", v, false, out);
      return 1;
    }
    case 0xC2:
      b2oid(p, n, false, out);
      return 1;
    default:
      std::printf("UNKNOWN TYPE parsing...%d\n", static_cast<int>(static_cast<signed char>(type)));
      out = "UNKNOWN";
      return 0;
  }
}
