// procrix's process reader: two scans of the host's processes a cycle apart, printing one
// top-like line per process (user, pid, %CPU, %MEM, VSZ, RSS, command line) on the second.
// It shares the metric library's records and parsers but lives in a namespace of its own.
#pragma once

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_map>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CMM_PROC_Info.h"
#include "metrics/CSSList.h"
#include "metrics/CSSUtil.h"

namespace procrix {

// Bytes read of a process's stat and cmdline files (the last byte holds the terminator).
constexpr size_t kPidFileSize = 4096;

// Owns its user cache, utility object, previous samples and table text. Paths under /proc go
// through the host root. One thread uses one object.
class CMM_PROC_Info : public CMM_INIT_Info {
 public:
  CMM_PROC_Info();
  ~CMM_PROC_Info();

  // Where the process lines go (standard output unless a test gives its own stream).
  void fSetOutput(FILE* out) { m_pOut = out; }

  // One scan of /proc (mode is kept for the library's signature; every mode scans alike). The
  // process lines are printed from the second scan on. Returns the table text of the scan, or
  // null when no process was listed, or /proc can't be opened.
  char* fMGetProc(int mode);
  // The table text of the last scan; null before one.
  char* fGetProcInfo() { return m_nNProc > 0 ? &m_pstrProcessInfo[0] : nullptr; }
  char* fGetProcessInfo() { return fGetProcInfo(); }
  int fMGetNProcs() const { return m_nNProc; }
  int fGetNewCount() const { return m_nNewCount; }
  int fGetInsertFirst() const { return m_nInsertFirst; }

  // Reads process pid of the open /proc into rec: 1, or 0 when it is dropped. elapsed is in
  // hundredths of a second.
  int fMReadProcTable(int pid, proc_t* proc, ST_PROC_T* rec, unsigned long long totMemKb, double elapsed);
  // %CPU of rec against its previous sample old over elapsed (hundredths of a second): the
  // tick difference (the ticks themselves when they went down) per elapsed time, at least 0;
  // the I/O figures likewise. old takes the new figures and is marked as seen.
  static void fMCompute(ST_PROC_T* rec, ST_PROC_OLD_LIST* old, double elapsed);
  // The command line as shown: leading blanks cut, trailing blanks removed; returns its
  // length (0: nothing left).
  static size_t fCleanArgs(char* text);

  // Hundredths of a second since the previous call; 100 * 10^9 on the first.
  double fMGetTimeDiff() { return ::CMM_PROC_Info::fTimeDiffSince(&m_stLastTime); }
  // MemTotal of /proc/meminfo in KB; 0 when unreadable.
  unsigned long long fMGetSysTotMem() { return ::CMM_PROC_Info::fSysTotMemKb(fHostPath("/proc/meminfo").c_str()); }

 private:
  // Reads <pid>/<name> of the open /proc into m_strFile (at most cap - 1 bytes, terminated);
  // the byte count, -1 when it can't be opened or read.
  long fReadPidFile(int pid, const char* name, size_t cap);
  // The name of the status text's first line into rec as "[name]": 1, or 0 without a name.
  static int fStatusName(const char* text, ST_PROC_T* rec);
  void fAppendRow(const ST_PROC_T& rec);

  CSSUser* m_pclUser;
  CSSUtil* m_pclUtil;
  std::unordered_map<int, ST_PROC_OLD_LIST> m_ProcMap;
  int m_nInsertFirst;  // 1 once a scan listed a process
  int m_nNewCount;     // 1 once a scan ended: lines are printed
  int m_nNProc;
  int m_nCpuCnt;
  int m_nVMFlag;
  int m_nIsVMWare;
  struct timeval m_stLastTime;
  time_t m_tTime;
  std::string m_pstrProcessInfo;  // table text of the last scan
  size_t m_nProcessInfoBufSize;   // capacity the text started with
  FILE* m_pOut;
  int m_nProcFd;  // /proc during a scan, else -1
  char m_strFile[PROC_CMDLINE_MAX + 1];
  proc_t m_stProcT;
  ST_PROC_T m_stProc;
};

}  // namespace procrix

static_assert(procrix::kPidFileSize <= PROC_CMDLINE_MAX, "a process file fits the row's command line");
