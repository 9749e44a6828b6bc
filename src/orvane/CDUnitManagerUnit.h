// CDUnitManagerUnit: the master agent's top unit "ORVANE": it creates and wires the working
// units, builds the configuration registry and the logger at the start of every run, keeps
// the manager and module-agent tables of ManagerInfo.conf and MasterAgent.conf, and steers a
// run through the status file that the control program writes.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/CModuleAgentList.h"
#include "orvane/CProcCheckList.h"
#include "orvane/CTimeSchedule.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CUnitManagerUnit.h"

class CPropManager;
class CConfManager;
class CDTCPManagerUnit;
class CDINVInfoGatherUnit;
class CDTAVInfoGatherUnit;
class CDEventUnit;
class CInfoGatherUnit;
class CVorMsg;
class CVorMsgCache;

// Slots of the manager and module-agent tables (MANAGER%d_*, MODULE%d_AGENT_*).
constexpr int D_TABLE_SLOTS = 50;

// Owns: the configuration registry (and through it both files), the manager and module-agent
// lists, the units it creates. Everything runs on the main thread; nothing is locked.
class CDUnitManagerUnit : public CUnitManagerUnit {
 public:
  // Code "ORVANE", both lists created, check interval 5, update interval 7200.
  CDUnitManagerUnit();
  ~CDUnitManagerUnit() override;

  // Creates, once, the TCP manager unit "TMU", the inventory gather unit "IGU", the
  // performance gather unit "TGU" and the event unit "EVU" (which answers as the master's own
  // process id), and registers them: here "TMU", "IGU", "TGU", "EVU" (their initialisation
  // order); in "TMU" this unit and "EVU"; in "EVU" this unit, "TMU" and "IGU"; in "TGU" and
  // "IGU" "TMU". Returns 1.
  int fDCreateUnit() override;
  // One run: the status file created, the main loop, the stop sequence. Returns the state
  // value last read from the status file (the process's exit status unless it is 2), or 0
  // when a manager's stop request ended the run.
  int fDUnitRun() override;
  // Builds the registry from "../conf/MasterAgent.conf" and "../conf/ManagerInfo.conf" (seen
  // from the working directory), runs fMakeVellLog and loads both tables. 1, or 0 with the
  // registry released when the run cannot start. A MasterAgent.conf that is missing or
  // shorter than 15 bytes (a symbolic link is measured itself) ends the process with status 1.
  int fDMakeConfManager() override;
  CPropManager* fGetPropManager() override { return m_pclPropManager; }

  // Reads MasterAgent.conf into the run's settings, removes the status files of earlier
  // processes, lays out the paths, makes the log directory and creates the logger. 1, or 0
  // without "MasterAgent.conf" in the registry or without MASTER_AGENT_HOME_PATH.
  int fMakeVellLog();

  // Table reloads: the file is reread when it changed, the list emptied and refilled from
  // the slots 1 to 50. D_TABLE_SLOTS, or 0 when the file is not in the registry.
  int fRefreshManagerList();
  int fRefreshAgentList();
  // Table write-back into the file (through its rewrite under the lock, only when a value
  // changes): the number of slots found in the file plus the records added; 0 when the file
  // is not in the registry. A manager slot is removed only when its key was forgotten by
  // request (fForgetManagerKey) or another key took its number; a manager that merely has no
  // record keeps its slot.
  int fCommitManagerList();
  // Marks a manager key as removed by request: the next fCommitManagerList deletes its slot.
  void fForgetManagerKey(const char* key);
  int fCommitAgentList();

  // Builds the two watch lists from MasterAgent.conf: agents new to them are added, agents no
  // longer watched (gone, or not "TRUE") leave them, the others keep their records. The
  // number of slots scanned, 0 without the file in the registry.
  int fSaveProcCheckInfo();
  // Runs the stop command of every agent marked "TRUE" or "TRUE_NO"; the number run.
  int fModuleAgentAutoStop();

  // Status file: writes (pid, 1, text). 1, or -1 logged as "BFileWrite init failed".
  int fStatusWrite(const char* text);
  // One look at the status file (the main loop calls it at most every 2 seconds). Acts on a
  // changed record and stores its state in *state. 1 when the run goes on, 0 when it stops
  // (file missing or unreadable: *state keeps its value).
  int fStatusLook(int* state);
  // The stop sequence; listenFailed skips the scheduler and module-agent stops. Deletes the
  // status file and returns state.
  int fStopRun(int state, int listenFailed);

  CModuleAgentList* fGetAgentList() { return m_pclAgentList; }
  CTcpSessionList* fGetManagerList() { return m_pclManagerList; }
  CDTCPManagerUnit* fGetTCPManagerUnit() { return m_pclDTCPManagerUnit; }
  CDINVInfoGatherUnit* fGetINVInfoGatherUnit() { return m_pclDINVInfoGatherUnit; }
  CDTAVInfoGatherUnit* fGetTAVInfoGatherUnit() { return m_pclDTAVInfoGatherUnit; }
  CDEventUnit* fGetEventUnit() { return m_pclDEventUnit; }
  const std::string& fGetStatusPath() const { return m_strStatus; }
  const char* fGetOrvaneKey() const { return m_strOrvaneKey; }
  // 1 once a run reached its main loop (so its result is a state value, not a set-up failure).
  int fGetRunStarted() const { return m_nRunStarted; }

  // Time-of-day schedules of the alive check (ALIVE_CHECK_TIME), the connect try
  // (CONNECT_TRY_TIME) and the automatic update (m_strRenewerTime). Due checks: 1 due now,
  // 0 not; last is the caller's time of its last firing on the monotonic clock (an interval
  // counts on it; a time list reads the wall clock). Records take the wall time of the
  // firing: 1 recorded, 0 when that minute was already fired. Removes: 1 removed, 0 without
  // such an entry.
  int fAliveCheckTimeCheck(long last);
  int fSaveAliveCheckTime(long when);
  int fRemoveAliveCheckTime(char* entry);
  int fConnectTryTimeCheck(long last);
  int fSaveConnectTryTime(long when);
  int fRemoveConnectTryTime(char* entry);
  // Applies a pending manager setting (g_nRenewerTime) to m_strRenewerTime first and hands
  // its write into MasterAgent.conf to the command scheduler.
  int fRenewerTimeCheck(long last);
  int fSaveRenewerTime(long when);
  int fRemoveRenewerTime(char* entry);
  CTimeSchedule& fGetAliveCheckSchedule() { return m_clAliveCheckTime; }
  CTimeSchedule& fGetConnectTrySchedule() { return m_clConnectTryTime; }
  CTimeSchedule& fGetRenewerSchedule() { return m_clRenewerTime; }

  // Module-agent supervision (main thread). Start: sleeps 3 seconds, then runs the start
  // command of every agent marked "TRUE" (or "TRUE_NO" when the process began without a
  // restart marker) under g_nCmdSync; the number of commands run.
  int fModuleAgentAutoStart();
  // Reads PROCNAME from an agent's configuration file into name (32 bytes): 1 found, -1 not
  // (name unchanged).
  int fGetProcName(const char* confPath, char* name);
  // One pass of the alive-file watch and of the process-list watch; 1.
  int fProcessCheck();
  int fPSProcessCheck();
  // Kills the agent of this tree: the pids its status files in home's bin folder name
  // ("<statusPrefix><pid>", "tavagent_status_<pid>" for TAVAgent), each only while it is still
  // that program (argv[0] named name) working in that folder; when none of them was, the
  // processes of that name working in that folder (an agent that has not written its status
  // file yet). A program of that name elsewhere is never touched. 1 when a process was killed,
  // 0 when none was.
  virtual int fKillProcess(const char* name, const char* home, const char* statusPrefix);
  // 1 when pid runs the program name with binReal (a resolved path) as working folder, else 0.
  int fOwnAgentProcess(int pid, const char* name, const char* binReal);
  // Runs a configured start command through the shell; 1.
  virtual int fStartModProcess(const char* command);
  // 1 when a process whose program name (base name of argv[0]) is exactly name runs, 0 when
  // none does, -1 when the process table cannot be read.
  virtual int fCheckRunProcess(const char* name);
  // Asks the process-check script whether name runs: the number it printed (0 for no or
  // empty output), -1 when the script could not be started.
  virtual int fPSCheckScript(const char* name);
  // Hands a user event to the managers; the report that sends it comes with the virtual-agent
  // thread, until then nothing is sent and 0 is returned.
  virtual int fEvsendSendResult(_ST_STATUS_EVSEND_INFO info);
  // Root prefixed to /proc for the process checks (empty in production).
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }
  CProcCheckList* fGetProcCheckList() { return m_pclProcCheckList.get(); }
  CProcCheckList* fGetProcCheckPSList() { return m_pclProcCheckPSList.get(); }

  // Main-loop steps. Replaces the alive file "masalive" whole (a temporary of mode 0444
  // renamed over it), so its modification time is now and no reader sees it missing: 1, or
  // -1 when it cannot be written.
  int fTouchAliveFile();
  // The module-agent watches of one pass, each at most every 60 seconds (at once when the
  // module-agent table changed); now, last and lastPs are monotonic seconds. 1.
  int fWatchPass(time_t now, time_t* last, time_t* lastPs);
  // Normal mode: 1 when the automatic update is due. A number in AUTO_UPDATE_TIME is an
  // interval (last and now monotonic seconds); a list of times of day follows the
  // time-of-day schedule. The first pass of a run is due.
  int fRenewerDue(time_t last, time_t now);

  // The run's loop in pieces (fDUnitRun runs them in order). Start: LANG, the status file,
  // the shared labor list, the TCP unit's settings, the module agents' start, the bind, the
  // scheduler and the running mode. 1 when the loop may run; 0 when the bind failed (the
  // stop sequence then skips the scheduler and the module agents); -1 without a labor list
  // (status file deleted).
  int fRunStart();
  // One pass of the loop: 1 to go on, 0 when the run must stop (the state last read is in
  // fGetRunState()).
  int fRunPass();
  // The idle wait of a pass in which nothing was received: at most 100 milliseconds, ended
  // early when the listening socket or a session has input. 1.
  int fIdleWait();
  int fGetRunState() const { return m_stLoop.m_nState; }
  // 1 in virtual-agent mode (VAGENT_TYPE a number other than 0).
  int fGetVAgentMode() const { return m_stLoop.m_nVAgentMode; }
  int m_nThreadStart = 0;  // 1 once the virtual-agent thread was started in this run

  // Fields other parts of the master read.
  char m_strRenewerTime[256];   // AUTO_UPDATE_TIME schedule text
  int m_nCheckInterval;         // CHECK_INTERVAL
  int m_nRenewerInterval;       // seconds between automatic updates
  char m_strSystemA[512];       // the automatic-update command line
  std::string m_strConfFileName;    // "<home>conf/MasterAgent.conf"
  std::string m_strTAVAgentLogPath; // "<home>../TAVAgent/log"
  std::string m_strOrvaneTouchPath; // "<home>aproc/shell/masalive"
  std::string m_strLogPath;         // the log directory

 private:
  CConfManager* fConf(const char* name);
  int fLoadConf(const char* dir, const char* name, int sizeCheck);
  int fRemoveOldStatusFiles(const std::string& home);
  int fSlotTaken(int slot);
  // Keys removed by request since the last manager write-back (main thread).
  std::vector<std::string> m_vForgottenManagerKeys;

  CModuleAgentList* m_pclAgentList;
  CTcpSessionList* m_pclManagerList;
  CDTCPManagerUnit* m_pclDTCPManagerUnit;
  CDINVInfoGatherUnit* m_pclDINVInfoGatherUnit;
  CDTAVInfoGatherUnit* m_pclDTAVInfoGatherUnit;
  CDEventUnit* m_pclDEventUnit;
  CPropManager* m_pclPropManager;
  std::string m_strStatus;
  char m_strOrvaneKey[256];
  int m_nRunStarted;
  // The schedules' fired-lists; the alive check and connect try belong to the main thread,
  // the automatic update to the virtual-agent thread.
  CTimeSchedule m_clAliveCheckTime;
  CTimeSchedule m_clConnectTryTime;
  CTimeSchedule m_clRenewerTime;
  // The watch lists: alive files and process listing.
  std::unique_ptr<CProcCheckList> m_pclProcCheckList{new CProcCheckList()};
  std::unique_ptr<CProcCheckList> m_pclProcCheckPSList{new CProcCheckList()};
  std::string m_strHostRoot;

  // A unit of this unit's registry by code, or null.
  CAbstractUnitIF* fFindUnit(const char* code);
  // Sends command on path through this unit's routing with the run's envelope; the result.
  int fSendCommand(const char* command, const char* path);
  // The loop's timers (monotonic second of the last firing, 0 when not fired in this run) and
  // state.
  struct ST_LOOP_STATE {
    time_t m_tTouch = 0;
    time_t m_tWatch = 0;
    time_t m_tPsWatch = 0;
    time_t m_tInvGather = 0;
    time_t m_tPerfGather = 0;
    time_t m_tAliveCheck = 0;
    time_t m_tConnect = 0;
    time_t m_tRenewer = 0;
    time_t m_tStatusLook = 0;
    int m_nFirstPass = 1;
    int m_nSavedCmdFlag = 0;
    int m_nState = 1;
    int m_nVAgentMode = 0;
  };
  ST_LOOP_STATE m_stLoop;
  // The run's envelopes, one per loop command (split once, rewound before each send).
  std::unique_ptr<CVorMsgCache> m_pclLoopMsgs;
  CVorMsg* m_pclLastLoopMsg = nullptr;  // the envelope of the last command, with its results
};
