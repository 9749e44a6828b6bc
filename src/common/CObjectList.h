// CObjectList: the list of (number, pointer) pairs that name maps and registries stand on.
#pragma once

#include "common/CLinkedList.h"

// One node: a number key and a payload the list never owns.
struct ST_OBJECTLIST_LNKLST_ {
  int m_nIndex;
  void* m_pvdData;
  ST_OBJECTLIST_LNKLST_* m_pstNext;
  ST_OBJECTLIST_LNKLST_* m_pstPrev;
};

using CObjectListKey = TFieldKey<ST_OBJECTLIST_LNKLST_, int, &ST_OBJECTLIST_LNKLST_::m_nIndex>;

// Defaults: ascending by key, maximum 1000000000 (recorded, not enforced), duplicates allowed.
class CObjectList : public CLinkedList<ST_OBJECTLIST_LNKLST_, CObjectListKey, long> {
 public:
  CObjectList() : CObjectList(D_LIST_ASCENDING) {}
  explicit CObjectList(int order, long max = 1000000000L, int dup = 1)
      : CLinkedList(order, max, dup, D_LIST_ASCENDING) {}
};
