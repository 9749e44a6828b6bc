// The web monitor's statistics lists: keyed adds through the hash index, string ownership and
// removal by IP or URL.
#include "labors/netweb/WebStatLists.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// An owned copy of the first max bytes of text (null taken as empty); null when memory runs out.
char* DupText(const char* text, size_t max) {
  const char* src = text != nullptr ? text : "";
  const size_t len = strnlen(src, max);
  char* copy = new (std::nothrow) char[len + 1];
  if (copy != nullptr) {
    std::memcpy(copy, src, len);
    copy[len] = '\0';
  }
  return copy;
}

void FreeText(char*& text) {
  delete[] text;
  text = nullptr;
}

// The URL as it is counted: its first D_WEB_URL_TEXT_MAX bytes.
std::string_view UrlKey(const char* url) {
  return std::string_view(url, strnlen(url, D_WEB_URL_TEXT_MAX));
}

}  // namespace

int fWebDupStrings(_ST_IP_INFO&) { return 1; }
void fWebReleaseStrings(_ST_IP_INFO&) {}

int fWebDupStrings(_ST_WEBURL_INFO& r) {
  r.m_pstrURL = DupText(r.m_pstrURL, D_WEB_URL_TEXT_MAX);
  return r.m_pstrURL != nullptr ? 1 : -1;
}
void fWebReleaseStrings(_ST_WEBURL_INFO& r) { FreeText(r.m_pstrURL); }

// Both pairs of two texts: on a failure the first copy is freed again.
template <class Rec>
static int DupPair(Rec& r) {
  char* url = DupText(r.m_pstrURL, D_WEB_URL_TEXT_MAX);
  char* ip = DupText(r.m_pstrIP, D_WEB_IP_TEXT_MAX);
  if (url == nullptr || ip == nullptr) {
    delete[] url;
    delete[] ip;
    r.m_pstrURL = r.m_pstrIP = nullptr;
    return -1;
  }
  r.m_pstrURL = url;
  r.m_pstrIP = ip;
  return 1;
}
int fWebDupStrings(_ST_WEB_DATA_TRANSFER_INFO& r) { return DupPair(r); }
int fWebDupStrings(_ST_WEB_RESPONSE_INFO& r) { return DupPair(r); }
void fWebReleaseStrings(_ST_WEB_DATA_TRANSFER_INFO& r) {
  FreeText(r.m_pstrURL);
  FreeText(r.m_pstrIP);
}
void fWebReleaseStrings(_ST_WEB_RESPONSE_INFO& r) {
  FreeText(r.m_pstrURL);
  FreeText(r.m_pstrIP);
}

CWebIPList::CWebIPList(long max) : CWebStatList(D_LIST_ASCENDING, max) {}

int CWebIPList::fAddIP(const char* ip) {
  if (ip == nullptr) {
    fSetError(-1, "[-1] Add node is NULL");
    return -1;
  }
  const std::string_view key(ip, strnlen(ip, D_WEB_IP_TEXT_MAX));
  if (_ST_IP_INFO* found = fFindIndexed(key)) {
    ++found->m_nCount;
    return 1;
  }
  _ST_IP_INFO record{};
  record.m_nCount = 1;
  std::memcpy(record.m_strIP, key.data(), key.size());
  return fAppendKeyed(record);
}

int CWebIPList::fDeleteNode(const char* ip) {
  if (ip == nullptr) return 0;
  const std::string_view key(ip, strnlen(ip, D_WEB_IP_TEXT_MAX));
  return fDeleteWhere([key](const _ST_IP_INFO& r) { return key == r.m_strIP; });
}

CWebUrlList::CWebUrlList(long max) : CWebStatList(D_LIST_ASCENDING, max) {}

int CWebUrlList::fAddURL(const char* url, uint64_t size, uint64_t time) {
  if (url == nullptr) {
    fSetError(-1, "[-1] Add node is NULL");
    return -1;
  }
  const std::string_view key = UrlKey(url);
  if (_ST_WEBURL_INFO* found = fFindIndexed(key)) {
    ++found->m_nCount;
    found->m_ullTSize += size;
    found->m_ullRTime += time;
    return 1;
  }
  // The record's own copy is cut to the key's length.
  _ST_WEBURL_INFO record{};
  record.m_nCount = 1;
  record.m_ullTSize = size;
  record.m_ullRTime = time;
  record.m_pstrURL = const_cast<char*>(url);
  return fAppendKeyed(record);
}

int CWebUrlList::fDeleteNode(const char* url) {
  if (url == nullptr) return 0;
  const std::string_view key = UrlKey(url);
  return fDeleteWhere([key](const _ST_WEBURL_INFO& r) { return key == CWebUrlKey::key(r); });
}
