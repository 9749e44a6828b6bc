// Signal handling of the update tools: the signals an operator or a closed connection may send
// only interrupt the call in progress, and a crash ends the tool with a line in its log.
#pragma once

// Installs one do-nothing handler for SIGINT, SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE and
// SIGALRM (no automatic restart, so the signal only interrupts the call in progress), and the
// crash handler for SIGSEGV and SIGBUS: it appends "signal <n> received: the program ends" to
// the crash log file (fgSetCrashLogPath) and ends the process with status 128 + n. Every one of
// these signals is blocked while a handler runs.
void fgUpdateToolSignals();

// Sets the file the crash handler writes its line to (the tool's log file). Paths longer than
// 4095 bytes are ignored. Safe against a crash during the call: the handler sees the old path
// or the new one.
void fgSetCrashLogPath(const char* path);
