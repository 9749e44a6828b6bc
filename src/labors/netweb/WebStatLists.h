// The web monitor's statistics lists: requests per client IP, requests per URL with their size
// and time sums, and the distinct response sizes and times of one interval, each with its
// positional insert for the top lists built from them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "common/CLinkedList.h"

// Longest IP text kept: an IPv6 client address in full text form.
constexpr size_t D_WEB_IP_TEXT_MAX = 45;
// Longest URL kept; a longer URL is counted under its first D_WEB_URL_TEXT_MAX bytes.
constexpr size_t D_WEB_URL_TEXT_MAX = 2047;

struct _ST_IP_INFO {
  int m_nCount;    // requests
  time_t m_nTime;  // not used
  char m_strIP[D_WEB_IP_TEXT_MAX + 1];
  _ST_IP_INFO* m_pstNext;
  _ST_IP_INFO* m_pstPrev;
};

struct _ST_WEBURL_INFO {
  uint64_t m_ullTSize;  // sum of the response sizes
  uint64_t m_ullRTime;  // sum of the response times
  int m_nCount;         // requests
  char* m_pstrURL;      // owned
  _ST_WEBURL_INFO* m_pstNext;
  _ST_WEBURL_INFO* m_pstPrev;
};

struct _ST_WEB_DATA_TRANSFER_INFO {
  char* m_pstrURL;  // owned
  char* m_pstrIP;   // owned
  int m_nTransferSize;
  _ST_WEB_DATA_TRANSFER_INFO* m_pstNext;
  _ST_WEB_DATA_TRANSFER_INFO* m_pstPrev;
};

struct _ST_WEB_RESPONSE_INFO {
  char* m_pstrURL;  // owned
  char* m_pstrIP;   // owned
  int m_nResponseTime;
  _ST_WEB_RESPONSE_INFO* m_pstNext;
  _ST_WEB_RESPONSE_INFO* m_pstPrev;
};

// The key rules the lists' family needs for its cursor operations; the keyed adds go through
// each list's own hash index.
using CWebIPKey = TTextKey<_ST_IP_INFO, D_WEB_IP_TEXT_MAX + 1, &_ST_IP_INFO::m_strIP, false>;
struct CWebUrlKey {
  using Key = const char*;
  static constexpr bool kOrdered = false;
  static Key key(const _ST_WEBURL_INFO& r) { return r.m_pstrURL != nullptr ? r.m_pstrURL : ""; }
  static int compare(Key a, Key b) { return std::strcmp(a, b); }
};

// Duplicate (1, or -1 when memory runs out, nothing left allocated) and free the strings a
// record owns.
int fWebDupStrings(_ST_IP_INFO& r);
int fWebDupStrings(_ST_WEBURL_INFO& r);
int fWebDupStrings(_ST_WEB_DATA_TRANSFER_INFO& r);
int fWebDupStrings(_ST_WEB_RESPONSE_INFO& r);
void fWebReleaseStrings(_ST_IP_INFO& r);
void fWebReleaseStrings(_ST_WEBURL_INFO& r);
void fWebReleaseStrings(_ST_WEB_DATA_TRANSFER_INFO& r);
void fWebReleaseStrings(_ST_WEB_RESPONSE_INFO& r);

// Common part of the four lists: records in order of first appearance, a hash index from key to
// record for the keyed adds, owned strings, and a maximum count that a new key may not pass (a
// refused key is counted until the next fFreeAll, so the owner can log it once per interval).
// Derived supplies fKeyValue (the number the top selection orders by) and fIndexKey (the key of
// the keyed add). No lock: a list belongs to one thread.
template <class Derived, class Rec, class KeyRule, class IndexKey>
class CWebStatList : public CLinkedList<Rec, KeyRule, long> {
  using Base = CLinkedList<Rec, KeyRule, long>;

 public:
  using Record = Rec;
  ~CWebStatList() { fFreeAll(); }

  // Inserts a copy of the record (strings duplicated) before the n-th record (n from 1), or
  // after the end when the list is shorter than n; keys are not looked at and the index is not
  // touched (a top list is never searched by key). 1, or -1 for a null record or exhausted
  // memory (code and text set, the list unchanged).
  int fAddNode(const Rec* record, long n) {
    if (record == nullptr) {
      this->fSetError(-1, "[-1] Add node is NULL");
      return -1;
    }
    return fInsertCopy(*record, fNodeAt(n));
  }

  // The key value of the n-th record (from 1): count, size or time; 1 when the list has fewer
  // than n records.
  long fGetLimit(long n) const {
    const Rec* node = fNodeAt(n);
    return node != nullptr ? static_cast<long>(Derived::fKeyValue(*node)) : 1;
  }

  // The record at the cursor.
  Rec* fGetNode() const { return this->m_pstCurPosition; }

  // Frees every record and its strings and empties the index. Returns the number freed.
  long fFreeAll() {
    for (Rec* node = this->m_pstHead; node != nullptr; node = node->m_pstNext) fWebReleaseStrings(*node);
    m_mapIndex.clear();
    m_lRefusedCnt = 0;
    return Base::fFreeAll();
  }

  // New keys refused since the last fFreeAll because the list was at its maximum count.
  long fGetRefusedCnt() const { return m_lRefusedCnt; }

  // The n-th record (from 1), or null past the end.
  Rec* fNodeAt(long n) const {
    if (n < 1) return nullptr;
    Rec* node = this->m_pstHead;
    for (long k = 1; node != nullptr && k < n; ++k) node = node->m_pstNext;
    return node;
  }

  // Links a copy of the record (strings duplicated) before position, or after the end for
  // null. 1, or -1 for exhausted memory (code and text set, the list unchanged).
  int fInsertCopy(const Rec& record, Rec* position) {
    Rec copy = record;
    if (fWebDupStrings(copy) != 1) {
      this->fSetError(ENOMEM, nullptr);
      return -1;
    }
    if (this->fInsertAt(&copy, position) != 1) {
      fWebReleaseStrings(copy);
      return -1;
    }
    return 1;
  }

 protected:
  CWebStatList(int order, long max) : Base(order, max, 0, order) {}

  // The record with the key, or null.
  Rec* fFindIndexed(const IndexKey& key) const {
    auto it = m_mapIndex.find(key);
    return it != m_mapIndex.end() ? it->second : nullptr;
  }

  // Appends a copy of a record with a new key and indexes it. 1 added, 0 refused at the
  // maximum count, -1 for exhausted memory.
  int fAppendKeyed(const Rec& record) {
    if (this->m_lNodeCnt >= this->m_lNodeMaxCnt) {
      ++m_lRefusedCnt;
      return 0;
    }
    if (fInsertCopy(record, nullptr) != 1) return -1;
    m_mapIndex.emplace(Derived::fIndexKey(*this->m_pstEnd), this->m_pstEnd);
    return 1;
  }

  // Removes every record that match accepts, with its strings and its index entry. 1 removed,
  // 0 none.
  template <class Match>
  int fDeleteWhere(Match match) {
    return this->fDeleteMatching(match, [this](Rec& r) {
      auto it = m_mapIndex.find(Derived::fIndexKey(r));
      if (it != m_mapIndex.end() && it->second == &r) m_mapIndex.erase(it);
      fWebReleaseStrings(r);
    });
  }

  std::unordered_map<IndexKey, Rec*> m_mapIndex;  // key of each record added by key
  long m_lRefusedCnt = 0;
};

// Requests per client IP. Order type 3, maximum 10000000.
class CWebIPList : public CWebStatList<CWebIPList, _ST_IP_INFO, CWebIPKey, std::string_view> {
 public:
  // max: the maximum count (a smaller one suits a bounded test or a small host).
  explicit CWebIPList(long max = 10000000L);
  // Counts one request of the IP (texts longer than 45 characters are cut there): a new IP
  // gets a record with count 1 at the end, a known one its count + 1. 1 counted; 0 a new IP
  // refused at the maximum count; -1 null text or exhausted memory.
  int fAddIP(const char* ip);
  // Removes the IP's record: 1 removed, 0 none.
  int fDeleteNode(const char* ip);
  static int fKeyValue(const _ST_IP_INFO& r) { return r.m_nCount; }
  static std::string_view fIndexKey(const _ST_IP_INFO& r) { return r.m_strIP; }
};

// Requests per URL with their size and time sums. Order type 3, maximum 1000000.
class CWebUrlList : public CWebStatList<CWebUrlList, _ST_WEBURL_INFO, CWebUrlKey, std::string_view> {
 public:
  // max: the maximum count (a smaller one suits a bounded test or a small host).
  explicit CWebUrlList(long max = 1000000L);
  // Counts one request of the URL (kept to its first 2047 bytes) with its size and time: a new
  // URL gets a record at the end, a known one its count + 1 and the sums grown. 1 counted; 0 a
  // new URL refused at the maximum count; -1 null URL or exhausted memory.
  int fAddURL(const char* url, uint64_t size, uint64_t time);
  int fDeleteNode(const char* url);
  static int fKeyValue(const _ST_WEBURL_INFO& r) { return r.m_nCount; }
  static std::string_view fIndexKey(const _ST_WEBURL_INFO& r) { return CWebUrlKey::key(r); }
};

// A list of one record per distinct number (Field), each with the first URL and IP seen with
// it: the response sizes and the response times. Order type 1.
template <class Derived, class Rec, int Rec::*Field>
class CWebDistinctList : public CWebStatList<Derived, Rec, TFieldKey<Rec, int, Field>, int> {
  using Base = CWebStatList<Derived, Rec, TFieldKey<Rec, int, Field>, int>;

 public:
  // 1 added; 0 the number is present already, or a new number refused at the maximum count;
  // -1 exhausted memory. Null texts are kept as empty ones.
  int fAddDistinct(const char* url, int number, const char* ip) {
    if (this->fFindIndexed(number) != nullptr) return 0;
    Rec record{};
    record.m_pstrURL = const_cast<char*>(url);  // copied by the add
    record.m_pstrIP = const_cast<char*>(ip);
    record.*Field = number;
    return this->fAppendKeyed(record);
  }
  // Removes every record with the URL: 1 removed, 0 none.
  int fDeleteNode(const char* url) {
    if (url == nullptr) return 0;
    return this->fDeleteWhere([url](const Rec& r) { return std::strcmp(r.m_pstrURL, url) == 0; });
  }
  // The first record with the URL, or null.
  Rec* fGetLinkedList(const char* url) const {
    if (url == nullptr) return nullptr;
    for (Rec* node = this->m_pstHead; node != nullptr; node = node->m_pstNext) {
      if (std::strcmp(node->m_pstrURL, url) == 0) return node;
    }
    return nullptr;
  }
  Rec* fGetNode(const char* url) const { return fGetLinkedList(url); }
  using Base::fGetNode;
  long fGetLinkedListCnt() const { return this->fGetNodeCnt(); }
  long fClearLinkedList() { return this->fFreeAll(); }
  static int fKeyValue(const Rec& r) { return r.*Field; }
  static int fIndexKey(const Rec& r) { return r.*Field; }

 protected:
  explicit CWebDistinctList(long max) : Base(D_LIST_APPEND, max) {}
};

// One record per distinct response size. Maximum 1000000.
class CWebDataTransferList
    : public CWebDistinctList<CWebDataTransferList, _ST_WEB_DATA_TRANSFER_INFO,
                              &_ST_WEB_DATA_TRANSFER_INFO::m_nTransferSize> {
 public:
  // max: the maximum count (a smaller one suits a bounded test or a small host).
  explicit CWebDataTransferList(long max = 1000000L) : CWebDistinctList(max) {}
  // As fAddDistinct: 1 added, 0 the size present or refused, -1 exhausted memory.
  int fAddURLTransfer(const char* url, int size, const char* ip) { return fAddDistinct(url, size, ip); }
};

// One record per distinct response time. Maximum 1000000.
class CWebResponseList
    : public CWebDistinctList<CWebResponseList, _ST_WEB_RESPONSE_INFO, &_ST_WEB_RESPONSE_INFO::m_nResponseTime> {
 public:
  explicit CWebResponseList(long max = 1000000L) : CWebDistinctList(max) {}
  // As fAddDistinct: 1 added, 0 the time present or refused, -1 exhausted memory.
  int fAddURLResponse(const char* url, int time, const char* ip) { return fAddDistinct(url, time, ip); }
};
