// CGatherStatusList: the master's gather switches, one record per labor code, in the order
// managers first set them.
#pragma once

#include "common/CLinkedList.h"

// One labor's switch: its code and its run setting as decimal text.
struct _ST_GATHERSTATUS_INFO {
  char m_strOID[16];    // labor code such as "2.18" (at most 15 characters)
  char m_strStatus[8];  // run setting (at most 7 characters)
  _ST_GATHERSTATUS_INFO* m_pstNext;
  _ST_GATHERSTATUS_INFO* m_pstPrev;
};

using CGatherStatusKey = TTextKey<_ST_GATHERSTATUS_INFO, 16, &_ST_GATHERSTATUS_INFO::m_strOID>;

// Appended in arrival order, each code at most once.
class CGatherStatusList : public CLinkedList<_ST_GATHERSTATUS_INFO, CGatherStatusKey, long> {
 public:
  CGatherStatusList() : CLinkedList(D_LIST_APPEND, 1000000000L, 0, D_LIST_APPEND) {}
  // The record of that code, or null.
  _ST_GATHERSTATUS_INFO* fGetLinkedList(const char* code) const { return fGetNode(code); }
};
