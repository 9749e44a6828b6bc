// CDataBufferLabor: the data buffer labor, code "4.60". It decides from the master agent's
// manager sessions whether the agent buffers its values, sends the buffer files to a manager
// that asks for them in batches ended by "buf_end", deletes them on request and purges old
// ones once a day.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CPropManager;

// What the labor takes of the agent's settings (TAVAgent.conf).
struct DataBufferSettings {
  int config = 0;            // DATABUFFER_CONFIG: 0 leaves every operation idle
  int fileReadSize = 1000;   // DATABUFFER_FILEREAD_SIZE: bytes of records per batch binding
  int setVbCnt = 10;         // DATABUFFER_SETVB_CNT: batch bindings per packet
  int validDay = 1;          // DATABUFFER_VALID_DAY: days a buffer file stays
  std::vector<std::string> exceptKeys;  // EXCEPT_CONNECTION_CHK_MANAGER_KEY
};

// Owns the batch packet being filled and its reader thread. Not owned: the TCP manager unit
// and the registry.
//
// Threads: the main thread runs SET, RESPONSE, the performance pass that sends a ready batch
// and the purge; the labor's thread sizes, reads and deletes the buffer files. They meet only
// through the atomics: m_nDataSendFlag hands each batch over (the thread fills m_pclQapData
// and raises it, the main thread sends and clears it, and only then does the thread touch the
// packet again); m_nDataBufferPushRun, m_nBufFileDelete and m_nRequestID carry requests to the
// thread; g_nDataBufferMode is written by the main thread only. m_nDataBufferFileReadSize,
// m_nSendCnt and m_strSendBuf are the thread's once it runs; m_strManagerKEY, m_nManagerID,
// the buffering counters and m_nOldDay are the main thread's.
class CDataBufferLabor : public CLaborAbstract, public CLaborTcpLink {
 public:
  // Code "4.60", gather type 1, the always-gather flag; an empty binding table.
  CDataBufferLabor();
  // Stops and joins the thread.
  ~CDataBufferLabor() override;

  // Stores the registry and copies TAV_AGENT_HOME_PATH of "TAVAgent.conf" (at most 255
  // characters); the path stays empty, logged, when the file or the key is missing. 1.
  int fSetPropManager(CPropManager* pm);
  // Stores the settings; before the first inventory pass.
  void fSetBufferSettings(const DataBufferSettings& s) { m_stSettings = s; }

  // Sends a ready batch; every 29 seconds or more asks the master for its manager sessions
  // and purges old files. 1 while switched off, else 0.
  int fTAVGatherStart(CQapData* msg) override;
  // Starts the thread (once). 1, or 0 when it cannot be created.
  int fINVGatherStart(CQapData* msg) override;
  // Serves no GET: -1.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // SET of "4.60.1.0" (push the buffer) and "4.60.4.0" ("delete"), every binding from pos
  // on; *count is left alone. RESPONSE: fRespMSessionInfo(0, request). 1, or -1 for a null
  // argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Decides buffering from the master's answer to our last WALK over its session; any other
  // RESPONSE changes nothing. 1 when the answer was ours, else 0.
  int fRespMSessionInfo(int index, CQapData* response);
  // WALK of "2.3.1.3" and "2.3.1.9" to the master agent: result of the TCP unit (-1 when it
  // could not be handed over).
  int fRequestManagerInfo();
  // Sends a batch packet to every manager whose key is the requester's: 1 when sent to one at
  // least, -1 otherwise ("push send failed").
  int fSendPushResult(CQapData* msg);
  // The key of manager m_nManagerID from ManagerInfo.conf into m_strManagerKEY (unchanged
  // when absent).
  void fSaveManagerID();
  // 1 when key occurs within one of the excluded manager keys, else -1.
  int fChkPLUManagerKey(const char* key) const;
  // Bytes of the entries of dir but "." and ".."; 0 when it cannot be opened.
  long long fGetCurrentBufSize(const char* dir);
  // Reads every buffer file into batches and hands each packet to the main thread, the last
  // one ending with "buf_end". Thread only.
  void fPushBufAll(std::atomic<int>* sendFlag);
  // Reads one buffer file into the batches. Thread only.
  void fPushFileRead(std::atomic<int>* sendFlag, const char* path);
  // Deletes every entry of the buffer directory with a name of 11 characters or more: 0, -1
  // when the directory cannot be opened.
  int fBufDeleteAll();
  // Once a calendar day: deletes the buffer files dated before today less the valid days: 0,
  // -1 when the directory cannot be opened.
  int fOldFileUnlink();
  // The thread's loop; runs until the labor is destroyed.
  static void* fDataBufferTh(void* labor);

  // "<home>buffer"
  std::string fBufferDir() const { return std::string(m_strTAVHomePath) + "buffer"; }

  char m_strTAVHomePath[256] = {};
  CQapData* m_pclQapData = nullptr;
  std::atomic<int> m_nDataSendFlag{0};
  std::atomic<long long> m_nCurBufSize{0};
  std::atomic<int> m_nDataBufferPushRun{0};
  int m_nManagerID = 0;
  std::atomic<int> m_nRequestID{0};
  char m_strManagerKEY[128] = {};
  std::string m_strSendBuf;
  std::atomic<int> m_nBufFileDelete{0};
  int m_nDataBufferFileReadSize = 10000;
  int m_nFirstFlag = 0;
  int m_nThreadStart = 0;
  int m_nReqID = 1;
  // Request id of the last WALK, valid once m_bWalkSent.
  unsigned int m_nWalkReqID = 0;
  bool m_bWalkSent = false;
  CPropManager* m_pclPropManager = nullptr;
  int m_nQrxBufferOldMode = 0;
  int m_nMoreCnt = 0;
  int m_nOldDay = 0;
  int m_nSendCnt = 0;
  // Monotonic second of the last WALK; 0 before the first.
  long long m_tLastRequest = 0;
  DataBufferSettings m_stSettings;

 private:
  // Hands the filled packet to the main thread and waits until it was sent (or the labor
  // stops); then starts a new packet. waitText is logged every 3 seconds of waiting.
  void fHandOver(std::atomic<int>* sendFlag, const char* waitText);
  // Ends the gathered text as one "4.60.2.0" binding of the packet, handing the packet over
  // when it holds the binding count.
  void fFlushBinding(std::atomic<int>* sendFlag);
  // Waits up to ms milliseconds, less when the labor is woken or stops. false once stopping.
  bool fPause(int ms);
  void fWake();

  std::thread m_clThread;
  std::mutex m_clWakeLock;
  std::condition_variable m_clWake;
  std::atomic<bool> m_bStop{false};
};
