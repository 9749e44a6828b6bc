// One run of the master agent: the status file that the control program writes, the loop
// that obeys it and the stop sequence.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "common/ProcessFlags.h"
#include "common/StatusFile.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/OrvaneStatus.h"
#include "unit/UnitLog.h"

int CDUnitManagerUnit::fStatusWrite(const char* text) {
  if (BFileWrite(m_strStatus.c_str(), g_nSignalPid, 1, text) == 1) return 1;
  ORV_UNI_LOGE("BFileWrite init failed");
  return -1;
}

int CDUnitManagerUnit::fStatusLook(int* state) {
  struct stat st;
  if (::stat(m_strStatus.c_str(), &st) != 0) {
    ORV_UNI_LOGE("status file failed ,l_nStatus[%d]", *state);
    return 0;
  }
  // The time is compared to the nanosecond, and a replaced file by its inode too: a command
  // written in the same second as the last look is still seen.
  if (st.st_mtim.tv_sec == g_tmtime && st.st_mtim.tv_nsec == g_tmtimeNsec && st.st_ino == g_tmIno) return 1;
  g_tmtime = st.st_mtim.tv_sec;
  g_tmtimeNsec = st.st_mtim.tv_nsec;
  g_tmIno = st.st_ino;

  int first = 0;
  int value = 0;
  char text[D_STATUS_TTY_SIZE + 1] = {0};
  if (BFileRead(m_strStatus.c_str(), &first, &value, text) != 1) {
    ORV_UNI_LOGE("BFileRead =-1 [%d]", *state);
    if (g_nPrint == 1) std::fprintf(stderr, "BFileRead failed for stop\n");
    return 0;
  }
  text[D_STATUS_TTY_SIZE] = '\0';
  *state = value;

  if (first == 0) {
    if (value == 1) fStatusWrite(text);
  } else if (first == -1) {
    if (text[0] != '\0') {
      if (std::strcmp(text, "OFF") == 0) {
        g_nPrint = 0;
        fgRedirectStderrToNull();
      } else {
        g_nPrint = 1;
        if (fgRedirectStderrToTerminal(text) != 1) {
          const int err = errno;
          ORV_UNI_LOGE("print terminal refused : %s", std::strerror(err));
          if (g_nPrint == 1) std::fprintf(stderr, "error : %s\n", std::strerror(err));
        }
      }
      fStatusWrite("");
    }
  } else if (first == -2) {
    const char* blank = std::strchr(text, ' ');
    if (blank != nullptr && blank[1] != '\0') CVellLog::fSetLogModeBit(blank + 1);
  }
  return 1;
}

int CDUnitManagerUnit::fStopRun(int state, int listenFailed) {
  ORV_DEBUG_STEP(301, "OrvaneRun.cpp", "fStopRun");
  if (listenFailed == 0) {
    g_nStatus = 0;
    // The virtual-agent thread works with this unit and its labors: it ends first.
    fVAgentStop();
    if (g_pclCCmdScheduler != nullptr) g_pclCCmdScheduler->fCmdSchedulerStop();
    ORV_UNI_LOGE("waitting sub thread stop.");
    fModuleAgentAutoStop();
    ORV_UNI_LOGE("tcp sub thread stop.");
    for (int i = 0; i < 5; ++i) {
      --g_nReady;
      g_nStatus = 0;
      fgUSleep(1000000);
      if (g_nReady.load() <= 0) break;
    }
    ORV_UNI_LOGE("session connect sub thread stop.");
  }
  fStatusWrite("");
  ORV_UNI_LOGE("ORVANE NORMAL STOP(%d)", g_nSignalPid);
  if (g_nPrint == 1) std::fprintf(stderr, "ORVANE NORMAL STOP(%d)\n", g_nSignalPid);
  ::unlink(m_strStatus.c_str());
  return state;
}

int CDUnitManagerUnit::fDUnitRun() {
  ORV_DEBUG_STEP(201, "OrvaneRun.cpp", "fDUnitRun");
  m_nRunStarted = 1;
  const int start = fRunStart();
  if (start < 0) return -1;
  if (start == 0) return fStopRun(m_stLoop.m_nState, 1);
  while (fRunPass() == 1) {
  }
  // A stop that a manager asked for (the run flag cleared while the status file still says
  // run) ends as a stop record does, with state 0.
  const int state = g_nStatus.load() == 0 && m_stLoop.m_nState == 1 ? 0 : m_stLoop.m_nState;
  return fStopRun(state, 0);
}
