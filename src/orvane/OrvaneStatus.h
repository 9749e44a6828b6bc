// The status-file side of the master agent: where standard error goes when the control
// program switches print mode, and the signal handler with the loop's side of it.
#pragma once

// Points standard error at the terminal the control program named. Only a terminal is taken:
// a name under "/dev/pts/" or beginning with "/dev/tty", without "..", opened write-only
// without becoming the controlling terminal, without following a symbolic link and without
// creating or truncating anything, and kept only when it is a terminal. 1 when standard error
// now goes there; -1 otherwise (errno set; standard error unchanged).
int fgRedirectStderrToTerminal(const char* name);
// Points standard error at /dev/null. 1, or -1.
int fgRedirectStderrToNull();

// Installs fgSignal_Catch for SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS,
// SIGUSR1 and SIGUSR2, with all of them blocked while it runs. Returns 1.
int fgSignal_Setup();
// The handler. It takes no lock and allocates nothing: a harmless signal is only recorded for
// fgSignal_LogPending. SIGSEGV and SIGBUS write "Catched SIG... signal%s" with the breadcrumb
// straight to the log file and end the process with status 1 (a second fault or an overrun of
// the crash path's time limit ends it with status 1 at once).
void fgSignal_Catch(int signo);
// Logs one line at error level per signal recorded since the last call ("Catched SIGHUP
// signal%s", ..., "Catched UNKNOWN:%d signal%s", with the breadcrumb); returns how many were
// recorded. The main loop calls it on every pass.
int fgSignal_LogPending();

// Start-up files seen from the working directory (the master's bin): the installer's patch
// script "../../utils/INSTALL/patch.sh" runs once (output to patch.out) and moves to
// patch.sh_b, unless others may write to it (then it stays, unrun, and g_nPatchRefused is
// set). 1 run, 0 absent, -1 refused or not movable.
int fgRunPatchScript();
// The restart marker "./restart": 0 when it was there (it is deleted), 1 when not.
int fgTakeRestartMarker();
