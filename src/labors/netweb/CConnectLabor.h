// CConnectLabor: the TCP connect labor, code "4.19". Managers set a table of targets (address
// and port) by index; SETs wait in a pending list that the gather pass applies after it has
// collected a finished check cycle. One thread checks every target once per gather interval
// with the connect script, and the gather pass publishes the connect time, a connected flag
// and a status of each target.
#pragma once

#include <memory>
#include <mutex>

#include "labors/host/CHostLabor.h"
#include "labors/netweb/CIpPortList.h"

// Owns both lists and the check thread. Threads: the main thread runs the SET, the gather pass
// and fUpdateSetData and alone uses m_pclSetIpPortList, m_nThreadFlag and m_nTAVFirstFlag; the
// check thread walks m_pclIpPortList and writes each target's m_lConnectTime only between
// starting a cycle (seeing m_nGatherEnd 0, the last cycle collected, and m_nVBUpdateEnd 1) and
// ending it (m_nGatherEnd to 1); the main thread changes m_pclIpPortList only after claiming
// the results (m_nVBUpdateEnd to 0 while m_nGatherEnd is 1). Both flags change only under
// m_clLock.
class CConnectLabor : public CHostLabor {
 public:
  CConnectLabor();
  ~CConnectLabor() override;

  // Nothing to gather: 1.
  int fINVGatherStart(CQapData* msg) override;
  // Collects a finished check cycle and applies the pending changes; starts the check thread
  // once there is a target or a pending change. 0 when it meets the first finished cycle (that
  // cycle is collected at the next call); 1 otherwise.
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for "4.19.1.1" to "4.19.1.5" and their
  // leading parts; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Queues an add, change or removal of one target. 1 accepted; 0 refused (the refused binding
  // echoed); -1 for missing arguments or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Applies the pending changes in arrival order and empties the pending list; the number of
  // changes freed.
  long fUpdateSetData();
  // One check of ip:port: the connect time in µs to *result, negative when the connection
  // failed (an empty result file: -1). 1; -999 when the script left no result file.
  int fConnectTimeCheck(char* ip, int port, int* result);

  // The nap of the check thread between two looks at the interval, in microseconds (5 s).
  void fSetNapUs(long us) { m_lNapUs = us; }

 private:
  static void fgConnectMonitoringTh(CHostLabor* base);
  // Check thread: one cycle over every target when the minimum time has passed.
  void fCheckCycle();

  std::unique_ptr<CIpPortList> m_pclIpPortList;
  std::unique_ptr<CIpPortList> m_pclSetIpPortList;
  int m_nThreadFlag;
  int m_nGatherEnd;
  int m_nVBUpdateEnd;
  int m_nTAVFirstFlag;
  long m_lNapUs;
  std::mutex m_clLock;
};
