// CProcessLabor: the process labor "4.14": the host's process table gathered by a thread, the
// pushed table of the busiest processes, and the real-time process list a manager asks for by
// SET of 4.14.10.0 and then reads as 4.14.11.0.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <string>

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_PROC_Info.h"

// Always runs the thread pattern: a gather thread walks the processes every gather interval
// and the main thread copies each finished table into 4.14.2.0; a push thread queues the push
// table; a SET of 4.14.10.0 = 1 starts a short-lived thread (slot 2) that builds the real-time
// list, which the next performance gather copies into 4.14.11.0.
//
// Owns its three readers (one per thread, since a reader keeps its previous samples). Threads:
// the main thread calls every slot and alone writes the binding table, m_nActionType,
// m_nRealDataSaveTime and m_nOldProcListInit; the gather thread uses m_pclPollProc between
// hand-overs (m_clGather), and the main thread reads it and prunes its map only while it holds
// the copy; the push thread alone uses m_pclPushProc and the push pruning state; the real-time
// thread uses m_pclRealProc from the SET that starts it until it stores 1 in m_nRealDoneFlag,
// and the main thread reads it only after claiming that 1.
class CProcessLabor : public CHostLabor {
 public:
  CProcessLabor();
  ~CProcessLabor() override;

  // Starts the threads when they do not run, copies a finished real-time list, then a finished
  // table: 1 copied, 0 when no cycle waits (or a thread could not be started), -1 when the
  // table is missing or not whole (4.14.2.0 keeps its value).
  int fTAVGatherStart(CQapData* msg) override;
  // Adds 4.14.2.0 and 4.14.11.0 as empty items on the first call; always 0.
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // SET of 4.14.10.0 (UNSIGNED32) from pos on, at most four bindings, each echoed into reply
  // and counted in *count. 1 when taken: a value of 1 starts a real-time list unless one is
  // being built (then only logged), any other value starts nothing. 0 when the binding at pos
  // is another item or of another type, or the list's thread can't be created; -1 for a
  // RESPONSE or a missing argument. A later binding of another item ends the scan.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Points the labor and its readers at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  // The VMware gather setting and whether this host is a VMware hypervisor: both 1 adds the
  // hypervisor's process rows to the gathered table.
  void fSetVMFlag(int gatherFlag, int isVMware);

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_PROC_Info* m_pclPollProc;
  CMM_PROC_Info* m_pclPushProc;
  CMM_PROC_Info* m_pclRealProc;
  // 1 while a real-time list has been started and not yet copied; -1 otherwise.
  int m_nActionType;
  // -1 from the SET that starts a real-time list until its thread has finished it, then 1
  // until the copy claims it (back to -1). Released by the thread, claimed by compare-and-swap.
  std::atomic<int> m_nRealDoneFlag;
  time_t m_nRealDataSaveTime;  // when the last real-time list was copied
  int m_nIsLnkList;
  int m_nVMWareFlag;
  int m_nInvFirstFlag;  // 1 once the inventory gather added the items
  // Successful table copies since the gather reader's previous samples were last pruned.
  int m_nOldProcListInit;
  CGatherHandOver m_clGather;

 private:
  static void fProcessGatherTh(CHostLabor* labor);
  static void fProcessPushGatherTh(CHostLabor* labor);
  static void fProcessRealTh(CHostLabor* labor);

  void fPushInit() override;
  void fPushIntervalChanged(int oldInterval, int newInterval) override;
  int fPushTakeText(int primed, std::string* text, time_t* when) override;

  // Copies a finished real-time list into 4.14.11.0, when one waits.
  void fRealCopy();
  // Copies the gather thread's finished table into 4.14.2.0 and prunes the reader's map on
  // the 21st and 22nd copy. 1 copied, 0 when no cycle waits, -1 when the table is missing or
  // not whole (4.14.2.0 keeps its value).
  int fTableCopy();
  // One binding of a SET at position pos: 1 a 4.14.10.0 of type UNSIGNED32 (echoed into
  // reply, its value in *value), 0 when the position holds another binding, -1 when there is
  // none.
  int fSetBinding(CQapData* request, int pos, CQapData* reply, unsigned long long* value);
  // Starts the real-time thread. 1 started, 0 when it could not be created.
  int fStartRealList();

  // Push thread only: the pruning of the push reader's map on its 600-second schedule.
  void fPushPrune(time_t now);
  int m_nPushPruneStage;
  time_t m_tPushMarkTime;
};
