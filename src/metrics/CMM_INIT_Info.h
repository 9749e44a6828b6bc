// Base of every metric reader: the running kernel's release numbers (read once per process),
// the reader's host root, and its last error.
#pragma once

#include <string>

// Kernel release numbers: 2, 6, 32 for "2.6.32-431.el6".
typedef struct _ST_OS_VERSION {
  int l_nMajorNum;
  int l_nMinorNum;
  int l_nExtraNum;
} ST_OS_VERSION;

// Reads up to three dot-separated numbers from a release text into *out (missing ones are 0;
// each number is at most 7 digits). Returns 1; -1 for a null argument.
int fgParseOsRelease(const char* release, ST_OS_VERSION* out);

// 1 when the version is (major, minor) or later, comparing the major number first.
int fgOsVersionAtLeast(const ST_OS_VERSION& ver, int major, int minor);

// Owns nothing of its own but the class-wide version record, which exists from the first
// reader's construction to the last one's destruction (built under a lock, so readers may be
// made on several threads). Each reader keeps a copy of the version that a setter may
// replace, its host root, and an error code with a 256-byte error text. One thread uses one
// reader.
class CMM_INIT_Info {
 public:
  CMM_INIT_Info();
  ~CMM_INIT_Info();
  CMM_INIT_Info(const CMM_INIT_Info&) = delete;
  CMM_INIT_Info& operator=(const CMM_INIT_Info&) = delete;

  // Fills the class-wide record from uname(): 1 on success, 0 when allocation or uname fails
  // (the numbers are then 0). Called by the first reader's constructor.
  static int fMInit();
  static int fMGetVersion();

  int fMLinux_Major() const { return m_stOsVersion.l_nMajorNum; }
  int fMLinux_Minor() const { return m_stOsVersion.l_nMinorNum; }
  // The version this reader picks its parsers by (the running kernel's unless set).
  const ST_OS_VERSION& fGetOsVersion() const { return m_stOsVersion; }
  void fSetOsVersion(int major, int minor, int extra);

  // Root directory prefixed to every host path (empty: the real host).
  void fSetHostRoot(const char* root) { m_strHostRoot = root != nullptr ? root : ""; }
  const std::string& fGetHostRoot() const { return m_strHostRoot; }

  // Last failure: a code (-1 for the reader's own checks, else errno) and its text.
  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

  static ST_OS_VERSION* m_pstOsVersion;
  static int m_nNObjs;

 protected:
  std::string fHostPath(const char* path) const;
  // The same in a buffer the reader keeps, valid until its next call: no allocation on the
  // hot paths once the buffer has grown to the longest path.
  const char* fHostPathBuf(const char* path);
  void fSetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // For readers that log their own failures: sets the error text (code -1) and writes it to
  // the process log at error level under the labors' module.
  void fLogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ST_OS_VERSION m_stOsVersion;
  std::string m_strHostRoot;
  std::string m_strPathBuf;  // fHostPathBuf's result
  int m_nErrorCode;
  char m_strErrorMsg[256];
};
