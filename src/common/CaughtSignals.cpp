// The record of caught signals and their names.
#include "common/CaughtSignals.h"

#include <signal.h>

#include <atomic>

const int g_nCaughtSignals[9] = {SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS, SIGUSR1, SIGUSR2};

namespace {
std::atomic<unsigned long> g_ulPending{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "the handler may not take a lock");
}  // namespace

void fgSignalRecord(int signo) {
  if (signo > 0 && signo < 64) g_ulPending.fetch_or(1UL << signo, std::memory_order_release);
}

unsigned long fgSignalTake() { return g_ulPending.exchange(0, std::memory_order_acq_rel); }

int fgSignalForEachPending(void (*line)(const char* name, int signo)) {
  const unsigned long pending = fgSignalTake();
  int lines = 0;
  for (int s : g_nCaughtSignals) {
    if ((pending & (1UL << s)) == 0) continue;
    ++lines;
    line(fgSignalName(s), s);
  }
  return lines;
}

void fgSignalInstall(void (*handler)(int)) {
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_flags = 0;
  sigemptyset(&act.sa_mask);
  for (int s : g_nCaughtSignals) sigaddset(&act.sa_mask, s);
  for (int s : g_nCaughtSignals) ::sigaction(s, &act, nullptr);
}

const char* fgSignalName(int signo) {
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
