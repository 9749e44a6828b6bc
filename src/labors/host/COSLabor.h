// COSLabor: the operating-system labor "4.2": the OS name, its version and the kernel
// release (inventory), and the state of the host's time synchronisation (performance, from a
// background thread that runs the time-synchronisation script).
#pragma once

#include <sys/utsname.h>

#include "labors/host/CHostLabor.h"

// Two inventory paths, chosen by g_nCpuStrType at each gather: with 0 the old path (name and
// version, on every inventory gather; the time-synchronisation items stay empty), otherwise
// the new path (name, version and kernel release, once per process) and the time-
// synchronisation thread.
//
// Owns its binding table (built once, in the constructor, and only updated after) and its
// query thread. Threads: the main thread calls every slot and alone writes the table; the
// query thread writes m_strNTPqueryResult and the gather stamp between hand-overs
// (m_clGather), and the main thread reads the result only while it holds the hand-over.
class COSLabor : public CHostLabor {
 public:
  COSLabor();
  ~COSLabor() override;

  // Old path with g_nCpuStrType 0 (1); else the new path: 1, or 0 when uname fails.
  int fINVGatherStart(CQapData* msg) override;
  // The old inventory path: 1.
  int fOldINVGatherStart(CQapData* msg);
  // Copies a finished query into 4.2.3.0 and 4.2.5.0, starting the query thread on first use.
  // 0 (also at once with g_nCpuStrType 0).
  int fTAVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // One time-synchronisation query: runs m_strNTPqueryCmd and keeps the text of its "ZARV|"
  // line in m_strNTPqueryResult (empty without one). 0 in every case.
  int fGetNTPquery();
  // Clears the table and adds the five items empty: the inventory items with gather flag 0,
  // the time-synchronisation items with flag 2. Returns the sort's result.
  int fInitInvVb();

  // The uname call (a seam: tests replace it to see the failure paths).
  int (*m_pfnUname)(struct utsname*);

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  char m_strNTPqueryCmd[64];
  char m_strNTPqueryResult[64];  // query thread writes, copy reads (hand-over)
  int m_nFirstFlag;
  int m_nINVFirstFlag;
  char m_strForeCmd[64];
  char m_strBackCmd[64];
  CGatherHandOver m_clGather;

 private:
  static void fNTPqueryGatherTh(CHostLabor* labor);
  // Puts ./shell/ntpq_chronyc_exe.sh in place of ./shell/ntpq_chronyc.sh (a copy with the
  // source's mode, renamed over the target). 1 done, -1 failed (logged).
  int fChronycExeCopy();
};
