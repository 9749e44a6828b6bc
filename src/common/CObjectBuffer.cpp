// The key-to-object map on two object lists.
#include "common/CObjectBuffer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

CObjectBuffer::CObjectBuffer()
    : m_pcllData(new CObjectList(D_LIST_APPEND, 1000000000L, 1)),
      m_pcllKeyTable(new CObjectList(D_LIST_APPEND, 1000000000L, 1)),
      m_nMaxIndex(0) {}

CObjectBuffer::~CObjectBuffer() {
  fFreeObjects();
  delete m_pcllData;
  delete m_pcllKeyTable;
}

ST_OBJECTLIST_LNKLST_* CObjectBuffer::fFindKey(const char* key) const {
  if (key == nullptr) return nullptr;
  for (ST_OBJECTLIST_LNKLST_* node = m_pcllKeyTable->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    if (std::strcmp(static_cast<const char*>(node->m_pvdData), key) == 0) return node;
  }
  return nullptr;
}

int CObjectBuffer::fGetPutIndex(const char* /*key*/) {
  const long count = m_pcllKeyTable->fGetNodeCnt();
  // No index freed: the next one follows the last (loading a file puts one entry per line).
  if (m_nMaxIndex == count) return static_cast<int>(count + 1);
  std::vector<char> used(static_cast<size_t>(count) + 2, 0);
  for (ST_OBJECTLIST_LNKLST_* node = m_pcllKeyTable->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    if (node->m_nIndex >= 1 && node->m_nIndex <= count) used[static_cast<size_t>(node->m_nIndex)] = 1;
  }
  for (long i = 1; i <= count; ++i) {
    if (used[static_cast<size_t>(i)] == 0) return static_cast<int>(i);
  }
  return static_cast<int>(count + 1);
}

int CObjectBuffer::fObjectPut(const char* key, void* object) {
  if (key == nullptr) return 0;
  char* copy = strdup(key);
  if (copy == nullptr) return 0;
  ST_OBJECTLIST_LNKLST_ node = {};
  node.m_nIndex = fGetPutIndex(key);
  node.m_pvdData = copy;
  if (m_pcllKeyTable->fAddNode(&node) != 1) {
    std::free(copy);
    return 0;
  }
  node.m_pvdData = object;
  if (m_pcllData->fAddNode(&node) != 1) {
    m_pcllKeyTable->fDeleteNode(node.m_nIndex);
    std::free(copy);
    return 0;
  }
  if (node.m_nIndex > m_nMaxIndex) m_nMaxIndex = node.m_nIndex;
  return node.m_nIndex;
}

void* CObjectBuffer::fGetObject(const char* key) {
  ST_OBJECTLIST_LNKLST_* found = fFindKey(key);
  return found != nullptr ? fGetObject(found->m_nIndex) : nullptr;
}

void* CObjectBuffer::fGetObject(int index) {
  ST_OBJECTLIST_LNKLST_* node = m_pcllData->fGetNode(index);
  return node != nullptr ? node->m_pvdData : nullptr;
}

char* CObjectBuffer::fGetObjectKey(int index) {
  ST_OBJECTLIST_LNKLST_* node = m_pcllKeyTable->fGetNode(index);
  return node != nullptr ? static_cast<char*>(node->m_pvdData) : nullptr;
}

void* CObjectBuffer::fSetObject(const char* key, void* object) {
  ST_OBJECTLIST_LNKLST_* found = fFindKey(key);
  if (found == nullptr) return nullptr;
  ST_OBJECTLIST_LNKLST_* data = m_pcllData->fGetNode(found->m_nIndex);
  if (data == nullptr) return nullptr;
  data->m_pvdData = object;
  return object;
}

int CObjectBuffer::fObjectRemove(const char* key) {
  ST_OBJECTLIST_LNKLST_* found = fFindKey(key);
  if (found == nullptr) return 0;
  const int index = found->m_nIndex;
  std::free(found->m_pvdData);
  // Indexes are unique, so each list holds exactly one node with this one.
  m_pcllKeyTable->fDeleteNode(index);
  m_pcllData->fDeleteNode(index);
  if (index == m_nMaxIndex) {
    m_nMaxIndex = 0;
    for (ST_OBJECTLIST_LNKLST_* node = m_pcllKeyTable->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
      if (node->m_nIndex > m_nMaxIndex) m_nMaxIndex = node->m_nIndex;
    }
  }
  return 1;
}

int CObjectBuffer::fGetSize() { return static_cast<int>(m_pcllKeyTable->fGetNodeCnt()); }

int CObjectBuffer::fFreeObjects() {
  for (ST_OBJECTLIST_LNKLST_* node = m_pcllKeyTable->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    std::free(node->m_pvdData);
  }
  m_pcllKeyTable->fFreeAll();
  m_pcllData->fFreeAll();
  m_nMaxIndex = 0;
  return 1;
}
