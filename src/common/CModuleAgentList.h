// CModuleAgentList: the module agents of the master agent's table, keyed by process id.
#pragma once

#include <ctime>

#include "common/CLinkedList.h"

// One module agent, as the master agent fills it from its MODULE%d_AGENT_* entries.
struct ST_MODULEAGENT_LNKLST_ {
  int m_nIndex;              // N of the MODULE%d_AGENT_ID entry
  char m_chAgentID;          // process id (the key)
  char m_strVerSion[64];     // MODULE%d_AGENT_VERSION
  char m_strHomePath[256];   // MODULE%d_AGENT_HOME_PATH
  char m_strStartCmd[256];   // MODULE%d_AGENT_START_CMD
  char m_strStopCmd[256];    // MODULE%d_AGENT_STOP_CMD
  char m_strBinType[256];    // MODULE%d_AGENT_BIN_TYPE
  char m_chAutoRun;          // 1 "TRUE", 2 "TRUE_NO", 0 otherwise
  int m_nAlive;              // the master's copy of the session's connect flag
  time_t m_nStartTime;       // when that session connected
  ST_MODULEAGENT_LNKLST_* m_pstNext;
  ST_MODULEAGENT_LNKLST_* m_pstPrev;
};

using CModuleAgentKey = TFieldKey<ST_MODULEAGENT_LNKLST_, char, &ST_MODULEAGENT_LNKLST_::m_chAgentID>;

// Counts are int. Defaults: ascending by agent id, maximum 1000000000, duplicates allowed.
// fGetNextIndex gives the highest free table number.
class CModuleAgentList : public CLinkedList<ST_MODULEAGENT_LNKLST_, CModuleAgentKey, int> {
 public:
  CModuleAgentList() : CModuleAgentList(D_LIST_ASCENDING) {}
  explicit CModuleAgentList(int order, int max = 1000000000, int dup = 1)
      : CLinkedList(order, max, dup, D_LIST_ASCENDING) {}
};
