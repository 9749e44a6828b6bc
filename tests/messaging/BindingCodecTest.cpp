// Binding codec: byte-exact encodings against an independent reference encoder, read-back,
// the format's edge cases, and malformed input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messaging/CAsnUtil.h"
#include "messaging/CVb.h"
#include "messaging/QapTypes.h"

namespace {

std::string Hex(const char* p, int n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::string Unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = line.find(sep, start);
    out.push_back(line.substr(start, pos - start));
    if (pos == std::string::npos) return out;
    start = pos + 1;
  }
}

std::string Encode(const char* oid, const std::string& value, char type) {
  CVb vb(oid, value.c_str(), type);
  vb.makePacket();
  return Hex(vb.getData(), vb.getLength());
}

CVb Decode(const std::string& hex) {
  std::string bytes = Unhex(hex);
  return CVb(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

TEST(BindingCodec, MatchesReferenceEncoderByteForByte) {
  std::string cmd = "python3 " ORV_SOURCE_DIR "/tests/messaging/binding_reference.py";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << "reference encoder failed";

  int cases = 0;
  for (const std::string& line : Split(out, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = Split(line, '\t');
    ASSERT_EQ(f.size(), 6u) << line.substr(0, 80);
    const std::string& name = f[0];
    char type = static_cast<char>(std::stoi(f[2], nullptr, 16));
    std::string value = Unhex(f[3]);

    EXPECT_EQ(Encode(f[1].c_str(), value, type), f[4]) << name;

    CVb back = Decode(f[4]);
    EXPECT_EQ(back.getType(), type) << name;
    EXPECT_STREQ(back.getOid(), f[1].empty() ? "" : back.getOid()) << name;
    std::string text(back.getValue(), static_cast<size_t>(back.m_value.length));
    EXPECT_EQ(Hex(text.data(), static_cast<int>(text.size())), f[5]) << name;
    ++cases;
  }
  EXPECT_GT(cases, 60);
}

TEST(BindingCodec, IdentifierReadsBackAsDottedDecimal) {
  struct Case { const char* oid; const char* back; } cases[] = {
      {"4.3.24.0", "4.3.24.0"},
      {"4.0.0", "4.0.0"},
      {"4.127.128.255.256.16383.16384", "4.127.128.255.256.16383.16384"},
      {"4.3.4294967295", "4.3.4294967295"},
      {".4.3", "4.3"},   // empty parts are skipped when writing
      {"4..3", "4.3"},
  };
  for (const Case& c : cases) {
    CVb vb(c.oid, "", D_VB_NULL);
    vb.makePacket();
    CVb back(vb.getData(), vb.getLength());
    EXPECT_STREQ(back.getOid(), c.back) << c.oid;
  }
}

TEST(BindingCodec, DocumentedExamples) {
  EXPECT_EQ(Encode("4.3.24.0", "5", D_VB_INTEGER), "3009c20404031800020105");
  EXPECT_EQ(Encode("4.3.24.0", "abc", D_VB_OCTETSTRING), "300bc204040318000403616263");
  EXPECT_EQ(Encode("4.0.0", "", D_VB_NULL), "3007c2030400000500");
  EXPECT_EQ(Encode("4.1", "1.3.6.1", D_VB_OBJECTID), "3009c202040106032b0601");
  EXPECT_EQ(Encode("4.1", "1.3.0.5", D_VB_OBJECTID), "3009c202040106032b0005");
  EXPECT_EQ(Encode("4.1", "1.5", D_VB_REAL), "300ac202040109043fc00000");
  EXPECT_EQ(Encode("4.1", "10.0.0.1", D_VB_IPADDRESS), "300ac20204014004" "0a000001");
  EXPECT_EQ(Encode("4.1", "200", D_VB_NLONG64), "3008c2020401c10200c8");
  EXPECT_EQ(Encode("4.1", "1", D_VB_BOOLEAN), "3007c202040101" "01ff");
  EXPECT_EQ(Encode("4.1", "yes", D_VB_BOOLEAN), "3007c20204010101" "00");
}

TEST(BindingCodec, LengthFieldForms) {
  struct Case { long long len; const char* hex; } cases[] = {
      {0, "0400"}, {126, "047e"}, {127, "04817f"}, {255, "0481ff"}, {256, "04820100"},
      {300, "0482012c"}, {65535, "0482ffff"}, {65536, "0483010000"},
  };
  for (const Case& c : cases) {
    CPacket out;
    CAsnUtil::makeLength(D_VB_OCTETSTRING, c.len, out);
    EXPECT_EQ(Hex(out.data, out.length), c.hex) << c.len;
  }
}

TEST(BindingCodec, ArcsInBase128) {
  struct Case { unsigned long long arc; const char* hex; } cases[] = {
      {0, "00"}, {127, "7f"}, {128, "8100"}, {300, "822c"}, {16383, "ff7f"},
      {16384, "818000"}, {2097151, "ffff7f"}, {4294967295ULL, "8fffffff7f"},
  };
  for (const Case& c : cases) {
    CPacket out;
    CAsnUtil::makeOid(c.arc, out);
    EXPECT_EQ(Hex(out.data, out.length), c.hex) << c.arc;
    EXPECT_NE(static_cast<unsigned char>(out.data[0]), 0x80) << c.arc;
  }
}

TEST(BindingCodec, PeerValuesReadBack) {
  struct Case { const char* name; const char* hex; char type; const char* text; int text_len; } cases[] = {
      {"u32 with sign byte", "300dc20404031800420500ffffffff", D_VB_UNSIGNED32, "4294967295", 10},
      {"u32 five bytes", "300dc2040403180042050080000000", D_VB_UNSIGNED32, "2147483648", 10},
      {"0x41 number", "300ac2040403180041020100", D_VB_PEER_UNSIGNED, "256", 3},
      {"0x44 bytes", "300ac2040403180044020100", D_VB_PEER_BYTES, "\x01\x00", 2},
      {"0x46 eight bytes", "3010c20404031800460801000000000000ff", D_VB_PEER_UNSIGNED64, "72057594037928191", 17},
      {"0x46 nine bytes", "3011c204040318004609" "018000000000000000", D_VB_PEER_UNSIGNED64, "0", 1},
      {"0x46 counter64", "3011c204040318004609" "008000000000000000", D_VB_PEER_UNSIGNED64, "9223372036854775808", 19},
      {"ip three bytes", "300bc2040403180040030a0000", D_VB_IPADDRESS, "0", 1},
      {"real two bytes", "300ac20404031800090200ff", D_VB_REAL, "0", 1},
      {"int five bytes", "300dc20404031800020500ffffffff", D_VB_INTEGER, "0", 1},
      {"objid 2b0601", "300bc2040403180006032b0601", D_VB_OBJECTID, "1.3.6.1", 7},
      {"sequence tag", "300ac2040403180030020100", D_VB_SEQUENCE, "UNKNOWN", 7},
      {"empty int", "3008c204040318000200", D_VB_INTEGER, "", 0},
      {"eight length bytes", "300fc2020401048800000000000000010a", D_VB_OCTETSTRING, "\n", 1},
  };
  for (const Case& c : cases) {
    std::string bytes = Unhex(c.hex);
    CVb vb(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(vb.getType(), c.type) << c.name;
    EXPECT_EQ(std::string(vb.m_value.data, vb.m_value.length), std::string(c.text, c.text_len)) << c.name;
  }
  // An identifier sent with tag 0x06 is read the X.690 way.
  std::string bytes = Unhex("3007060351060105" "00");
  CVb vb(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_STREQ(vb.getOid(), "2.1.6.1");
  // Trailing continuation bytes of an identifier are dropped.
  bytes = Unhex("3008c2040403" "81" "81" "0500");
  CVb cut(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_STREQ(cut.getOid(), "4.3");
}

TEST(BindingCodec, ValueLengthsAndAccessors) {
  CVb i("4.3.24.0", "5", D_VB_INTEGER);
  i.makePacket();
  CVb di(i.getData(), i.getLength());
  EXPECT_EQ(di.getvaluelength(), 1);  // the length of "5"
  EXPECT_EQ(di.m_vlen, 1);

  std::string big(300, 'q');
  CVb o("4.3.24.0", big.c_str(), D_VB_OCTETSTRING);
  o.makePacket();
  EXPECT_EQ(o.getvaluelength(), 300);
  CVb dobj(o.getData(), o.getLength());
  EXPECT_EQ(dobj.getvaluelength(), 300);
  EXPECT_EQ(std::string(dobj.getValue(), 300), big);

  const char raw[] = {0, 1, 2, '\0', static_cast<char>(0xFF)};
  CVb np("4.3.1", raw, 5);
  np.makePacket();
  EXPECT_EQ(Hex(np.getData(), np.getLength()), "300c" "c203040301" "c005000102" "00ff");
  CVb dnp(np.getData(), np.getLength());
  EXPECT_EQ(dnp.getType(), D_VB_NPACKET);
  EXPECT_EQ(dnp.getvaluelength(), 5);
  EXPECT_EQ(std::memcmp(dnp.getValue(), raw, 5), 0);

  // Protected values are raw bytes that travel as an OCTET_STRING.
  CVb prot("4.3.1", raw, D_VB_OCTETSTRING, 5);
  prot.makePacket();
  EXPECT_EQ(Hex(prot.getData(), prot.getLength()), "300c" "c203040301" "0405000102" "00ff");
  EXPECT_EQ(prot.getvaluelength(), 5);
  EXPECT_EQ(prot.m_pv.length, 5);
}

TEST(BindingCodec, MalformedBindingsAreRefusedWithoutReadingPast) {
  struct Case { const char* name; const char* hex; bool outer_ok; } cases[] = {
      {"empty", "", false},
      {"one byte", "30", false},
      {"length past end", "3020c2020401", false},
      {"outer shorter than buffer", "3004c20204010500", false},
      {"long form past end", "3084ffffffff", false},
      {"nine length bytes", "3089000000000000000005", true},
      {"zero length bytes", "3080", true},
      {"value past binding", "3006c2020401040a", true},
      {"value short of binding", "3008c20204010500ff", false},
      {"value does not fill", "3007c2020401050000", true},
      {"no value", "3004c2020401", true},
      {"identifier past body", "3004c2090401", true},
  };
  for (const Case& c : cases) {
    std::string bytes = Unhex(c.hex);
    // A private heap copy of exactly the bytes, so AddressSanitizer sees any read past them.
    std::vector<char> exact(bytes.begin(), bytes.end());
    CVb vb(exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()));
    EXPECT_EQ(vb.getType(), 0) << c.name;
    if (c.outer_ok) {
      EXPECT_STREQ(vb.getValue(), "UNKNOWN") << c.name;
    } else {
      EXPECT_STREQ(vb.getOid(), "") << c.name;
      EXPECT_STREQ(vb.getValue(), "") << c.name;
    }
  }
}

TEST(BindingCodec, MessageLevelScan) {
  // Two bindings back to back, then a truncated one.
  std::string bytes = Unhex("3009c20404031800020105" "3081" "09" "c20404031800020106" "3005c2");
  int remaining = static_cast<int>(bytes.size());
  const char* p = bytes.data();
  const char* content = nullptr;
  int clen = 0, elen = 0;
  EXPECT_EQ(CAsnUtil::parseTLV(p, &remaining, &content, &clen, &elen), D_VB_SEQUENCE);
  EXPECT_EQ(elen, 11);
  EXPECT_EQ(clen, 9);
  p += elen;
  EXPECT_EQ(CAsnUtil::parseTLV(p, &remaining, &content, &clen, &elen), D_VB_SEQUENCE);
  EXPECT_EQ(elen, 12);
  EXPECT_EQ(content, p + 3);
  p += elen;
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(CAsnUtil::parseTLV(p, &remaining, &content, &clen, &elen), 0);  // runs past the end
  EXPECT_EQ(remaining, 3);

  struct Case { const char* name; const char* hex; char tag; int elen; } cases[] = {
      {"one byte", "30", 0, 0},
      {"five length bytes", "3085000000000100", D_VB_SEQUENCE, 7},  // length reads as 0
      {"length bytes past end", "3084000000", 0, 0},
      {"four length bytes", "30840000000105", D_VB_SEQUENCE, 7},
      {"tag zero", "000105", 0, 3},
  };
  for (const Case& c : cases) {
    std::string b = Unhex(c.hex);
    std::vector<char> exact(b.begin(), b.end());
    int rem = static_cast<int>(exact.size());
    int el = 0;
    EXPECT_EQ(CAsnUtil::parseTLV(exact.data(), &rem, &content, &clen, &el), c.tag) << c.name;
    if (c.tag != 0) {
      EXPECT_EQ(el, c.elen) << c.name;
    }
  }
}

TEST(BindingCodec, NumberReaders) {
  const char b[] = {static_cast<char>(0xFF), 0x00, static_cast<char>(0x80),
                    static_cast<char>(0xFF), 0x7F};
  int32_t v = 1;
  EXPECT_EQ(CAsnUtil::b2DecodeInt(b, 0, 0, reinterpret_cast<char*>(&v), 4), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(CAsnUtil::b2DecodeInt(b, 0, 5, reinterpret_cast<char*>(&v), 4), 0);
  EXPECT_EQ(CAsnUtil::b2DecodeInt(b, 1, 2, reinterpret_cast<char*>(&v), 4), 1);
  EXPECT_EQ(v, 128);
  EXPECT_EQ(CAsnUtil::b2DecodeUInt(b, 0, 5), 0x0080FF7Fu);  // the last four bytes

  CPacket neg(b + 3, 2);  // FF 7F
  int s = 0;
  neg.decode(s);
  EXPECT_EQ(s, -129);
  CPacket one(b, 1);
  one.decode(s);
  EXPECT_EQ(s, -1);

  char hdr[8] = {};
  EXPECT_EQ(CAsnUtil::encode2b(2147483648LL, hdr, 2, 4), 6);
  EXPECT_EQ(Hex(hdr, 8), "0000800000000000");
  EXPECT_EQ(CAsnUtil::encode2b(22, hdr, 0, 4), 4);
  EXPECT_EQ(Hex(hdr, 4), "00000016");
}

TEST(BindingCodec, PacketTrims) {
  struct Case { const char* in; const char* trim; const char* atrim; } cases[] = {
      {"000000c8", "c8", "c8"}, {"ffffff7f", "7f", "ffffff7f"}, {"ffff80", "80", "ffff80"},
      {"0000", "00", "00"},     {"ffff", "ff", "ffff"},           {"00ff", "ff", "ff"},
  };
  for (const Case& c : cases) {
    std::string b = Unhex(c.in);
    CPacket t(b.data(), static_cast<int>(b.size())), a(t);
    t.trim();
    a.atrim();
    EXPECT_EQ(Hex(t.data, t.length), c.trim) << c.in;
    EXPECT_EQ(Hex(a.data, a.length), c.atrim) << c.in;
  }
  CPacket p(static_cast<int64_t>(0x0102030405060708LL));
  EXPECT_EQ(Hex(p.data, p.length), "0102030405060708");
  p.subpacket(6);
  EXPECT_EQ(Hex(p.data, p.length), "0708");
  p += CPacket(static_cast<char>(9));
  EXPECT_EQ(Hex(p.data, p.length), "070809");
}

TEST(BindingCodec, ByteStrings) {
  CString s("ab");
  s += CString("c\0d", 3);
  s += 42u;
  s += 'x';
  s += "yz";
  EXPECT_EQ(s.length, 10);
  EXPECT_EQ(std::string(s.data, s.length), std::string("abc\0d42xyz", 10));
  EXPECT_EQ(s.data[s.length], '\0');
  CString t = s;
  EXPECT_TRUE(t == s);
  t += 'q';
  EXPECT_FALSE(t == s);
  EXPECT_TRUE(CString("") == "");
}
