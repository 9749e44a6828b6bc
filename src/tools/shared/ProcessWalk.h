// Processes by program name: the name of one process, the walk over /proc that finds every
// process of an exact name, and the guarded kill the control programs send to a process id
// they read from a file. A program name is the base name of argv[0] (/proc/<pid>/cmdline up
// to its first NUL byte); /proc/<pid>/comm is cut at 15 characters, so it is not used.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The program name of process pid under the host root root (empty in production) into name
// (size bytes). Returns 1 with the name; 0 when the process is gone or has no command line
// (a kernel thread, a zombie); -1 when the name does not fit (name then empty).
int fgProcessName(const std::string& root, long pid, char* name, size_t size);

// The exact-name walk: appends to *pids the id of every process under root/proc whose program
// name is exactly name, in the order of the /proc folder. One open and one read per process,
// nothing allocated per process. Returns the number found, -1 when /proc can't be read or
// name is empty.
int fgFindProcessesByName(const std::string& root, const char* name, std::vector<pid_t>* pids);

// SIGKILL to every process under root/proc whose program name is exactly name, never to the
// calling process or to pid 1. Returns the number killed, -1 when /proc can't be read.
int fgKillProcessesByName(const std::string& root, const char* name);

// Sends SIGKILL to the process whose id is the text pidText, only when the text is a whole
// decimal number above 1, is not the calling process and the process's program name (under
// root) is exactly name: a status file can name pid 0 (the caller's whole group) or a pid that
// another program took over since. Returns 1 when the signal was sent, 0 when refused (why in
// *reason when not null), -1 when kill failed (errno set).
int fgKillIfNamed(const std::string& root, const char* pidText, const char* name, std::string* reason);
