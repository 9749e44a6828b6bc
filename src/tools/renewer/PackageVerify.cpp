// Detached-signature checks of update files with libcrypto.
#include "tools/renewer/PackageVerify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/FileIo.h"

namespace {

// A signature file larger than this holds no signature of these key types.
constexpr off_t kSignatureMax = 64 * 1024;

// The bytes of a file from an offset on, mapped read-only. Owns the mapping and descriptor.
class CMappedFile {
 public:
  ~CMappedFile() {
    if (m_pvdData != nullptr) ::munmap(m_pvdData, m_nSize);
    if (m_nFd >= 0) ::close(m_nFd);
  }
  int fOpen(const char* path, off_t offset, off_t limit, std::string* why) {
    m_nFd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    if (m_nFd < 0 || ::fstat(m_nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *why = std::string("can't read ") + path;
      return -1;
    }
    if (limit > 0 && st.st_size > limit) {
      *why = std::string("too large: ") + path;
      return -1;
    }
    m_nSize = static_cast<size_t>(st.st_size);
    m_nOffset = offset >= 0 && offset <= st.st_size ? static_cast<size_t>(offset) : m_nSize;
    if (m_nSize > 0) {
      void* p = ::mmap(nullptr, m_nSize, PROT_READ, MAP_PRIVATE, m_nFd, 0);
      if (p == MAP_FAILED) {
        *why = std::string("can't map ") + path;
        return -1;
      }
      m_pvdData = p;
    }
    return 1;
  }
  const unsigned char* fData() const {
    static const unsigned char kEmpty = 0;
    return m_pvdData != nullptr ? static_cast<const unsigned char*>(m_pvdData) + m_nOffset : &kEmpty;
  }
  size_t fSize() const { return m_nSize - m_nOffset; }

 private:
  int m_nFd = -1;
  void* m_pvdData = nullptr;
  size_t m_nSize = 0;
  size_t m_nOffset = 0;
};

}  // namespace

CPackageVerifier::~CPackageVerifier() { EVP_PKEY_free(m_pstKey); }

int CPackageVerifier::fLoadKey(const std::string& path, std::string* why) {
  EVP_PKEY_free(m_pstKey);
  m_pstKey = nullptr;
  if (path.empty() || path[0] != '/') {
    *why = "not an absolute path";
    return -1;
  }
  std::string pem;
  if (fgReadWholeFile(path.c_str(), &pem) != 1) {
    *why = std::string("can't read: ") + std::strerror(errno != 0 ? errno : ENOENT);
    return -1;
  }
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) {
    *why = "no PEM public key";
    return -1;
  }
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_ED25519:
      m_bDigest = false;
      break;
    case EVP_PKEY_RSA:
    case EVP_PKEY_EC:
      m_bDigest = true;
      break;
    default:
      EVP_PKEY_free(key);
      *why = "not an Ed25519, RSA or ECDSA key";
      return -1;
  }
  m_pstKey = key;
  return 1;
}

int CPackageVerifier::fVerify(const char* dataPath, long dataOffset, const char* sigPath, long sigOffset,
                              std::string* why) const {
  if (m_pstKey == nullptr) {
    *why = "no key";
    return -1;
  }
  CMappedFile data;
  CMappedFile sig;
  if (data.fOpen(dataPath, dataOffset, 0, why) != 1) return -1;
  if (sig.fOpen(sigPath, sigOffset, kSignatureMax, why) != 1) return -1;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) {
    *why = "no memory";
    return -1;
  }
  int rc = 0;
  if (EVP_DigestVerifyInit(ctx, nullptr, m_bDigest ? EVP_sha256() : nullptr, nullptr, m_pstKey) == 1 &&
      EVP_DigestVerify(ctx, sig.fData(), sig.fSize(), data.fData(), data.fSize()) == 1) {
    rc = 1;
  } else {
    *why = "bad signature";
  }
  EVP_MD_CTX_free(ctx);
  return rc;
}
