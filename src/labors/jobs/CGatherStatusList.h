// CGatherStatusList: the gather-set labor's tables of per-labor settings (run status, gather
// interval, push interval), one entry per labor code.
#pragma once

#include "common/CLinkedList.h"

// One saved setting of one labor.
struct _ST_GATHERSTATUS_INFO {
  char m_strOID[16];    // labor code such as "4.3" (at most 15 characters)
  char m_strStatus[8];  // run status text (at most 7 characters); "1" in interval entries
  int m_nInterval;      // gather interval in seconds; 60 in run-status and push entries
  int m_nRealInterval;  // push interval in seconds; -1 in run-status entries, 1 in interval entries
  _ST_GATHERSTATUS_INFO* m_pstNext;
  _ST_GATHERSTATUS_INFO* m_pstPrev;
};

using CGatherStatusKey = TTextKey<_ST_GATHERSTATUS_INFO, 16, &_ST_GATHERSTATUS_INFO::m_strOID>;

// Appended in arrival order, each code at most once, maximum 10000 (recorded, not enforced).
class CGatherStatusList : public CLinkedList<_ST_GATHERSTATUS_INFO, CGatherStatusKey, long> {
 public:
  CGatherStatusList() : CLinkedList(D_LIST_APPEND, 10000L, 0, D_LIST_APPEND) {}
};
