// CAgentMonitorLabor: labor "2.2", the agent monitor labor: the module agents of
// MasterAgent.conf as a table by slot, whether each one's session to the master is up (with a
// grace count before a lost session shows), the alive bindings of the master's inventory
// event, the watch of the monitoring agent's gather marker files, and the SETs through which
// managers change a module agent's entry and start or stop it.
#pragma once

#include <ctime>

#include "common/CLinkedList.h"
#include "common/CModuleAgentList.h"
#include "orvane/CProcCheckList.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CPropManager;
class CQapData;

// 1 once the agent monitor labor has reported a module agent alive in an event; cleared by
// the master's inventory gather unit whenever it sends its event to a manager. Main thread.
extern int g_nAliveSendFlag;

// Most bindings one SET hands this labor in one call.
constexpr int D_AGENT_SET_MAX = 6;
// Most labor codes the marker watch keeps.
constexpr int D_TAV_WATCH_MAX = 50;
// Slots of the module-agent table (MODULE1_ to MODULE50_).
constexpr int D_AGENT_SLOTS = 50;

// One watched labor of the monitoring agent: its marker files and how many watch passes went
// by without a fresh end file (-1 once reported).
struct ST_TAV_GATHER_CLASS_LIST_ {
  time_t m_nSaveTime;          // when a stale end file last raised the count, or the renewal
  int m_nDownCnt;              // passes without a fresh end file; -1 once reported
  char m_strOIDFile[512];      // "<shell dir><code>_start"
  char m_strOIDFile_end[512];  // "<shell dir><code>_end"
  char m_strOIDName[16];       // the labor's code, such as "4.3"
  ST_TAV_GATHER_CLASS_LIST_* m_pstNext;
  ST_TAV_GATHER_CLASS_LIST_* m_pstPrev;
};

using CTAVGatherClassKey = TTextKey<ST_TAV_GATHER_CLASS_LIST_, 512, &ST_TAV_GATHER_CLASS_LIST_::m_strOIDFile, false>;

// The watched labors, appended in the order given; a second node with the same start file is
// refused. Lookup and removal go by the start-file path. Main thread only.
class CTAVGatherClassList : public CLinkedList<ST_TAV_GATHER_CLASS_LIST_, CTAVGatherClassKey, long> {
 public:
  CTAVGatherClassList() : CLinkedList(D_LIST_APPEND, 10000, 0, D_LIST_APPEND) {}
  // Adds a node of the values (texts cut to their fields): 1 added, 0 refused (the start file
  // is listed), -1 when memory runs out (error code and text kept in the list).
  int fAddTAVClass(int saveTime, int downCnt, const char* startFile, const char* endFile, const char* name);
};

// The user event fSendResult sends.
struct _ST_EVSEND_INFO {
  char m_strEventID[128];
  int m_nFaultLevel;
  char m_strEventMsg[128];
};

// Owns its four lists and its binding table (through the base). Not owned: the configuration
// registry and the TCP manager unit (whose agent sessions and module-agent table it reads).
// Everything runs on the master's main thread: the gather units' passes, the event unit's
// requests and SETs; g_nAliveSendFlag and g_nIsManagerFlag are plain integers of that thread.
class CAgentMonitorLabor : public CLaborAbstract, public CLaborTcpLink {
 public:
  // Code "2.2", gather type 1, the four lists empty, flags and counters 0.
  CAgentMonitorLabor();
  ~CAgentMonitorLabor() override;

  // Rebuilds the table from the master's module-agent table: per agent (slot n) the items
  // "2.2.1.1.n" to "2.2.1.10.n", all of gather flag 3; keeps the labor's copy of the agents
  // in line and gives each agent an alive record. 1; 0 when the TCP manager unit or the
  // module-agent table is missing or empty (the table is left empty). Adds no bindings to msg.
  int fINVGatherStart(CQapData* msg) override;
  // For every agent session: reports a (re)connected agent by the binding "2.2.1.9.n" = 1 in
  // msg (and, while g_nAliveSendFlag is set, every agent session so), counts the grace passes
  // of a lost session, runs the marker watch for the monitoring agent and updates items .9
  // and .10. 1; 1 at once while the minimum time has not passed; 0 without agent sessions.
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 with no record when oid is one of
  // "2.2.1.1" to "2.2.1.10" or a leading part of one; -1 otherwise (so the SET-only
  // "2.2.2.1.0" and "2.2.2.2.0" are not read).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes up to six bindings of request from pos on, each copied into reply as it came: the
  // texts .3 to .7 and the auto-run flag .8 of one slot (table, both agent lists and
  // MasterAgent.conf), and the pair "2.2.2.1.0" (agent id) and "2.2.2.2.0" ("TRUE", "TRUE_NO",
  // "FALSE"), which sets the agent's auto-run key through the configuration script, waits for
  // the file (at most 30 s) and starts or stops the agent. An identifier of none of these ends
  // the call. *count: the bindings taken. 1 when every binding looked at was taken or the call
  // ended at an identifier not its own; 0 when a binding was refused (logged with its item and
  // position; the bindings before it stay applied); -1 for a RESPONSE, a missing argument,
  // TCP manager unit, module-agent table or MasterAgent.conf.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Stores the registry and builds the marker watch list from TAVAgent.conf; 1.
  int fSetPropManager(CPropManager* pm);

  // Hands the start (stop) command of every agent of m_pclAgentList with id agentId to the
  // command scheduler under "2.2_ModuleAgentStart" ("2.2_ModuleAgentStop"); a start first
  // waits 3 seconds. An empty or "NULL" command is logged as failed and not handed over.
  // The number handed over.
  int fModuleAgentAutoStart(char agentId);
  int fModuleAgentAutoStop(char agentId);
  // The start commands as fModuleAgentAutoStart hands them over, without its wait: for a
  // caller that waited already (the virtual-agent thread waits on its own thread and has the
  // main loop hand the commands over).
  int fModuleAgentQueueStart(char agentId);
  // Reloads m_pclAgentList from MasterAgent.conf (slots 1 to 50; an id outside 1 to 127 is
  // left out); when agentId is 1 or more, the slot that holds it goes to *slot. Returns the
  // auto-run value (0, 1 "TRUE", 2 "TRUE_NO") of the slot then held in *slot, or 0 (also
  // without MasterAgent.conf in the registry).
  int fRefreshAgentList(char agentId, int* slot);

  // Builds the marker watch list: the codes of TAV_WATCH_CLASS in TAVAgent.conf that are
  // watchable and not switched in the monitoring agent's GatherStatusFile.txt; the level text
  // from TAV_WATCH_CLASS_LEVEL. 1.
  int fSaveShllPath();
  // 1 when a line of file begins with code followed by "=", 0 when none does, -1 when the
  // file can't be opened.
  int fFindGatherStatus(const char* code, const char* file);

  // Sends a user event ("4.27.1.0" id, "4.27.2.0" level, "4.27.3.0" message) to every
  // manager key of ManagerInfo.conf through the TCP manager unit. The last send's result; 0
  // without ManagerInfo.conf or without a manager key.
  int fSendResult(_ST_EVSEND_INFO info);
  // Hands msg to the TCP manager unit for the manager session with that key; 1.
  int fSendQapData(CQapData* msg, const char* key);

  CPropManager* m_pclPropManager = nullptr;
  CModuleAgentList* m_pclModuleAgentList;
  int m_nFirstFlag = 0;
  int m_nAliveFirstFlag = 0;
  CModuleAgentList* m_pclAgentList;
  CAgentAliveList* m_pclAgentAliveList;
  CTAVGatherClassList* m_pclTAVGatherClassList;
  char m_strTAVWatch_Class[D_TAV_WATCH_MAX][8] = {};
  char m_strTAVAgentShellPath[512] = {};
  char m_strSendLevel[16] = {};
  int m_nTAV_Watch_Class_Cnt = 0;
  int m_nTAVWatchFirstCnt = 0;
  int m_nAliveSendFlag = 0;

 private:
  // What the performance pass last wrote into items .9 and .10 of each slot since the table
  // was built (status -1: nothing). Only the inventory gather, which resets it, and the
  // performance pass write those items.
  struct ST_SHOWN {
    int status = -1;
    time_t since = 0;
  };
  ST_SHOWN m_stShown[D_AGENT_SLOTS + 1];

  enum class Taken { kYes, kRefused, kNotOurs };
  // What one SET request has pending of the start or stop pair.
  struct Pending {
    char id = 0;        // the agent id, 0 when none
    char run[10] = {};  // the run text, empty when none
  };
  // One binding of a SET: read, copied into reply, matched to its item and applied.
  Taken fSetOne(CQapData* request, int index, int slot, Pending* pending, CQapData* reply);
  // Items .3 to .7 (text) and .8 (auto-run flag) of slot n.
  Taken fSetText(int item, int index, int slot, const char* oid, char type, const char* value, int length);
  Taken fSetAutoRun(int index, int slot, const char* oid, char type, const char* value);
  // Gives the records of slot n's agent in both agent lists the value of item .3 to .7 (text)
  // or .8 (flag), then writes the agent sessions and MasterAgent.conf back. false (logged)
  // when MasterAgent.conf names no agent for the slot.
  bool fApplyToSlot(int index, int slot, int item, const char* value, char flag);
  // Runs the start or stop pair when both halves are pending, then clears them.
  void fRunPair(Pending* pending);
  // Sets item oid to the value unless the table already holds exactly it: 1 when the table
  // holds it afterwards, 0 when it has no such item.
  int fSetItem(const char* oid, char type, int length, const void* value);
  // Items .9 and .10 of slot n from the status and the connect time; a slot whose items hold
  // them already since the last table build is passed by without a look-up.
  void fShowSession(int slot, int status, time_t since);
  // The marker watch with the agent's status s (1 up, 0 down).
  void fTAVWatch(int status);
};
