// CIPCSLabor: the IPC summary labor, code "4.54": the use of System V message queues, shared
// memory segments and semaphores, from the IPC summary script's result line.
#pragma once

#include "labors/netweb/CKernelTableLabor.h"
#include "labors/netweb/KernelTableText.h"

// Owns the ten IPC values (0 at start; after a line that did not parse the rates are -1.0 and
// the counts -1). Threads: the gather thread writes m_stIpcs in a cycle, the main thread reads
// it in the copy.
class CIPCSLabor : public CKernelTableLabor {
 public:
  CIPCSLabor();
  ~CIPCSLabor() override;

  // Gather thread: parses an IPC summary line into the values; the rates become the counts'
  // shares of their maxima. 0 parsed; -1 not (the values then hold the failure values).
  int fGetIPCS_Result(const char* line);

  ST_IPCS_RESULT m_stIpcs;

 protected:
  bool fQualifies(const char* line) const override;
  void fTakeLine(const char* line) override;
  void fPublish() override;
};
