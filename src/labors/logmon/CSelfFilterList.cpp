// The repeated-message filter: the question, the purge and the hash index beside the list.
#include "labors/logmon/CSelfFilterList.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "common/Clock.h"
#include "labors/logmon/LogMonSettings.h"

int FilterTextKey::compare(Key a, Key b) { return std::strcmp(a, b); }

namespace {

// Head of every text buffer of the filter; the text follows it.
struct FilterTextHead {
  size_t m_nHash;
  size_t m_nLength;
  size_t m_nCapacity;  // bytes for the text and its terminator
};

FilterTextHead* HeadOf(char* text) { return reinterpret_cast<FilterTextHead*>(text) - 1; }

FilterIndexKey KeyFor(const char* text) {
  const std::string_view view(text != nullptr ? text : "");
  return FilterIndexKey{view, std::hash<std::string_view>()(view)};
}

FilterIndexKey KeyOf(char* text) {
  const FilterTextHead* head = HeadOf(text);
  return FilterIndexKey{std::string_view(text, head->m_nLength), head->m_nHash};
}

// Puts the key's text into buffer (a text of this filter, or null for a new one), growing it
// when the text does not fit. The text buffer, or null with buffer untouched (no memory).
char* PutText(char* buffer, const FilterIndexKey& key) {
  const size_t length = key.m_text.size();
  FilterTextHead* head = buffer != nullptr ? HeadOf(buffer) : nullptr;
  if (head == nullptr || head->m_nCapacity < length + 1) {
    const size_t capacity = (length + 1 + 63) & ~static_cast<size_t>(63);
    head = static_cast<FilterTextHead*>(std::realloc(head, sizeof(FilterTextHead) + capacity));
    if (head == nullptr) return nullptr;
    head->m_nCapacity = capacity;
  }
  head->m_nHash = key.m_nHash;
  head->m_nLength = length;
  char* text = reinterpret_cast<char*>(head + 1);
  std::memcpy(text, key.m_text.data(), length);
  text[length] = '\0';
  return text;
}

void FreeText(char* text) {
  if (text != nullptr) std::free(HeadOf(text));
}

}  // namespace

CSelfFilterList::CSelfFilterList() : Base(D_LIST_ASCENDING, 1000, 0, D_LIST_ASCENDING) {}

CSelfFilterList::~CSelfFilterList() { fFreeAll(); }

int CSelfFilterList::fAddFilter(long now, const char* text) {
  const FilterIndexKey key = KeyFor(text);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_mapIndex.find(key);
  if (found == m_mapIndex.end()) return fAddNodeLocked(key, now) == 1 ? 1 : -1;
  Rec* rec = found->second;
  rec->m_nMessagesType = 0;
  // Signed 64-bit difference: a time stamp from before the record (a clock set back) keeps the
  // text inside the window rather than wrapping into a huge gap.
  if (static_cast<long long>(now) - static_cast<long long>(rec->m_nTime) > g_nFilteringInterval) {
    rec->m_nTime = now;
    rec->m_nCount = 0;
    return 0;
  }
  ++rec->m_nCount;
  return -1;
}

int CSelfFilterList::fDelFilter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  fDelFilterLocked();
  return 1;
}

int CSelfFilterList::fDelFilterDue(time_t now, time_t* filterTime) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (static_cast<long long>(now) - static_cast<long long>(*filterTime) <= g_nFilteringInterval) return 0;
  fDelFilterLocked();
  *filterTime = now;
  return 1;
}

void CSelfFilterList::fDelFilterLocked() {
  Rec* node = m_pstHead;
  while (node != nullptr) {
    Rec* next = node->m_pstNext;
    const long long now = fgClockNow();
    if (node->m_pstrMessages != nullptr && node->m_pstrMessages[0] != '\0' &&
        now - static_cast<long long>(node->m_nTime) > g_nFilteringInterval) {
      fRemoveLocked(node);
    }
    node = next;
  }
}

int CSelfFilterList::fAddNode(const Rec* node) {
  if (node == nullptr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    fSetError(-1, "[-1] Add node is NULL");
    return -1;
  }
  const FilterIndexKey key = KeyFor(node->m_pstrMessages);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_mapIndex.count(key) != 0) return 0;
  return fAddNodeLocked(key, node->m_nTime);
}

// Appends a record for the key's text, which the index does not hold. 1, or -1 for no memory
// (code and text set, the filter unchanged).
int CSelfFilterList::fAddNodeLocked(const FilterIndexKey& key, time_t time) {
  while (m_lNodeMaxCnt > 0 && m_lNodeCnt > m_lNodeMaxCnt && m_pstHead != nullptr) fRemoveLocked(m_pstHead);
  if (m_lNodeMaxCnt > 0 && m_lNodeCnt == m_lNodeMaxCnt && m_pstHead != nullptr) {
    // At the recorded maximum the oldest record goes: it takes the new text and moves to the
    // end, its index entry re-keyed in place.
    Rec* oldest = m_pstHead;
    auto entry = m_mapIndex.extract(KeyOf(oldest->m_pstrMessages));
    char* text = PutText(oldest->m_pstrMessages, key);
    if (text == nullptr) {
      fSetError(ENOMEM, nullptr);
      fRemoveLocked(oldest);  // its entry is out already; erasing finds nothing
      return -1;
    }
    oldest->m_pstrMessages = text;
    oldest->m_nMessagesType = 0;
    oldest->m_nCount = 0;
    oldest->m_nTime = time;
    entry.key() = KeyOf(text);
    m_mapIndex.insert(std::move(entry));
    fMoveToEnd(oldest);
    return 1;
  }
  char* text = PutText(nullptr, key);
  if (text == nullptr) {
    fSetError(ENOMEM, nullptr);
    return -1;
  }
  Rec fresh{};
  fresh.m_nTime = time;
  fresh.m_pstrMessages = text;
  if (fInsertAt(&fresh, nullptr) != 1) {
    FreeText(text);
    return -1;
  }
  try {
    m_mapIndex.emplace(KeyOf(text), m_pstEnd);
  } catch (const std::bad_alloc&) {
    fRemoveNode(m_pstEnd);
    FreeText(text);
    fSetError(ENOMEM, nullptr);
    return -1;
  }
  return 1;
}

int CSelfFilterList::fSearchInsertPosition(const Rec* node, Rec** where) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *where = nullptr;
  if (node == nullptr) return 1;
  auto found = m_mapIndex.find(KeyFor(node->m_pstrMessages));
  if (found == m_mapIndex.end()) return 1;
  *where = found->second;
  return 0;
}

int CSelfFilterList::fDeleteNode(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_mapIndex.find(KeyFor(text));
  if (found == m_mapIndex.end()) return 0;
  fRemoveLocked(found->second);
  return 1;
}

void CSelfFilterList::fRemoveLocked(Rec* node) {
  char* text = node->m_pstrMessages;
  if (text != nullptr) m_mapIndex.erase(KeyOf(text));
  fRemoveNode(node);
  FreeText(text);
}

CSelfFilterList::Rec* CSelfFilterList::fGetNode(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_mapIndex.find(KeyFor(text));
  return found == m_mapIndex.end() ? nullptr : found->second;
}

CSelfFilterList::Rec* CSelfFilterList::fGetNode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Base::fGetNode();
}

long CSelfFilterList::fFreeAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Rec* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
    FreeText(node->m_pstrMessages);
    node->m_pstrMessages = nullptr;
  }
  m_mapIndex.clear();
  return Base::fFreeAll();
}

int CSelfFilterList::fMoveFirst() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Base::fMoveFirst();
}

int CSelfFilterList::fMoveLast() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Base::fMoveLast();
}

CSelfFilterList::Rec* CSelfFilterList::fMoveNext() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Base::fMoveNext();
}

CSelfFilterList::Rec* CSelfFilterList::fMovePrev() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Base::fMovePrev();
}
