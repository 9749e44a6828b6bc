// The repeated-message filter: the question, the purge and the hash index beside the list.
#include "labors/logmon/CSelfFilterList.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "labors/logmon/LogMonSettings.h"

int FilterTextKey::compare(Key a, Key b) { return std::strcmp(a, b); }

CSelfFilterList::CSelfFilterList() : Base(D_LIST_ASCENDING, 1000, 0, D_LIST_ASCENDING) {}

CSelfFilterList::~CSelfFilterList() { fFreeAll(); }

int CSelfFilterList::fAddFilter(long now, const char* text) {
  if (text == nullptr) text = "";
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_mapIndex.find(std::string_view(text));
  if (found == m_mapIndex.end()) {
    Rec node{};
    node.m_nTime = now;
    node.m_pstrMessages = const_cast<char*>(text);
    Rec* added = nullptr;
    return fAddNodeLocked(&node, &added) == 1 ? 1 : -1;
  }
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
  std::lock_guard<std::mutex> lock(m_mutex);
  Rec* added = nullptr;
  return fAddNodeLocked(node, &added);
}

int CSelfFilterList::fAddNodeLocked(const Rec* node, Rec** added) {
  if (node == nullptr) {
    fSetError(-1, "[-1] Add node is NULL");
    return -1;
  }
  const char* text = node->m_pstrMessages != nullptr ? node->m_pstrMessages : "";
  if (m_mapIndex.count(std::string_view(text)) != 0) return 0;
  // At the recorded maximum the oldest text goes first, so the new one is always kept.
  while (m_lNodeMaxCnt > 0 && m_lNodeCnt >= m_lNodeMaxCnt && m_pstHead != nullptr) fRemoveLocked(m_pstHead);
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    fSetError(errno != 0 ? errno : ENOMEM, nullptr);
    return -1;
  }
  std::memcpy(copy, text, length + 1);
  Rec fresh{};
  fresh.m_nMessagesType = 0;
  fresh.m_nCount = 0;
  fresh.m_nTime = node->m_nTime;
  fresh.m_pstrMessages = copy;
  if (fInsertAt(&fresh, nullptr) != 1) {
    std::free(copy);
    return -1;
  }
  try {
    m_mapIndex.emplace(std::string_view(copy, length), m_pstEnd);
  } catch (const std::bad_alloc&) {
    fRemoveNode(m_pstEnd);
    std::free(copy);
    fSetError(ENOMEM, nullptr);
    return -1;
  }
  *added = m_pstEnd;
  return 1;
}

int CSelfFilterList::fSearchInsertPosition(const Rec* node, Rec** where) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *where = nullptr;
  if (node == nullptr) return 1;
  auto found = m_mapIndex.find(std::string_view(node->m_pstrMessages != nullptr ? node->m_pstrMessages : ""));
  if (found == m_mapIndex.end()) return 1;
  *where = found->second;
  return 0;
}

int CSelfFilterList::fDeleteNode(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_mapIndex.find(std::string_view(text != nullptr ? text : ""));
  if (found == m_mapIndex.end()) return 0;
  fRemoveLocked(found->second);
  return 1;
}

void CSelfFilterList::fRemoveLocked(Rec* node) {
  char* text = node->m_pstrMessages;
  m_mapIndex.erase(std::string_view(text != nullptr ? text : ""));
  fRemoveNode(node);
  std::free(text);
}

CSelfFilterList::Rec* CSelfFilterList::fGetNode(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_mapIndex.find(std::string_view(text != nullptr ? text : ""));
  return found == m_mapIndex.end() ? nullptr : found->second;
}

CSelfFilterList::Rec* CSelfFilterList::fGetNode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Base::fGetNode();
}

long CSelfFilterList::fFreeAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Rec* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
    std::free(node->m_pstrMessages);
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
