// CPU reader: shares of CPU time between samples of /proc/stat for the host and each logical
// CPU (tenths of a percent), the interrupt rate, the physical CPU count from a script, and
// the CPU inventory table that the inventory tool writes.
#pragma once

#include <string>
#include <vector>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSUtil.h"
#include "metrics/ProcParsers.h"

// Rows of the share array: 0 the host, 1 to 512 the logical CPUs.
#define CPU_MAX_ROWS 512

// Owns its utility object, its previous counters and its texts. The previous counters of a
// CPU are kept under its number (cpuN), so a CPU going offline shifts nothing. One thread
// uses one object. When g_nCpuStrType is 1 at construction the samplers also write a table
// string and a push fragment. Failures set the error code and text (the caller logs them).
class CMM_CPU_Info : public CMM_INIT_Info {
 public:
  CMM_CPU_Info();
  ~CMM_CPU_Info();

  // Samples /proc/stat: row 0 the host, rows 1 to fMGetNCpu() the CPUs in line order, each
  // in slot order (system, user, idle, I/O wait, nice). Null on failure, and on the first
  // table sample (it covers the time since boot).
  unsigned long long* fMGetCpu();
  // The next CPU row after fMGetCpu (rows 1, 2, ...), then null.
  unsigned long long* fMGetCpuNext();
  unsigned long long fMGetCpuSys() const { return m_pnCPU[0][CPU_SYS]; }
  unsigned long long fMGetCpuUser() const { return m_pnCPU[0][CPU_USER]; }
  unsigned long long fMGetCpuIdle() const { return m_pnCPU[0][CPU_IDLE]; }
  unsigned long long fMGetCpuWio() const { return m_pnCPU[0][CPU_WIO]; }
  // Per-CPU rows of the last complete sample (samples once when there is none yet).
  int fMGetNCpu();
  float fGetUtilization() const { return m_fUsed; }
  float fGetLogicalCpuCnt() const { return static_cast<float>(m_nLogicalCpuCnt); }
  // Interrupts per second over the caller's interval; 0 on the first call. Null when
  // /proc/stat or its "intr" line can't be read.
  double* fMGetCpuInterrupt(double seconds);
  // Host row only; null on failure.
  unsigned long long* fMRUL6GatherCpu();
  // Host row and, in the table setting, the push fragment; the row when a fragment was
  // built, else null.
  unsigned long long* fMGetPushCpu();
  // Physical CPU count from the script; 0 when it can't be read.
  int fMGetPhyCpuCnt();
  // Starts the inventory tool's CPU gather: type 1 waits for it, other types hand it to the
  // command scheduler under "cpu_inv_1". Returns the command's or the hand-off's result.
  int fCommandINV(int type);
  // Reads the inventory file's table into the inventory text: 1, or -1 (error text set).
  int fGetCpuINV();
  int fCpuChangeCheck() const { return 1; }
  int fINVFileRemove();

  // Texts of the table setting (null in the other settings).
  const char* fGetStrCpuTAV() const { return m_nStrType == 1 ? m_strCpuTAV.c_str() : nullptr; }
  int fGetCpuTAVCnt() const { return m_nCpuTAVCnt; }
  const char* fGetStrCpuINV() const { return m_nStrType == 1 ? m_strCpuINV.c_str() : nullptr; }
  int fGetCpuINVCnt() const { return m_nCpuINVCnt; }
  const char* fGetPushCpuTAV() const { return m_nStrType == 1 ? m_strRealTimeCpuTAV.c_str() : nullptr; }
  int fGetPushCpuCnt() const { return m_nPushCpuCnt; }

 private:
  // Reads /proc/stat into m_stStat; 1, or 0 with the error text set.
  int fReadStat(int maxRows);
  // Shares of one row against its previous counters.
  void fRowPct(unsigned long long* out, const unsigned long long* now, unsigned long long* old);
  // The previous counters of CPU id (grown on demand); null for an absurd id.
  unsigned long long* fOldRow(int id);
  // Percentages of a share row: used, user, system, I/O wait, idle, clamped.
  void fPercents(const unsigned long long* row, float idle, float pct[5]) const;
  void fAppendRow(const char* name, const float pct[5]);

  unsigned long long m_plOldHost[CPU_SLOTS];      // previous host counters
  std::vector<unsigned long long> m_vOldCpu;      // previous counters by CPU number, 5 each
  std::vector<unsigned char> m_vOldValid;         // 1 where a CPU number has counters
  unsigned long long m_pnCPU[CPU_MAX_ROWS + 1][CPU_SLOTS];
  int m_nNCpu;
  int m_nCpuIndex;
  long m_plIntr;
  double m_pdIntr;
  CSSUtil* m_pclUtil;
  int m_nStrType;  // g_nCpuStrType when built
  int m_nCpuTAVCnt;
  std::string m_strCpuTAV;
  int m_nCpuINVCnt;
  std::string m_strCpuINV;
  char m_strDataPath[512];
  int m_nTAVSkipChk;
  std::string m_strRealTimeCpuTAV;
  float m_fUsed;
  int m_nLogicalCpuCnt;
  int m_nPushCpuCnt;
  std::string m_strBuf;   // /proc/stat text, capacity kept
  ST_PROC_STAT m_stStat;  // parsed sample, capacity kept
};
