// Crash breadcrumb: the last notable step a thread reached, for the fatal-signal log line.
#pragma once

#include <atomic>

// A step is recorded, not formatted: the number, the source and function names and the line.
// The names must be texts that live for the whole run (literals or static arrays).
// The text "(DEBUG NO : %d)[%s:%s:%d]\n" is made only when it is read, by fgDebugDetail().
// One record per thread: a fatal signal is handled on the thread that faulted, so its log line
// names that thread's last step, and threads never write over each other's record.
struct DebugStep {
  int no = 0;
  const char* source = nullptr;
  const char* func = nullptr;
  int line = 0;
  bool set = false;
};

extern thread_local DebugStep g_stDebugStep;

// The calling thread's breadcrumb text ("" before its first step). Async-signal-safe: it formats
// into a buffer of the thread's own without snprintf, so a signal handler may call it. The text
// stays valid until the thread's next call.
const char* fgDebugDetail();

// Forgets the calling thread's step: the breadcrumb reads "" again.
void fgDebugDetailClear();

inline void fgDebugStepSet(int no, const char* source, const char* func, int line) {
  DebugStep& step = g_stDebugStep;
  step.set = false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  step.no = no;
  step.source = source;
  step.func = func;
  step.line = line;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  step.set = true;
}

#define ORV_DEBUG_STEP(no, source, func) fgDebugStepSet((no), (source), (func), __LINE__)
