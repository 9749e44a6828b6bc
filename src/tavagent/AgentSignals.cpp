// Signal handling of the module agent.
#include "tavagent/AgentSignals.h"

#include <execinfo.h>
#include <signal.h>

#include <cstring>

#include "common/CaughtSignals.h"
#include "common/CrashLog.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"

#define SIG_LOG(...) ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)

namespace {
const char kStackScript[] = "../../utils/INSTALL/stacktrace.sh";
constexpr const char* kSource = fgLogBaseName(__FILE__);

bool CrashLogOn() { return fgLogOn(LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_NONE) == 1; }

void TraceOnMissingTool(const char* line) {
  if (std::strstr(line, "command not found") != nullptr) fPrintTrace();
}

// The crash path: what the writer thread had queued, one line with the breadcrumb, the frames,
// the script's dump, exit 1.
[[noreturn]] void CrashExit(int signo) {
  fgCrashEnter();
  fgCrashDrainQueue();
  if (CrashLogOn()) {
    CCrashText text;
    text.Add("Catched ").Add(fgSignalName(signo)).Add(" signal").Add(fgDebugDetail());
    fgCrashLogAt(kSource, __LINE__, text);
    fgCrashLogFrames(kSource, __LINE__, false);
  }
  fPrintPstack();
  fgCrashExit();
}
}  // namespace

void fgSignal_Setup() {
  // backtrace loads its unwinder on first use; do it now, not inside a handler.
  void* warm[2];
  (void)::backtrace(warm, 2);
  fgSignalInstall(fgSignal_Catch);
}

void fgSignal_Catch(int signo) {
  if (signo == SIGSEGV || signo == SIGBUS) CrashExit(signo);
  fgSignalRecord(signo);
}

int fgSignal_LogPending() {
  return fgSignalForEachPending([](const char* name, int signo) {
    if (name != nullptr) {
      SIG_LOG("Catched %s signal%s", name, fgDebugDetail());
    } else {
      SIG_LOG("Catched UNKNOWN:%d signal%s", signo, fgDebugDetail());
    }
  });
}

void fgLogQueueDrain() { fgCrashDrainQueue(); }

void fPrintTrace() {
  if (CrashLogOn()) fgCrashLogFrames(kSource, __LINE__, true);
}

void fPrintPstack() {
  const bool on = CrashLogOn();
  if (fgCrashRunScript(kStackScript, kSource, __LINE__, on, TraceOnMissingTool) < 0 && on) {
    // The untranslated text: the translated one may need the locale's lock.
    const char* why = ::strerrordesc_np(errno);
    CCrashText text;
    text.Add("fPrintPstack popen failed[").Add(why != nullptr ? why : "").Add("]");
    fgCrashLogAt(kSource, __LINE__, text);
  }
}
