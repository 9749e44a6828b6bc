// General helpers every program links: the alarm handler for time-limited socket calls, small
// file operations (find by pattern, make a directory tree, directory prefixes, move, touch,
// write an inventory text), the dotted IPv4 check, shell quoting, the gatherers' time helpers,
// a string hash and the report of the allocation tracker. The sleep helper fgUSleep lives with
// the clock seam (Clock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Does nothing: installed as the handler of the alarm signal around blocking socket calls,
// so that the alarm only interrupts the call.
void fgCNSocket_CathAlam(int signo);

// Copies into result (size bytes) the name of the first entry of the current directory, in
// directory order, that does not begin with "." and matches the shell pattern. A name that
// does not fit is passed over. 1 when found, 0 when not or the directory can't be read.
int fgFindFileName(const char* pattern, char* result, size_t size);

// The text in single quotes for a shell line (a quote inside becomes '\''): it stays one
// word, whatever it holds.
std::string fgShellWord(const std::string& text);

// Makes the directory and its missing parents, mode 0770. 1 when it exists or was made,
// -1 otherwise ("mkdir fail[path][error]" on standard error when creating fails).
int fgMakeDirectory(const char* path);

// A directory setting as the prefix of the paths under it: the text with exactly one "/" at
// its end (trailing ones folded, one added where none was), so that the directory and a file
// name join with exactly one "/". "/" stays "/"; empty text or null gives "" (the working
// directory).
std::string fgDirPrefix(const char* dir);

// 1 when the text is a dotted IPv4 address: digits and exactly three dots, at most 4 digits
// and a value up to 255 per part, an empty part before a dot counting as 0, a non-empty last
// part. 0 otherwise, also for null.
int fgIPVaildCheck(const char* text);

// Moves source to destination: a rename on one file system, otherwise a copy to the
// source's end followed by deleting the source. 1 when the source is gone and the
// destination holds it whole, else 0 (the source is then left in place).
int fgFileMove(const char* source, const char* destination);

// Removes the file and creates it again, empty, mode 0444. A process that holds the old file
// open keeps the old, deleted file. Returns 1.
int fgTouchFile(const char* path);

// Writes text as the whole content of "../aproc/inv/<name>.inv". 1, or -1 when the file can't
// be opened or the text can't be written whole.
int fStrOidWrite(const char* name, const char* text);

// The current time as seconds with a fraction (microseconds), from the process clock.
double fGetCurQrxTime();
// The current time in whole seconds, from the process clock.
int32_t fGetPushCurQrxTime();

// 31-bit hash: for every byte, taken as signed, hash = hash * 131 + byte in 32-bit
// arithmetic; the result has its top bit cleared (0 for the empty text or null).
unsigned int ELFHash(const char* text);

// The allocation tracker: a table of live blocks with their debug numbers and sizes. Nothing
// in the agents allocates through it, so it stays empty.
struct _ST_MEM_USE_ST {
  void** m_ppvdMEM;
  int* m_pnDebugNum;
  int m_nMemSize;
  int* m_pnMEMSize;
};
extern _ST_MEM_USE_ST g_stMemUse;

// Reports the tracker's totals, per debug number and in sum, on standard error when print
// mode is on. Returns 1.
int fgNPrintAlloc();
