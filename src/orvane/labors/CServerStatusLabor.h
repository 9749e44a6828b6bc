// CServerStatusLabor: labor "2.18", the server status labor: a thread that checks once a minute
// that the host can still write a file, create a socket, start a process and answer a kernel
// call, and the schedule of the status sender that a manager installs or removes by a SET.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "unit/CLaborAbstract.h"

class CQapData;

// The five settings of a schedule SET, split at the row mark.
struct ST_ZIB_SETTINGS {
  std::string path;      // directory under which zib_status.d lies, a trailing "/" dropped
  std::string protocol;  // "TCP", or another word for UDP
  std::string ip;        // the manager's address
  std::string port;      // the manager's port
  std::string agentId;   // the id the status sender sends
  int fields = 0;        // number of fields the text held
};

// Owns the health text buffer, the disk test buffer and the health thread, which it stops and
// joins when it is deleted.
//
// Threads: the health thread writes m_ThreadSaveTime, m_nGatherEnd, m_nNameCnt (through
// fGetServerStatus) and the base's last performance time, and the health text under
// m_HealthLock; the main thread (performance pass, SET, GETs) reads them, rebuilds the binding
// table under the table's own lock and writes m_nVBUpdateEnd. The hand-over fields are atomics
// (acquire/release). The settings and schedule fields are the main thread's alone.
class CServerStatusLabor : public CLaborAbstract {
 public:
  // Code "2.18", gather type 1, last performance time 0, the always-gather flag cleared, no
  // disk buffer, checks off and a hang time of 600 seconds.
  CServerStatusLabor();
  // Stops the health thread (it looks at its stop flag every 0.5 s), joins it, frees the buffers.
  ~CServerStatusLabor() override;

  // Starts the health thread once and publishes a finished cycle, or "health check fail" when
  // the thread has begun no cycle for longer than the hang time. 1 when it published a cycle
  // or the check is off; 0 when the thread can't be started or no new cycle is ready.
  int fTAVGatherStart(CQapData* msg) override;
  // Prepares the disk test buffer on the first call. 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with *rec when the table holds oid; 0 for "2.18.1.0", "2.18.2.0" or a leading part of
  // either; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The schedule SET of "2.18.2.0": an OCTET STRING installs, NULL removes; the outcome travels
  // as the UNSIGNED32 binding "2.18.2.0" of the reply (0 done, 1 failed). 1 whatever the
  // outcome; -1 for a missing argument or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // SERVER_HEALTH_CHECK: null turns the check off; otherwise on, with the first four decimal
  // numbers of the comma list as the disk, socket, process and kernel-call switches. 0.
  int fSetServerHealthCheck(const char* text);
  // SERVER_HEALTH_TIME: seconds (decimal); null gives 600. 0.
  int fSetServerHealthTime(const char* text);

  // Installs the status sender's entry (zib_check.sh, zib_add.sh, the check again, the path
  // file): 1 installed or already there, -1 failed.
  int fAddHangWork();
  // Removes the installed entry (zib_del.sh, then "NULL" into the path file): 1 removed or none
  // installed, -1 failed.
  int fDelHangWork();
  // Reads the installed directory from the path file and runs zib_check.sh: 1 when the entry
  // is there, 0 when not, -1 when the script could not be started.
  int fCheckHangWork();
  // Splits m_strSetHangConfigMsg into the setting fields and, with exactly five fields,
  // replaces zib_status.conf whole. 1 written; 0 not (other than five fields, or the file
  // can't be written).
  int CSetHangConfig();

  // One cycle of the checks that are on, into the health text. 1 when at least one ran, -1
  // when none is on.
  int fGetServerStatus();
  // The disk test buffer, page-aligned (m_nMemalignReturn keeps the allocation's result), or
  // plain: 1 allocated, 0 not.
  int fMallocDiskBuf();
  int fMallocDiskCacheBuf();
  // The health thread: cycles while the labor lives. labor is the CServerStatusLabor.
  static void* fServerStatusGatherTh(void* labor);

  // A copy of the health text taken under its lock. Any thread.
  std::string fGetHealthText();

  // Splits a settings text at the row mark into *out. 1.
  static int fSplitSettings(const char* text, ST_ZIB_SETTINGS* out);
  // Why the settings would change what a file or a command says, or "" when they are sound:
  // no control character in any field; the directory an existing absolute directory owned by
  // owner, writable by no group or other user, without quotes, "$", "`" or "\"; the protocol
  // letters; the address a dotted IPv4 address; the port 1 to 65535; the agent id printable.
  static std::string fRefuseSettings(const ST_ZIB_SETTINGS& s, uid_t owner);

  // Disk buffer size in KB (SERVER_HEALTH_NOBUFFER_KSIZE). Main thread, before the first
  // inventory pass.
  void fSetDiskBufferKSize(int kb) { m_nDiskKSize = kb; }
  // Whether the health thread runs.
  bool fThreadRunning() const { return m_Thread.joinable(); }

  char m_strFileName[512] = {};
  char* m_pstrServerHealthList = nullptr;
  int m_nServerHealthTime = 600;
  std::atomic<time_t> m_ThreadSaveTime{0};
  int m_nListBufSize = 1024;
  std::atomic<int> m_nGatherEnd{0};
  std::atomic<int> m_nThreadStart{0};
  std::atomic<int> m_nVBUpdateEnd{1};
  char m_strSplit[2][4] = {{0x03, 0x1F, '|', 0}, {0x03, 0x1F, '~', 0}};
  int m_nServerHealthLevel[4] = {0, 0, 0, 0};
  int m_nExecutCheck = 0;
  int m_nFirstFlag = 0;
  char* m_pstrBuf = nullptr;
  int m_nPageSize = 0;
  int m_nBufSize = 0;
  int m_nNameCnt = 0;
  int m_nMemalignReturn = 0;
  char m_strManagerIP[64] = {};
  char m_strProtocol[32] = {};
  char m_strAgentID[128] = {};
  char m_strPort[128] = {};
  char m_strNewPath[256] = {};
  char m_strOldPath[256] = {};
  char m_strSetHangConfigMsg[512] = {};

 private:
  // Copies text into the health text under its lock.
  void PublishText(const char* text);
  // Enters the health text as "2.18.1.0" into a fresh table, under the table's lock.
  void EnterHealthBinding();
  // Waits up to ms milliseconds or until the labor stops: true when it stops.
  bool WaitStop(int ms);
  // m_strOldPath from the path file ("NULL" without it).
  void ReadOldPath();
  // Replaces the path file whole with text. 1 written, 0 not.
  int WritePathFile(const char* text);

  int m_nDiskKSize = 1000;
  std::mutex m_HealthLock;  // guards the text at m_pstrServerHealthList
  std::mutex m_StopLock;
  std::condition_variable m_StopCv;
  bool m_bStop = false;  // under m_StopLock
  std::thread m_Thread;
};
