// The lists of the module-agent supervision: the watched agents (CProcCheckList), the alive
// states the agent monitor keeps (CAgentAliveList), and the user-event record a watch hands
// to the managers in place of a restart.
#pragma once

#include <ctime>

#include "common/CLinkedList.h"

// One watched module agent.
struct _ST_PROC_CHECK_LIST {
  int m_nAliveCheckCount;      // consecutive failed checks
  int m_nReStart_Down_Cnt;     // actions less than 300 s after the previous one (0 after 1200 s)
  int m_nProcCheckFirstFlag;   // 1 from the first failed check on
  time_t m_tSaveTime;          // first failed check, later the last action
  int m_nEachCheckInterval;    // failed checks before acting; -1: no longer watched
  char m_strAgentID[4];        // the agent id as text (the key)
  char m_strAgentName[32];     // the exact program name
  char m_strStartCmd[256];     // MODULE%d_AGENT_START_CMD
  char m_strSaveFile[256];     // the agent's alive file
  char m_strHomePath[256];     // MODULE%d_AGENT_HOME_PATH (its bin folder holds the status file)
  int m_nTrussFlag;            // cleared at each restart
  _ST_PROC_CHECK_LIST* m_pstNext;
  _ST_PROC_CHECK_LIST* m_pstPrev;
};

using CProcCheckKey = TTextKey<_ST_PROC_CHECK_LIST, 4, &_ST_PROC_CHECK_LIST::m_strAgentID, false>;

// Appends; a record whose id is already listed is refused. Used by the main thread only.
class CProcCheckList : public CLinkedList<_ST_PROC_CHECK_LIST, CProcCheckKey, long> {
 public:
  CProcCheckList() : CLinkedList(D_LIST_APPEND, 20000000, 0, D_LIST_APPEND) {}

  // Builds a record from the values (texts cut to their fields) and adds a copy. 1 added,
  // 0 refused (the id is listed), -1 on a failure.
  int fAddLinkedList(int aliveCount, int restartCount, int firstFlag, time_t saveTime, int interval, const char* id,
                     const char* name, const char* startCmd, const char* file, const char* home = nullptr);
  _ST_PROC_CHECK_LIST* fGetLinkedList(const char* id) { return fGetNode(id); }
  int fDelLinkedList(const char* id) { return fDeleteNode(id); }
  void fClearLinkedList() { fFreeAll(); }
};

// One module agent's alive state as the agent monitor keeps it.
struct ST_AGENT_ALIVE_LIST_ {
  int m_nAgentId;
  int m_nStatus;
  int m_nDownCnt;
  ST_AGENT_ALIVE_LIST_* m_pstNext;
  ST_AGENT_ALIVE_LIST_* m_pstPrev;
};

using CAgentAliveKey = TFieldKey<ST_AGENT_ALIVE_LIST_, int, &ST_AGENT_ALIVE_LIST_::m_nAgentId>;

// Ascending by agent id, duplicates refused.
class CAgentAliveList : public CLinkedList<ST_AGENT_ALIVE_LIST_, CAgentAliveKey, long> {
 public:
  CAgentAliveList() : CLinkedList(D_LIST_ASCENDING, 100, 0, D_LIST_ASCENDING) {}

  // Adds (id, status) with a down count of 0: 1 added, 0 refused as a duplicate, -1 failure.
  int fAddAliveAgent(int id, int status, int downCount);
  int fDelCmd(int id) { return fDeleteNode(id); }
  long fGetCmdCnt() { return fGetNodeCnt(); }
  void fClearAgentAliveList() { fFreeAll(); }
};

// The user event a watch reports in place of a restart.
struct _ST_STATUS_EVSEND_INFO {
  char m_strEventID[128];
  int m_nFaultLevel;
  char m_strEventMsg[128];
};
