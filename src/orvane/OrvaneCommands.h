// How the master runs outside programs and watches the files they leave: a program's words
// run without a shell and waited for, and the identity of a file that a script replaces.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>

// Runs argv[0] with the arguments of the null-ended argv, each one word that no shell reads,
// with no signal blocked, and waits for it. With stop, the wait looks at *stop ten times a
// second and, once it is set, ends the program (TERM) and waits for its end. The program's
// exit status (0-255), 128 plus the signal that ended it, or -1 when it could not be started.
int fgRunAndWait(const char* const argv[], const std::atomic<bool>* stop = nullptr);

// argv shown as one line for a log: its words joined by blanks.
std::string fgShownCommand(const char* const argv[]);

// Runs argv as fgRunAndWait does with its standard output on a pipe, hands each output line
// (line feed removed) to line, reads to the end and waits for it. The exit status as
// fgRunAndWait gives it; -1 when it could not be started (line never called).
int fgRunReadLines(const char* const argv[], const std::function<void(const char* line)>& line);

// Runs argv as fgRunAndWait does (no stop flag), with input and a line feed as its standard
// input through a pipe, so the text is in no argument or environment the program's process
// shows. input is at most 4095 bytes (one pipe write, never blocking). The exit status; -1
// when the program could not be started or input is too long.
int fgRunWithInput(const char* const argv[], const std::string& input);

// Identity of a file as a waiter compares it: a change is a new inode (a script renames a
// copy over the file) or a new modification time to the nanosecond (two changes may share a
// second). A missing file is its own identity.
struct ST_FILE_STAMP {
  bool exists = false;
  ino_t ino = 0;
  time_t sec = 0;
  long nsec = 0;
  explicit ST_FILE_STAMP(const char* path);
  bool operator==(const ST_FILE_STAMP& o) const {
    return exists == o.exists && ino == o.ino && sec == o.sec && nsec == o.nsec;
  }
  bool operator!=(const ST_FILE_STAMP& o) const { return !(*this == o); }
};
