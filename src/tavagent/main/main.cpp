// The monitoring agent TAVAgent: process start-up and one run of its unit tree.
#include <cstdio>
#include <cstdlib>

#include "common/CCmdScheduler.h"
#include "common/CThreadSync.h"
#include "common/CVellLog.h"
#include "common/CmdSync.h"
#include "common/DebugDetail.h"
#include "common/StdDescriptors.h"
#include "messaging/QapSettings.h"
#include "tavagent/AgentSignals.h"
#include "tavagent/CDMainLoop.h"
#include "tavagent/CDUnitManagerUnit.h"

namespace {
// Ends the process after a regular stop with status 0. The push sender, the labors' and the
// scheduler's threads are not joined and still run: nothing may be destroyed under them (the
// unit, static objects), so the process ends without any clean-up, once the logger's writer
// thread has written the queued lines.
[[noreturn]] void EndAfterStop() {
  fgLogQueueDrain();
  std::fflush(nullptr);
  std::_Exit(0);
}
}  // namespace

int main() {
  fgKeepStdDescriptors();

  // The scheduler comes first: the settings loader types it.
  g_nCmdSync = 0;
  g_pclCCmdScheduler = new CCmdScheduler();
  fgSignal_Setup();
  fgDebugDetailClear();
  g_nReady = 0;
  g_pclVellLog = nullptr;
  g_pclThreadSync = new CThreadSync();
  // The code page assumed for local text until the codec's locale check decides (EUC-KR); the
  // other process-wide values start at their definitions' values, the loader sets its keys.
  g_nEnvLocale.store(4);

  auto* unit = new CDUnitManagerUnit();
  int result = unit->fUnitRun();
  if (unit->fGetRunStarted() == 1 && result == 0) EndAfterStop();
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
