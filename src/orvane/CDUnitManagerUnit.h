// CDUnitManagerUnit: the master agent's top unit "ORVANE": it creates and wires the working
// units, builds the configuration registry and the logger at the start of every run, keeps
// the manager and module-agent tables of ManagerInfo.conf and MasterAgent.conf, steers a run
// through the status file that the control program writes, and runs the automatic update
// and, in virtual-agent mode, the configuration download on a thread of its own.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/CModuleAgentList.h"
#include "orvane/CMainCalls.h"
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
class CLaborAbstract;
class CQapData;
class CVorMsg;
class CVorMsgCache;

// Slots of the manager and module-agent tables (MANAGER%d_*, MODULE%d_AGENT_*).
constexpr int D_TABLE_SLOTS = 50;

// Owns: the configuration registry (and through it both files), the manager and module-agent
// lists, the units it creates, and in virtual-agent mode the virtual-agent thread with its own
// reader of MasterAgent.conf. Everything runs on the main thread except the thread's work:
// the thread alone uses m_strRenewerTime, m_strRenewerIP, m_strOrvaneKey (after the run's
// start), g_nRenewerFirstFlag, m_nTAV_AutoRun, m_nPLU_AutoRun, m_stVAgent and its reader;
// what it needs of the units and labors it hands to the main loop (fRunOnMain).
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
  // Stores a new agent key (at most 255 characters); the virtual-agent thread's, once the
  // key was written into MasterAgent.conf.
  void fSetOrvaneKey(const char* key);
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
  // Sends the status event (id, level, message as "4.27.1.0" to "4.27.3.0") to every manager
  // that has a key in ManagerInfo.conf, through fSendQapData. The last send's result; 0 when
  // no manager has a key or ManagerInfo.conf is not registered. Main thread.
  virtual int fEvsendSendResult(_ST_STATUS_EVSEND_INFO info);
  // Hands msg to the TCP manager unit for the manager session with that key; 1.
  int fSendQapData(CQapData* msg, const char* key);
  // Root prefixed to /proc for the process checks (empty in production).
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }
  CProcCheckList* fGetProcCheckList() { return m_pclProcCheckList.get(); }
  CProcCheckList* fGetProcCheckPSList() { return m_pclProcCheckPSList.get(); }

  // Main-loop steps. Replaces the alive file "masalive" whole (a temporary of mode 0444
  // renamed over it), so its modification time is now and no reader sees it missing: 1, or
  // -1 when it cannot be written.
  int fTouchAliveFile();
  // Seconds a module-agent watch waits before it runs again.
  static constexpr time_t kWatchSeconds = 60;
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
  // The idle wait of a pass in which nothing was received: until the next due step of the
  // loop (fNextDueUs), ended early when the listening socket or a session has input or
  // another thread hands the loop work (fgLoopWake). 1.
  int fIdleWait();
  // Microseconds from now until the first step of a pass is due (the alive file, the
  // module-agent watches, the gathers, the alive check, the connect try, the automatic update
  // or a virtual-agent thread not yet started, the status look); 0 when one is due now.
  long fNextDueUs();
  int fGetRunState() const { return m_stLoop.m_nState; }

  // Normal mode's update: runs the update tool's words (timed runner, 600, tool, this
  // MasterAgent.conf; no shell) and waits for it. Its exit status, -1 when not started.
  int fRunRenewer();
  // The update tool's command words and the same as one shell line, every word single-quoted.
  const std::vector<std::string>& fGetRenewerWords() const { return m_vRenewerWords; }
  std::string fRenewerLine() const;

  // Virtual-agent mode, on the virtual-agent thread. Update run: refreshes the update
  // server's address (a DNS look-up when AUTO_UPGRADE_DNS is set) and the schedule text, then
  // hands the update tool to the command scheduler. 1.
  virtual int fExeRenewer();
  // The modification time of "../../utils/RENEWER/renewer.end", 0 when it does not exist.
  virtual time_t fRenewerEndCheck();
  // Hypervisor host or guest: copies the PM type (at most 9 characters) into type (10 bytes)
  // and returns 1 for a hypervisor host, 0 for a guest, a negative count when the count file
  // held one. Checked once per process while the result is 0 or more.
  virtual int fPMCheck(char* type);
  // 1 when "../../utils/RENEWER/result_send.txt" holds the acknowledging key line of mode
  // pmvm ("PM" or "VM"), else 0.
  int fResultpostCheck(const char* pmvm);
  // One attempt of the configuration download: request, answer, result report. 3 when an
  // answer or reply file is still awaited (call again with 3), 1 when the answer held an
  // agent key (reported, or a restart scheduled), 0 when there was no usable answer.
  virtual int fConfpull(const char* pmvm, const char* pmType, int tmpChk);

  // Starts the virtual-agent thread: 1, or 0 (logged) when it could not be started.
  int fVAgentStart();
  // Stops the virtual-agent thread and waits for its end (nothing when none runs). The thread
  // notices within a second; a program it waits for is ended.
  void fVAgentStop();
  // One second's step of the virtual-agent thread: the gate, the update run, the wait for its
  // end marker and the configuration step. 1 when it went past the gate, else 0.
  int fVAgentPass();
  // A wait of us microseconds on the process clock for the virtual-agent thread: false at
  // once or afterwards when the thread is to stop.
  bool fVAgentSleep(long us);
  bool fVAgentStopping() const { return m_bVAgentStop.load(std::memory_order_acquire); }
  const std::atomic<bool>* fVAgentStopFlag() const { return &m_bVAgentStop; }
  // Runs call on the main thread between two loop passes and waits for it (at once when
  // called on the main thread or before a run's loop). 1 ran, 0 dropped for the stop.
  int fRunOnMain(const std::function<void()>& call);
  // Main loop: runs the calls the virtual-agent thread handed over. The number run.
  int fRunMainCalls() { return m_clMainCalls.fRunPending(); }
  // The master labor listed under id (2 the agent monitor labor, 6 the server labor, 12 the
  // address update labor), looked up on the main thread; null when there is none.
  CLaborAbstract* fMasterLabor(int id);
  // Hands command to the command scheduler under key; its result, -1 without a scheduler.
  int fQueueCommand(const char* key, const std::string& command);
  // The virtual-agent thread's own reader of MasterAgent.conf, reloaded when the file
  // changed; null when the file can't be loaded.
  CConfManager* fVAgentConf();

  // The virtual-agent thread's state, kept for the thread's life (tests read and set it).
  struct ST_VAGENT_STATE {
    int m_nUpdateFlag = 0;     // 1 from an update run until the configuration step after it
    int m_nLastResult = 0;     // fConfpull's last result (3 while an answer is awaited)
    time_t m_tLastTime = 0;    // monotonic time of the last update run or configuration step
    int m_nUpdateTries = 0;    // update runs so far (back to 0 past 30)
    int m_nDownloadTries = 0;  // configuration steps without an agent key since the last success
  };
  ST_VAGENT_STATE m_stVAgent;
  char m_strRenewerIP[32];     // the update server's address last looked up
  int g_nRenewerFirstFlag = 0; // 1 once the first download attempt of the run has ended
  int m_nTAV_AutoRun = 0;      // last known auto-run states of agents 4 and 26 (0, 1, 2)
  int m_nPLU_AutoRun = 0;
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
  std::vector<std::string> m_vRenewerWords;  // the update command's words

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
  // The virtual-agent thread, its stop flag, its reader of MasterAgent.conf and the calls it
  // hands to the main loop.
  std::thread m_clVAgentThread;
  std::atomic<bool> m_bVAgentStop{false};
  std::unique_ptr<CConfManager> m_pclVAgentConf;
  CMainCalls m_clMainCalls;
  // The run's envelopes, one per loop command (split once, rewound before each send).
  std::unique_ptr<CVorMsgCache> m_pclLoopMsgs;
  CVorMsg* m_pclLastLoopMsg = nullptr;  // the envelope of the last command, with its results
};
