// The master agent Orvane: process start-up and the restart loop of its unit tree.
#include <unistd.h>

#include "common/CCmdScheduler.h"
#include "common/CThreadSync.h"
#include "common/CVellLog.h"
#include "common/CmdSync.h"
#include "common/DebugDetail.h"
#include "common/StdDescriptors.h"
#include "messaging/SocketSettings.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/OrvaneStatus.h"

int main() {
  fgKeepStdDescriptors();
  g_pstrSocketMsgPath[0] = '\0';

  // Before anything else, so that an installer's patch runs exactly once.
  fgRunPatchScript();

  g_nCmdSync = 0;
  g_nRestartFlag = fgTakeRestartMarker();

  // One command scheduler for the process; every run of the unit tree shares it.
  g_pclCCmdScheduler = new CCmdScheduler();
  fgSignal_Setup();
  fgDebugDetailClear();
  g_nSignalPid = static_cast<int>(::getpid());
  g_nReady = 0;
  g_pclVellLog = nullptr;
  g_pclThreadSync = new CThreadSync();
  g_nModuleAgentSet = 0;
  g_nRenewerTime = 0;

  // A state value of 2 in the status file rebuilds the unit tree in the same process.
  CDUnitManagerUnit* unit = nullptr;
  int result = 0;
  do {
    delete unit;
    unit = new CDUnitManagerUnit();
    result = unit->fUnitRun();
    // A run that never reached its loop failed to set up: that is an error exit.
    if (unit->fGetRunStarted() == 0) result = 1;
  } while (result == 2);

  delete unit;
  delete g_pclCCmdScheduler;
  g_pclCCmdScheduler = nullptr;
  delete g_pclThreadSync;
  g_pclThreadSync = nullptr;
  delete g_pclVellLog;
  g_pclVellLog = nullptr;
  return result;
}
