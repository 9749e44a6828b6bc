// CCmdActionLabor: labor "2.4", the command action labor. A manager's SET carries a command
// text; the labor writes it as a script, runs it under the timed runner utils/ETC/timedrun
// (optionally as another account) and answers the manager later, unasked, with the script
// path, the time-out, the exit code when asked and the output. The SET itself gets no reply.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CPropManager;

// Owns the job slots, the job threads and the stop descriptor. Not owned: the registry and the TCP manager unit.
//
// Threads: the main thread runs fSetOID and the finishing pass (fTAVGatherStart); every job
// has one thread (vgPLUCmdTh). A job's fields are set by the main thread before its thread
// starts, then written only by that thread while m_nThreadRunFlag is 1; the main thread
// reads or frees the job only once it has seen the flag 0 (acquire), after which the thread
// never touches the job again. m_clStartLock serialises the start of runners across threads.
class CCmdActionLabor : public CLaborAbstract, public CLaborPropLink, public CLaborTcpLink {
 public:
  // One job. Owned by the labor's slot array.
  struct _ST_PLU_JOB_INFO {
    unsigned int m_nIndex = 0;       // the SET's request id
    unsigned int m_nMSec = 0;        // microseconds of the time the SET was read
    int m_nControlCode = 0;          // 1 once a command was given
    int m_nErrCode = 0;              // 1 no thread, 2 a missing file, account or refusal
    int m_nRetry = 0;
    time_t m_nTimeOut = 0;           // seconds
    char m_strCommand[2048] = {};    // the script path the answer names
    pid_t m_nPid = 10;
    time_t m_nStartTime = 0;
    int m_nStatus = 1;               // 1 registered, 2 running, 3 ended, 4 failed
    time_t m_nElapsedTime = 0;       // milliseconds
    int m_nReturnCode = -1;          // 666: no exit-code file
    std::string m_pstrResultMsg;     // the output
    char m_strCmdFilePath[1024] = {};   // file stem: "./zv_cmd_<i>_<us>" or "/tmp/zv_cmd_<i>_<us>"
    char m_strCmdNFilePath[1024] = {};  // wrapper "./zv_cmd_<i>_<us>_all.sh"
    std::string m_pstrExecuteContent;   // the command text
    int m_nContentSize = 0;
    std::atomic<int> m_nThreadRunFlag{0};
    int m_nChangeFlag1 = 0;
    int m_nRequestID = 0;
    int m_nDone = 0;
    char m_strManagerKey[256] = {};  // session key of the SET; the answer goes there
    char m_strErrorMsg[512] = {};
    char m_strManagerID[128] = {};
    char m_strExecuteUser[128] = {};
    int m_nOidCnt = 0;               // 13: an account job
    int m_nRQExitValueFlag = 0;      // 1: the answer carries the exit code
    CCmdActionLabor* vpCmdActionLabor = nullptr;
    // 1 once the thread made the script (and, for a plain job, the wrapper): FreeJob deletes
    // only files the job made.
    int m_nFilesWritten = 0;
    std::thread m_clThread;
  };

  // Code "2.4", gather type 1; MAX_JOB_COUNT slots of the run's settings (below 1: 100).
  CCmdActionLabor();
  // Stops waiting in every job thread (their runners' groups are killed) and joins them.
  ~CCmdActionLabor() override;

  // Resizes the slot array (below 1: 100) while no job exists. 1, or 0 when jobs exist.
  int fSetMaxJobCount(int count);
  // Stores the registry and resolves the home and bin paths (fGetHomeDirPath). 1.
  int fSetPropManager(CPropManager* pm);
  // MASTER_AGENT_HOME_PATH (a value not beginning with "/" is cleared) and BIN_PATH of
  // MasterAgent.conf after a refresh, then m_strOrvaneBinPath. 1 when the file was found,
  // else 0 (logged).
  int fGetHomeDirPath();

  // The finishing pass: answers and frees every job whose thread has ended. 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Nothing: 1.
  int fINVGatherStart(CQapData* msg) override;
  // 0 (no binding) for "2.4.1.0" to "2.4.4.0" and their leading parts; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Reads one job from pos on and starts it, or refuses it. -1 for a missing argument, else
  // 1; *count the places read.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Writes the script (stem plus ".sh") and the wrapper, both mode 0755, never through a
  // symbolic link; with an account (uid not -1) the script must be new and is given to it.
  // 1; -1 when a file could not be made (errno set).
  int fWriteFile(const char* stem, const char* text, int count, const char* wrapper, const char* wrapperText,
                 uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1));
  // Reads the output and exit-code files of job. -1 when the script was busy when it was run
  // (the line must run again), else 1.
  int fParseResult(_ST_PLU_JOB_INFO* job, unsigned int index);
  // Sends the answer of the job in slot and frees it. 1 sent, -1 not.
  int fSendResult(int slot);
  // Hands qap to the manager session with key. 1 sent, -1 not (logged).
  int fSendQapData(CQapData* qap, const char* key);
  // Deletes the job's script, its copy and its wrapper, joins its thread, frees it. 1; -1
  // for a slot beyond the array.
  int FreeJob(int slot);

  // The job's output and exit-code files.
  std::string fOutPath(const _ST_PLU_JOB_INFO& job) const;
  std::string fRetPath(const _ST_PLU_JOB_INFO& job) const;
  // The line that starts the job's runner (fgRunnerLine of the job's values).
  std::string fRunnerLine(const _ST_PLU_JOB_INFO& job) const;

  int SlotCount() const { return static_cast<int>(m_stST_PLU_JOB_INFO.size()); }
  // The job in slot, or null. Main thread.
  const _ST_PLU_JOB_INFO* Job(int slot) const { return m_stST_PLU_JOB_INFO[static_cast<size_t>(slot)]; }

  // The job thread's body.
  static void vgPLUCmdTh(_ST_PLU_JOB_INFO* job);

  char m_strBinPath[256] = {};
  char m_strOrvaneBinPath[128] = {};
  char m_strDirPath[1024] = {};
  // Longest wait for the runner's process-id file, in milliseconds.
  long m_lRunnerWaitMs = 10000;

 private:
  // Refusal after the reading: logged only (the event unit answers the SET).
  void fAccept(_ST_PLU_JOB_INFO* scratch);
  // The thread's steps.
  int fPrepare(_ST_PLU_JOB_INFO* job);
  void fRun(_ST_PLU_JOB_INFO* job);
  // Kills the runner named by the process-id file at path, if it is one.
  void fKillRunner(const char* path);
  // The ManagerInfo key of manager id, or "EMPTY".
  std::string fRequesterKey(int managerID);

  std::vector<_ST_PLU_JOB_INFO*> m_stST_PLU_JOB_INFO;
  std::mutex m_clStartLock;
  // Set by the destructor: every wait ends as at its time-out.
  std::atomic<int> m_nStop{0};
  // Readable once the destructor ran (an eventfd; -1 when it could not be made): it ends the
  // job threads' sleeps on their runners.
  int m_nStopFd = -1;
};

// The runner line of a job: "../../utils/ETC/timedrun <key> <timeout> <wrapper> & " for a plain
// job; for an account job the runner ("../../utils/ETC/Runto" when script does not begin with
// "/") with one double-quoted argument that runs the script under su as the account, the
// account and the script single-quoted in it, the output and exit code sent to the two files.
std::string fgRunnerLine(const std::string& key, long timeOut, const std::string& wrapper, const char* account,
                         const std::string& script, const std::string& outPath, const std::string& retPath);

// The runner's process id in a process-id file's first line ("<pid>end"): the number before
// "end" when it is a decimal number of 2 or more that leads a process group other than ours;
// else 0, with *why "PIDBuf na" (no "end" or no such group leader).
pid_t fgRunnerPid(const char* line, const char** why);
