// Singly linked list of copied records that readers keep their previous samples in, and the
// user-name cache of the process reader.
#pragma once

#include <cstddef>

// A node: the link, immediately followed by a copy of the caller's record (one allocation).
typedef struct _node {
  struct _node* m_pstNext;
} ST_SSNODE_T;

// The record copy that follows a node's link.
inline void* fgSsNodeData(ST_SSNODE_T* node) { return node + 1; }

// Compares a node's record with the caller's key: 1 means "matches".
typedef int (*FCMP)(const void* record, const void* key);

// Owns its nodes; the destructor frees them too. Used by one thread.
class CSSList {
 public:
  CSSList();
  ~CSSList();
  CSSList(const CSSList&) = delete;
  CSSList& operator=(const CSSList&) = delete;

  // Appends a copy of size bytes of record at the tail; the compare function is not used.
  // Returns the node, or null when memory can't be had.
  ST_SSNODE_T* fSlInsert(const void* record, size_t size, FCMP cmp);
  // The first node from the head whose record the compare function matches; null if none.
  ST_SSNODE_T* fSlSearch(const void* key, size_t size, FCMP cmp);
  // The first node (walk on by m_pstNext); null when the list is empty.
  ST_SSNODE_T* fSlGetHeadNode() const { return m_pstLlHead->m_pstNext; }
  // Frees every node.
  void fSlDeleteAll();
  int fSlNList() const { return m_nLlCount; }

 private:
  ST_SSNODE_T* m_pstLlHead;  // sentinel: only its link is used
  ST_SSNODE_T* m_pstLlTail;  // last node, or the sentinel
  int m_nLlCount;
};

// Cache from user id to user name: 128 slots, one uid per slot (id modulo 128).
typedef struct _ST_HASH_EL {
  int uid;
  char name[32];
} ST_HASH_EL;

class CSSUser {
 public:
  CSSUser();
  // The user's name: from the cache, else looked up (a uid without an entry shows as its
  // number). The text lives in the cache until the slot is taken by another uid.
  const char* fUserName(int uid);
  // Looks the uid up in the password database and caches it; returns the slot.
  int fGetUser(int uid);
  // Stores uid and name in the uid's slot unless it already holds that uid; returns the slot.
  int fAdd2Hash(int uid, const char* name);
  static int fHashIt(int uid);
  int fIsHashEmpty(int slot) const { return m_stHashTable[slot].name[0] == '\0' ? 1 : 0; }

 private:
  ST_HASH_EL m_stHashTable[128];
};
