// Process helpers of the companion programs: starting a program without a shell, waiting for
// it, and the programs' signal handling.
#pragma once

#include <sys/types.h>

#include <vector>

// Starts the program at path with argv (argv[0] first, ended by a null) directly, no shell in
// between, with no signal blocked. The child keeps the caller's working directory, process
// group and descriptors 0 to 2 (every other descriptor these programs open is close-on-exec).
// Returns the child's process id, or -1 (errno set) when it could not be started.
pid_t fgToolSpawn(const char* path, char* const argv[]);

// Waits for the child to end, going on after interrupting signals. Returns its wait status,
// or -1 (errno set).
int fgToolWait(pid_t child);

// Runs "path arg" (arg a single argument) and waits for it. Returns its wait status, or -1
// when it could not be started.
int fgToolRun(const char* path, const char* arg);

// Runs path with args as its arguments after argv[0] (path itself), no shell in between, and
// waits for it. stdoutFile, when given, becomes its standard output (created or emptied, never
// through a symbolic link); search looks path up on PATH when it holds no "/". Returns its wait
// status, or -1 (errno set) when it could not be started, stdoutFile not opened included.
// dir, when given, is the folder the child changes into before path (relative to it) is run;
// the caller keeps its own folder. stderrFile, when given, becomes its standard error (appended
// to, "/dev/null" to drop it).
int fgToolRunArgs(const char* path, const std::vector<const char*>& args, const char* stdoutFile = nullptr,
                  bool search = false, const char* dir = nullptr, const char* stderrFile = nullptr);

// The log level of a LOG_MODE word: "DEBUG" 1, "NORMAL" 2, "ERROR" 3; any other word 0 (no log).
int fgToolLogLevel(const char* mode);

// Installs one handler for the signals to ignore: it does nothing, so the signals interrupt
// at most a call in progress, and unlike SIG_IGN it is not handed down to the commands a
// program starts. onCrash serves SIGSEGV and SIGBUS; it must use async-signal-safe calls
// only and end the process. All of these signals are blocked while either handler runs.
void fgToolSignals(const int* ignored, int count, void (*onCrash)(int));

// As fgToolSignals, but the noted signals are recorded (fgSignalRecord) for the program's loop
// to log, not ignored.
void fgToolRecordSignals(const int* noted, int count, void (*onCrash)(int));
