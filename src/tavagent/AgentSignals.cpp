// Signal handling of the module agent.
#include "tavagent/AgentSignals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CVellLog.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"

#define SIG_LOG(...) ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)

namespace {
const int kCaught[] = {SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS, SIGUSR1, SIGUSR2};
constexpr int kMaxFrames = 30;
constexpr unsigned kCrashGuardSec = 30;  // a crash log that hangs is cut short by SIGALRM
const char kStackScript[] = "../../utils/INSTALL/stacktrace.sh";
// The logger's writer paces itself at 5 ms a line: three seconds take a full crash dump.
constexpr long kDrainStepNs = 10 * 1000 * 1000;
constexpr int kDrainSteps = 300;

// Bit (1 << signo) per signal caught and not yet logged.
std::atomic<unsigned long> g_ulPendingSignals{0};

const char* SignalName(int signo) {
  switch (signo) {
    case SIGHUP: return "SIGHUP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGTSTP: return "SIGTSTP";
    case SIGPIPE: return "SIGPIPE";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    default: return nullptr;
  }
}

// The crash path: one line with the breadcrumb, the frames, the script's dump, exit 1.
[[noreturn]] void CrashExit(int signo) {
  // Nothing below may keep a dying process alive for long.
  ::signal(SIGALRM, SIG_DFL);
  ::alarm(kCrashGuardSec);
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  SIG_LOG("Catched %s signal%s", SignalName(signo), fgDebugDetail());
  for (int i = 0; i < n; ++i) {
    SIG_LOG("[%d]:[0x%x]", i, static_cast<unsigned>(reinterpret_cast<uintptr_t>(frames[i]) & 0xffffffffu));
  }
  fPrintPstack();
  fgLogQueueDrain();
  ::_exit(1);
}
}  // namespace

void fgSignal_Setup() {
  // backtrace loads its unwinder on first use; do it now, not inside a handler.
  void* warm[2];
  (void)::backtrace(warm, 2);
  struct sigaction act {};
  act.sa_handler = fgSignal_Catch;
  act.sa_flags = 0;
  sigemptyset(&act.sa_mask);
  for (int s : kCaught) sigaddset(&act.sa_mask, s);
  for (int s : kCaught) ::sigaction(s, &act, nullptr);
}

void fgSignal_Catch(int signo) {
  if (signo == SIGSEGV || signo == SIGBUS) CrashExit(signo);
  if (signo > 0 && signo < 64) g_ulPendingSignals.fetch_or(1UL << signo, std::memory_order_relaxed);
}

int fgSignal_LogPending() {
  const unsigned long pending = g_ulPendingSignals.exchange(0, std::memory_order_acq_rel);
  int lines = 0;
  for (int s : kCaught) {
    if ((pending & (1UL << s)) == 0) continue;
    ++lines;
    if (const char* name = SignalName(s)) {
      SIG_LOG("Catched %s signal%s", name, fgDebugDetail());
    } else {
      SIG_LOG("Catched UNKNOWN:%d signal%s", s, fgDebugDetail());
    }
  }
  return lines;
}

void fgLogQueueDrain() {
  CVellLog* log = g_pclVellLog;
  Queue<MessageQWriteLog*>* lines = log != nullptr ? log->fGetMessageQueue() : nullptr;
  if (lines == nullptr) return;
  const struct timespec step = {0, kDrainStepNs};
  for (int i = 0; i < kDrainSteps && lines->getCount() > 0; ++i) ::nanosleep(&step, nullptr);
  ::nanosleep(&step, nullptr);  // the writer is still writing the line it took last
}

void fPrintTrace() {
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  char** names = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    SIG_LOG("[%d]:[0x%x] %s", i, static_cast<unsigned>(reinterpret_cast<uintptr_t>(frames[i]) & 0xffffffffu),
            names != nullptr ? names[i] : "");
  }
  std::free(names);
}

void fPrintPstack() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    SIG_LOG("fPrintPstack popen failed[%s]", std::strerror(errno));
    return;
  }
  char pid[16];
  std::snprintf(pid, sizeof(pid), "%d", static_cast<int>(::getpid()));
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    char* const argv[] = {const_cast<char*>(kStackScript), pid, nullptr};
    ::execv(kStackScript, argv);
    ::_exit(127);
  }
  ::close(out[1]);
  if (child < 0) {
    SIG_LOG("fPrintPstack popen failed[%s]", std::strerror(errno));
    ::close(out[0]);
    return;
  }
  // Lines of up to 255 bytes; a longer one is logged in pieces.
  char line[256];
  size_t used = 0;
  auto flush = [&]() {
    line[used] = '\0';
    SIG_LOG("%s", line);
    if (std::strstr(line, "command not found") != nullptr) fPrintTrace();
    used = 0;
  };
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(out[0], chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        flush();
      } else {
        line[used++] = chunk[i];
        if (used == sizeof(line) - 1) flush();
      }
    }
  }
  if (used > 0) flush();
  ::close(out[0]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}
