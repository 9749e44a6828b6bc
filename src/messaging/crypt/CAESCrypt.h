// AES-256 in ECB mode over OpenSSL's EVP interface, with the key of one protected value.
#pragma once

// Owns a 32-byte key (wiped on destruction). One object per protected value and thread.
class CAESCrypt {
 public:
  CAESCrypt();
  ~CAESCrypt();
  CAESCrypt(const CAESCrypt&) = delete;
  CAESCrypt& operator=(const CAESCrypt&) = delete;

  // Installs a 32-byte key; null drops (and wipes) it.
  void setKey(const unsigned char* key);
  // The 32-byte key, or null when none is set.
  const unsigned char* getKey() const;

  // Encrypts `len` bytes with PKCS#7 padding (1 to 16 bytes) into `out`, which must hold
  // 16 * (len / 16 + 1) bytes; *produced = that length. Returns 1, or 0 when there is no key,
  // no input or the cipher fails.
  int aesEncrypt(const char* in, unsigned long len, char* out, unsigned long* produced);
  // Decrypts the 16-byte blocks of `in` (len a positive multiple of 16) into `out` (len
  // bytes); the padding is neither checked nor removed and *produced = len - 1. Returns 1, or
  // 0 with "aesDecrypt Input is NULL\n" on standard error when there is no key or no input.
  int aesDecrypt(const char* in, unsigned long len, char* out, unsigned long* produced);

 private:
  unsigned char m_pstrKey[32];
  bool m_bKey = false;
};
