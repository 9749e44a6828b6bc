// Load-average and paging readers (see CMM_LA_Info.h).
#include "metrics/CMM_LA_Info.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "metrics/MetricGlobals.h"
#include "metrics/ProcParsers.h"

CMM_LA_Info::CMM_LA_Info() : m_pdLoadAvg{0.0, 0.0, 0.0} {}

double* CMM_LA_Info::fMGetLoadAvg() {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/loadavg"), &m_strBuf) < 1) return nullptr;
  double avg[3];
  if (fgParseLoadAvg(m_strBuf.c_str(), avg) != 1) return nullptr;
  std::memcpy(m_pdLoadAvg, avg, sizeof(avg));
  return m_pdLoadAvg;
}

CMM_VM_Info::CMM_VM_Info()
    : m_pclUtil(new CSSUtil()),
      m_nFirstFlag(0),
      m_pdVM{},
      m_plOldVM{},
      m_pStrRealTimePageTAV{},
      m_nPageRealTAVSize(512),
      m_dElapsedTime(0.0),
      m_stOldIoTime{0, 0},
      m_lPageSize(getpagesize()) {
  fSetElapsedTime();  // the first interval runs from construction
}

CMM_VM_Info::~CMM_VM_Info() { delete m_pclUtil; }

int CMM_VM_Info::fSetElapsedTime() {
  struct timeval now;
  fgClockNowTv(&now);
  m_dElapsedTime = static_cast<double>(now.tv_sec - m_stOldIoTime.tv_sec) +
                   static_cast<double>(now.tv_usec - m_stOldIoTime.tv_usec) / 1000000.0;
  m_stOldIoTime = now;
  return 1;
}

int CMM_VM_Info::fMGetStat(long* counters) {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/stat"), &m_strBuf) < 1) return 0;
  ST_PROC_STAT st;
  fgParseProcStat(m_strBuf.c_str(), m_stOsVersion, 0, &st);
  if (!st.m_nHasPage) return fMGetStat_k2_6(counters);
  // 2.4 layout: page and swap counts and context switches in /proc/stat, page faults from
  // every process.
  if (!st.m_nHasSwap || !st.m_nHasCtxt) return 0;
  counters[VM_PGIN] = static_cast<long>(st.m_ulPage[0]);
  counters[VM_PGOUT] = static_cast<long>(st.m_ulPage[1]);
  counters[VM_PGIN_KB] = static_cast<long>(m_pclUtil->fPage2k(st.m_ulPage[0]));
  counters[VM_PGOUT_KB] = static_cast<long>(m_pclUtil->fPage2k(st.m_ulPage[1]));
  counters[VM_SWPIN] = static_cast<long>(st.m_ulSwap[0]);
  counters[VM_SWPOUT] = static_cast<long>(st.m_ulSwap[1]);
  counters[VM_CTXT] = static_cast<long>(st.m_ulCtxt);
  return fMGetPageFault(counters);
}

int CMM_VM_Info::fMGetStat_k2_6(long* counters) {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/vmstat"), &m_strBuf2) < 1) return 0;
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/stat"), &m_strBuf) < 1) return 0;
  ST_VMSTAT vs;
  ST_PROC_STAT st;
  fgParseVmstat(m_strBuf2.c_str(), &vs);
  fgParseProcStat(m_strBuf.c_str(), m_stOsVersion, 0, &st);
  if (vs.m_nHave != (1u << VS_COUNT) - 1 || !st.m_nHasCtxt) return 0;
  counters[VM_PGIN_KB] = static_cast<long>(vs.m_ulValue[VS_PGPGIN]);
  counters[VM_PGOUT_KB] = static_cast<long>(vs.m_ulValue[VS_PGPGOUT]);
  counters[VM_SWPIN] = static_cast<long>(vs.m_ulValue[VS_PSWPIN]);
  counters[VM_SWPOUT] = static_cast<long>(vs.m_ulValue[VS_PSWPOUT]);
  long pgin = static_cast<long>(static_cast<unsigned long>(counters[VM_PGIN_KB]) * 1024UL /
                                static_cast<unsigned long>(m_lPageSize));
  long pgout = static_cast<long>(static_cast<unsigned long>(counters[VM_PGOUT_KB]) * 1024UL /
                                 static_cast<unsigned long>(m_lPageSize));
  counters[VM_PGIN] = pgin < 0 ? 0 : pgin;
  counters[VM_PGOUT] = pgout < 0 ? 0 : pgout;
  counters[VM_FAULT] = static_cast<long>(vs.m_ulValue[VS_PGFAULT] + vs.m_ulValue[VS_PGMAJFAULT]);
  counters[VM_CTXT] = static_cast<long>(st.m_ulCtxt);
  return 1;
}

int CMM_VM_Info::fMGetRunque(long* counters) {
  if (CSSUtil::fFile2Str(fHostPathBuf("/proc/loadavg"), &m_strBuf) < 1) return 0;
  long running = 0;
  long total = 0;
  if (fgParseRunQueue(m_strBuf.c_str(), &running, &total) != 1) return 0;
  counters[VM_RUNQ] = running >= 1 ? running - 1 : 0;
  return 1;
}

int CMM_VM_Info::fMGetQuorixRunque() {
  long counters[VM_SLOTS] = {};
  if (fMGetRunque(counters) != 1) return 0;
  return static_cast<int>(counters[VM_RUNQ]);
}

int CMM_VM_Info::fMGetPageFault(long* counters) {
  const std::string procDir = fHostPath("/proc");
  DIR* dir = opendir(procDir.c_str());
  if (dir == nullptr) return 0;
  unsigned long long sum = 0;
  std::string path;
  while (struct dirent* ent = readdir(dir)) {
    if (ent->d_name[0] < '0' || ent->d_name[0] > '9') continue;
    path.assign(procDir).append("/").append(ent->d_name).append("/stat");
    if (CSSUtil::fFile2Str(path.c_str(), &m_strBuf2) < 1) continue;
    unsigned long long minflt = 0;
    unsigned long long majflt = 0;
    if (fgParsePidStatFaults(m_strBuf2.c_str(), &minflt, &majflt) != 1) continue;
    sum += minflt + majflt;
  }
  closedir(dir);
  counters[VM_FAULT] = static_cast<long>(sum);
  return 1;
}

double* CMM_VM_Info::fMGetVmStat(double seconds) {
  long counters[VM_SLOTS] = {};
  if (fMGetStat(counters) != 1 || fMGetRunque(counters) != 1) return nullptr;
  int delta[VM_SLOTS];
  m_pclUtil->fGetAddition(VM_SLOTS, delta, counters, m_plOldVM);
  m_pdVM[VM_RUNQ] = static_cast<double>(counters[VM_RUNQ]);
  for (int i = 1; i < VM_SLOTS; ++i) {
    // A counter that went back (or wrapped), or an interval that is not positive, gives 0.
    m_pdVM[i] = (delta[i] > 0 && seconds > 0.0) ? static_cast<double>(delta[i]) / seconds : 0.0;
  }
  if (m_nFirstFlag == 0) {
    m_nFirstFlag = 1;
    return nullptr;
  }
  return m_pdVM;
}

double* CMM_VM_Info::fMQuorixGetPage(int textFlag) {
  fSetElapsedTime();
  double* vm = fMGetVmStat(m_dElapsedTime);
  if (vm == nullptr || textFlag < 1) return vm;
  std::memset(m_pStrRealTimePageTAV, 0, sizeof(m_pStrRealTimePageTAV));
  const char* key = g_ptrAgentKey != nullptr ? g_ptrAgentKey : "";
  const char* is = ORV_PUSH_ITEM;
  const char* fs = ORV_PUSH_FIELD;
  std::snprintf(m_pStrRealTimePageTAV, static_cast<size_t>(m_nPageRealTAVSize),
                "%s%s%s%s%.2f%s%s%s%s%.2f%s%s%s%s%.2f%s%s%s%s%.2f%s%s%s%s%.2f%s%s%s%s%.2f%s", key, is, "4.9.1.0", fs,
                vm[VM_PGIN_KB], fs, is, "4.9.2.0", fs, vm[VM_PGOUT_KB], fs, is, "4.9.5.0", fs, vm[VM_FAULT], fs, is,
                "4.9.6.0", fs, vm[VM_CTXT], fs, is, "4.9.11.0", fs, vm[VM_PGIN], fs, is, "4.9.12.0", fs, vm[VM_PGOUT],
                fs);
  return vm;
}
