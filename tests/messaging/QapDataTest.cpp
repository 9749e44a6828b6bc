// QAP message: header bytes, building and reading bindings, protected values, parsing of
// received and malformed bytes, the binding array's growth, and what a received message holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HeapInUse.h"
#include "ProtectionTestUtil.h"
#include "messaging/CQapData.h"
#include "support/ManualClock.h"

using namespace orvtest;

namespace {

// Gives the tests a look at the binding array's capacity.
class QapPeek : public CQapData {
 public:
  using CQapData::CQapData;
  int capacity() const { return m_vblength; }
};

std::string Serialise(CQapData& m) {
  const char* bytes = m.makePacket();
  return std::string(bytes, static_cast<size_t>(m.getTotalLength()));
}

unsigned char At(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Restores the process-wide settings a test changes.
class QapMessage : public ::testing::Test {
 protected:
  void TearDown() override {
    g_nPacketEncMode = 0;
    g_nPrint = 0;
  }
};

}  // namespace

TEST(QapMessageProcess, FirstMessagesOfAProcessAre100And101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before
  EXPECT_EXIT(
      {
        CQapData a;
        CQapData b;
        std::exit(a.getRequestID() == 100 && b.getRequestID() == 101 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(QapMessage, RequestIdsAreUniqueAcrossThreads) {
  std::vector<std::vector<unsigned int>> ids(4);
  std::vector<std::thread> threads;
  for (auto& v : ids) {
    threads.emplace_back([&v] {
      for (int i = 0; i < 500; ++i) v.push_back(CQapData().getRequestID());
    });
  }
  for (auto& t : threads) t.join();
  std::set<unsigned int> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 2000u);
}

TEST_F(QapMessage, EmptyMessageIsTheHeaderAlone) {
  CQapData m;
  std::string b = Serialise(m);
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(b.substr(1, 4), std::string("\x00\x00\x00\x16", 4));
  EXPECT_EQ(m.getVersion(), 0);
}

TEST_F(QapMessage, HeaderFieldsSitAtTheirBytesAndReadBack) {
  CQapData m;
  m.setVersion(1);
  m.setSysTime(0x01020304);
  m.setProcessID(4);
  m.setPduType(D_PDU_RESPONSE);
  m.setRequestID(2147483648u);
  m.setErrorStatus(8);
  m.setErrorIndex(200);
  m.setManagerID(static_cast<char>(-3));
  std::string b = Serialise(m);
  EXPECT_EQ(Hex(b.substr(0, 18)), "01" "00000016" "01020304" "04" "07" "80000000" "08" "c8" "fd");

  QapPeek back(b.data(), static_cast<int>(b.size()));
  EXPECT_EQ(back.getVersion(), 1);
  EXPECT_EQ(back.getTotalLength(), 22);
  EXPECT_EQ(back.getSysTime(), 0x01020304);
  EXPECT_EQ(back.getProcessID(), 4);
  EXPECT_EQ(back.getPduType(), D_PDU_RESPONSE);
  EXPECT_EQ(back.getRequestID(), 2147483648u);
  EXPECT_EQ(back.getErrorStatus(), 8);
  EXPECT_EQ(back.getErrorIndex(), 200);
  EXPECT_EQ(back.getManagerID(), -3);
  EXPECT_EQ(back.getVBLength(), 0);  // a bare header has no bindings
}

TEST_F(QapMessage, ReservedBytesFollowTheProtectionMark) {
  const char placed[4] = {0x11, 0x22, 0x33, 0x44};
  for (int mode : {0, 1}) {
    g_nPacketEncMode = mode;
    CQapData m;
    m.setReserved(placed);
    std::string b = Serialise(m);
    EXPECT_EQ(At(b, 18), mode == 1 ? 0xFF : 0x11) << mode;
    EXPECT_EQ(At(b, 19), mode == 1 ? 0x00 : 0x22) << mode;
    EXPECT_EQ(At(b, 20), m.getPacketCharSet()) << mode;
    EXPECT_EQ(At(b, 21), 0) << mode;
    char r[4];
    EXPECT_EQ(m.getReserved(r), 1);
    EXPECT_EQ(r[3], 0);
  }
}

TEST_F(QapMessage, SysTimeKeepsTheFirstTimeGiven) {
  ScopedManualClock clock(1800000000);
  CQapData m;
  m.setSysTime(1234);
  m.setSysTime(5678);
  EXPECT_EQ(m.getSysTime(), 1234);
  m.set_vb("4.3.1.0", D_VB_INTEGER, "1");
  EXPECT_EQ(m.getSysTime(), 1234);

  CQapData n;
  n.set_vb("4.3.1.0", D_VB_INTEGER, "1");
  EXPECT_EQ(n.getSysTime(), 1800000000);
  CQapData raw;
  raw.set_vb_packet("4.3.1.0", "ab", 2);
  EXPECT_EQ(raw.getSysTime(), 0);
}

TEST_F(QapMessage, CodePageSetterTakesOnlyFourAnd79) {
  CQapData m;
  m.setPacketCharSet(4);
  EXPECT_EQ(m.getPacketCharSet(), 4);
  m.setPacketCharSet(5);
  EXPECT_EQ(m.getPacketCharSet(), 4);
  m.setPacketCharSet(79);
  EXPECT_EQ(m.getPacketCharSet(), 79);
  std::string b = Serialise(m);
  EXPECT_EQ(At(b, 20), 79);
}

TEST_F(QapMessage, BindingsRoundTripThroughTheWire) {
  struct Case {
    const char* oid;
    char type;
    const char* value;
    const char* readBack;
  } cases[] = {
      {"4.3.24.0", D_VB_INTEGER, "-129", "-129"},
      {"4.3.25.0", D_VB_OCTETSTRING, "eth0 interface", "eth0 interface"},
      {"4.3.26.0", D_VB_UNSIGNED32, "4294967295", "4294967295"},
      {"4.3.27.0", D_VB_NLONG64, "18446744073709551615", "18446744073709551615"},
      {"4.3.28.0", D_VB_IPADDRESS, "10.0.0.1", "10.0.0.1"},
      {"4.3.29.0", D_VB_REAL, "1.5", "1.500000"},
      {"4.3.30.0", D_VB_OBJECTID, "1.3.6.1", "1.3.6.1"},
      {"4.3.31.0", D_VB_BOOLEAN, "1", "1"},
      {"4.3.32.0", D_VB_TIMETICKS, "200", "200"},
  };
  CQapData m;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(m.set_vb(cases[i].oid, cases[i].type, cases[i].value), static_cast<int>(i));
  }
  EXPECT_EQ(m.set_vb("4.3.33.0", D_VB_NULL, ""), 9);
  std::string b = Serialise(m);
  EXPECT_EQ(static_cast<int>(b.size()), m.getTotalLength());

  CQapData back(b.data(), static_cast<int>(b.size()));
  ASSERT_EQ(back.getVBLength(), 10);
  for (int i = 0; i < 9; ++i) {
    char oid[128], value[64];
    int len = -1;
    EXPECT_EQ(back.get_vb_value_info(i, &len), cases[i].type);
    EXPECT_EQ(back.get_vb(i, oid, sizeof oid, value, sizeof value), cases[i].type);
    EXPECT_STREQ(oid, cases[i].oid);
    EXPECT_STREQ(value, cases[i].readBack) << cases[i].oid;
  }
  char oid[128], value[8] = "keep";
  EXPECT_EQ(back.get_vb(9, oid, value), D_VB_NULL);
  EXPECT_STREQ(value, "keep");
}

// A message built in-process reads back the texts its builder gave, even where the encoding
// carries less (a value its type cannot hold whole); the bytes, and so a peer, carry what the
// encoding made of them. Well-formed bindings between them keep their own texts.
TEST_F(QapMessage, BuiltMessageReadsBackTheGivenTextsWhileTheBytesCarryTheEncoding) {
  struct Case {
    const char* oid;
    char type;
    const char* value;
    const char* onTheWire;
  } cases[] = {
      {"4.3.40.0", D_VB_IPADDRESS, "10.0.0.3\nX=1", "10.0.0.3"},
      {"4.3.41.0", D_VB_OCTETSTRING, "plain", "plain"},
      {"4.3.42.0", D_VB_INTEGER, "007", "7"},
      {"4.3.43.0", D_VB_UNSIGNED32, "12", "12"},
      {"4.3.44.0", D_VB_REAL, "1.5", "1.500000"},
      {"4.3.45.0", D_VB_IPADDRESS, "10.0.0.4", "10.0.0.4"},
  };
  CQapData m;
  for (const Case& c : cases) m.set_vb(c.oid, c.type, c.value);
  const std::string b = Serialise(m);
  CQapData back(b.data(), static_cast<int>(b.size()));
  ASSERT_EQ(back.getVBLength(), m.getVBLength());
  for (int i = 0; i < m.getVBLength(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.oid);
    char oid[64], value[64];
    int len = -1;
    EXPECT_EQ(m.get_vb(i, oid, sizeof oid, value, sizeof value), c.type);
    EXPECT_STREQ(oid, c.oid);
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(m.get_vb_value_info(i, &len), c.type);
    EXPECT_EQ(len, static_cast<int>(std::strlen(c.value)));
    EXPECT_EQ(back.get_vb(i, oid, sizeof oid, value, sizeof value), c.type);
    EXPECT_STREQ(oid, c.oid);
    EXPECT_STREQ(value, c.onTheWire);
  }
}

TEST_F(QapMessage, PositionOutsideTheBindingsReadsAs255) {
  CQapData m;
  m.set_vb("4.3.1.0", D_VB_INTEGER, "5");
  for (int index : {-1, 1, 1000}) {
    char oid[16] = "o", value[16] = "v";
    int len = 77;
    EXPECT_EQ(static_cast<unsigned char>(m.get_vb_value_info(index, &len)), 255);
    EXPECT_EQ(static_cast<unsigned char>(m.get_vb(index, oid, value)), 255);
    EXPECT_EQ(static_cast<unsigned char>(m.get_vb(index, oid, value, &len)), 255);
    EXPECT_EQ(m.get_vb(index, oid, value), -1);
    EXPECT_STREQ(oid, "o");
    EXPECT_STREQ(value, "v");
    EXPECT_EQ(len, 77);
  }
}

TEST_F(QapMessage, SizedReadersCutToTheBuffer) {
  CQapData m;
  m.set_vb("4.33.1.2.3", D_VB_OCTETSTRING, "a long value text");
  m.set_vb_packet("4.33.2", "raw\0bytes", 9);
  char oid[5], value[7];
  EXPECT_EQ(m.get_vb(0, oid, sizeof oid, value, sizeof value), D_VB_OCTETSTRING);
  EXPECT_STREQ(oid, "4.33");
  EXPECT_STREQ(value, "a long");
  int len = 0;
  char raw[4];
  EXPECT_EQ(m.get_vb(1, oid, sizeof oid, raw, sizeof raw, &len), D_VB_NPACKET);
  EXPECT_EQ(len, 9);
  EXPECT_EQ(std::string(raw, 4), "raw" + std::string(1, '\0'));
}

TEST_F(QapMessage, RawPacketValuesKeepTheirBytes) {
  const char bytes[] = {'a', 0, 'b', static_cast<char>(0xFF)};
  CQapData m;
  m.set_vb_packet("4.40.1", bytes, 4);
  std::string b = Serialise(m);
  CQapData back(b.data(), static_cast<int>(b.size()));
  char oid[32], value[16] = {0};
  int len = 0;
  EXPECT_EQ(back.get_vb(0, oid, value, &len), D_VB_NPACKET);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::memcmp(value, bytes, 4), 0);
  char text[16];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(back.get_vb(0, oid, text), D_VB_NPACKET);
  EXPECT_STREQ(text, "a");  // the text form stops at the first zero byte
}

TEST_F(QapMessage, ProtectedValuesTravelSealedAndOpenOnReading) {
  ScopedTestKey key;
  g_nPacketEncMode = 1;
  const std::string secretText = "value that managers expect protected";
  CQapData m;
  ASSERT_EQ(m.set_vb("4.3.1.0", D_VB_OCTETSTRING, secretText.c_str()), 0);
  ASSERT_EQ(m.set_vb("4.3.2.0", D_VB_INTEGER, "42"), 1);
  ASSERT_EQ(m.set_vb("4.3.3.0", D_VB_OCTETSTRING, ""), 2);  // empty values stay plain
  std::string b = Serialise(m);
  EXPECT_EQ(At(b, 18), 0xFF);
  EXPECT_EQ(b.find(secretText), std::string::npos);
  EXPECT_NE(b.find("E7EM"), std::string::npos);

  g_nPacketEncMode = 0;  // reading follows the message's own mark
  CQapData back(b.data(), static_cast<int>(b.size()));
  int len = 0;
  EXPECT_EQ(back.get_vb_value_info(0, &len), D_VB_OCTETSTRING);
  EXPECT_EQ(len, static_cast<int>(secretText.size()));
  std::vector<char> value(static_cast<size_t>(len) + 1);
  char oid[32];
  EXPECT_EQ(back.get_vb(0, oid, sizeof oid, value.data(), value.size()), D_VB_OCTETSTRING);
  EXPECT_EQ(std::string(value.data()), secretText);

  // The four-argument form hands out the stored form and its length.
  char stored[256];
  EXPECT_EQ(back.get_vb(0, oid, stored, &len), D_VB_OCTETSTRING);
  EXPECT_EQ(len, 12 + 48);
  EXPECT_STREQ(stored, "E7EM");
  char num[8];
  EXPECT_EQ(back.get_vb(1, oid, num), D_VB_INTEGER);
  EXPECT_STREQ(num, "42");
}

TEST_F(QapMessage, ValueIsRefusedWhenItCannotBeProtected) {
  fgPacketKeyClear();
  g_nPacketEncMode = 1;
  CQapData m;
  m.set_vb("4.3.0.0", D_VB_INTEGER, "1");
  int before = m.getTotalLength();
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.set_vb("4.3.1.0", D_VB_OCTETSTRING, "never in clear"), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("set_vb crypt.Run Failed"), std::string::npos);
  EXPECT_EQ(m.getVBLength(), 1);
  EXPECT_EQ(m.getTotalLength(), before);
  EXPECT_EQ(Serialise(m).find("never in clear"), std::string::npos);
  EXPECT_EQ(m.set_vb("4.3.2.0", D_VB_INTEGER, "2"), 1);  // other types are unaffected
}

TEST_F(QapMessage, MarkedValuesThatDoNotOpenAreLeftOut) {
  ScopedTestKey key;
  g_nPacketEncMode = 1;
  CQapData m;
  m.setSysTime(1700000000);
  ASSERT_EQ(m.set_vb("4.3.1.0", D_VB_OCTETSTRING, "sealed"), 0);
  g_nPacketEncMode = 0;  // a marked message with a value that was never protected
  ASSERT_EQ(m.set_vb("4.3.2.0", D_VB_OCTETSTRING, "plain but marked"), 1);
  std::string b = Serialise(m);
  b[8] = static_cast<char>(b[8] ^ 1);  // another time: another key

  CQapData back(b.data(), static_cast<int>(b.size()));
  int len = 0;
  EXPECT_EQ(back.get_vb_value_info(1, &len), D_VB_OCTETSTRING);
  EXPECT_EQ(len, 16);  // not a protected form: its stored length
  char oid[32], value[64] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_EQ(back.get_vb(0, oid, value), D_VB_OCTETSTRING);
  EXPECT_STREQ(value, "untouched");
  EXPECT_EQ(back.get_vb(1, oid, value), D_VB_OCTETSTRING);
  EXPECT_STREQ(value, "untouched");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "get_vb crypt.Run Failed\nget_vb crypt.Run Failed\n");
}

TEST_F(QapMessage, MarkedMessageWithoutTimeReportsStoredLengths) {
  // A peer's marked message with time 0 holding what looks like a protected value of plain
  // length 1: get_vb cannot open it and hands out the stored text, so the length to expect
  // must be the stored one.
  CQapData m;
  m.set_vb_packet("4.3.1.0", "", 0);  // keeps the time at 0
  std::string value("E7EM\0\0\0\x01" "abcdefgh", 16);
  std::string b = Serialise(m);
  b[18] = static_cast<char>(0xFF);
  std::string vb = std::string("\x30\x18\xC2\x04\x04\x03\x02\x00\x04\x10", 10) + value;
  b += vb;
  b[4] = static_cast<char>(b.size());
  CQapData back(b.data(), static_cast<int>(b.size()));
  ASSERT_EQ(back.getVBLength(), 2);
  EXPECT_EQ(back.getSysTime(), 0);
  int len = 0;
  EXPECT_EQ(back.get_vb_value_info(1, &len), D_VB_OCTETSTRING);
  EXPECT_EQ(len, 16);
  std::vector<char> out(static_cast<size_t>(len) + 1);
  char oid[32];
  EXPECT_EQ(back.get_vb(1, oid, out.data()), D_VB_OCTETSTRING);
  EXPECT_STREQ(out.data(), "E7EM");
}

TEST_F(QapMessage, PrintModeTracesProtectionWithoutTheKey) {
  ScopedTestKey key;
  g_nPacketEncMode = 1;
  g_nPrint = 1;
  CQapData m;
  m.setSysTime(1700000000);
  testing::internal::CaptureStderr();
  ASSERT_EQ(m.set_vb("4.3.1.0", D_VB_OCTETSTRING, "x"), 0);
  std::string b = Serialise(m);
  CQapData back(b.data(), static_cast<int>(b.size()));
  char oid[32], value[8];
  back.get_vb(0, oid, value);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Encrypt systime : 1700000000\nEncrypt oid : 4.3.1.0\nEncrypt Data Size : 28\n"
                     "Data : 0x45 0x37 0x45 0x4D 0x00 0x00 0x00 0x01 "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Decrypt systime : 1700000000\n vb->getValue() : 0x45 0x37 "), std::string::npos);
  EXPECT_EQ(err.find(TestKeyConstHex()), std::string::npos);
  EXPECT_STREQ(value, "x");
}

TEST_F(QapMessage, MalformedReceivedBytesKeepWhatCameBeforeTheFault) {
  CQapData m;
  m.set_vb("4.3.1.0", D_VB_INTEGER, "5");          // 11 bytes
  m.set_vb("4.3.2.0", D_VB_OCTETSTRING, "abc");    // 13 bytes
  std::string good = Serialise(m);
  ASSERT_EQ(good.size(), 22u + 11u + 13u);
  auto withLength = [&](std::string s, unsigned int total) {
    for (int i = 0; i < 4; ++i) s[1 + i] = static_cast<char>((total >> (24 - 8 * i)) & 0xFF);
    return s;
  };
  std::string tagZero = good;
  tagZero[33] = 0;
  std::string inflated = good;
  inflated[34] = 0x7F;  // second binding claims more than was received
  std::string longForm = good;
  longForm[34] = static_cast<char>(0x85);  // five length bytes
  struct Case {
    const char* name;
    std::string bytes;
    int bindings;
  } cases[] = {
      {"shorter than a header", good.substr(0, 21), 0},
      {"bare header", good.substr(0, 22), 0},
      {"cut inside the second binding", good.substr(0, 40), 1},
      {"header claims more than received", withLength(good.substr(0, 40), 46), 1},
      {"header claims less than received", withLength(good, 33), 1},
      {"header claims less than a header", withLength(good, 3), 0},
      {"header length with the top bit set", withLength(good, 0x80000000u), 2},
      {"tag byte 0", tagZero, 1},
      {"inflated binding length", inflated, 1},
      {"long length form of five bytes", longForm, 2},  // reads as length 0, then tag 0 stops
      {"one stray byte after the bindings", good + std::string(1, 'z'), 2},
  };
  for (const Case& c : cases) {
    for (bool takeOver : {false, true}) {
      // An exact-size copy, so that a read past the bytes would be caught; or the same bytes
      // handed over whole.
      std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
      CQapData back = takeOver ? CQapData(std::move(bytes)) : CQapData(bytes.data(), static_cast<int>(bytes.size()));
      const std::string name = std::string(c.name) + (takeOver ? " (taken over)" : "");
      EXPECT_EQ(back.getVBLength(), c.bindings) << name;
      if (c.bindings > 0) {
        char oid[32], value[32];
        EXPECT_EQ(back.get_vb(0, oid, sizeof oid, value, sizeof value), D_VB_INTEGER) << name;
        EXPECT_STREQ(value, "5") << name;
      }
      // Whatever was kept serialises whole, with a length that matches it.
      std::string again = Serialise(back);
      EXPECT_EQ(static_cast<int>(again.size()), back.getTotalLength()) << name;
      // A binding added to it goes right behind the last one kept.
      EXPECT_EQ(back.set_vb("4.3.9.0", D_VB_OCTETSTRING, "added"), c.bindings) << name;
      std::string grown = Serialise(back);
      CQapData reread(grown.data(), static_cast<int>(grown.size()));
      ASSERT_EQ(reread.getVBLength(), c.bindings + 1) << name;
      char oid[32], value[32];
      EXPECT_EQ(reread.get_vb(c.bindings, oid, sizeof oid, value, sizeof value), D_VB_OCTETSTRING) << name;
      EXPECT_STREQ(oid, "4.3.9.0") << name;
      EXPECT_STREQ(value, "added") << name;
    }
  }
  CQapData tooShort(good.data(), 10);
  EXPECT_EQ(tooShort.getTotalLength(), 10);
  EXPECT_EQ(tooShort.getData(), nullptr);
}

TEST_F(QapMessage, HeaderAloneTellsTheWholeLength) {
  CQapData m;
  m.set_vb("4.3.1.0", D_VB_INTEGER, "5");
  std::string b = Serialise(m);
  CQapData header(b.data());
  EXPECT_EQ(header.getTotalLength(), 33);
  EXPECT_EQ(header.getRequestID(), m.getRequestID());
  EXPECT_EQ(header.getVBLength(), 0);
}

TEST_F(QapMessage, BindingArrayGrowsThreefold) {
  QapPeek m;
  EXPECT_EQ(m.capacity(), 200);
  for (int i = 0; i < 1801; ++i) {
    std::string oid = "4.3.1." + std::to_string(i);
    ASSERT_EQ(m.set_vb(oid.c_str(), D_VB_INTEGER, std::to_string(i).c_str()), i);
    if (i == 199) {
      EXPECT_EQ(m.capacity(), 200);
    } else if (i == 200) {
      EXPECT_EQ(m.capacity(), 600);
    } else if (i == 600) {
      EXPECT_EQ(m.capacity(), 1800);
    }
  }
  EXPECT_EQ(m.capacity(), 5400);
  std::string b = Serialise(m);
  QapPeek back(b.data(), static_cast<int>(b.size()));
  EXPECT_EQ(back.capacity(), static_cast<int>(b.size()) / 10);  // room for all without growing
  QapPeek bare(b.data(), 22);
  EXPECT_EQ(bare.capacity(), 20);
  ASSERT_EQ(back.getVBLength(), 1801);
  char oid[32], value[16];
  EXPECT_EQ(back.get_vb(1800, oid, sizeof oid, value, sizeof value), D_VB_INTEGER);
  EXPECT_STREQ(oid, "4.3.1.1800");
  EXPECT_STREQ(value, "1800");
}

TEST_F(QapMessage, ReceivedMessageCostsLittleMoreThanItsBytes) {
  // Many small bindings (NULL values of about 10 bytes, the worst case for a per-binding
  // cost) and one large value. Parsing and reading hold the message's bytes once plus four
  // bytes per binding; serialising again adds nothing; one more binding may double the block.
  CQapData small;
  for (int i = 0; i < 100000; ++i) small.set_vb("4.3.1.0", D_VB_NULL, "");
  CQapData large;
  const std::string value(1 << 20, 'v');
  large.set_vb("4.3.2.0", D_VB_OCTETSTRING, value.c_str());
  for (CQapData* made : {&small, &large}) {
    const std::string bytes = Serialise(*made);
    const std::string what = std::to_string(bytes.size()) + " bytes, " + std::to_string(made->getVBLength()) + " bindings";
    const size_t before = HeapInUse();
    {
      CQapData back(bytes.data(), static_cast<int>(bytes.size()));
      ASSERT_EQ(back.getVBLength(), made->getVBLength());
      int len = 0;
      const int last = back.getVBLength() - 1;
      EXPECT_EQ(back.get_vb_value_info(last, &len), made->getVBLength() == 1 ? D_VB_OCTETSTRING : D_VB_NULL);
      EXPECT_EQ(Serialise(back), bytes);
      EXPECT_LT(HeapInUse() - before, bytes.size() * 3 / 2 + 65536) << what;
      back.set_vb("4.3.3.0", D_VB_INTEGER, "7");
      back.makePacket();
      EXPECT_LT(HeapInUse() - before, bytes.size() * 3 + 65536) << what;
    }
    EXPECT_LT(HeapInUse(), before + 4096) << what << ": the message's memory is given back";
  }
}
