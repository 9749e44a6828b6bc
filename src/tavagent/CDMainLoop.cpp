// The module agent's main loop and its stop sequence.
#include "tavagent/CDMainLoop.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "common/ProcessFlags.h"
#include "messaging/CVorMsg.h"
#include "metrics/MetricGlobals.h"
#include "tavagent/AgentSignals.h"
#include "tavagent/CMasterWatchdog.h"
#include "tavagent/CPushSender.h"
#include "tavagent/StatusControl.h"
#include "tavagent/TAVGlobals.h"
#include "unit/CAbstractUnitIF.h"
#include "unit/CLaborAbstract.h"

int g_nStatus = 0;
int g_nReady = 0;

#define LOOP_LOGE(...) ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)
#define LOOP_LOGN(...) ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)
#define LOOP_LOGD(...) ORV_LOGD(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)

namespace {
constexpr time_t kAliveTouchSec = 50;
constexpr time_t kWatchdogSec = 60;
constexpr time_t kSessionCheckSec = 86400;
constexpr time_t kConnectSec = 30;
constexpr time_t kStatusLookSec = 2;
constexpr long long kSecondUs = 1000000;
constexpr long kStopWaitUs = 500000;
constexpr int kStopWaits = 10;
constexpr int kImmediateSlots = 4;

// Removes path and creates it again, empty, mode 0444.
void TouchFresh(const std::string& path) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd >= 0) ::close(fd);
}
}  // namespace

CDMainLoop::CDMainLoop(CAbstractUnitIF* l_pclTop, CMasterWatchdog* l_pclDog, CStatusControl* l_pclStatus)
    : m_fnIdleWait([](long us) { fgUSleep(us); }),
      m_pclTop(l_pclTop),
      m_pclDog(l_pclDog),
      m_pclStatus(l_pclStatus) {}

CDMainLoop::~CDMainLoop() = default;

int CDMainLoop::fSend(const char* l_pstrCommand, const char* l_pstrPath) {
  return m_pclTop != nullptr ? m_pclTop->fEventListen(m_clMsgs.fGet(l_pstrCommand, l_pstrPath)) : 0;
}

int CDMainLoop::fTracedSend(const char* l_pstrWhat, const char* l_pstrCommand, const char* l_pstrPath) {
  LOOP_LOGD("UNIT-RUN %s START", l_pstrWhat);
  const int r = fSend(l_pstrCommand, l_pstrPath);
  LOOP_LOGD("UNIT-RUN %s END : %d", l_pstrWhat, r);
  return r;
}

void CDMainLoop::fResetTimers() {
  m_tAlive = m_tAliveCheck = m_tPsCheck = m_tStatusLook = 0;
  m_tInvGather = m_tPerfGather = m_tSessionCheck = m_tConnect = 0;
}

int CDMainLoop::fStartRun(const std::function<int()>& l_fnPrepare) {
  const int pid = static_cast<int>(::getpid());
  LOOP_LOGE("%s:%d START", "TAVAGENT", pid);
  int lang = -1;
  if (std::strcmp(g_strSetEnvLang, "NULL") != 0) lang = ::setenv("LANG", g_strSetEnvLang, 1);
  LOOP_LOGE("LANG=%s,%d", g_strSetEnvLang, lang);
  m_pclStatus->fWriteIdle();
  if (l_fnPrepare && l_fnPrepare() == -1) {
    ::unlink(m_pclStatus->fGetStatusPath().c_str());
    return -1;
  }
  g_nStatus = 1;
  g_nReady = 0;
  if (g_pclCCmdScheduler != nullptr) {
    const std::string jobs = m_stSettings.m_strHome + "../utils/ETC/jobsched_job/4/";
    g_pclCCmdScheduler->fSetCmdSchedulerHomePath(jobs.c_str());
    m_nSavedCmdFlag = g_pclCCmdScheduler->fGetCmdSaveFlag();
    if (g_pclCCmdScheduler->fGetCmdSchedulerType() == 2) g_pclCCmdScheduler->fCmdSchedulerStart();
  }
  return 1;
}

int CDMainLoop::fStartPushSender(CPushSender* l_pclSender) {
  if (l_pclSender->m_pcQueue == nullptr) l_pclSender->m_pcQueue = new Queue<MessageQData*>();
  pthread_t thread;
  const int err = ::pthread_create(&thread, nullptr, fSendThread, l_pclSender);
  if (err != 0) {
    LOOP_LOGE("send thread pthread_create failed.[%s]", std::strerror(err));
    return 0;
  }
  ::pthread_detach(thread);
  LOOP_LOGE("send thread pthread_create success");
  return 1;
}

int CDMainLoop::fInvGatherTimeCheck(time_t l_tLast) {
  const std::string& setting = m_stSettings.m_strInvGatherTime;
  if (setting.find(':') != std::string::npos) {
    // A time of day is read on the wall clock.
    const time_t now = fgClockNow();
    struct tm local {};
    localtime_r(&now, &local);
    char hhmm[8];
    std::snprintf(hhmm, sizeof(hhmm), "%02u:%02u", static_cast<unsigned>(local.tm_hour) % 24u, static_cast<unsigned>(local.tm_min) % 60u);
    if (setting.find(hhmm) != std::string::npos) return std::strcmp(m_strLastGatherTime, hhmm) != 0 ? 1 : 0;
    m_strLastGatherTime[0] = '\0';
    return 0;
  }
  const long period = std::atol(setting.c_str()) * 3600L;
  return (period != 0 && fgClockMonoSec() - l_tLast > period) ? 1 : 0;
}

int CDMainLoop::fSaveInvGatherTime(time_t l_tTime) {
  struct tm local {};
  localtime_r(&l_tTime, &local);
  std::snprintf(m_strLastGatherTime, sizeof(m_strLastGatherTime), "%02u:%02u",
                static_cast<unsigned>(local.tm_hour) % 24u, static_cast<unsigned>(local.tm_min) % 60u);
  return 1;
}

time_t CDMainLoop::fPerfPeriod() const { return g_nCpuStrType != 0 ? 1 : 5; }

long CDMainLoop::fNextDueUs() {
  const long long nowUs = fgClockMonoUs();
  long long due = LLONG_MAX;  // monotonic microseconds of the first due step
  // A step last run at monotonic second `last` with "now - last > gap" is due from second
  // last + gap + 1 on; one never run (0) is due now. A gap below 0 (a setting that makes the
  // step due on every pass) counts as 0: such a step runs once a second, not in a spin.
  auto after = [&](time_t last, time_t gap) {
    const long long at = last == 0 ? 0 : (static_cast<long long>(last) + (gap < 0 ? 0 : gap) + 1) * kSecondUs;
    if (at < due) due = at;
  };
  after(m_tAlive, kAliveTouchSec);
  if (m_pclDog != nullptr && m_pclDog->m_nCheckInterval > 0) after(m_tAliveCheck, kWatchdogSec);
  if (m_pclDog != nullptr && g_nCheckAgentPsCmd == 1 && g_nCheckPSInterval >= 1) after(m_tPsCheck, kWatchdogSec);
  after(m_tPerfGather, fPerfPeriod() - 1);
  after(m_tSessionCheck, kSessionCheckSec);
  after(m_tConnect, kConnectSec);
  after(m_tStatusLook, kStatusLookSec - 1);
  const std::string& inv = m_stSettings.m_strInvGatherTime;
  if (inv.find(':') != std::string::npos) {
    // Times of day are compared to the minute: the next look is at the wall clock's next minute.
    const long long wallUs = fgClockNowUs();
    const long long minuteUs = 60 * kSecondUs;
    const long long at = nowUs + (minuteUs - wallUs % minuteUs);
    if (at < due) due = at;
  } else if (const long hours = std::atol(inv.c_str()); hours != 0) {
    after(m_tInvGather, static_cast<time_t>(hours * 3600L));
  }
  if (m_tInvGather == 0) due = 0;
  if (due <= nowUs) return 0;
  const long long wait = due - nowUs;
  return wait > LONG_MAX ? LONG_MAX : static_cast<long>(wait);
}

int CDMainLoop::fRunPass() {
  ORV_DEBUG_STEP(401, "CDMainLoop", "fRunPass");
  fgSignal_LogPending();
  // Intervals count on the monotonic clock (a wall clock set back or forward moves none of
  // them); the inventory's time of day and its record read the wall clock.
  time_t now = fgClockMonoSec();
  if (g_pclCCmdScheduler != nullptr && g_pclCCmdScheduler->fGetCmdSchedulerType() != 2 && m_nSavedCmdFlag == 0 &&
      g_pclCCmdScheduler->fGetCmdSaveFlag() == 1) {
    g_pclCCmdScheduler->fCmdSchedulerStart();
  }
  if (m_bFirstPass || m_tAlive == 0 || now - m_tAlive > kAliveTouchSec) {
    TouchFresh(m_stSettings.m_strHome + "aproc/shell/4_alive");
    m_tAlive = now;
  }
  if (m_pclDog != nullptr && m_pclDog->m_nCheckInterval > 0 && (m_tAliveCheck == 0 || now - m_tAliveCheck > kWatchdogSec)) {
    ORV_DEBUG_STEP(402, "CDMainLoop", "fProcessCheck");
    LOOP_LOGN("ORVANE process checking");
    m_pclDog->fProcessCheck();
    LOOP_LOGN("ORVANE process checked");
    m_tAliveCheck = now;
  }
  if (m_pclDog != nullptr && g_nCheckAgentPsCmd == 1 && g_nCheckPSInterval >= 1 &&
      (m_tPsCheck == 0 || now - m_tPsCheck > kWatchdogSec)) {
    ORV_DEBUG_STEP(403, "CDMainLoop", "fPSProcessCheck");
    LOOP_LOGE("ORVANE ps process checking");
    m_pclDog->fPSProcessCheck();
    LOOP_LOGE("ORVANE ps process checked");
    m_tPsCheck = now;
  }
  now = fgClockMonoSec();  // a restart tool may have run for a while
  if (m_bFirstPass) {
    fResetTimers();
    LOOP_LOGE("DUnit time init");
  }

  if (fInvGatherTimeCheck(m_tInvGather) == 1 || m_tInvGather == 0) {
    ORV_DEBUG_STEP(404, "CDMainLoop", "IGU");
    m_tInvGather = now;
    fSaveInvGatherTime(fgClockNow());
    const int r = fTracedSend("INV INFO GATHER", "GATHER", "IGU|IGU");
    if (g_nPrint == 1) std::fprintf(stderr, "Invetory gathered : %d\n", r);
  }
  const time_t period = fPerfPeriod();
  bool immediate = false;
  for (int i = 0; i < kImmediateSlots; ++i) immediate = immediate || CLaborAbstract::m_nImmediateFlag[i].load() == 1;
  if (m_tPerfGather == 0 || now - m_tPerfGather >= period || immediate) {
    ORV_DEBUG_STEP(405, "CDMainLoop", "TGU");
    m_tPerfGather = now;
    const int r = fTracedSend("TAV INFO GATHER", "GATHER", "TGU|TGU");
    if (g_nPrint == 1) std::fprintf(stderr, "TAV gathered : %d\n", r);
  }
  if (g_nReady == 0) g_nReady = 1;

  ORV_DEBUG_STEP(406, "CDMainLoop", "RCV");
  const time_t before = fgClockMonoSec();
  if (fSend("RCV|ALL", "TMU|TMU") < 1 && fgClockMonoSec() == before) {
    const long wait = fNextDueUs();
    if (wait > 0) m_fnIdleWait(wait);
  }
  now = fgClockMonoSec();

  if (m_tSessionCheck == 0 || now - m_tSessionCheck > kSessionCheckSec) {
    ORV_DEBUG_STEP(407, "CDMainLoop", "SCHECK");
    m_tSessionCheck = now;
    fTracedSend("SESSION CHECK", "SCHECK", "TMU|TMU");
  }
  if (m_tConnect == 0 || now - m_tConnect > kConnectSec) {
    ORV_DEBUG_STEP(408, "CDMainLoop", "CONNECT");
    m_tConnect = now;
    fTracedSend("CONNECT AGENT", "CONNECT|AGENT", "TMU|TMU");
  }
  int look = 1;  // 2: the file was looked at and found unchanged
  if (m_tStatusLook == 0 || now - m_tStatusLook >= kStatusLookSec) {
    ORV_DEBUG_STEP(409, "CDMainLoop", "status");
    m_tStatusLook = now;
    look = m_pclStatus->fStatusLook();
  }
  m_bFirstPass = false;
  if (look == 0) return 0;
  if (look != 2 && g_nUDPPortCheck == 0 && m_stSettings.m_nCheckUDPBind == 0) {
    LOOP_LOGE("UDP port service runnig fail.-agent stopping");
    return 0;
  }
  return m_pclStatus->m_nLastState == 1 ? 1 : 0;
}

void CDMainLoop::fStopRun() {
  const int pid = static_cast<int>(::getpid());
  g_nUserEventThStatus = 0;
  g_nStatus = 0;
  if (g_pclCCmdScheduler != nullptr) g_pclCCmdScheduler->fCmdSchedulerStop();
  LOOP_LOGE("waitting sub thread stop.");
  LOOP_LOGE("tcp sub thread stop.");
  --g_nReady;
  for (int i = 0; i < kStopWaits; ++i) {
    fgUSleep(kStopWaitUs);
    if (g_nReady == 0) break;
  }
  for (int i = 0; i < kStopWaits; ++i) {
    fgLogLine(LOG_ERROR, __LINE__, "CDMainLoop", "user event close wait[%d]", i);
    if (g_nUserEventCloseWait == 0) break;
    fgUSleep(kStopWaitUs);
  }
  LOOP_LOGE("session connect sub thread stop.");
  m_pclStatus->fWriteIdle();
  LOOP_LOGE("TAVAGENT NORMAL STOP(%d)", pid);
  if (g_nPrint == 1) std::fprintf(stderr, "TAVAGENT NORMAL STOP\n");
  ::unlink(m_pclStatus->fGetStatusPath().c_str());
}
