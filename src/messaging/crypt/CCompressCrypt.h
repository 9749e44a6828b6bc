// The "E7EM" protection of OCTET_STRING values: zlib, then AES-256-ECB under a key derived
// from the message time, behind a 12-byte header.
#pragma once

#include <cstdint>
#include <memory>

#include "messaging/crypt/CAESCrypt.h"
#include "messaging/crypt/CMemCompress.h"

// Header of a protected value; on the wire the two sizes are big-endian.
struct _MemCompressHeader {
  char EncryptMode[4];       // "E7EM"
  uint32_t MemOriginSize;    // plain length
  uint32_t MemCompressSize;  // length of the zlib stream
};

constexpr int D_E7EM_HEADER_SIZE = 12;
// Largest plain value a reader accepts.
constexpr unsigned long D_E7EM_MAX_PLAIN = 10485760;

// Runs one protect or open step. Owns its key, its input copy and its output. One object per
// value, used by one thread.
class CCompressCrypt {
 public:
  CCompressCrypt();
  ~CCompressCrypt();
  CCompressCrypt(const CCompressCrypt&) = delete;
  CCompressCrypt& operator=(const CCompressCrypt&) = delete;

  // Sets the crypt mode (0 protect, 1 open), compress mode (0: the "E7EM" form) and level,
  // clears the sizes and buffers and derives the key of the message time. Returns 1; 0 for a
  // time of 0 (the object is left as it was); -1 when no key can be derived (no key constant
  // held), leaving the object unset so that Run fails.
  int Init(int nCryptMode, int nTime, void* pReserved, int nCompressMode, int nLevel);
  // Copies `len` input bytes (and a terminating zero) and records the plain length (protect:
  // len again; open: 0). Returns 1, or -1 with "Set data input error\n" on standard error when
  // in is null, len is 0 or input is already set.
  int SetData(const char* in, unsigned long len, unsigned long plainLen);
  // Protects or opens the input. Returns 1 on success, 0 on failure (diagnostics on
  // standard error; the print-mode ones only when g_nPrint is 1).
  int Run();
  // The result of the last successful Run (owned by the object) and its length.
  const char* GetData() const { return _OUT_DATA.get(); }
  unsigned long GetDataSize() const { return m_nOutDataSize; }
  // The derived key (32 bytes), or null before a successful Init.
  const unsigned char* GetKey() const { return _crypt.getKey(); }
  // Frees input and output.
  void CleanUp();

 private:
  int Protect();
  int Open();

  CAESCrypt _crypt;
  CMemCompress _compress;
  int m_nCompressMode = 255;
  int m_nCryptMode = 255;
  int m_nCompresslevel = -1;  // accepted but unused: compression runs at zlib's default level
  unsigned long m_nDataSize = 0;
  unsigned long m_nBufSize = 0;
  unsigned long m_nOutDataSize = 0;
  unsigned long m_nOriginDataSize = 0;
  std::unique_ptr<char[]> _IN_DATA;   // m_nDataSize bytes and a zero
  std::unique_ptr<char[]> _OUT_DATA;  // m_nOutDataSize bytes (and room behind them)
};
