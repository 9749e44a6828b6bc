// Detached signatures of downloaded update files: a PEM public key (Ed25519, or RSA or ECDSA
// over SHA-256) and the check of a file's bytes against a signature file.
#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

// Owns the loaded key. One thread.
class CPackageVerifier {
 public:
  CPackageVerifier() = default;
  ~CPackageVerifier();
  CPackageVerifier(const CPackageVerifier&) = delete;
  CPackageVerifier& operator=(const CPackageVerifier&) = delete;

  // Loads the public key in the PEM file at path, which must be absolute. 1, or -1 with the
  // reason in *why (relative path, unreadable, not a public key, another key type).
  int fLoadKey(const std::string& path, std::string* why);

  // Checks the bytes of dataPath from dataOffset on against the signature that the bytes of
  // sigPath from sigOffset on hold. 1 good; 0 bad signature; -1 a file can't be read (why set).
  int fVerify(const char* dataPath, long dataOffset, const char* sigPath, long sigOffset, std::string* why) const;

 private:
  EVP_PKEY* m_pstKey = nullptr;
  bool m_bDigest = false;  // RSA and ECDSA sign a SHA-256 digest; Ed25519 the bytes themselves
};
