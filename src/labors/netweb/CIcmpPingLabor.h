// CIcmpPingLabor: the ping labor, code "4.20". Managers set a table of target addresses by
// index; one check thread per target runs the ping script once per gather interval, and the
// gather pass publishes the round-trip time, a reachable flag and a status of every target
// together, once all of them have finished their check.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "labors/host/CHostLabor.h"

class CIcmpPingLabor;

// One target. Created zeroed by the SET, freed by the gather pass after its thread has ended.
// Threads: the main thread owns m_nSetIndex, m_strIp (written only while the thread is not
// checking) and m_nActionType; the flags, the result and the stamp are shared with the target's
// check thread under the labor's mutex.
struct _ST_QUORIX_IP_INFO {
  int m_nSetIndex;
  char m_strIp[40];
  char m_strTmpIp[40];
  int m_lIcmpPingTime;  // ms; negative: no answer; -99999: the script gave no result
  int m_nThRunningFlag;
  int m_nActionType;  // 1 new, 2 address change pending, 3 removal pending, 0 none
  int m_nVBUpdateEnd;
  int m_nGatherEnd;
  time_t m_lThTimeTav;  // monotonic seconds of the last check; 0 before the first
  pthread_t m_nThreadID;
  void* vpIcmpPingLabor;
  int m_nStopFlag;  // 1 asks the thread to end
};

// Owns the slot array and every target record in it, the mutex and the condition the check
// threads wait on. Threads: the main thread runs the SET and the gather pass; each target's
// check thread runs fgPingMonitoringTh on its record. They meet only under m_clMutex.
class CIcmpPingLabor : public CHostLabor {
 public:
  CIcmpPingLabor();
  ~CIcmpPingLabor() override;

  // Nothing to gather: 1.
  int fINVGatherStart(CQapData* msg) override;
  // The gather pass: 0 before the first accepted SET; 1 otherwise.
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for "4.20.1.1" to "4.20.1.4" and their
  // leading parts; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Adds, changes or removes one target. 1 done; 0 refused (the refused binding echoed); -1
  // for missing arguments or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // One check of ip: the round-trip time in ms to *result, negative when the target did not
  // answer, -99999 when the script gave no result. Always 0.
  int fConnectTimeCheck(char* ip, int* result);

  // The nap of a check thread between two looks at its flags, in microseconds (5 s).
  void fSetNapUs(long us) { m_lNapUs = us; }

 private:
  static void* fgPingMonitoringTh(void* record);
  // Stops the record's thread, waits for it and frees the record.
  void fEndTarget(_ST_QUORIX_IP_INFO* rec);
  // Adds the five items of a new target and re-sorts the table.
  void fAddTargetItems(const _ST_QUORIX_IP_INFO* rec);

  _ST_QUORIX_IP_INFO** m_stST_QUORIX_IP_INFO;
  int m_nSlots;
  int m_nTAV_GCount;
  int m_nTAVGatherFlag;
  std::atomic<long> m_lNapUs;
  std::mutex m_clMutex;
  std::condition_variable m_clWake;
};
