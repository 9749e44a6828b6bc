// Character-set conversion of text-log monitor texts.
#include "labors/logmon/LogIconv.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>

namespace {

const iconv_t kNoCd = reinterpret_cast<iconv_t>(-1);

// Converts through cd (reset first) into *out. 1, or -1 on a bad sequence or no room.
int fConvertWith(iconv_t cd, const char* text, size_t len, std::string* out, long* status) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  std::string& buf = *out;
  buf.resize(len * 3 + 64);
  char* inPtr = const_cast<char*>(text);  // iconv reads the input only
  size_t inLeft = len;
  char* outPtr = &buf[0];
  size_t outLeft = buf.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (rc != static_cast<size_t>(-1)) rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // the closing shift
  if (status != nullptr) *status = rc == static_cast<size_t>(-1) ? -1 : static_cast<long>(rc);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return -1;
  buf.resize(static_cast<size_t>(outPtr - &buf[0]));
  return 1;
}

bool fNamesUsable(const char* from, const char* to) {
  return from != nullptr && to != nullptr && std::strlen(from) >= 2 && std::strlen(to) >= 2;
}

}  // namespace

int fgLogIconv(const char* from, const char* to, const std::string& text, std::string* out, long* status) {
  if (status != nullptr) *status = 0;
  if (!fNamesUsable(from, to)) return 0;
  iconv_t cd = iconv_open(to, from);
  if (cd == kNoCd) {
    if (status != nullptr) *status = -1;
    return -1;
  }
  std::string converted;
  const int rc = fConvertWith(cd, text.data(), text.size(), &converted, status);
  iconv_close(cd);
  if (rc == 1) out->swap(converted);
  return rc;
}

CLogIconv::~CLogIconv() { fClose(); }

void CLogIconv::fClose() {
  if (m_pCd != nullptr) iconv_close(static_cast<iconv_t>(m_pCd));
  m_pCd = nullptr;
}

int CLogIconv::fConvert(const char* from, const char* to, const char* text, size_t len, std::string* out,
                        long* status) {
  if (status != nullptr) *status = 0;
  if (!fNamesUsable(from, to)) return 0;
  if (std::strcmp(from, m_strFrom) != 0 || std::strcmp(to, m_strTo) != 0) {
    fClose();
    m_bFailed = false;
    std::snprintf(m_strFrom, sizeof(m_strFrom), "%s", from);
    std::snprintf(m_strTo, sizeof(m_strTo), "%s", to);
  }
  if (m_pCd == nullptr && !m_bFailed) {
    iconv_t cd = iconv_open(to, from);
    if (cd == kNoCd) {
      m_bFailed = true;
    } else {
      m_pCd = cd;
    }
  }
  if (m_pCd == nullptr) {
    if (status != nullptr) *status = -1;
    return -1;
  }
  return fConvertWith(static_cast<iconv_t>(m_pCd), text, len, out, status);
}
