// Loading of the key-derivation constant and per-message key derivation (SHA-256 via EVP).
#include "messaging/crypt/CPacketKey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The constant is written at start by the loader and read by every thread that protects or
// opens a value; the mutex keeps a reload from tearing a read.
std::mutex g_keyMutex;
unsigned char g_ucKeyConst[D_PACKET_KEY_CONST_LEN];
bool g_bKeyLoaded = false;

void SetError(char* errText, size_t errSize, const char* text) {
  if (errText != nullptr && errSize > 0) std::snprintf(errText, errSize, "%s", text);
}

void SetErrno(char* errText, size_t errSize, int e) {
  if (errText != nullptr && errSize > 0) std::snprintf(errText, errSize, "[%d] %s", e, std::strerror(e));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int fgPacketKeyLoad(const char* path, char* errText, size_t errSize) {
  if (errText != nullptr && errSize > 0) errText[0] = '\0';
  fgPacketKeyClear();
  if (path == nullptr || path[0] == '\0') return 0;

  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetErrno(errText, errSize, errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    SetErrno(errText, errSize, errno);
    ::close(fd);
    return -1;
  }
  const char* refused = nullptr;
  if (!S_ISREG(st.st_mode)) {
    refused = "[-1] packet key file is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    refused = "[-1] packet key file is not owned by the agent's user";
  } else if ((st.st_mode & 077) != 0) {
    refused = "[-1] packet key file is open to group or others (mode must be 0600)";
  }
  if (refused != nullptr) {
    ::close(fd);
    SetError(errText, errSize, refused);
    return -1;
  }

  // 16 digits with some blanks around them; anything longer is not a key file.
  char buf[129];
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof buf) break;
  }
  ::close(fd);

  unsigned char constant[D_PACKET_KEY_CONST_LEN];
  int digits = 0;
  bool bad = got == sizeof buf;
  size_t i = 0;
  while (!bad && i < got && IsBlank(buf[i])) ++i;
  for (; !bad && i < got && !IsBlank(buf[i]); ++i) {
    int d = HexDigit(buf[i]);
    if (d < 0 || digits >= 2 * D_PACKET_KEY_CONST_LEN) {
      bad = true;
      break;
    }
    if (digits % 2 == 0) {
      constant[digits / 2] = static_cast<unsigned char>(d << 4);
    } else {
      constant[digits / 2] = static_cast<unsigned char>(constant[digits / 2] | d);
    }
    ++digits;
  }
  while (!bad && i < got && IsBlank(buf[i])) ++i;
  if (i != got || digits != 2 * D_PACKET_KEY_CONST_LEN) bad = true;
  OPENSSL_cleanse(buf, sizeof buf);
  if (bad) {
    OPENSSL_cleanse(constant, sizeof constant);
    SetError(errText, errSize, "[-1] packet key file must hold 16 hexadecimal digits");
    return -1;
  }
  fgPacketKeySet(constant);
  OPENSSL_cleanse(constant, sizeof constant);
  return 1;
}

void fgPacketKeySet(const unsigned char* constant) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  if (constant == nullptr) {
    OPENSSL_cleanse(g_ucKeyConst, sizeof g_ucKeyConst);
    g_bKeyLoaded = false;
    return;
  }
  std::memcpy(g_ucKeyConst, constant, sizeof g_ucKeyConst);
  g_bKeyLoaded = true;
}

void fgPacketKeyClear() { fgPacketKeySet(nullptr); }

int fgPacketKeyLoaded() {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  return g_bKeyLoaded ? 1 : 0;
}

int fgPacketKeyDerive(unsigned int time, unsigned char* key) {
  if (time == 0) return 0;
  if (key == nullptr) return -1;
  unsigned char block[D_PACKET_KEY_LEN] = {0};
  block[0] = static_cast<unsigned char>(time >> 24);
  block[8] = static_cast<unsigned char>(time >> 16);
  block[16] = static_cast<unsigned char>(time >> 8);
  block[31] = static_cast<unsigned char>(time);
  {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (!g_bKeyLoaded) return -1;
    for (int i = 0; i < D_PACKET_KEY_CONST_LEN; ++i) {
      for (int p = i; p <= i + 24; p += 4) block[p] ^= g_ucKeyConst[i];
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  int ok = EVP_Digest(block, sizeof block, digest, &dlen, EVP_sha256(), nullptr);
  OPENSSL_cleanse(block, sizeof block);
  if (ok != 1 || dlen != D_PACKET_KEY_LEN) {
    OPENSSL_cleanse(digest, sizeof digest);
    return -1;
  }
  std::memcpy(key, digest, D_PACKET_KEY_LEN);
  OPENSSL_cleanse(digest, sizeof digest);
  return 1;
}
