// CKernelTableLabor: what the OS table and IPC summary labors share: a gather thread that runs
// the labor's script under the timed runner once per gather interval and hands the values of
// its result lines to the performance gather, which publishes them.
#pragma once

#include <cstddef>

#include "labors/netweb/CNetwebLabor.h"

// Owns the labor's item list and its script command. Threads: the gather thread calls
// fTakeLine only while it holds a cycle of m_clHandOver; the main thread calls fPublish only
// while it holds the copy, so the values the two share never need a lock.
class CKernelTableLabor : public CNetwebLabor {
 public:
  // code: "4.53" or "4.54"; command: what popen runs; oids: the labor's items (count of them),
  // kept by pointer; addEveryPass: 1 when every inventory pass adds missing items, 0 when only
  // the pass that starts the thread does.
  CKernelTableLabor(const char* code, int logItem, const char* command, const char* const* oids, size_t count,
                    int addEveryPass);

  // Starts the gather thread unless it runs and adds the missing items as empty (gather flag 2).
  // 0, so no inventory file is written; 1 when the inventory-run flag asked for a performance
  // gather at once (which then ran).
  int fINVGatherStart(CQapData* msg) override;
  // Publishes a finished set of values: 1; 0 when none waits.
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for the labor's items and their leading parts
  // (as text); -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The values are read-only: 0 for every SET.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Gather thread: runs the script and hands each result line that qualifies to fTakeLine; a
  // script that can't be started leaves the values as they are ("popen failed" logged).
  void fRunScript();

 protected:
  // Gather thread: true when line is a result line of the script.
  virtual bool fQualifies(const char* line) const = 0;
  // Gather thread: parses one result line into the values (the failure values when it does
  // not parse).
  virtual void fTakeLine(const char* line) = 0;
  // Main thread: updates every item from the values.
  virtual void fPublish() = 0;

 private:
  static void fGatherTh(CHostLabor* base);
  static void fReadScript(CHostLabor* base);

  const char* m_strCommand;
  const char* const* m_pOids;
  size_t m_nOidCount;
  int m_nAddEveryPass;
};
