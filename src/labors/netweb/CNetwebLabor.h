// CNetwebLabor: what the network labors with a gather thread share: starting the thread on the
// first gather pass, and the loop of the labors that rebuild their text once per interval.
#pragma once

#include "labors/host/CHostLabor.h"

// Owns the hand-over of the labor's gather thread. Threads: m_clHandOver is the only state the
// gather thread and the main thread share through this class.
class CNetwebLabor : public CHostLabor {
 public:
  // A labor of the performance gather (gather type 1) that always gathers.
  CNetwebLabor(const char* code, int logItem);

 protected:
  // Main thread: starts fn as the gather thread unless it runs. 1 running; 0 when it could not
  // be created ("pthread_create failed.[errno]" logged; the next pass tries again).
  int fStartGatherThread(void (*fn)(CHostLabor*));
  // Gather thread: sleeps naps seconds at least and until the gather interval has passed
  // (fNapToGather); when it has and nothing waits to be copied, runs read as one cycle and
  // stamps the gather. Returns when stopping.
  void fIntervalLoop(void (*read)(CHostLabor*), int naps = 5);

  CGatherHandOver m_clHandOver;
};
