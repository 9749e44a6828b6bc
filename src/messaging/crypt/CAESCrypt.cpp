// AES-256-ECB through EVP: PKCS#7 on the way in, raw blocks on the way out.
#include "messaging/crypt/CAESCrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Runs one ECB pass over `len` bytes; with padding the output grows to the next block.
int EcbRun(const unsigned char* key, bool encrypt, bool padding, const char* in, unsigned long len,
           char* out, unsigned long* produced) {
  if (len > static_cast<unsigned long>(INT_MAX) - 32) return 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return 0;
  int ok = EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
  if (ok == 1) ok = EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
  int n1 = 0, n2 = 0;
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  if (ok == 1) {
    ok = EVP_CipherUpdate(ctx, o, &n1, reinterpret_cast<const unsigned char*>(in), static_cast<int>(len));
  }
  if (ok == 1) ok = EVP_CipherFinal_ex(ctx, o + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  if (ok != 1) return 0;
  *produced = static_cast<unsigned long>(n1) + static_cast<unsigned long>(n2);
  return 1;
}

}  // namespace

CAESCrypt::CAESCrypt() { std::memset(m_pstrKey, 0, sizeof m_pstrKey); }

CAESCrypt::~CAESCrypt() { OPENSSL_cleanse(m_pstrKey, sizeof m_pstrKey); }

void CAESCrypt::setKey(const unsigned char* key) {
  if (key == nullptr) {
    OPENSSL_cleanse(m_pstrKey, sizeof m_pstrKey);
    m_bKey = false;
    return;
  }
  std::memcpy(m_pstrKey, key, sizeof m_pstrKey);
  m_bKey = true;
}

const unsigned char* CAESCrypt::getKey() const { return m_bKey ? m_pstrKey : nullptr; }

int CAESCrypt::aesEncrypt(const char* in, unsigned long len, char* out, unsigned long* produced) {
  if (!m_bKey || in == nullptr || out == nullptr || produced == nullptr) return 0;
  return EcbRun(m_pstrKey, true, true, in, len, out, produced);
}

int CAESCrypt::aesDecrypt(const char* in, unsigned long len, char* out, unsigned long* produced) {
  if (!m_bKey || in == nullptr || out == nullptr || produced == nullptr || len == 0) {
    std::fputs("aesDecrypt Input is NULL\n", stderr);
    return 0;
  }
  if (len % 16 != 0) return 0;
  unsigned long n = 0;
  if (EcbRun(m_pstrKey, false, false, in, len, out, &n) != 1) return 0;
  *produced = len - 1;
  return 1;
}
