// CPLUCmdLabor: the remote command labor, code "4.57". One SET describes one job (index,
// control block, command, script file and body, optionally an account); the labor writes the
// script, runs the command in a child of a thread of its own, stops the child's whole session
// at the time-out or on a kill request, reads its output and exit code and answers the
// manager later, unasked, with one RESPONSE per job. Jobs beyond CMD_MAX_JOB_COUNT wait in
// ascending order of index. The agent creates the labor but does not list it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CPropManager;
class CPLUCmdLabor;

// One job. Owned by the labor (freed by FreeJob). The job thread writes the fields marked
// "thread" and the main thread reads them, both under the labor's m_clLock; the others are
// set before the thread starts and then only read.
struct _ST_PLU_JOB_INFO {
  unsigned int m_nIndex = 0;
  int m_nControlCode = 0;
  int m_nErrCode = 0;             // thread
  time_t m_nTimeOut = 0;
  char m_strCommand[2048] = {};
  pid_t m_nPid = 10;              // thread: 10 until the child exists
  time_t m_nStartTime = 0;        // thread
  int m_nStatus = 1;              // thread
  time_t m_nElapsedTime = 0;      // thread: milliseconds; seconds after a time-out
  int m_nReturnCode = -1;         // thread
  std::string m_pstrResultMsg;    // thread
  char m_strCmdFilePath[1024] = {};
  std::string m_pstrExecuteContent;
  int m_nContentSize = 0;
  std::atomic<int> m_nThreadRunFlag{0};
  int m_nChangeFlag1 = 0;         // thread sets, main thread clears
  int m_nRequestID = 0;
  int m_nDone = 0;                // thread
  int m_nSwept = 0;               // thread: 1 once its last step (the check script) is over
  char m_strManagerKey[256] = {};
  char m_strErrorMsg[512] = {};   // thread
  char m_strManagerID[128] = {};
  char m_strExecuteUser[128] = {};
  int m_nOidCnt = 0;
  CPLUCmdLabor* vpPLUCmdLabor = nullptr;
  // Set by a kill request: a child not started yet is never started.
  int m_nKilled = 0;
  // 0 no child yet, 1 the child runs (m_nPid names its session), 2 it was reaped (its pid
  // may name another process now and is never signalled).
  int m_nChildState = 0;
  // 1 once the thread wrote the script: FreeJob deletes only a file the job made.
  std::atomic<int> m_nScriptWritten{0};
  std::thread m_clThread;
};

// A job waiting for a slot. Unlike a started job it keeps its account and its requester, so
// that it runs as the account and answers the manager who asked once it starts.
struct _ST_JOB_QUEUE_INFO {
  unsigned int m_nIndex = 0;
  int m_nControlCode = 0;
  time_t m_nTimeOut = 0;
  std::string m_strCommand;
  std::string m_strCmdFilePath;
  std::string m_pstrExecuteContent;
  int m_nRequestID = 0;
  int m_nContentSize = 0;
  std::string m_strManagerKey;
  std::string m_strManagerID;
  std::string m_strExecuteUser;
  int m_nOidCnt = 12;
};

// The waiting jobs in ascending order of index, an index at most once. Main thread only.
class CJobQueueList {
 public:
  // Adds a copy of job (the session key cut to 200 characters). 1; 0 when the index waits
  // already.
  int fAddCmdQueue(const _ST_JOB_QUEUE_INFO& job);
  int fGetCmdCnt() const { return static_cast<int>(m_jobs.size()); }
  // The waiting job with the lowest index, or null.
  const _ST_JOB_QUEUE_INFO* fGetHeadNode() const { return m_jobs.empty() ? nullptr : &m_jobs.begin()->second; }
  // Removes the job with that index: 1, 0 when none waits.
  int fDelCmd(unsigned int index) { return m_jobs.erase(index) > 0 ? 1 : 0; }
  const std::map<unsigned int, _ST_JOB_QUEUE_INFO>& Jobs() const { return m_jobs; }

 private:
  std::map<unsigned int, _ST_JOB_QUEUE_INFO> m_jobs;
};

// Owns the job slots, their threads and the waiting list. Not owned: the registry and the
// TCP manager unit.
//
// Threads: the main thread runs fSetOID, the finishing pass and the start of waiting jobs;
// each started job has one thread (vgPLUCmdTh) that runs and watches the child and then runs the
// check script's sweep (a job is freed only after its thread was joined). The slot array
// and every job field the thread writes are guarded by m_clLock; the binding table locks
// itself, and rows are changed under m_clLock too so a row never outlives its job.
class CPLUCmdLabor : public CLaborAbstract, public CLaborTcpLink, public CLaborPropLink {
 public:
  // Code "4.57", gather type 1; 20 free slots.
  CPLUCmdLabor();
  // Ends the session of every running child and joins every job thread.
  ~CPLUCmdLabor() override;

  // Sets the number of slots (CMD_MAX_JOB_COUNT; below 1 counts as 1) while no job exists.
  // 1, or 0 when jobs exist.
  int fSetMaxJobCount(int count);
  // Stores the registry and reads the home and bin paths (fGetHomeDirPath). 1.
  int fSetPropManager(CPropManager* pm);
  // Reads TAV_AGENT_HOME_PATH and BIN_PATH of "TAVAgent.conf"; a home path not beginning with
  // "/" is cleared. 1 when either key was found, else 0.
  int fGetHomeDirPath();

  // The finishing pass: answers every job that has ended, frees each once its thread's sweep
  // is over (answering jobs that end meanwhile), then starts waiting jobs. 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Nothing: 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the row's binding when a job row holds oid; 0 (no binding) when oid is a column
  // or a leading part of one; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // One job's bindings from pos on: run, kill, or a refusal answered at once. -1 for a
  // missing argument or a RESPONSE, else 1; *count the bindings taken.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Starts waiting jobs in free slots, lowest index first. Main thread.
  void fStartQueueJob();
  // Frees the job in slot: deletes its script, joins its thread, clears the slot. 1; -1 for
  // a slot beyond the array. The caller holds no lock.
  int FreeJob(int slot);

  // The script path of a job: "<home>bin/<base>" with an account, else the name as given.
  std::string fScriptPath(const _ST_PLU_JOB_INFO& job) const;
  std::string fOutPath(unsigned int index) const;
  std::string fRetPath(unsigned int index) const;

  // Number of slots (CMD_MAX_JOB_COUNT when the labor was made).
  int SlotCount() const { return static_cast<int>(m_stST_PLU_JOB_INFO.size()); }
  // The job thread's body. Static so the thread holds only the job.
  static void vgPLUCmdTh(_ST_PLU_JOB_INFO* job);

  char m_strDirPath[1024] = {};
  char m_strBinPath[256] = {};
  CJobQueueList m_pclJobQueueList;
  std::atomic<int> m_nQueueStartFlag{0};

 private:
  // Answers every job in a slot not marked in *answered whose thread has ended it, marks the
  // slot and queues it in *toFree; updates the rows of the others (log: with the pass's log
  // lines). The number answered.
  int fAnswerEnded(std::vector<char>* answered, std::deque<size_t>* toFree, bool log);
  // True when a job not marked in answered is done. The caller holds m_clLock.
  bool fUnansweredDone(const std::vector<char>& answered) const;
  // Answers (Algorithm of the answers): the result answer or, with an error code, the error
  // answer; logged, and lost when the unit can't send it. 1 sent, -1 not.
  int fSendResult(const _ST_PLU_JOB_INFO& job);
  void fErrorSetVB(const _ST_PLU_JOB_INFO& job, CQapData* qap) const;
  void fResultSetVB(const _ST_PLU_JOB_INFO& job, CQapData* qap) const;
  // Wraps qap for "SEND|AGENT_ID|2" on "TMU". 1 sent, -1 not.
  int fSendQapData(CQapData* qap);
  // Refusal answer of a SET from the scratch record (error code 2, status 0).
  void fRefuse(_ST_PLU_JOB_INFO* scratch, const char* text);
  // Manager id of the key recorded for a job (1..50, 1 without a match).
  int fAnswerManagerID(const char* managerKey);
  // The ManagerInfo key of manager id, or "EMPTY".
  std::string fRequesterKey(int managerID);

  // Rows of a job, under m_clLock.
  void fPLUAddVB(const _ST_PLU_JOB_INFO& job);
  void fPLUUpdateVB(const _ST_PLU_JOB_INFO& job);
  void fPLUDeleteVB(unsigned int index, int count);

  // Run and kill requests (the SET's reading has filled scratch).
  void fRunJob(_ST_PLU_JOB_INFO* scratch, CQapData* reply);
  void fKillJob(_ST_PLU_JOB_INFO* scratch, CQapData* reply);
  // A new job (the caller owns it) holding what a run request recorded in wait.
  static _ST_PLU_JOB_INFO* fNewJob(const _ST_JOB_QUEUE_INFO& wait);
  // Puts job in the lowest free slot and starts its thread. Slot, or -1 when none is free.
  int fStartJob(_ST_PLU_JOB_INFO* job, const char* how);
  // The thread's steps: prepare the script and the child's arguments (1, or -1 with the
  // job's error set), then start and watch the child.
  int fPrepare(_ST_PLU_JOB_INFO* job, std::vector<std::string>* argv);
  void fRunChild(_ST_PLU_JOB_INFO* job, const std::vector<std::string>& argv);
  // Sets the job's error code and text under the lock.
  void fFail(_ST_PLU_JOB_INFO* job, int errCode, const char* text);

  std::vector<_ST_PLU_JOB_INFO*> m_stST_PLU_JOB_INFO;
  mutable std::mutex m_clLock;
  // Signalled (under m_clLock) when a job thread marks its job done or its sweep over.
  std::condition_variable m_clJobChanged;
};
