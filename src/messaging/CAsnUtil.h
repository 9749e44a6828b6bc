// Tag-length-value encoding of QAP bindings: lengths, numbers, arcs and element scans.
// Every multi-byte number on the wire is big-endian.
#pragma once

#include "messaging/CPacket.h"

class CAsnUtil {
 public:
  // Set at start-up from the host; the codec itself always writes big-endian.
  static const bool s_bHostBigEndian;

  // out = tag, length field, content. Returns the content length.
  static int makeTLV(char tag, const CPacket& content, CPacket& out);
  // Numbers: INTEGER (minimal two's complement), UNSIGNED32 and TIMETICKS (minimal unsigned).
  static int makeTLV(char tag, long long number, CPacket& out);
  // N_LONG64: minimal unsigned, with a 0x00 in front when the first byte's top bit is set.
  static int makeTLV(char tag, unsigned long long number, CPacket& out);
  // REAL: 4 IEEE bytes.
  static int makeTLV(char tag, float number, CPacket& out);
  // Every other type, from its text (or bytes).
  static int makeTLV(char tag, const CString& text, CPacket& out);

  // out = tag, then the length field: one byte for 0 to 126, else 0x80+n and n bytes.
  static void makeLength(char tag, long long len, CPacket& out);
  // Appends one arc in base 128 (fewest groups, 0x80 on every group but the last).
  static void makeOid(unsigned long long arc, CPacket& out);
  // IP_ADDRESS content: each dot-separated number in its fewest bytes.
  static void ip2b(const char* text, CPacket& out);
  // Identifier content of a dotted text: every arc in base 128 (N_OBJECT_ID), or with the
  // first two arcs combined as 40 x first + second (OBJECT_ID).
  static void oid2b(const char* text, bool combineFirstTwo, CPacket& out);

  // Reads the first element of `in` (binding level: long forms of 1 to 8 length bytes).
  // Returns its tag, or 0 when `in` holds fewer than 2 bytes or the element runs past it.
  static char parseTLV(const CPacket& in, CPacket& content, CPacket& rest);
  // The same for an element that must fill `in` exactly (0 otherwise).
  static char parseTLV(const CPacket& in, CPacket& content);
  // Binding-level scan on raw bytes without copying: content points into buf.
  static char parseElement(const char* buf, int len, const char** content, int* contentLen,
                           int* elementLen);
  // Message-level scan (long forms of 1 to 4 length bytes). Returns the tag, or 0 when fewer
  // than 2 bytes remain or the element (its length bytes or content) runs past *remaining;
  // on success *remaining drops by the element length.
  static char parseTLV(const char* buf, int* remaining, const char** content, int* contentLen,
                       int* elementLen);

  // Writes value into exactly `width` big-endian bytes at buf+offset; returns offset+width.
  static int encode2b(long long value, char* buf, int offset, int width);
  // Reads len big-endian bytes into a number of `width` (4 or 8) bytes, stored in host order
  // at out, filled from its least significant end. Returns 1; a len of 0 or above width
  // prints "not b2DecodeIntger...%d|%d", stores 0 and returns 0.
  static int b2DecodeInt(const char* buf, int offset, int len, char* out, int width);
  // The last 4 bytes (all when fewer) as an unsigned big-endian number.
  static unsigned int b2DecodeUInt(const char* buf, int offset, int len);

  // Text form of an element's content for a value type; see CPacket::decode.
  static int decodeValue(char type, const char* content, int len, CString& out);
  // Arcs of base-128 content in decimal joined by "."; with combinedFirst the first
  // subidentifier is split into two arcs the X.690 way.
  static void b2oid(const char* content, int len, bool combinedFirst, CString& out);
};
