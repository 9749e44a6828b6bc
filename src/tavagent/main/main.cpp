// The monitoring agent TAVAgent: process start-up and one run of its unit tree.
#include <cstdio>

#include "common/CCmdScheduler.h"
#include "common/CThreadSync.h"
#include "common/CVellLog.h"
#include "common/CmdSync.h"
#include "common/DebugDetail.h"
#include "common/StdDescriptors.h"
#include "tavagent/AgentSignals.h"
#include "tavagent/CDMainLoop.h"
#include "tavagent/CDUnitManagerUnit.h"

namespace {
// The unit of a run that reached its loop. The push sender and the labors' threads use it
// until the process ends, so it is never deleted; kept here it stays reachable.
CDUnitManagerUnit* s_pclRunUnit = nullptr;
}  // namespace

int main() {
  fgKeepStdDescriptors();

  // The scheduler comes first: the settings loader types it.
  g_nCmdSync = 0;
  g_pclCCmdScheduler = new CCmdScheduler();
  fgSignal_Setup();
  g_strDebugDetail[0] = '\0';
  g_nReady = 0;
  g_pclVellLog = nullptr;
  g_pclThreadSync = new CThreadSync();
  // The other process-wide values start at their definitions' values; the loader sets its keys.

  auto* unit = new CDUnitManagerUnit();
  int result = unit->fUnitRun();
  if (unit->fGetRunStarted() == 1 && result == 0) {
    // A regular stop: the threads are not joined, the process end ends them.
    s_pclRunUnit = unit;
    std::fflush(nullptr);
    return 0;
  }
  // The run never reached its loop (registry or a unit failed): an error exit. -1 (no labor
  // list) stays as it is.
  if (unit->fGetRunStarted() == 0 && result >= 0) result = 1;
  delete unit;
  delete g_pclThreadSync;
  g_pclThreadSync = nullptr;
  delete g_pclCCmdScheduler;
  g_pclCCmdScheduler = nullptr;
  return result;
}
