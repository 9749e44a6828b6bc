// The crash path of a program: log lines written with write(2) alone on a descriptor that the
// logger keeps pointed at its current file, the frames of the faulting thread, the stack-dump
// script run with a bounded wait, and a guard that ends the process with status 1 when the
// path faults again or runs too long. What a signal handler calls here is async-signal-safe:
// no lock, no allocation, no stdio, no locale.
#pragma once

#include <cstddef>

// ---- The logger's side (ordinary code) ----

// Points the crash descriptor at the file the logger `owner` just opened (fd). The descriptor
// is reserved at the first call and stays for the life of the process, so a handler never
// sees it closed; a new file only replaces what it refers to. 1, or -1 when none could be had.
int fgCrashLogFollow(int fd, const void* owner);
// The logger `owner` is going away: when the descriptor follows its file, it is pointed at
// /dev/null again, so crash lines go nowhere rather than into a file nobody owns.
void fgCrashLogForget(const void* owner);
// Local time's offset from UTC in seconds, which the logger finds when it formats a time; the
// crash path adds it to the system clock for the time of its lines.
void fgCrashLogSetUtcOffset(long seconds);
// A logger's writer queue: fgCrashLogQueued when a line is queued, fgCrashLogWritten once one
// was written (or dropped unwritten).
void fgCrashLogQueued();
void fgCrashLogWritten();
// True once a thread entered the crash path: a writer thread then writes without its pace.
bool fgCrashLogUnpaced();

// ---- The handler's side (async-signal-safe) ----

// One log line built on the stack: pieces of text and numbers, cut at the buffer's end.
class CCrashText {
 public:
  CCrashText& Add(const char* text);
  CCrashText& Add(const char* text, size_t length);
  CCrashText& Int(long value);
  CCrashText& Hex(unsigned long value);
  const char* Data() const { return m_strText; }
  size_t Length() const { return m_nLength; }

 private:
  char m_strText[1536];
  size_t m_nLength = 0;
};

// Enters the crash path on the calling thread. The first thread to get here goes on (returns):
// a guard ends the process with status 1 after the total time, and a fault of this thread
// inside the path no longer waits behind the handler's mask but ends the process with status 1
// at once. A thread that faults while another is in the path waits for that one to end the
// process. Never fails.
void fgCrashEnter();
// Writes one line in the logger's two forms, "[HHMMSS][INFO][code]text" and
// "[HHMMSS][INFO][file][line]text", to the crash descriptor (and to standard error in print
// mode). Nothing happens while no logger has opened a file.
void fgCrashLogCode(const char* code, const CCrashText& text);
void fgCrashLogAt(const char* file, int line, const CCrashText& text);
// The calling thread's return addresses, at most 30, one line each "[%d]:[0x%x]" (the low 32
// bits of the address), or "[%d]:[0x%x] %s" with the symbol text when symbols is true.
void fgCrashLogFrames(const char* file, int line, bool symbols);
// Runs `script <pid>` (fork and exec, from the working directory, in a process group of its
// own) and, when log is true, logs each line of its output (lines of up to 255 bytes; a longer
// one in pieces) and calls eachLine (when not null) after each. The script gets at most the
// dump time: then it is killed with its group. 1 when it ended in time, 0 when it was cut
// short, -1 when it could not be started (errno set).
int fgCrashRunScript(const char* script, const char* file, int line, bool log, void (*eachLine)(const char* text));
// Gives a writer thread the time to write what was queued before the crash: waits until those
// lines were written, while the writer makes progress, at most three seconds.
void fgCrashDrainQueue();
// Ends the process with status 1 without any clean-up.
[[noreturn]] void fgCrashExit();

// The path's time limits in milliseconds: the stack-dump script's and the whole path's (from
// fgCrashEnter). Defaults 30,000 and 40,000. Tests shorten them; set before a crash.
void fgCrashSetLimits(int dumpMs, int totalMs);
