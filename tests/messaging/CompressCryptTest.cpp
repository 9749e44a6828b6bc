// "E7EM" value protection: sizes and header, round trips, refusals of malformed values, the
// key derivation, and cross-checks against openssl, Python's zlib and sha256sum.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "messaging/crypt/CCompressCrypt.h"
#include "messaging/crypt/CPacketKey.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "ProtectionTestUtil.h"

using namespace orvtest;

namespace {

constexpr int kTime = 1700000000;

// Protects `plain` for a message time; the protected bytes, or "" when Run fails.
std::string Protect(const std::string& plain, int time = kTime, int level = 1) {
  CCompressCrypt c;
  if (c.Init(0, time, nullptr, 0, level) != 1) return "";
  if (c.SetData(plain.data(), plain.size(), plain.size()) != 1) return "";
  if (c.Run() != 1) return "";
  return std::string(c.GetData(), c.GetDataSize());
}

// Opens protected bytes; sets *ok to whether Run succeeded.
std::string Open(const std::string& bytes, bool* ok, int time = kTime) {
  CCompressCrypt c;
  *ok = false;
  if (c.Init(1, time, nullptr, 0, 1) != 1) return "";
  if (c.SetData(bytes.data(), bytes.size(), 0) != 1) return "";
  if (c.Run() != 1) return "";
  *ok = true;
  return std::string(c.GetData(), c.GetDataSize());
}

unsigned long BE32(const std::string& s, size_t at) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data() + at);
  return (static_cast<unsigned long>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

std::string KeyHex(int time) {
  CCompressCrypt c;
  EXPECT_EQ(c.Init(0, time, nullptr, 0, 1), 1);
  return Hex(std::string(reinterpret_cast<const char*>(c.GetKey()), 32));
}

class CompressCrypt : public ::testing::Test {
 protected:
  ScopedTestKey key;
};

}  // namespace

TEST_F(CompressCrypt, OneByteValueTakesHeaderAndOneBlock) {
  std::string p = Protect("x");
  ASSERT_EQ(p.size(), 28u);
  EXPECT_EQ(p.substr(0, 4), "E7EM");
  EXPECT_EQ(BE32(p, 4), 1u);
  EXPECT_EQ(BE32(p, 8), 9u);  // 2-byte header, 3 bytes of deflate data, Adler-32
}

TEST_F(CompressCrypt, StreamOfSixteenBytesGetsAWholePaddingBlock) {
  std::string p = Protect("abcdefgh");
  EXPECT_EQ(BE32(p, 8), 16u);
  EXPECT_EQ(p.size(), 12u + 32u);
}

TEST_F(CompressCrypt, RoundTripsAcrossSizes) {
  const size_t sizes[] = {1, 15, 16, 17, 255, 1024, 16384, 16385, 163841, 1 << 20};
  for (size_t n : sizes) {
    for (bool noise : {false, true}) {
      std::string plain = noise ? NoiseBytes(n) : std::string(n, 'q');
      std::string p = Protect(plain);
      ASSERT_FALSE(p.empty()) << n;
      unsigned long c = BE32(p, 8);
      EXPECT_EQ(BE32(p, 4), n);
      EXPECT_EQ(p.size(), 12 + 16 * (c / 16 + 1)) << n;
      bool ok = false;
      EXPECT_EQ(Open(p, &ok), plain) << n << (noise ? " noise" : " text");
      EXPECT_TRUE(ok);
    }
  }
}

TEST_F(CompressCrypt, IncompressibleValueIsOneCompleteStream) {
  // Output as long as the input or longer must not stop the compression early.
  std::string plain = NoiseBytes(100000);
  CMemCompress mc;
  std::vector<char> out(CMemCompress::MemCompressBound(plain.size()));
  unsigned long produced = 0;
  ASSERT_EQ(mc.MemCompress(plain.data(), plain.size(), out.data(), &produced, -1), Z_OK);
  EXPECT_GE(produced, plain.size());
  std::vector<char> back(plain.size());
  uLongf backLen = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backLen,
                       reinterpret_cast<const Bytef*>(out.data()), produced),
            Z_OK);
  EXPECT_EQ(std::string(back.data(), backLen), plain);
}

TEST_F(CompressCrypt, CompressionIgnoresTheRequestedLevel) {
  std::string plain;
  for (int i = 0; i < 2000; ++i) plain += "line " + std::to_string(i % 37) + " of a log\n";
  std::string reference = Protect(plain, kTime, -1);
  for (int level : {0, 1, 5, 9}) EXPECT_EQ(Protect(plain, kTime, level), reference) << level;
}

TEST_F(CompressCrypt, CompressionPausesAfterFirstAndEveryTenthStep) {
  ScopedManualClock clock(1000);
  struct Case {
    size_t bytes;
    long long pausedUs;
  } cases[] = {{1, 1000}, {16384, 1000}, {16385, 1000}, {16384 * 10, 1000}, {16384 * 11, 2000},
               {1 << 20, 7000}};
  for (const Case& c : cases) {
    struct timeval before, after;
    fgClockNowTv(&before);
    ASSERT_FALSE(Protect(std::string(c.bytes, 'z')).empty());
    fgClockNowTv(&after);
    long long us = (after.tv_sec - before.tv_sec) * 1000000LL + (after.tv_usec - before.tv_usec);
    EXPECT_EQ(us, c.pausedUs) << c.bytes;
  }
}

TEST_F(CompressCrypt, MalformedValuesAreRefused) {
  std::string good = Protect("the value of a binding");
  ASSERT_EQ(good.size(), 44u);
  auto with = [&](size_t at, unsigned char v) {
    std::string s = good;
    s[at] = static_cast<char>(v);
    return s;
  };
  auto withBE32 = [&](size_t at, unsigned long v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"fifth byte not zero", with(4, 1)},
      {"plain length 0", withBE32(4, 0)},
      {"plain length 10485761", withBE32(4, 10485761)},
      // A 30-byte stream holds no 10 MiB: refused before a buffer of that size is taken.
      {"plain length beyond what the stream holds", withBE32(4, 10485760)},
      {"wrong letters", with(1, 'X')},
      {"27 bytes", good.substr(0, 27)},
      {"12 + 17 bytes", good.substr(0, 12 + 17)},
      {"compressed length past the blocks", withBE32(8, 32)},
      {"flipped ciphertext byte", with(20, static_cast<unsigned char>(good[20] ^ 0x55))},
  };
  for (const Case& c : cases) {
    bool ok = true;
    Open(c.bytes, &ok);
    EXPECT_FALSE(ok) << c.name;
  }
}

TEST_F(CompressCrypt, ValueOpensOnlyWithItsOwnMessageTime) {
  std::string p = Protect("bound to its message", kTime);
  bool ok = true;
  Open(p, &ok, kTime + 1);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Open(p, &ok, kTime), "bound to its message");
  EXPECT_TRUE(ok);
}

TEST_F(CompressCrypt, LargestAcceptedPlainLengthOpens) {
  std::string plain(D_E7EM_MAX_PLAIN, 'm');
  bool ok = false;
  EXPECT_EQ(Open(Protect(plain), &ok).size(), plain.size());
  EXPECT_TRUE(ok);
}

TEST(CompressCryptState, RunNeedsInitInputAndAKnownMode) {
  ScopedTestKey key;
  testing::internal::CaptureStderr();
  CCompressCrypt fresh;
  EXPECT_EQ(fresh.Run(), 0);  // no Init

  CCompressCrypt noInput;
  ASSERT_EQ(noInput.Init(0, kTime, nullptr, 0, 1), 1);
  EXPECT_EQ(noInput.Run(), 0);
  EXPECT_EQ(noInput.SetData(nullptr, 3, 3), -1);
  EXPECT_EQ(noInput.SetData("abc", 0, 0), -1);
  EXPECT_EQ(noInput.SetData("abc", 3, 3), 1);
  EXPECT_EQ(noInput.SetData("abc", 3, 3), -1);  // input already set

  CCompressCrypt badMode;
  ASSERT_EQ(badMode.Init(7, kTime, nullptr, 0, 1), 1);
  ASSERT_EQ(badMode.SetData("abc", 3, 3), 1);
  EXPECT_EQ(badMode.Run(), 0);

  CCompressCrypt zeroTime;
  EXPECT_EQ(zeroTime.Init(0, 0, nullptr, 0, 1), 0);
  EXPECT_EQ(zeroTime.GetKey(), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Not Init Status\n"), std::string::npos);
  EXPECT_NE(err.find("Set data input error\n"), std::string::npos);
}

TEST(CompressCryptState, NoKeyConstantMeansNoKey) {
  fgPacketKeyClear();
  CCompressCrypt c;
  EXPECT_EQ(c.Init(0, kTime, nullptr, 0, 1), -1);
  EXPECT_EQ(c.GetKey(), nullptr);
  ASSERT_EQ(c.SetData("abc", 3, 3), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.Run(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Not Init Status\n");
}

TEST_F(CompressCrypt, KeyIsSha256OfTheTimeAndConstantBlock) {
  TempDir dir;
  const unsigned int times[] = {1, 0x01020304u, 0xFFFFFFFFu, 1700000000u};
  const unsigned char* k = TestKeyConst();
  for (unsigned int t : times) {
    // The block as the format describes it, built here independently of the codec.
    std::string block(32, '\0');
    block[0] = static_cast<char>(t >> 24);
    block[8] = static_cast<char>(t >> 16);
    block[16] = static_cast<char>(t >> 8);
    block[31] = static_cast<char>(t);
    for (int p = 0; p < 32; ++p) {
      if (p < 4) block[p] = static_cast<char>(block[p] ^ k[p]);
      else if (p >= 28) block[p] = static_cast<char>(block[p] ^ k[p - 24]);
      else block[p] = static_cast<char>(block[p] ^ k[p % 4] ^ k[p % 4 + 4]);
    }
    std::string f = dir.write("block", block);
    ASSERT_EQ(RunCommand("sha256sum " + f + " | cut -c1-64 > " + dir.file("sum")), 0);
    EXPECT_EQ(ReadFile(dir.file("sum")), KeyHex(static_cast<int>(t)) + "\n") << t;
  }
}

TEST_F(CompressCrypt, OutsideToolsOpenWhatTheCodecProtects) {
  TempDir dir;
  for (const std::string& plain : {std::string("a short value"), NoiseBytes(70000), std::string(50000, 'k')}) {
    std::string p = Protect(plain);
    ASSERT_FALSE(p.empty());
    dir.write("cipher", p.substr(12));
    dir.write("plain", plain);
    std::string cmd = "openssl enc -d -aes-256-ecb -nopad -K " + KeyHex(kTime) + " -in " + dir.file("cipher") +
                      " -out " + dir.file("stream");
    ASSERT_EQ(RunCommand(cmd), 0) << cmd;
    std::string stream = ReadFile(dir.file("stream"));
    unsigned long c = BE32(p, 8);
    ASSERT_EQ(stream.size(), 16 * (c / 16 + 1));
    // PKCS#7: every pad byte holds the pad length.
    unsigned char pad = static_cast<unsigned char>(stream.back());
    EXPECT_EQ(pad, stream.size() - c);
    EXPECT_EQ(stream.substr(c), std::string(pad, static_cast<char>(pad)));
    std::string py = "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read()[:int(sys.argv[2])]; "
                     "sys.exit(0 if zlib.decompress(d)==open(sys.argv[3],'rb').read() else 3)\" " +
                     dir.file("stream") + " " + std::to_string(c) + " " + dir.file("plain");
    EXPECT_EQ(RunCommand(py), 0) << plain.size();
  }
}

TEST_F(CompressCrypt, CodecOpensWhatOutsideToolsProtect) {
  TempDir dir;
  for (const std::string& plain : {std::string("x"), std::string("abcdefgh"), NoiseBytes(40000)}) {
    dir.write("plain", plain);
    std::string py = "python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb').read()))\" " +
                     dir.file("plain") + " " + dir.file("stream");
    ASSERT_EQ(RunCommand(py), 0);
    std::string stream = ReadFile(dir.file("stream"));
    ASSERT_EQ(RunCommand("openssl enc -aes-256-ecb -K " + KeyHex(kTime) + " -in " + dir.file("stream") + " -out " +
                  dir.file("cipher")),
              0);
    std::string header = "E7EM";
    for (unsigned long v : {static_cast<unsigned long>(plain.size()), static_cast<unsigned long>(stream.size())}) {
      for (int i = 0; i < 4; ++i) header += static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }
    bool ok = false;
    EXPECT_EQ(Open(header + ReadFile(dir.file("cipher")), &ok), plain) << plain.size();
    EXPECT_TRUE(ok);
  }
}

TEST(MemCompress, SizedFormRefusesAnOutputTooSmall) {
  std::string plain = NoiseBytes(5000);
  CMemCompress mc;
  std::vector<char> out(100);
  unsigned long produced = 0;
  EXPECT_EQ(mc.MemCompress(plain.data(), plain.size(), out.data(), out.size(), &produced, -1), Z_BUF_ERROR);
  EXPECT_EQ(mc.MemCompress(nullptr, 1, out.data(), &produced, -1), -1);
}

TEST(MemCompress, UnCompressStopsAtThePlainLengthAndRejectsGarbage) {
  std::string plain(3000, 'r');
  CMemCompress mc;
  std::vector<char> z(CMemCompress::MemCompressBound(plain.size()));
  unsigned long zlen = 0;
  ASSERT_EQ(mc.MemCompress(plain.data(), plain.size(), z.data(), &zlen, -1), Z_OK);

  std::vector<char> out(100);
  unsigned long produced = 0;
  EXPECT_EQ(mc.MemUnCompress(z.data(), zlen, out.size(), out.data(), &produced), Z_OK);
  EXPECT_EQ(produced, out.size());

  std::string garbage = NoiseBytes(64, 99);
  garbage[0] = 0x78;
  garbage[1] = 0x00;  // header check fails
  EXPECT_EQ(mc.MemUnCompress(garbage.data(), garbage.size(), out.size(), out.data(), &produced), Z_DATA_ERROR);
}
