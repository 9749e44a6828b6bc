// CPLUFileTransferLabor: the file-transfer labor, code "4.61". One SET of seventeen items
// starts a transfer between the host and a manager's file server: the labor records the job,
// and a thread of its own runs the transfer client (xfersend to send a local file, xferrecv to
// receive one) as the leader of its own session, watches its check file and its time-out, and
// the next performance pass answers the manager unasked with the job's items and outcome. The
// same SET kills a running transfer, or, for a directory, creates it at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CPLUFileTransferLabor;

// Set by a job thread when its job has ended: the next performance pass runs at once.
extern std::atomic<int> g_nPLUFileTransferEndFlag;

// One transfer. Owned by the labor. The job thread writes the fields marked "thread", the main
// thread reads them; both under the labor's m_clLock. The rest is set before the thread starts.
struct _ST_PLU_F_TF_INFO {
  unsigned int m_nIndex = 0;
  int m_nRequestCode = 0;          // 1 send, 2 receive, 3 kill
  int m_nErrCode = 0;              // thread (a kill sets 3)
  int m_nTimeOut = 0;
  char m_strFileFullName[2048] = {};
  char m_strFilePath[1024] = {};
  char m_strFileName[512] = {};
  char m_strErrorMsg[512] = {};    // thread
  char m_strUser[32] = {};
  char m_strGroup[32] = {};
  char m_strPermission[32] = {};
  char m_strServerIP[64] = {};
  unsigned long long m_lOffSet = 0;
  unsigned long long m_lTotalSize = 0;
  unsigned int m_nTransLength = 0;
  int m_nServerPort = 0;
  int m_nTransferCnt = 0;
  int m_nTransferSleep = 0;        // microseconds
  int m_nFileType = 0;
  int m_nThreadRunFlag = 0;        // thread
  int m_nDone = 0;                 // thread
  int m_nStatus = 0;               // thread
  int m_nRequestID = 0;
  pid_t m_nPid = 0;                // thread: 0 until the fork
  char m_strManagerID[128] = {};
  int m_nOverWriteFlag = 0;
  CPLUFileTransferLabor* vpPLUFileTransferLabor = nullptr;
  // 0 no client yet, 1 the client runs (m_nPid leads its session), 2 it was reaped.
  int m_nChildState = 0;
};

// Owns the job table and the job threads. Not owned: the registry and the TCP manager unit.
//
// Threads: the main thread runs fSetOID and both passes; one thread per job runs the client
// and watches it. The table and the job fields a thread writes are guarded by m_clLock; the
// binding table locks itself.
class CPLUFileTransferLabor : public CLaborAbstract, public CLaborTcpLink, public CLaborPropLink {
 public:
  // Code "4.61", gather type 1, 10 free slots.
  CPLUFileTransferLabor();
  // Ends the session of every running client and joins every job thread.
  ~CPLUFileTransferLabor() override;

  // Sets the table size (MAX_FILETRANSFER_COUNT; below 1 counts as 1) while no job exists.
  // 1, or 0 when jobs exist.
  int fSetMaxTransferCount(int count);

  // Reports and frees every ended job (when the minimum time has passed or a job ended). 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Deletes client logs of "./file/" a day old or older. 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the binding when the table holds oid; 0 for a bare item "4.61.1.1" to
  // "4.61.1.17"; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The seventeen items from pos on: start, kill, directory creation or a refusal answered
  // at once. -1 for a missing argument or a RESPONSE, else 1.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Creates path and its missing parents with mode 0770: 0 when it exists or was made, else
  // the error number.
  int fMakeDirectory(const char* path);

  // The job thread's body.
  static void vgPLUFileTransferTh(_ST_PLU_F_TF_INFO* job);
  int SlotCount() const { return static_cast<int>(m_stST_PLU_F_TF_INFO.size()); }

 private:
  // The seventeen answer items of job into msg (item 16 NULL on success, else the text).
  void fPutAnswer(const _ST_PLU_F_TF_INFO& job, CQapData* msg, bool success) const;
  // A RESPONSE of its own to the job's requester. 1 sent, -1 not.
  int fSendAnswer(const _ST_PLU_F_TF_INFO& job, bool success);
  // Refuses: error code errCode, the text, status 4 unless keepStatus; answered at once.
  void fRefuse(_ST_PLU_F_TF_INFO* scratch, int errCode, const char* text, bool keepStatus = false);
  void fKill(const _ST_PLU_F_TF_INFO& scratch, CQapData* reply);
  void fStart(_ST_PLU_F_TF_INFO* scratch);
  void fPLUAddVB(const _ST_PLU_F_TF_INFO& job);
  void fPLUUpdateStatus(const _ST_PLU_F_TF_INFO& job);
  void fPLUDeleteVB(unsigned int index);
  // The thread's run of the client (argv built), until it is reaped.
  void fWatch(_ST_PLU_F_TF_INFO* job, const std::vector<std::string>& argv);
  // Marks the job ended under the lock and raises the end flag.
  void fEnd(_ST_PLU_F_TF_INFO* job);

  std::vector<_ST_PLU_F_TF_INFO*> m_stST_PLU_F_TF_INFO;
  // The thread of the job in the same slot; joined when the job is reported.
  std::vector<std::thread> m_clThreads;
  mutable std::mutex m_clLock;
};
