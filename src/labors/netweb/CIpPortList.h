// CIpPortList: the connect labor's targets and its pending changes, each kept in arrival order.
#pragma once

#include <cstdio>
#include <cstring>

#include "common/CLinkedList.h"

// One target, or one pending change of a target.
struct _ST_IPPORT_INFO {
  int m_nSetIndex;      // the manager's index (1 or more)
  char m_strIp[40];     // address (empty for a pending removal)
  int m_nPort;          // TCP port; -1 when none was given (a pending removal: 0)
  int m_lConnectTime;   // µs; negative: failed; -999: the script left no result
  int m_nActionType;    // pending change: 1 add or change, 3 removal
  _ST_IPPORT_INFO* m_pstNext;
  _ST_IPPORT_INFO* m_pstPrev;
};

using CIpPortKey = TFieldKey<_ST_IPPORT_INFO, int, &_ST_IPPORT_INFO::m_nSetIndex>;

// Every record is appended, even one whose index the list holds; the maximum count of 300 is
// recorded, not enforced. No locking: the owner says which thread uses it when.
class CIpPortList : public CLinkedList<_ST_IPPORT_INFO, CIpPortKey, long> {
 public:
  CIpPortList() : CLinkedList(D_LIST_APPEND, 300L, 1, D_LIST_APPEND) {}

  // Appends a copy (the address cut to 39 characters). 1; -1 with the error text "[code] text"
  // when memory runs out.
  int fAddIpPort(int index, const char* ip, int port, int action) {
    _ST_IPPORT_INFO rec = {};
    rec.m_nSetIndex = index;
    std::snprintf(rec.m_strIp, sizeof(rec.m_strIp), "%s", ip != nullptr ? ip : "");
    rec.m_nPort = port;
    rec.m_nActionType = action;
    return fAddNode(&rec) == 1 ? 1 : -1;
  }
  // Removes every record with the index: 1 when one was removed, else 0.
  int fDelIpPort(int index) { return fDeleteNode(index); }
  // Frees every record; the number freed.
  long fClearIpPort() { return fFreeAll(); }
};
