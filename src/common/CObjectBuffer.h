// CObjectBuffer: a map from text keys to untyped objects, numbered by stable indexes, on two
// object lists. It backs configuration options, unit registries and the registry of
// configuration files.
#pragma once

#include "common/CObjectList.h"

// An entry is a key and an object under one index (1 and up). Indexes never move; a freed
// index is taken again by the next insertion. Entries stand in insertion order, and a lookup
// by key finds the first entry with that key.
//
// Owns: the two lists and the heap copies of the keys. Never owns the objects: removing,
// emptying or destroying the map leaves them to their owner. No locking: one thread at a time.
class CObjectBuffer {
 public:
  CObjectBuffer();
  ~CObjectBuffer();
  CObjectBuffer(const CObjectBuffer&) = delete;
  CObjectBuffer& operator=(const CObjectBuffer&) = delete;

  // Stores a copy of the key with the object under the lowest free index (an equal key is
  // not looked for). Returns the index, 0 for a null key or exhausted memory.
  int fObjectPut(const char* key, void* object);
  // The lowest index from 1 up that no entry uses (count + 1 when 1..count are all used).
  // The key is not used.
  int fGetPutIndex(const char* key = nullptr);
  // The object of the first entry whose key equals the text byte for byte; null for a null
  // key or none.
  void* fGetObject(const char* key);
  // The object of the entry with that index, or null.
  void* fGetObject(int index);
  // The key text of the entry with that index (owned by the map), or null.
  char* fGetObjectKey(int index);
  // Replaces the object of the first entry with the key; returns the new object, null when
  // there is no such entry. The old object is not freed.
  void* fSetObject(const char* key, void* object);
  // Removes the first entry with the key. 1, or 0 for a null key or none. The object is not
  // freed.
  int fObjectRemove(const char* key);
  // The number of entries.
  int fGetSize();
  // Frees every key copy and empties the map. Returns 1.
  int fFreeObjects();

  // Calls f(index, key, object) for every entry in insertion order, without moving the
  // lists' cursors. f must not change the map.
  template <class F>
  void fForEach(F f) const {
    const ST_OBJECTLIST_LNKLST_* data = m_pcllData->fGetHeadNode();
    for (const ST_OBJECTLIST_LNKLST_* key = m_pcllKeyTable->fGetHeadNode(); key != nullptr && data != nullptr;
         key = key->m_pstNext, data = data->m_pstNext) {
      // Both lists gain and lose the same indexes together, so they stand in one order.
      f(key->m_nIndex, static_cast<const char*>(key->m_pvdData), data->m_pvdData);
    }
  }

 private:
  ST_OBJECTLIST_LNKLST_* fFindKey(const char* key) const;

  CObjectList* m_pcllData;      // (index, object)
  CObjectList* m_pcllKeyTable;  // (index, heap copy of the key)
  int m_nMaxIndex;              // highest index in use; equal to the count when none is free
};
