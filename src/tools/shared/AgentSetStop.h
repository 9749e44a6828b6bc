// The agent set of an install as the update and restart tools see it: MasterAgent.conf behind a
// property manager, the process names of the master agent and its module agents, and the kill
// of every process the process-name script still finds for those names after a stop.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/CLinkedList.h"
#include "tools/shared/UpdateExchange.h"

class CConfManager;
class CPropManager;

// A process name to kill after the stop; names up to 31 characters.
struct ST_APROC_CHECK_LIST {
  char m_strAgentName[32];
  ST_APROC_CHECK_LIST* m_pstNext;
  ST_APROC_CHECK_LIST* m_pstPrev;
};

using CAProcCheckKey = TTextKey<ST_APROC_CHECK_LIST, 32, &ST_APROC_CHECK_LIST::m_strAgentName, false>;

// The process names, in the order added, each once. Owns its nodes; one thread.
class CAProcCheckList : public CLinkedList<ST_APROC_CHECK_LIST, CAProcCheckKey, long> {
 public:
  CAProcCheckList() : CLinkedList(D_LIST_APPEND, 20000000L, 0, D_LIST_APPEND) {}
  // Appends name (cut to 31 characters): 1 added, 0 already there, -1 no memory.
  int fAddLinkedList(const char* name);
  ST_APROC_CHECK_LIST* fGetLinkedList(const char* name) const { return fGetNode(name); }
  // 1 when the node of that name went, 0 when there was none.
  int fDelLinkedList(const char* name) { return fDeleteNode(name); }
  long fClearLinkedList() { return fFreeAll(); }
  long fGetLinkedListCnt() const { return fGetNodeCnt(); }
};

// A process id a kill may go to: the text is a whole decimal number above 1 that is not this
// process (an empty line, "0" or "-1" would reach the whole group or every process). true with
// the id in *pid.
bool fgKillablePid(const std::string& text, pid_t* pid);

// The value of key in conf without a trailing "\r"; empty when absent.
std::string fgConfOpt(CConfManager* conf, const char* key);

// The configuration and process-name steps shared by the update programs and Restartall. Owns
// the property manager and the process-name list. Single-threaded, like the tools.
class CAgentSetStop : public CUpdateExchange {
 public:
  CAgentSetStop(size_t errMsgSize, const char* logName, int reader);
  ~CAgentSetStop() override;

  // The property manager over the MasterAgent.conf at path, registered as "MasterAgent.conf".
  // 1, or -1 when the file is under 15 bytes or can't be registered.
  int fMakeConfFile(const std::string& path);
  // The process names of the listed module agents and of the master agent, each from the
  // PROCNAME of its configuration file or its default name. 1, or -1 without the property
  // manager.
  int fSaveProcName();
  // Replaces name (32 bytes) by the value of the first line of file that holds "PROCNAME" and
  // ends with a line end. 1 (name kept when there is none), -1 when file can't be opened.
  int fGetProcName(const char* file, char* name);
  // Runs "../../utils/ETC/brontaletavchk.sh <name>" (from the current folder) into the tool
  // home's ps_auto.out for each listed name and sends SIGKILL to every killable process id it
  // printed. 1, or -1 when the last kill failed.
  int fStopAgentCmdPS();

  CPropManager* m_pclPropManager;        // "MasterAgent.conf" of the install root
  CAProcCheckList* m_pclAProcCheckList;  // process names to kill after the stop
  int m_nSendTexts;                      // 1: failures go to the update server and the log;
                                         // 0: to the log only

 protected:
  // Formats a failure text into the message buffer and logs it; sends it too when
  // m_nSendTexts is 1.
  void fTell(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
