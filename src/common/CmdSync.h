// g_nCmdSync: the process-wide flag that serialises the configuration files' backup and
// replacement, the command scheduler's start and stop scripts and the master agent's
// administrative scripts, so that no two of them run at once.
#pragma once

#include <atomic>

// 1 while a serialised step runs, 0 otherwise.
extern std::atomic<int> g_nCmdSync;

// Waits in 1-second steps (on the process clock) while the flag is set, then sets it; the
// test and the set are one atomic step. what names the step for the waiting trace.
void fgCmdSyncEnter(const char* what);
// Clears the flag.
void fgCmdSyncLeave();

// Runs a shell command through a pipe, serialised by the flag, reading its output to the
// end and waiting for it. The command is a fixed text of the caller's, never built from
// outside input. Returns 1 when the command could be started, -1 when not.
int fgCmdSyncRun(const char* command);
