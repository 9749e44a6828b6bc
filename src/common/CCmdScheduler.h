// CCmdScheduler: runs shell commands in the background under a key, without holding up the
// caller. How is chosen per program by CMD_SCHEDULE_TYPE:
//   0  a command file "<home>runto_<key>.cmd" for the scheduler daemon, which the start and
//      stop scripts "<home>jobsched_start.sh" and "<home>jobsched_stop.sh" start and stop
//      (with the run flag CMD_SCHEDULE_MODE 1 the command runs at once instead);
//   1  a list that an in-process thread runs every 10 seconds;
//   2  a queue that an in-process thread runs as commands come.
// The key is reduced to letters, digits and "_" before it names a file or reaches a shell
// line. The home directory is "<agent home>../utils/ETC/jobsched_job/<process id>/".
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "common/MessageQueue.h"

// One type-1 command: status 0 waiting, 1 started; the request key "<key>_<seconds>"; the
// command line "<command>;echo $? > '<result file>' &"; the result file "<home><request key>",
// whose appearance ends the record.
struct _CMD_SCHEDULER {
  int l_nStatus = 0;
  char l_strCmdReqKey[512] = "";
  std::string l_pstrCmdStr;
  std::string l_pstrResultFile;
};

// Owns: the home text, the type-1 list, the type-2 queue and the items still in it, and the
// worker thread (stopped and joined by the destructor). fCmdSave may be called from any
// thread; the list is guarded by m_clListLock (the worker never runs a pass while a save or a
// stop works on it), the queue by its own lock. Type, run flag and home are set by the main
// thread before the scheduler starts.
class CCmdScheduler {
 public:
  CCmdScheduler();
  ~CCmdScheduler();
  CCmdScheduler(const CCmdScheduler&) = delete;
  CCmdScheduler& operator=(const CCmdScheduler&) = delete;

  // Stores the home path with a "/" at the end (an empty path stays empty). 1, or 0 for a
  // null path.
  int fSetCmdSchedulerHomePath(const char* path);
  // The home path, or null before one was set.
  const char* fGetCmdSchedulerHomePath() const { return m_bHomeSet ? m_pstrCmdSchedulerHome.c_str() : nullptr; }

  // Hands a command over. 0 when handed over or already pending, -1 on failure (bad input,
  // a command file that can't be written, a type-2 command dropped at the queue limit).
  int fCmdSave(const char* key, const char* command);
  // Type 1: starts the list thread; type 2: the queue thread; type 0: runs the start script
  // (and clears the save flag). 1, or 0 when the home directory is missing or empty (type 0).
  int fCmdSchedulerStart();
  // Type 1: drops every pending record; other types: runs the stop script. 1, or 0 when the
  // home directory is missing or empty.
  int fCmdSchedulerStop();
  // Type 1: appends a record for the request key (used by fCmdSave). 0, or -1 on bad input.
  int fCmdPush(const char* reqKey, const char* command);
  // Type 2: queues a copy of the command (used by fCmdSave). 0, or -1 when the queue is full.
  int fCmdQueuePush(const char* command);

  void fSetCmdSchedulerType(int type) { m_nCmdSchedulerType = type; }
  int fGetCmdSchedulerType() const { return m_nCmdSchedulerType; }
  void fSetCmdRunFlag(int flag) { m_nCmdRunFlag = flag; }
  int fGetCmdRunFlag() const { return m_nCmdRunFlag; }
  // 1 once a command was handed over (types 0 and 1) since the last type-0 start.
  int fGetCmdSaveFlag() const { return m_nCmdSaveFlag.load(); }

 private:
  int fCheckSaveInput(const char* key, const char* command);
  int fCmdFileSave(const char* key, const char* command);
  int fRunScript(const char* script, const char* what);
  int fThreadStart();
  void fCmdSchedulerTh();
  void fCmdQueueSchedulerTh();
  Queue<MessageQData*>* fQueue();
  // Sleeps on the process clock in 0.1-second steps; false when the stop flag came first.
  bool fNap(long us);

  std::atomic<int> m_nCmdSaveFlag{0};
  int m_nCmdRunFlag = 0;
  std::list<_CMD_SCHEDULER> m_CmdList;
  std::atomic<int> m_nSyncFlag{0};  // 1 while a save or stop works on the list
  std::string m_pstrCmdSchedulerHome;
  bool m_bHomeSet = false;
  int m_nCmdSchedulerType = 0;
  int m_nThreadStart = 0;
  Queue<MessageQData*>* m_pcQueue = nullptr;

  std::mutex m_clListLock;   // guards m_CmdList
  std::mutex m_clQueueMake;  // guards the creation of m_pcQueue
  std::mutex m_clStartLock;  // guards m_nThreadStart and m_clWorker
  std::thread m_clWorker;
  std::atomic<bool> m_bStop{false};
};

// The process's scheduler; null until the program created it.
extern CCmdScheduler* g_pclCCmdScheduler;

// fCmdSave of g_pclCCmdScheduler, for hand-off pointers such as g_pfnCmdSave; -1 without a
// scheduler.
int fgCmdSchedulerSave(const char* key, const char* command);
