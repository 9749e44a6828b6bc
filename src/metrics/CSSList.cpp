// Linked list of copied records and the user-name cache.
#include "metrics/CSSList.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

CSSList::CSSList() : m_pstLlHead(nullptr), m_pstLlTail(nullptr), m_nLlCount(0) {
  m_pstLlHead = static_cast<ST_SSNODE_T*>(std::calloc(1, sizeof(ST_SSNODE_T)));
  if (m_pstLlHead == nullptr) std::abort();  // nothing can work without the sentinel
  m_pstLlTail = m_pstLlHead;
}

CSSList::~CSSList() {
  fSlDeleteAll();
  std::free(m_pstLlHead);
}

ST_SSNODE_T* CSSList::fSlInsert(const void* record, size_t size, FCMP) {
  ST_SSNODE_T* node = static_cast<ST_SSNODE_T*>(std::malloc(sizeof(ST_SSNODE_T) + size));
  if (node == nullptr) return nullptr;
  node->m_pstNext = nullptr;
  if (size > 0 && record != nullptr) std::memcpy(fgSsNodeData(node), record, size);
  m_pstLlTail->m_pstNext = node;
  m_pstLlTail = node;
  ++m_nLlCount;
  return node;
}

ST_SSNODE_T* CSSList::fSlSearch(const void* key, size_t, FCMP cmp) {
  if (cmp == nullptr) return nullptr;
  for (ST_SSNODE_T* n = m_pstLlHead->m_pstNext; n != nullptr; n = n->m_pstNext) {
    if (cmp(fgSsNodeData(n), key) == 1) return n;
  }
  return nullptr;
}

void CSSList::fSlDeleteAll() {
  ST_SSNODE_T* n = m_pstLlHead->m_pstNext;
  while (n != nullptr) {
    ST_SSNODE_T* next = n->m_pstNext;
    std::free(n);
    n = next;
  }
  m_pstLlHead->m_pstNext = nullptr;
  m_pstLlTail = m_pstLlHead;
  m_nLlCount = 0;
}

CSSUser::CSSUser() : m_stHashTable{} {}

int CSSUser::fHashIt(int uid) {
  long v = static_cast<long>(uid) % 128;
  return static_cast<int>(v < 0 ? -v : v);
}

const char* CSSUser::fUserName(int uid) {
  int slot = fHashIt(uid);
  if (m_stHashTable[slot].uid == uid && !fIsHashEmpty(slot)) return m_stHashTable[slot].name;
  return m_stHashTable[fGetUser(uid)].name;
}

int CSSUser::fGetUser(int uid) {
  struct passwd pw;
  struct passwd* found = nullptr;
  long want = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(want > 0 ? static_cast<size_t>(want) : 4096);
  while (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (found != nullptr) return fAdd2Hash(static_cast<int>(found->pw_uid), found->pw_name);
  char text[16];
  std::snprintf(text, sizeof(text), "%d", uid);
  text[7] = '\0';  // the number is shown cut to 7 characters
  return fAdd2Hash(uid, text);
}

int CSSUser::fAdd2Hash(int uid, const char* name) {
  int slot = fHashIt(uid);
  ST_HASH_EL& el = m_stHashTable[slot];
  if (el.uid == uid && el.name[0] != '\0') return slot;
  el.uid = uid;
  std::memset(el.name, 0, sizeof(el.name));
  if (name != nullptr) std::strncpy(el.name, name, sizeof(el.name) - 1);
  return slot;
}
