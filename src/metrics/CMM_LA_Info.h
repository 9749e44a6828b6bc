// Load and paging readers: the load averages of /proc/loadavg, and the kernel's paging,
// swapping, page-fault and context-switch counters turned into per-second rates, with the
// run queue and the paging push text.
#pragma once

#include <sys/time.h>

#include <string>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSUtil.h"

// Reads /proc/loadavg; nothing carries between reads. One thread uses one object.
class CMM_LA_Info : public CMM_INIT_Info {
 public:
  CMM_LA_Info();
  // The 1-, 5- and 15-minute averages, or null when the file can't be read or parsed.
  double* fMGetLoadAvg();
  double fMGetLoadAvg_1Min() const { return m_pdLoadAvg[0]; }
  double fMGetLoadAvg_5Min() const { return m_pdLoadAvg[1]; }
  double fMGetLoadAvg_15Min() const { return m_pdLoadAvg[2]; }

 private:
  double m_pdLoadAvg[3];
  std::string m_strBuf;
};

// Slots of the paging counters and of their rates.
enum {
  VM_RUNQ = 0,
  VM_PGIN_KB = 2,
  VM_PGOUT_KB = 3,
  VM_SWPIN = 4,
  VM_SWPOUT = 5,
  VM_FAULT = 7,
  VM_CTXT = 9,
  VM_PGIN = 12,
  VM_PGOUT = 13,
  VM_SLOTS = 14
};

// Owns its utility object, the previous counters and the push text. The first rate sample
// lays the counters down and gives null. Failures are only null (or 0) results; callers log.
// One thread uses one object.
class CMM_VM_Info : public CMM_INIT_Info {
 public:
  CMM_VM_Info();
  ~CMM_VM_Info();

  // One rate sample over the caller's interval (seconds): the VM_ slots (slot 0 the run
  // queue itself). Null on failure and on the first sample.
  double* fMGetVmStat(double seconds);
  // Seconds since the previous call into m_dElapsedTime; 1.
  int fSetElapsedTime();
  // fSetElapsedTime, then fMGetVmStat; with textFlag 1 or more a good sample rewrites the push
  // text. Returns what fMGetVmStat returned.
  double* fMQuorixGetPage(int textFlag);
  // Running entities minus the reader itself, 0 when below 1 or unreadable.
  int fMGetQuorixRunque();

  // Steps of a sample, each 1 on success, 0 on failure.
  int fMGetStat(long* counters);
  int fMGetStat_k2_6(long* counters);
  int fMGetRunque(long* counters);
  int fMGetPageFault(long* counters);

  double fGetElapsedTime() const { return m_dElapsedTime; }
  const char* fGetPushPageTAV() const { return m_pStrRealTimePageTAV; }

 private:
  CSSUtil* m_pclUtil;
  int m_nFirstFlag;
  double m_pdVM[VM_SLOTS];
  long m_plOldVM[VM_SLOTS];
  char m_pStrRealTimePageTAV[512];
  int m_nPageRealTAVSize;
  double m_dElapsedTime;
  struct timeval m_stOldIoTime;
  long m_lPageSize;
  std::string m_strBuf;
  std::string m_strBuf2;
};
