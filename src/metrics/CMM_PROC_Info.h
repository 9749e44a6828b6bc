// Process reader: walks the host's processes and builds the process table string (every
// process, ended by an end row), the push table (the processes with the highest CPU, memory
// or I/O figures) and the real-time list, with per-process CPU shares and I/O rates computed
// against the previous walk of the same object. Also the pure parsers of a process's stat,
// statm, io and cmdline files.
#pragma once

#include <dirent.h>
#include <sys/time.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSList.h"
#include "metrics/CSSUtil.h"

// Longest command line kept (bytes of the cmdline file read), and longest short name.
#define PROC_CMDLINE_MAX 10240
#define PROC_NAME_MAX 64

// A process's stat, statm and io files as parsed. Times are in ticks (hundredths of a
// second), sizes of statm in pages, vsize in bytes, rss in pages, I/O in bytes.
typedef struct proc_s {
  char cmd[PROC_NAME_MAX + 1];  // short name, between the first "(" and the last ")"
  char state;
  int pid, ppid, pgrp, session, tty, tpgid, priority, nice;
  unsigned long long flags, min_flt, cmin_flt, maj_flt, cmaj_flt;
  unsigned long long utime, stime;
  long long cutime, cstime;
  unsigned long long num_threads, it_real_value, start_time, vsize, rss, rss_rlim;
  unsigned long long start_code, end_code, start_stack, kstk_esp, kstk_eip;
  unsigned long long signal, blocked, sigignore, sigcatch, wchan;
  long long size, resident, share, trs, lrs, drs, dt;  // statm
  unsigned long long io_read, io_write;                 // read_bytes, write_bytes of io
} proc_t;

// One process of a walk, as its row shows it. CPU times are 64-bit: a long-lived
// multi-threaded server passes 2^31 ticks (248 days of CPU time).
typedef struct _ST_PROC {
  char l_strPname[PROC_CMDLINE_MAX + 1];  // command line, "[name]" when empty, or the short name
  char l_strUname[33];
  char l_strCTime[22];
  char l_strStart[22];
  char l_strFName[PROC_NAME_MAX + 1];
  int l_nPid, l_nPPid;
  int l_nNice, l_nPriority;
  char l_chStatus;  // S, R, T, Z or ?
  unsigned long l_ulVSZ, l_ulRSS;  // KB
  float l_dPCPU, l_dPMEM;
  int l_nThreads;
  long long l_nCTime, l_nUTime, l_nSTime;  // ticks
  long long l_nStart;                      // seconds since the epoch
  int l_nIsUpNow;
  int l_uPSid;
  double l_dPUserCpu, l_dPSysCpu;
  double l_dIOByte;      // KB read and written since the previous walk
  double l_dIOByteRate;  // KB per second
  double l_dIOByteCom;   // KB since the process started
} ST_PROC_T;

// One process of the push collection: the row's figures and the short name.
typedef struct _ST_PROCALL_LIST {
  char l_strPname[PROC_NAME_MAX + 1];
  char l_strUname[33];
  char l_strFName[PROC_NAME_MAX + 1];
  int l_nPid, l_nPPid;
  int l_nNice, l_nPriority;
  char l_chStatus;
  unsigned long l_ulVSZ, l_ulRSS;
  float l_dPCPU, l_dPMEM;
  int l_nThreads;
  long long l_nCTime, l_nUTime, l_nSTime;
  long long l_nStart;
  int l_nIsUpNow;
  int l_uPSid;
  double l_dPUserCpu, l_dPSysCpu;
  double l_dIOByte, l_dIOByteRate, l_dIOByteCom;
  float l_f100CPU;  // the CPU share over the number of CPUs, 0 to 100
} ST_PROCALL_LIST;

// The previous sample of one process. The start time tells a reused process id from the
// process seen before.
typedef struct _ST_PROC_OLD_LIST {
  int m_nPid;
  unsigned long long m_ullStartTime;  // ticks since boot
  long long m_fOldCpuTime, m_fOldUserCpuTime, m_fOldSysCpuTime;  // ticks
  double m_dIOByteCom;                                           // KB
  double m_dCurTime;                                             // hundredths of a second
  int m_nDelFlag;                                                // 1: seen since fProcMapUpdate
} ST_PROC_OLD_LIST;

// Owns its user cache, utility object, previous samples, push collection and texts. One
// thread uses one object (the process labor gives its poll, push and real-time threads one
// each). Reads the process-wide settings g_nGetProcessType, g_nGetProcessJAVA,
// g_nExecedFileNameFlag, g_nProcExtendFlag and g_nProcSleepCnt at each walk. Paths under
// /proc go through the host root; the scripts and their result files are relative to the
// agent's bin directory.
class CMM_PROC_Info : public CMM_INIT_Info {
 public:
  CMM_PROC_Info();
  ~CMM_PROC_Info();

  // One walk: a mode below 1 builds the poll table (ended by the end row), 1 or more the push
  // table. Returns the text when at least one row was produced, else null (also when /proc
  // can't be opened).
  char* fMGetProc(int mode);
  // The real-time list (no rates); null when no process was listed or /proc can't be opened.
  char* fMGetRealProc();
  // The text of the last walk or list; null before the first.
  char* fGetProcInfo();
  char* fGetProcessInfo() { return fGetProcInfo(); }
  int fMGetNProcs() const { return m_nNProc; }
  // The VMware gather setting and whether the host is a VMware hypervisor: rows of the
  // hypervisor's processes join the poll table when both are 1.
  void fSetVMFlag(int gatherFlag, int isVMware) {
    m_nVMFlag = gatherFlag;
    m_nIsVMWare = isVMware;
  }
  // Marks every previous sample as not seen; fProcMapErase then drops those still not seen.
  void fProcMapUpdate();
  void fProcMapErase();
  size_t fProcMapSize() const { return m_ProcMap.size(); }
  // Empties the result text: 1.
  int fMClearRealProc();

  // Pure parsers of one process's files; text is len bytes (no terminator needed). Each
  // returns 1, or 0 when the text is short or malformed (nothing past len is read).
  // stat: pid, the name between the first "(" and the last ")", then the 33 fields from the
  // state to wchan; a tty of 0 becomes -1.
  static int fMStat2Proc(const char* text, size_t len, proc_t* out);
  // statm: the seven page counts.
  static int fMStatm2Proc(const char* text, size_t len, proc_t* out);
  // io: read_bytes and write_bytes ("cancelled_" lines skipped); missing lines leave 0.
  // Always 1.
  static int fMIo2Proc(const char* text, size_t len, proc_t* out);
  // A command line's NUL-separated arguments into one line of at most size - 1 characters,
  // NUL bytes becoming blanks. Returns the length written.
  static size_t xfrm_cmdline(const char* raw, size_t len, char* out, size_t size);
  // Removes trailing blanks of a command line; "<defunct>" when nothing remains.
  static void fTrimArgs(char* text, size_t size);
  // The state letter shown: D and S give S, R, T and Z themselves, anything else ?.
  static char fStatusOf(char state);

  // Rates of rec against its previous sample prev at now (hundredths of a second); prev
  // takes the new figures. A previous sample of another process (a reused id: other start
  // time) counts as zero, so the new process's whole CPU time and I/O stand for the
  // interval. No time passed gives rates of 0; a negative result becomes 0.
  static void fMNewCompute(ST_PROC_T* rec, const proc_t& proc, ST_PROC_OLD_LIST* prev, double now);

  // Hundredths of a second on the clock seam.
  static double fMGetCurTime();
  // Hundredths of a second since the previous call; 100 * 10^9 on the first.
  double fMGetTimeDiff() { return fTimeDiffSince(&m_stLastTime); }
  // MemTotal of /proc/meminfo in KB; 0 when unreadable.
  unsigned long long fMGetSysTotMem() { return fSysTotMemKb(fHostPath("/proc/meminfo").c_str()); }
  // Hundredths of a second from *last to now on the clock seam (100 * 10^9 while *last is
  // zero); *last takes now.
  static double fTimeDiffSince(struct timeval* last);
  // MemTotal in KB of the meminfo file at path; 0 when unreadable.
  static unsigned long long fSysTotMemKb(const char* path);
  // A listing of the open directory fd on a close-on-exec descriptor of its own (fd stays
  // open for openat); null on failure, with errno set.
  static DIR* fOpenListing(int fd);
  // Lines of /proc/stat that start with "cpu", less the host line; -1 when unreadable.
  int fGetCurrentCpuCnt();

 private:
  // Reads process pid from the open /proc: 1, or 0 when it is to be skipped.
  int fMReadProcTable(int pid, proc_t* proc, ST_PROC_T* rec, unsigned long long totMemKb, double now, int mode);
  int fMRealReadProcTable(int pid, proc_t* proc, ST_PROC_T* rec);
  // The stat file of pid into proc and the short name into rec; the owner in *uid. 1, or 0.
  int fReadStat(int pid, proc_t* proc, ST_PROC_T* rec, int* uid);
  // The command line into rec, or "[name]" when it is empty.
  void fReadArgs(int pid, ST_PROC_T* rec);
  // Start time from the uptime and the owner's name.
  void fStartAndUser(const proc_t& proc, int uid, ST_PROC_T* rec);
  // Reads <pid>/<name> of the open /proc into m_strFile (at most cap bytes); the byte count,
  // -1 when it can't be opened or read. With uid set, the file's owner goes there.
  long fReadPidFile(int pid, const char* name, size_t cap, int* uid);
  // Opens /proc and reads the uptime; 1, or 0 (nothing open).
  int fWalkBegin();
  void fWalkEnd();
  // The Java CPU share from the scripts (2.4 kernels); 1 when rec was updated.
  int fJavaPcpu(ST_PROC_T* rec, int* topInfoRun);
  void fAppendPollRow(const ST_PROC_T& rec, int layout, int index, float p100);
  void fCollect(const ST_PROC_T& rec, float p100);
  void fMTopProcNew();
  void fAppendVMWareRows();
  // Handles one process of a walk: reads it, writes or collects its row. 1 when counted.
  int fWalkOne(int pid, int mode, int layout, int psPath, unsigned long long totMemKb, double now, int cpus,
               int* topInfoRun);
  // The ps path and the Java script apply to 2.4 kernels only (major and minor number).
  int fIsKernel24() const { return m_stOsVersion.l_nMajorNum == 2 && m_stOsVersion.l_nMinorNum == 4 ? 1 : 0; }

  CSSUser* m_pclUser;
  CSSUtil* m_pclUtil;
  int m_nNProc;
  int m_nVMFlag;
  int m_nIsVMWare;
  time_t m_tTime;
  char m_strUpTime[64];
  long long m_llUpTime;
  std::unordered_map<int, ST_PROC_OLD_LIST> m_ProcMap;
  int m_nInsertFirst;
  std::string g_stringPollProcess;
  const char* m_pstrPollProcInfo;
  char* m_pstrProcReturn;
  struct timeval m_stLastTime;
  char m_strPushSplit[2][4];
  int m_nActiveSize;
  std::vector<ST_PROCALL_LIST> m_stAllProcList;  // push collection of one walk
  std::vector<int> m_vOrder;                     // indexes into it, sorted by one figure
  std::vector<int> m_vTop;                       // selected indexes
  int m_nProcFd;                                 // /proc during a walk, else -1
  char m_strFile[PROC_CMDLINE_MAX + 1];          // one process file
  proc_t m_stProcT;
  ST_PROC_T m_stProc;
};

// Push-collection comparators: 1 when a belongs after b (descending by the figure, then
// ascending by process id).
int compare_allcpu(const ST_PROCALL_LIST& a, const ST_PROCALL_LIST& b);
int compare_allmem(const ST_PROCALL_LIST& a, const ST_PROCALL_LIST& b);
int compare_allio(const ST_PROCALL_LIST& a, const ST_PROCALL_LIST& b);
