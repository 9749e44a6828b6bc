// The module agent's main loop: the passes that keep the alive file fresh, run the master-agent
// watchdog, trigger the gathers, make the TCP unit read, check and connect the session, log
// caught signals and obey the status file, and the stop sequence.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "labors/filemon/UserEventGlobals.h"
#include "messaging/CVorMsg.h"

class CAbstractUnitIF;
class CMasterWatchdog;
class CStatusControl;
class CPushSender;

// Run flag of the main loop (1 while it runs) and its readiness counter.
extern int g_nStatus;
extern int g_nReady;

// Settings the loop reads (from the agent's settings loader).
struct CDLoopSettings {
  std::string m_strHome;               // agent home, ends with "/"
  int m_nCheckInterval = -1;           // CHECK_INTERVAL
  std::string m_strInvGatherTime = "24";  // INV_GATHER_TIME: hours, or "HH:MM" times of day
  int m_nCheckUDPBind = 1;             // UDP_BIND_CHECK
};

// Owned by the agent's top unit and run on the process's first thread only; every field is
// that thread's. The top unit routes the loop's messages ("GATHER" to "IGU|IGU", ...).
class CDMainLoop {
 public:
  CDMainLoop(CAbstractUnitIF* l_pclTop, CMasterWatchdog* l_pclDog, CStatusControl* l_pclStatus);
  ~CDMainLoop();
  CDMainLoop(const CDMainLoop&) = delete;
  CDMainLoop& operator=(const CDMainLoop&) = delete;

  void fSetSettings(const CDLoopSettings& l_stSettings) { m_stSettings = l_stSettings; }

  // Start of the run: "TAVAGENT:%d START", LANG from SETENV_LANG, the status record (pid, 1,
  // empty); then l_fnPrepare (the top unit's hand-out of the labor list, its start keys and the
  // push sender), when given; then g_nStatus 1, g_nReady 0, the scheduler's home and (type 2)
  // its start. 1; -1 when l_fnPrepare returned -1: the status file is removed and nothing
  // after it is done.
  int fStartRun(const std::function<int()>& l_fnPrepare = nullptr);
  // Creates the push queue of sender (kept for the life of the process, like the thread) and
  // starts the detached push sender thread on it: 1, or 0 after logging "send thread
  // pthread_create failed.[%s]" (the run goes on without push sender). The sender must live
  // as long as the process.
  static int fStartPushSender(CPushSender* l_pclSender);
  // One pass of the loop: 1 to run on, 0 when the agent must stop.
  int fRunPass();
  // The stop sequence up to the removal of the status file; the caller ends the process.
  void fStopRun();

  // 1 when the inventory gather is due (last: monotonic second of the last one), else 0.
  int fInvGatherTimeCheck(time_t l_tLast);
  // Keeps "%02d:%02d" (local hours and minutes of l_tTime) in m_strLastGatherTime; 1.
  int fSaveInvGatherTime(time_t l_tTime);

  // Microseconds from now until the first step of a pass is due (the alive file, the
  // watchdog checks, the gathers, the session check and connect, the status look); 0 when one
  // is due now. Work other threads hand over wakes the wait instead (fgLoopWake).
  long fNextDueUs();

  // The pass's idle wait when the receive brought nothing, for the microseconds until the next
  // due step; the top unit replaces it by a wait on the session socket that ends when data
  // arrives or the loop is woken. Never longer than the microseconds given.
  std::function<void(long)> m_fnIdleWait;

  char m_strLastGatherTime[6] = "";

 private:
  // Sends command on path to the top unit through the reused message; the unit's result.
  int fSend(const char* l_pstrCommand, const char* l_pstrPath);
  // The same between the debug lines "UNIT-RUN <what> START" and "UNIT-RUN <what> END : %d".
  int fTracedSend(const char* l_pstrWhat, const char* l_pstrCommand, const char* l_pstrPath);
  void fResetTimers();
  // Seconds between two performance gathers: 1 with CPU_STR_GATHER set, else 5.
  time_t fPerfPeriod() const;

  CAbstractUnitIF* m_pclTop;
  CMasterWatchdog* m_pclDog;
  CStatusControl* m_pclStatus;
  CVorMsgCache m_clMsgs;  // the loop's envelopes, one per command
  CDLoopSettings m_stSettings;
  bool m_bFirstPass = true;
  int m_nSavedCmdFlag = 0;
  time_t m_tAlive = 0;
  time_t m_tAliveCheck = 0;
  time_t m_tPsCheck = 0;
  time_t m_tStatusLook = 0;
  time_t m_tInvGather = 0;
  time_t m_tPerfGather = 0;
  time_t m_tSessionCheck = 0;
  time_t m_tConnect = 0;
};
