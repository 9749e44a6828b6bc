// Signal handling of the module agent: the signals it catches, the crash log of a memory
// fault or bus error, and the lines of the harmless signals, which the main loop writes.
#pragma once

// Installs fgSignal_Catch (flags 0, all caught signals blocked while it runs) for SIGHUP,
// SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS, SIGUSR1 and SIGUSR2, and prepares the
// stack capture so the handler needs no loading.
void fgSignal_Setup();

// The handler. It takes no lock and allocates nothing: a harmless signal is only recorded
// (fgSignal_LogPending writes its line). SIGSEGV and SIGBUS take the crash path: "Catched
// SIG... signal" with the breadcrumb and the frames, the stack-dump script's output, then the
// end of the process with status 1; a second fault or an overrun of the path's time limit ends
// it with status 1 at once.
void fgSignal_Catch(int signo);

// Writes one line per signal recorded since the last call ("Catched SIGHUP signal%s", ...,
// "Catched UNKNOWN:%d signal%s", with the calling thread's breadcrumb); returns how many.
// Called by the main loop on every pass.
int fgSignal_LogPending();

// Crash path only (async-signal-safe). Runs "../../utils/INSTALL/stacktrace.sh <pid>" from the
// working directory with a bounded wait and logs its output line by line; a line that says
// "command not found" adds fPrintTrace.
void fPrintPstack();
// Logs the current call stack, at most 30 frames: "[%d]:[0x%x] %s".
void fPrintTrace();
// For a process about to end without clean-up: with the logger's writer thread
// (LOG_WRITE_THREAD 1), waits while queued lines are being written, at most three seconds.
// Returns at once otherwise.
void fgLogQueueDrain();
