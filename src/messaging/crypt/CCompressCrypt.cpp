// Protect and open steps of the "E7EM" value form.
#include "messaging/crypt/CCompressCrypt.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "common/ProcessFlags.h"
#include "messaging/crypt/CPacketKey.h"

namespace {

void PutBE32(char* p, unsigned long v) {
  p[0] = static_cast<char>((v >> 24) & 0xFF);
  p[1] = static_cast<char>((v >> 16) & 0xFF);
  p[2] = static_cast<char>((v >> 8) & 0xFF);
  p[3] = static_cast<char>(v & 0xFF);
}

unsigned long GetBE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<unsigned long>(u[0]) << 24) | (static_cast<unsigned long>(u[1]) << 16) |
         (static_cast<unsigned long>(u[2]) << 8) | static_cast<unsigned long>(u[3]);
}

// Most plain bytes one byte of a deflate stream can stand for, and room for the stream's own
// header and check bytes.
constexpr unsigned long kInflateMaxRatio = 1032;
constexpr unsigned long kInflateSlack = 1024;

// A buffer whose bytes the caller fills (large values are not cleared first).
std::unique_ptr<char[]> Buffer(unsigned long n) { return std::unique_ptr<char[]>(new char[n]); }

}  // namespace

CCompressCrypt::CCompressCrypt() = default;

CCompressCrypt::~CCompressCrypt() {
  CleanUp();
  _crypt.setKey(nullptr);
}

int CCompressCrypt::Init(int nCryptMode, int nTime, void* /*pReserved*/, int nCompressMode, int nLevel) {
  if (nTime == 0) return 0;
  CleanUp();
  m_nDataSize = m_nBufSize = m_nOutDataSize = m_nOriginDataSize = 0;
  unsigned char key[32];
  if (fgPacketKeyDerive(static_cast<unsigned int>(nTime), key) != 1) {
    _crypt.setKey(nullptr);
    m_nCryptMode = m_nCompressMode = 255;
    m_nCompresslevel = -1;
    return -1;
  }
  _crypt.setKey(key);
  std::memset(key, 0, sizeof key);
  m_nCryptMode = nCryptMode;
  m_nCompressMode = nCompressMode;
  m_nCompresslevel = nLevel;
  return 1;
}

int CCompressCrypt::SetData(const char* in, unsigned long len, unsigned long plainLen) {
  if (in == nullptr || len == 0 || _IN_DATA) {
    std::fputs("Set data input error\n", stderr);
    return -1;
  }
  _IN_DATA = Buffer(len + 1);
  std::memcpy(_IN_DATA.get(), in, len);
  _IN_DATA[len] = '\0';
  m_nDataSize = len;
  m_nOriginDataSize = plainLen;
  return 1;
}

void CCompressCrypt::CleanUp() {
  _IN_DATA.reset();
  _OUT_DATA.reset();
  m_nDataSize = 0;
  m_nOutDataSize = 0;
}

int CCompressCrypt::Run() {
  if (m_nCryptMode == 255 || m_nCompressMode == 255 || !_IN_DATA || _crypt.getKey() == nullptr) {
    std::fputs("Not Init Status\n", stderr);
    return 0;
  }
  if (m_nCryptMode != 0 && m_nCryptMode != 1) {
    if (g_nPrint == 1) std::fputs("Unknown Status CryptMode\n", stderr);
    return 0;
  }
  if (m_nCompressMode != 0) return 0;
  if (g_nPrint == 1) {
    std::fprintf(stderr, "%s - HeaderSize : %lu", m_nCryptMode == 0 ? "ENCRYPT_MODE" : "DECRYPT_MODE",
                 static_cast<unsigned long>(D_E7EM_HEADER_SIZE));
  }
  _OUT_DATA.reset();
  m_nOutDataSize = 0;
  return m_nCryptMode == 0 ? Protect() : Open();
}

int CCompressCrypt::Protect() {
  const unsigned long n = m_nDataSize;
  const unsigned long bound = CMemCompress::MemCompressBound(n);
  std::unique_ptr<char[]> zbuf = Buffer(bound);
  unsigned long c = 0;
  // Always zlib's default level, whatever level was asked for: peers expect those bytes.
  int rc = _compress.MemCompress(_IN_DATA.get(), n, zbuf.get(), bound, &c, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) {
    if (g_nPrint == 1) std::fprintf(stderr, "MemCompress Error : %d\n", rc);
    return 0;
  }
  m_nBufSize = c;
  const unsigned long cipherLen = 16 * (c / 16 + 1);
  std::unique_ptr<char[]> out = Buffer(D_E7EM_HEADER_SIZE + cipherLen);
  std::memcpy(out.get(), "E7EM", 4);
  PutBE32(out.get() + 4, n);
  PutBE32(out.get() + 8, c);
  unsigned long produced = 0;
  if (_crypt.aesEncrypt(zbuf.get(), c, out.get() + D_E7EM_HEADER_SIZE, &produced) != 1 || produced != cipherLen) {
    return 0;
  }
  _OUT_DATA = std::move(out);
  m_nOutDataSize = D_E7EM_HEADER_SIZE + cipherLen;
  return 1;
}

int CCompressCrypt::Open() {
  const unsigned long n = m_nDataSize;
  const char* in = _IN_DATA.get();
  if (n < D_E7EM_HEADER_SIZE + 16 || (n - D_E7EM_HEADER_SIZE) % 16 != 0) return 0;
  if (std::memcmp(in, "E7EM", 5) != 0) return 0;  // the fifth byte is the plain size's top byte, 0
  const unsigned long p = GetBE32(in + 4);
  if (p == 0 || p > D_E7EM_MAX_PLAIN) return 0;
  const unsigned long cipherLen = n - D_E7EM_HEADER_SIZE;
  std::unique_ptr<char[]> plainStream = Buffer(cipherLen);
  unsigned long reported = 0;
  if (_crypt.aesDecrypt(in + D_E7EM_HEADER_SIZE, cipherLen, plainStream.get(), &reported) != 1) return 0;
  const unsigned long c = GetBE32(in + 8);
  if (c > reported) return 0;
  // A deflate stream inflates by at most 1032 to 1: a plain size beyond what the stream can
  // hold is refused before its buffer is allocated.
  if (p > c * kInflateMaxRatio + kInflateSlack) return 0;
  m_nBufSize = c;
  std::unique_ptr<char[]> out = Buffer(p + 1);
  unsigned long produced = 0;
  int rc = _compress.MemUnCompress(plainStream.get(), c, p, out.get(), &produced);
  if (rc != Z_OK) {
    if (g_nPrint == 1) std::fprintf(stderr, "MemUnCompress Error : %d\n", rc);
    return 0;
  }
  // The p + 1 bytes read as cleared behind what was produced.
  std::memset(out.get() + produced, 0, p + 1 - produced);
  m_nOriginDataSize = p;
  _OUT_DATA = std::move(out);
  m_nOutDataSize = produced;
  return 1;
}
