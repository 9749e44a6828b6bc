// CGatherStatusList: the gather-set labor's tables of per-labor settings (run status, gather
// interval, push interval), one entry per labor code.
#pragma once

#include <cstdio>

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

  // The entry with that code, or null.
  _ST_GATHERSTATUS_INFO* fGetLinkedList(const char* code) const { return fGetNode(code); }
  // Appends (code, status) with interval 60 and push interval -1; as fAddNode (0 when the
  // code is already held). The texts are cut to their fields.
  int fAddLinkedList(const char* code, const char* status) { return fAddIntervalLinkedList(code, status, 60, -1); }
  int fAddIntervalLinkedList(const char* code, const char* status, int interval, int real) {
    _ST_GATHERSTATUS_INFO entry{};
    std::snprintf(entry.m_strOID, sizeof(entry.m_strOID), "%s", code != nullptr ? code : "");
    std::snprintf(entry.m_strStatus, sizeof(entry.m_strStatus), "%s", status != nullptr ? status : "");
    entry.m_nInterval = interval;
    entry.m_nRealInterval = real;
    return fAddNode(&entry);
  }
  // Removes the entry with that code: 1, or 0 when none was held.
  int fDelLinkedList(const char* code) { return fDeleteNode(code); }
  long fClearLinkedList() { return fFreeAll(); }
  long fGetLinkedListCnt() const { return fGetNodeCnt(); }
};
