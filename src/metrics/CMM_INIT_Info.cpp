// Kernel release record shared by the readers, and the readers' common state.
#include "metrics/CMM_INIT_Info.h"

#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/HostRoot.h"
#include "common/LogCall.h"

ST_OS_VERSION* CMM_INIT_Info::m_pstOsVersion = nullptr;
int CMM_INIT_Info::m_nNObjs = 0;

namespace {
std::mutex g_clVersionLock;  // guards m_pstOsVersion and m_nNObjs
}

int fgParseOsRelease(const char* release, ST_OS_VERSION* out) {
  if (release == nullptr || out == nullptr) return -1;
  int* nums[3] = {&out->l_nMajorNum, &out->l_nMinorNum, &out->l_nExtraNum};
  const char* p = release;
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    for (int n = 0; n < 7 && *p >= '0' && *p <= '9'; ++n, ++p) v = v * 10 + (*p - '0');
    while (*p >= '0' && *p <= '9') ++p;  // an eighth digit on is not part of the number
    *nums[i] = v;
    if (*p != '\0') ++p;  // the separator
  }
  return 1;
}

int fgOsVersionAtLeast(const ST_OS_VERSION& ver, int major, int minor) {
  if (ver.l_nMajorNum != major) return ver.l_nMajorNum > major ? 1 : 0;
  return ver.l_nMinorNum >= minor ? 1 : 0;
}

CMM_INIT_Info::CMM_INIT_Info() : m_stOsVersion{0, 0, 0}, m_nErrorCode(0), m_strErrorMsg{} {
  std::lock_guard<std::mutex> lock(g_clVersionLock);
  if (++m_nNObjs == 1) fMInit();
  if (m_pstOsVersion != nullptr) m_stOsVersion = *m_pstOsVersion;
}

CMM_INIT_Info::~CMM_INIT_Info() {
  std::lock_guard<std::mutex> lock(g_clVersionLock);
  if (--m_nNObjs == 0) {
    delete m_pstOsVersion;
    m_pstOsVersion = nullptr;
  }
}

int CMM_INIT_Info::fMInit() { return fMGetVersion(); }

int CMM_INIT_Info::fMGetVersion() {
  delete m_pstOsVersion;
  m_pstOsVersion = new (std::nothrow) ST_OS_VERSION{0, 0, 0};
  if (m_pstOsVersion == nullptr) return 0;
  struct utsname un;
  if (uname(&un) != 0) return 0;
  fgParseOsRelease(un.release, m_pstOsVersion);
  return 1;
}

void CMM_INIT_Info::fSetOsVersion(int major, int minor, int extra) {
  m_stOsVersion.l_nMajorNum = major;
  m_stOsVersion.l_nMinorNum = minor;
  m_stOsVersion.l_nExtraNum = extra;
}

std::string CMM_INIT_Info::fHostPath(const char* path) const { return fgHostPath(m_strHostRoot, path); }

const char* CMM_INIT_Info::fHostPathBuf(const char* path) {
  if (m_strHostRoot.empty()) return path;
  m_strPathBuf.assign(m_strHostRoot);
  if (m_strPathBuf.back() == '/') m_strPathBuf.pop_back();
  m_strPathBuf.append(path);
  return m_strPathBuf.c_str();
}

void CMM_INIT_Info::fSetError(int code, const char* format, ...) {
  m_nErrorCode = code;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_strErrorMsg, sizeof(m_strErrorMsg), format, ap);
  va_end(ap);
}

void CMM_INIT_Info::fLogError(const char* format, ...) {
  m_nErrorCode = -1;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_strErrorMsg, sizeof(m_strErrorMsg), format, ap);
  va_end(ap);
  ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "%s", m_strErrorMsg);
}
