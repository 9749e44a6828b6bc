// Signals that a handler only records and the main loop logs: the record the handlers share,
// and the names of the signals the agents catch.
#pragma once

// The signals the agents catch, in the order their handlers are installed.
extern const int g_nCaughtSignals[9];

// Installs handler for every signal of g_nCaughtSignals with one sigaction, no flags, all of
// those signals blocked while it runs.
void fgSignalInstall(void (*handler)(int));

// Records a caught signal (1 to 63) for the loop. Async-signal-safe: one atomic or.
void fgSignalRecord(int signo);
// The signals recorded since the last call, as bits (1 << signo), and forgets them. A signal
// that came several times in between is one bit.
unsigned long fgSignalTake();
// Takes the signals recorded since the last call and calls line(name, signo) once for each, in
// the order of g_nCaughtSignals (name as fgSignalName gives it). Returns how many.
int fgSignalForEachPending(void (*line)(const char* name, int signo));
// "SIGHUP", "SIGTTIN", "SIGTTOU", "SIGTSTP", "SIGPIPE", "SIGSEGV" or "SIGBUS"; null for any
// other signal (the agents log those as "UNKNOWN:<number>").
const char* fgSignalName(int signo);
