// Signal handling of the module agent: the signals it catches, the crash log of a memory
// fault or bus error, and the lines of the harmless signals, which the main loop writes.
#pragma once

// Installs fgSignal_Catch (flags 0, all caught signals blocked while it runs) for SIGHUP,
// SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS, SIGUSR1 and SIGUSR2, and prepares the
// stack capture so the handler needs no loading.
void fgSignal_Setup();

// The handler. SIGSEGV and SIGBUS write "Catched SIG... signal" with the breadcrumb and the
// call stack, run the stack-dump script and end the process with status 1. Every other
// signal is only recorded; fgSignal_LogPending writes its line.
void fgSignal_Catch(int signo);

// Writes one line per signal recorded since the last call ("Catched SIGHUP signal%s", ...,
// "Catched UNKNOWN:%d signal%s", with the calling thread's breadcrumb); returns how many.
// Called by the main loop on every pass.
int fgSignal_LogPending();

// Runs "../../utils/INSTALL/stacktrace.sh <pid>" (fork and exec, from the working directory)
// and logs its output line by line; a line that says "command not found" adds fPrintTrace.
void fPrintPstack();
// Logs the current call stack, at most 30 frames: "[%d]:[0x%x] %s".
void fPrintTrace();
// For a process about to end without clean-up: with the logger's writer thread
// (LOG_WRITE_THREAD 1), waits until the writer has taken every queued line, at most three
// seconds, and a step more for the last one to be written. Returns at once otherwise.
void fgLogQueueDrain();
