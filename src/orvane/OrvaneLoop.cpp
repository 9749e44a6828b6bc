// The master agent's main loop: the start of a run (shared labor list, module agents, bind,
// scheduler, running mode) and one pass (signal lines, alive file, watches, gathers, sessions,
// alive check, connect, automatic update or virtual-agent thread and the calls it handed over,
// status file).
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/CObjectBuffer.h"
#include "common/Clock.h"
#include "common/CmdSync.h"
#include "common/CommonUtil.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "messaging/SocketSettings.h"
#include "common/ProcessFlags.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/OrvaneStatus.h"
#include "unit/CEventUnit.h"
#include "unit/CInfoGatherUnit.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/UnitLog.h"

#define ORV_UNI_LOGD(...) ORV_LOG_CODE(LOG_DEBUG, LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "UNI", __VA_ARGS__)

namespace {

constexpr const char* kSource = "OrvaneLoop.cpp";
// Seconds between two touches of "masalive".
constexpr time_t kTouchSeconds = 50;
// Seconds between two gathers of each gather unit.
constexpr time_t kGatherSeconds = 10;
// Seconds between two looks at the status file.
constexpr time_t kStatusLookSeconds = 2;
constexpr long long kSecondUs = 1000000;

}  // namespace

CAbstractUnitIF* CDUnitManagerUnit::fFindUnit(const char* code) {
  CObjectBuffer* units = fGetUnitBuffer();
  return units != nullptr ? static_cast<CAbstractUnitIF*>(units->fGetObject(code)) : nullptr;
}

int CDUnitManagerUnit::fSendCommand(const char* command, const char* path) {
  if (!m_pclLoopMsgs) m_pclLoopMsgs.reset(new CVorMsgCache());
  m_pclLastLoopMsg = m_pclLoopMsgs->fGet(command, path);
  return fEventListen(m_pclLastLoopMsg);
}

int CDUnitManagerUnit::fIdleWait() {
  const long wait = fNextDueUs();
  if (wait <= 0) return 1;
  // One wait over the listening socket and every session: a request, an answer or a new
  // connection ends it at once.
  if (m_pclDTCPManagerUnit == nullptr) return fgUSleep(wait);
  m_pclDTCPManagerUnit->fWaitSessions((wait + 999) / 1000);
  return 1;
}

long CDUnitManagerUnit::fNextDueUs() {
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  const ST_LOOP_STATE& t = m_stLoop;
  const long long nowUs = fgClockMonoUs();
  const long long wallUs = fgClockNowUs();
  long long due = LLONG_MAX;  // monotonic microseconds of the first due step
  auto at = [&due](long long when) {
    if (when < due) due = when;
  };
  // A step last run at monotonic second `last` with "now - last > gap" is due from second
  // last + gap + 1 on; one never run (0) is due now. A gap below 0 (a setting that makes the
  // step due on every pass) counts as 0: such a step runs once a second, not in a spin.
  auto after = [&at](time_t last, time_t gap) {
    at(last == 0 ? 0 : (static_cast<long long>(last) + (gap < 0 ? 0 : gap) + 1) * kSecondUs);
  };
  after(t.m_tTouch, kTouchSeconds);
  // A changed module-agent table is taken up at once by the watches that are on.
  const bool watch = settings.m_nCheckInterval > 0;
  const bool psWatch = settings.m_nCheckAgentPsCmd == 1 && settings.m_nCheckPSInterval > 0;
  if (watch) after(t.m_tWatch, kWatchSeconds);
  if (psWatch) after(t.m_tPsWatch, kWatchSeconds);
  if ((watch || psWatch) && g_nModuleAgentSet.load() != 0) at(0);
  after(t.m_tInvGather, kGatherSeconds);
  after(t.m_tPerfGather, kGatherSeconds);
  if (t.m_tAliveCheck == 0) at(0);
  at(CTimeSchedule::fgNextDueUs(settings.m_strAliveCheckTime.c_str(), t.m_tAliveCheck, nowUs, wallUs));
  if (t.m_tConnect == 0) at(0);
  at(CTimeSchedule::fgNextDueUs(settings.m_strConnectTryTime.c_str(), t.m_tConnect, nowUs, wallUs));
  // A virtual-agent thread that failed to start is tried again at the passes the other
  // steps bring (the status look's at least).
  if (t.m_nVAgentMode == 0) {
    if (t.m_tRenewer == 0 || g_nRenewerTime.load() > 0) {
      at(0);
    } else if (CTimeSchedule::fgIsTimeList(m_strRenewerTime) != 0) {
      at(CTimeSchedule::fgNextDueUs(m_strRenewerTime, t.m_tRenewer, nowUs, wallUs));
    } else {
      after(t.m_tRenewer, static_cast<time_t>(m_nRenewerInterval));
    }
  }
  if (m_clMainCalls.fPendingCount() > 0) at(0);
  after(t.m_tStatusLook, kStatusLookSeconds - 1);
  if (due <= nowUs) return 0;
  const long long wait = due - nowUs;
  return wait > LONG_MAX ? LONG_MAX : static_cast<long>(wait);
}

int CDUnitManagerUnit::fRunStart() {
  ORV_DEBUG_STEP(211, kSource, "fRunStart");
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  m_stLoop = ST_LOOP_STATE();
  m_nThreadStart = 0;
  // The calls a helper thread hands over run on this thread.
  m_clMainCalls.fSetOwner();
  ORV_UNI_LOGE("%s:%d START", fGetCode(), g_nSignalPid);
  if (settings.m_strSetenvLang != "NULL") {
    const int set = ::setenv("LANG", settings.m_strSetenvLang.c_str(), 1);
    ORV_UNI_LOGE("LANG=%s,%d", settings.m_strSetenvLang.c_str(), set);
  } else {
    ORV_UNI_LOGE("LANG=%s,%d", "NULL", -1);
  }
  fStatusWrite("");

  // One labor list for the three units that work on labors.
  ORV_DEBUG_STEP(212, kSource, "fRunStart");
  auto* igu = dynamic_cast<CInfoGatherUnit*>(fFindUnit("IGU"));
  CObjectList* labors = igu != nullptr ? igu->fGetLaborList() : nullptr;
  if (labors == nullptr) {
    ORV_UNI_LOGE("LABOR LIST IS NULL");
    ::unlink(m_strStatus.c_str());
    return -1;
  }
  if (auto* evu = dynamic_cast<CEventUnit*>(fFindUnit("EVU"))) evu->fSetLaborList(labors);
  if (auto* tgu = dynamic_cast<CInfoGatherUnit*>(fFindUnit("TGU"))) tgu->fSetLaborList(labors);

  if (auto* tmu = dynamic_cast<CTCPManagerUnit*>(fFindUnit("TMU"))) {
    tmu->fSetEventBuf(settings.m_nEventBufFlag, settings.m_nEventBufSize * 1048576);
    if (auto* own = dynamic_cast<CDTCPManagerUnit*>(tmu)) own->fSetChangeIpUpdateFlag(settings.m_nChangeIpUpdateFlag);
  }

  ORV_DEBUG_STEP(213, kSource, "fRunStart");
  fModuleAgentAutoStart();

  // Sessions whose peer is gone without a word are found within the alive-check interval
  // (and at most the socket default), so twice that interval at most finds every dead one.
  if (CTimeSchedule::fgIsTimeList(settings.m_strAliveCheckTime.c_str()) == 0) {
    const long interval = std::strtol(settings.m_strAliveCheckTime.c_str(), nullptr, 10);
    if (interval > 0 && interval < g_nSocketDeadTime) g_nSocketDeadTime = static_cast<int>(interval);
  }

  ORV_DEBUG_STEP(214, kSource, "fRunStart");
  fSendCommand("BIND", "TMU|TMU");
  const char* bound = m_pclLastLoopMsg->fGetResult(1);
  if (bound == nullptr || std::strcmp(bound, "OK") != 0) {
    ORV_UNI_LOGE("Listen fail");
    return 0;
  }
  ORV_UNI_LOGN("Listen success");
  g_nStatus = 1;
  g_nReady = 0;

  if (g_pclCCmdScheduler != nullptr) {
    const std::string jobs = settings.m_strHomePath + "../utils/ETC/jobsched_job/2/";
    g_pclCCmdScheduler->fSetCmdSchedulerHomePath(jobs.c_str());
  }

  // Virtual-agent mode: VAGENT_TYPE present, not "NULL", and a number other than 0.
  const std::string& type = settings.m_strVAgentType;
  const int named = settings.m_nHasVAgentType != 0 && type != "NULL";
  m_stLoop.m_nVAgentMode = named && fgConfNumber(type.c_str()) != 0 ? 1 : 0;
  if (named) {
    ORV_UNI_LOGE("Agent running mode : %d(VAGENT_TYPE=%s)", m_stLoop.m_nVAgentMode, type.c_str());
  } else {
    ORV_UNI_LOGE("Agent running mode : %d(VAGENT_TYPE is not found or NULL)", 0);
  }

  if (g_pclCCmdScheduler != nullptr) {
    m_stLoop.m_nSavedCmdFlag = g_pclCCmdScheduler->fGetCmdSaveFlag();
    if (g_pclCCmdScheduler->fGetCmdSchedulerType() == 2) g_pclCCmdScheduler->fCmdSchedulerStart();
  }
  return 1;
}

int CDUnitManagerUnit::fRunPass() {
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  ST_LOOP_STATE& t = m_stLoop;
  // The lines of the signals caught since the last pass (the handler itself writes nothing).
  fgSignal_LogPending();
  // Every interval of the pass counts on the monotonic clock: a wall clock set back or
  // forward neither holds a step back nor fires it early. Wall time goes only into the
  // fired-lists of the time-of-day schedules.
  time_t now = fgClockMonoSec();

  ORV_DEBUG_STEP(221, kSource, "alive file");
  if (t.m_tTouch == 0 || now - t.m_tTouch > kTouchSeconds) {
    t.m_tTouch = now;
    if (fTouchAliveFile() != 1) ORV_UNI_LOGE("alive file %s not written", m_strOrvaneTouchPath.c_str());
  }

  // The scheduler starts when its first command arrives (the queue type started at run start).
  if (g_pclCCmdScheduler != nullptr && g_pclCCmdScheduler->fGetCmdSchedulerType() != 2 && t.m_nSavedCmdFlag == 0 &&
      g_pclCCmdScheduler->fGetCmdSaveFlag() == 1 && g_nCmdSync.load() == 0) {
    ORV_DEBUG_STEP(222, kSource, "scheduler start");
    g_pclCCmdScheduler->fCmdSchedulerStart();
  }

  ORV_DEBUG_STEP(223, kSource, "watches");
  fWatchPass(now, &t.m_tWatch, &t.m_tPsWatch);

  // A run's first pass makes the gathers, the session work and the status look fire at once.
  now = fgClockMonoSec();
  if (t.m_nFirstPass != 0) t.m_tStatusLook = t.m_tAliveCheck = t.m_tConnect = t.m_tInvGather = t.m_tPerfGather = 0;

  // "GATHER" to a gather unit between its debug and print lines.
  auto gather = [this](const char* path, const char* kind, const char* printKind) {
    ORV_UNI_LOGD("Unit-Run %s info gather start", kind);
    if (g_nPrint == 1) std::fprintf(stderr, "%s info gather start\n", printKind);
    const int r = fSendCommand("GATHER", path);
    ORV_UNI_LOGD("Unit-Run %s info gather end : %d", kind, r);
    if (g_nPrint == 1) std::fprintf(stderr, "%s info gather end : %d\n", printKind, r);
  };
  if (t.m_tInvGather == 0 || now - t.m_tInvGather > kGatherSeconds) {
    ORV_DEBUG_STEP(224, kSource, "IGU");
    t.m_tInvGather = now;
    gather("IGU|IGU", "inv", "INV");
  }
  now = fgClockMonoSec();
  if (t.m_tPerfGather == 0 || now - t.m_tPerfGather > kGatherSeconds || g_nImmediateSendFlag.load() == 1) {
    ORV_DEBUG_STEP(225, kSource, "TGU");
    t.m_tPerfGather = now;
    gather("TGU|TGU", "tav", "TAV");
  }
  if (g_nReady.load() == 0) g_nReady = 1;

  ORV_DEBUG_STEP(226, kSource, "SELECT/RCV");
  const time_t reference = fgClockMonoSec();
  fSendCommand("SELECT", "TMU|TMU");
  const int received = fSendCommand("RCV|ALL", "TMU|TMU");
  if (received <= 0 && fgClockMonoSec() == reference) fIdleWait();

  now = fgClockMonoSec();
  if (t.m_tAliveCheck == 0 || fAliveCheckTimeCheck(static_cast<long>(t.m_tAliveCheck)) == 1) {
    ORV_DEBUG_STEP(227, kSource, "SCHECK");
    t.m_tAliveCheck = now;
    fSaveAliveCheckTime(static_cast<long>(fgClockNow()));
    ORV_UNI_LOGN("Unit-Run session check start");
    const int r = fSendCommand("SCHECK", "TMU|TMU");
    ORV_UNI_LOGN("Unit-Run session check end : %d", r);
    if (g_nPrint == 1) std::fprintf(stderr, "Session checked : %d\n", r);
  }

  now = fgClockMonoSec();
  if (t.m_tConnect == 0 || fConnectTryTimeCheck(static_cast<long>(t.m_tConnect)) == 1) {
    ORV_DEBUG_STEP(228, kSource, "CONNECT");
    t.m_tConnect = now;
    fSaveConnectTryTime(static_cast<long>(fgClockNow()));
    ORV_UNI_LOGN("Unit-Run connect manager check start");
    const int r = fSendCommand(settings.m_nCpuStrGather != 0 ? "CONNECT|DISTB_MANAGER" : "CONNECT|MANAGER", "TMU|TMU");
    ORV_UNI_LOGN("Unit-Run tav connect manager check end : %d", r);
    if (g_nPrint == 1) std::fprintf(stderr, "Connect checked : %d\n", r);
    fgNPrintAlloc();
    // Buffered events go out once the first manager session has been up long enough.
    auto* tmu = dynamic_cast<CTCPManagerUnit*>(fFindUnit("TMU"));
    if (settings.m_nEventBufFlag != 0 && tmu != nullptr) {
      const long long up = tmu->fGetEventConnectAge();
      if (up != -1 && up > settings.m_nEventBufSTime) tmu->fSendEventMsg();
    }
  }

  ORV_DEBUG_STEP(229, kSource, "renewer");
  if (t.m_nVAgentMode != 0) {
    // Started once per run; a failed start is tried again at the next pass.
    if (m_nThreadStart == 0 && fVAgentStart() == 1) m_nThreadStart = 1;
  } else if (fRenewerDue(t.m_tRenewer, fgClockMonoSec()) == 1) {
    t.m_tRenewer = fgClockMonoSec();
    fSaveRenewerTime(static_cast<long>(fgClockNow()));
    if (settings.m_nCpuStrGather != 0) {
      ORV_UNI_LOGE("quorix, Renewer no need");
    } else {
      // The update tool under the timed runner, as separate words: the loop waits for it.
      ORV_UNI_LOGE("Renewer Start1");
      fRunRenewer();
      ORV_UNI_LOGE("Renewer End1");
    }
  }

  // Calls the virtual-agent thread handed over run here, between two passes' work.
  fRunMainCalls();

  now = fgClockMonoSec();
  t.m_nFirstPass = 0;
  if (t.m_tStatusLook == 0 || now - t.m_tStatusLook >= kStatusLookSeconds) {
    ORV_DEBUG_STEP(230, kSource, "status");
    t.m_tStatusLook = now;
    if (fStatusLook(&t.m_nState) != 1) return 0;
  }
  return t.m_nState == 1 && g_nStatus.load() == 1 ? 1 : 0;
}
