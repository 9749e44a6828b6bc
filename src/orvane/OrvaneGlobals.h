// Process-wide state of the master agent: the run and readiness flags, the restart marker's
// verdict, the status file's last modification time and the hand-over flags that labors and
// threads raise for the main loop.
#pragma once

#include <atomic>
#include <ctime>

#include "orvane/OrvaneConf.h"

// 1 when no "./restart" marker was present at process start, 0 when one was found (and
// removed). Set once in main.
extern int g_nRestartFlag;
// The main loop's run flag: 1 once the listening socket is bound; cleared by the stop
// sequence and by a manager's stop request (another thread may clear it).
extern std::atomic<int> g_nStatus;
// Readiness counter: raised to 1 by the first main-loop pass, lowered by the stop sequence.
extern std::atomic<int> g_nReady;
// The process id, taken at start.
extern int g_nSignalPid;
// Modification time (seconds, nanoseconds) and inode of the status file at its last reading;
// kept across restarts of the unit tree in the same process.
extern time_t g_tmtime;
extern long g_tmtimeNsec;
extern unsigned long g_tmIno;
// Set by a labor or the configuration download when the module-agent table changed.
extern std::atomic<int> g_nModuleAgentSet;
// 1 while the master holds at least one manager session, as the manager monitor labor last
// found; the agent monitor labor watches the monitoring agent's gathers only then. Main
// thread only.
extern int g_nIsManagerFlag;
// A new automatic-update time set by a manager; 0 when none is pending.
extern std::atomic<int> g_nRenewerTime;
// Set by a labor to ask the main loop for a performance gather at once.
extern std::atomic<int> g_nImmediateSendFlag;
// The settings of the current run (MasterAgent.conf), for the labors that read them.
extern ST_ORVANE_CONF g_stOrvaneConf;
// Configuration download state, kept across the virtual-agent thread's calls and touched by
// that thread only (a new run's thread goes on with them): the cached host kind (-1 until
// checked; 1 hypervisor host, 0 guest, negative: check again) and PM type text; the polls for
// the answer file; 1 while the result post's reply is awaited, the polls for it and the tries
// of the result post; 1 when the answer just read changed the agent key.
extern int g_nPMCheckFlag;
extern char g_strPMType[10];
extern int g_nTmpChkCnt;
extern int g_nResultpostCheck;
extern int g_nResultpostTry;
extern int g_nResultpostTries;
extern int g_nMarestartFlag;
// 1 when the installer's patch script was left unrun because others may write to it; the
// first logger of the process logs it.
extern int g_nPatchRefused;
