// Pure parsers of the kernel's text files: /proc/stat, /proc/meminfo, /proc/vmstat,
// /proc/loadavg and /proc/<pid>/stat. Each takes the whole text (NUL-terminated) and fills a
// record; none touches a file. Labels are matched at the start of a line, so "Cached:" never
// takes the "SwapCached:" line and a number never runs on into the next line.
#pragma once

#include <cstddef>
#include <vector>

#include "metrics/CMM_INIT_Info.h"

// Counter slots of a cpu line.
enum { CPU_SYS = 0, CPU_USER = 1, CPU_IDLE = 2, CPU_WIO = 3, CPU_NICE = 4, CPU_SLOTS = 5 };

// One "cpuN" line: N and its counters by slot.
struct ST_CPU_ROW {
  int m_nCpuId;
  unsigned long long m_ulTick[CPU_SLOTS];
};

// What /proc/stat gave. m_vRows keeps its capacity between samples.
struct ST_PROC_STAT {
  int m_nHasCpu;                         // the host line "cpu " was there
  unsigned long long m_ulHost[CPU_SLOTS];
  std::vector<ST_CPU_ROW> m_vRows;       // per-CPU lines in file order, at most the limit asked
  int m_nCpuLines;                       // per-CPU lines in the file (also past the limit)
  int m_nHasIntr;
  unsigned long long m_ulIntr;           // first number of "intr": interrupts since boot
  int m_nHasCtxt;
  unsigned long long m_ulCtxt;
  int m_nHasPage;                        // 2.4 layout: "page in out" (pages)
  unsigned long long m_ulPage[2];
  int m_nHasSwap;                        // 2.4 layout: "swap in out" (pages)
  unsigned long long m_ulSwap[2];
};

// Parses /proc/stat. Kernels from 2.6 on (by major, then minor number) give the long cpu
// line: user, nice, system, idle, I/O wait; older ones the short line: user, nice, system,
// idle, with I/O wait 0. At most maxRows per-CPU rows are kept. Returns 1 when the host cpu
// line was found, 0 otherwise (the other fields are still filled).
int fgParseProcStat(const char* text, const ST_OS_VERSION& ver, int maxRows, ST_PROC_STAT* out);

// Labels of /proc/meminfo the readers use.
enum {
  MI_MEMTOTAL = 0,
  MI_MEMFREE,
  MI_BUFFERS,
  MI_CACHED,
  MI_SRECLAIMABLE,
  MI_MEMAVAILABLE,
  MI_INACTIVE_FILE,
  MI_ACTIVE_FILE,
  MI_SWAPTOTAL,
  MI_SWAPFREE,
  MI_COUNT
};

struct ST_MEMINFO {
  unsigned long long m_ulValue[MI_COUNT];  // KB
  unsigned m_nHave;                        // bit (1 << MI_x) when the label was there
  int m_nHasOldSwap;                       // 2.4 layout line "Swap: total used free" (bytes)
  unsigned long long m_ulOldSwap[3];
  int fHas(int label) const { return (m_nHave >> label) & 1u; }
};

// Parses /proc/meminfo. Returns 1 (a text without any known label gives an empty record).
int fgParseMeminfo(const char* text, ST_MEMINFO* out);

// Counters of /proc/vmstat the readers use.
enum { VS_PGPGIN = 0, VS_PGPGOUT, VS_PSWPIN, VS_PSWPOUT, VS_PGFAULT, VS_PGMAJFAULT, VS_COUNT };

struct ST_VMSTAT {
  unsigned long long m_ulValue[VS_COUNT];
  unsigned m_nHave;
  int fHas(int label) const { return (m_nHave >> label) & 1u; }
};

// Parses /proc/vmstat, every line "name value". Returns 1.
int fgParseVmstat(const char* text, ST_VMSTAT* out);

// /proc/loadavg: the three averages (each printed with two decimals) into avg[]. 1 when all
// three were read, else 0.
int fgParseLoadAvg(const char* text, double avg[3]);
// /proc/loadavg: the running and total scheduling entities ("3/250"). 1 when both were read.
int fgParseRunQueue(const char* text, long* running, long* total);

// /proc/<pid>/stat: minor and major page faults (fields 10 and 12), counted from the ")" that
// ends the command name, so a name holding blanks does not shift the fields. 1 when read.
int fgParsePidStatFaults(const char* text, unsigned long long* minflt, unsigned long long* majflt);
