// procrix's process reader: the scan of /proc, one process's files into a row, %CPU against
// the previous scan and the printed lines (see ProcReader.h).
#include "tools/procrix/ProcReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Clock.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/MetricGlobals.h"

namespace procrix {

namespace {

#define PROCRIX_HEADER                                                                                           \
  "INDEX" ORV_TAB_FIELD "PID" ORV_TAB_FIELD "ARGS" ORV_TAB_FIELD "PCPU" ORV_TAB_FIELD "PMEM" ORV_TAB_FIELD       \
  "VSZ" ORV_TAB_FIELD "RSS" ORV_TAB_FIELD "STAT" ORV_TAB_FIELD "NICE" ORV_TAB_FIELD "PPID" ORV_TAB_FIELD          \
  "USER" ORV_TAB_FIELD "STIME" ORV_TAB_FIELD "CTIME" ORV_TAB_FIELD "THCNT" ORV_TAB_FIELD "APPID" ORV_TAB_FIELD    \
  "PRI" ORV_TAB_FIELD "PUSERCPU" ORV_TAB_FIELD "PSYSCPU" ORV_TAB_FIELD "IOBYTECOM" ORV_TAB_FIELD "IOBYTE"        \
  ORV_TAB_FIELD "IOBYTERATE" ORV_TAB_FIELD

const size_t kTableSize = 10240;

// The pid a /proc entry names: its leading digits (the entry is taken when it begins with one).
int PidOf(const char* name) {
  long v = 0;
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 0x3fffffff) return 0;
  }
  return static_cast<int>(v);
}

}  // namespace

CMM_PROC_Info::CMM_PROC_Info()
    : m_pclUser(new CSSUser()),
      m_pclUtil(new CSSUtil()),
      m_nInsertFirst(0),
      m_nNewCount(0),
      m_nNProc(0),
      m_nCpuCnt(0),
      m_nVMFlag(0),
      m_nIsVMWare(0),
      m_stLastTime{0, 0},
      m_tTime(0),
      m_nProcessInfoBufSize(kTableSize),
      m_pOut(stdout),
      m_nProcFd(-1),
      m_strFile{},
      m_stProcT{},
      m_stProc{} {
  m_pstrProcessInfo.reserve(m_nProcessInfoBufSize);
  CMM_CPU_Info cpu;
  m_nCpuCnt = cpu.fMGetNCpu();
}

CMM_PROC_Info::~CMM_PROC_Info() {
  if (m_nProcFd >= 0) close(m_nProcFd);
  delete m_pclUser;
  delete m_pclUtil;
}

long CMM_PROC_Info::fReadPidFile(int pid, const char* name, size_t cap) {
  char rel[48];
  std::snprintf(rel, sizeof(rel), "%d/%s", pid, name);
  const int fd = openat(m_nProcFd, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (cap > sizeof(m_strFile)) cap = sizeof(m_strFile);
  size_t got = 0;
  while (got < cap - 1) {
    const ssize_t n = read(fd, m_strFile + got, cap - 1 - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  m_strFile[got] = '\0';
  return static_cast<long>(got);
}

int CMM_PROC_Info::fStatusName(const char* text, ST_PROC_T* rec) {
  if (std::strstr(text, "Name") == nullptr) return 0;
  const char* nl = std::strchr(text, '\n');
  const size_t lineLen = nl != nullptr ? static_cast<size_t>(nl - text) : std::strlen(text);
  const char* colon = static_cast<const char*>(std::memchr(text, ':', lineLen));
  const char* value = colon != nullptr ? colon + 1 : text + lineLen;
  const char* end = text + lineLen;
  while (value < end && (*value == '\t' || *value == ' ')) ++value;
  std::snprintf(rec->l_strPname, sizeof(rec->l_strPname), "[%.*s]", static_cast<int>(end - value), value);
  return 1;
}

size_t CMM_PROC_Info::fCleanArgs(char* text) {
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  size_t len = std::strlen(text + lead);
  if (lead > 0) std::memmove(text, text + lead, len + 1);
  while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
  return len;
}

void CMM_PROC_Info::fMCompute(ST_PROC_T* rec, ST_PROC_OLD_LIST* old, double elapsed) {
  long long ticks = rec->l_nCTime - old->m_fOldCpuTime;
  if (ticks < 0) ticks = rec->l_nCTime;
  double pcpu = elapsed > 0.0 ? static_cast<double>(ticks) / elapsed * 100.0 : 0.0;
  rec->l_dPCPU = pcpu < 0.0 ? 0.0f : static_cast<float>(pcpu);
  double io = rec->l_dIOByteCom - old->m_dIOByteCom;
  if (io < 0.0) io = rec->l_dIOByteCom;
  rec->l_dIOByte = io;
  rec->l_dIOByteRate = elapsed > 0.0 ? io / (elapsed / 100.0) : 0.0;
  old->m_fOldCpuTime = rec->l_nCTime;
  old->m_fOldUserCpuTime = rec->l_nUTime;
  old->m_fOldSysCpuTime = rec->l_nSTime;
  old->m_dIOByteCom = rec->l_dIOByteCom;
  old->m_nDelFlag = 1;
}

int CMM_PROC_Info::fMReadProcTable(int pid, proc_t* proc, ST_PROC_T* rec, unsigned long long totMemKb,
                                   double elapsed) {
  char dir[16];
  std::snprintf(dir, sizeof(dir), "%d", pid);
  struct stat st;
  if (fstatat(m_nProcFd, dir, &st, 0) != 0) return 0;
  std::memset(proc, 0, sizeof(*proc));
  long n = fReadPidFile(pid, "stat", kPidFileSize);
  if (n < 1 || !::CMM_PROC_Info::fMStat2Proc(m_strFile, static_cast<size_t>(n), proc)) return 0;
  n = fReadPidFile(pid, "statm", kPidFileSize);
  if (n < 1 || !::CMM_PROC_Info::fMStatm2Proc(m_strFile, static_cast<size_t>(n), proc)) return 0;
  n = fReadPidFile(pid, "io", kPidFileSize);
  ::CMM_PROC_Info::fMIo2Proc(n > 0 ? m_strFile : nullptr, n > 0 ? static_cast<size_t>(n) : 0, proc);

  // The command line with its NUL separators as blanks; a kernel thread has none and shows the
  // name of its status file in brackets.
  n = fReadPidFile(pid, "cmdline", kPidFileSize);
  if (n > 0) {
    for (long i = 0; i < n; ++i) {
      if (m_strFile[i] == '\0') m_strFile[i] = ' ';
    }
    // At most kPidFileSize - 1 bytes were read, well inside the row's field.
    std::memcpy(rec->l_strPname, m_strFile, static_cast<size_t>(n) + 1);
  } else {
    n = fReadPidFile(pid, "status", kPidFileSize);
    if (n < 1 || !fStatusName(m_strFile, rec)) return 0;
  }
  if (fCleanArgs(rec->l_strPname) == 0) return 0;

  rec->l_nPid = pid;
  rec->l_nPPid = proc->ppid;
  rec->l_uPSid = proc->session;
  rec->l_nPriority = proc->priority;
  rec->l_nNice = proc->nice;
  rec->l_nThreads = static_cast<int>(proc->num_threads);
  rec->l_chStatus = ::CMM_PROC_Info::fStatusOf(proc->state);
  rec->l_ulVSZ = static_cast<unsigned long>((proc->vsize + 512) / 1024);
  // The resident pages of statm: the stat file's rss field is a per-CPU approximation on
  // current kernels that can lag behind by hundreds of KB.
  rec->l_ulRSS = m_pclUtil->fPage2k(static_cast<unsigned long>(proc->resident > 0 ? proc->resident : 0));
  // Without MemTotal no share can be given: 0.0 rather than a division by zero.
  rec->l_dPMEM = totMemKb == 0 ? 0.0f
                               : static_cast<float>(static_cast<double>(rec->l_ulRSS) /
                                                    static_cast<double>(totMemKb) * 100.0);
  rec->l_nUTime = static_cast<long long>(proc->utime);
  rec->l_nSTime = static_cast<long long>(proc->stime);
  rec->l_nCTime = rec->l_nUTime + rec->l_nSTime;
  rec->l_dIOByteCom = (static_cast<double>(proc->io_read) + static_cast<double>(proc->io_write)) / 1024.0;
  rec->l_dIOByte = 0.0;
  rec->l_dIOByteRate = 0.0;
  CSSUtil::fStr2Str(rec->l_strUname, m_pclUser->fUserName(static_cast<int>(st.st_uid)), sizeof(rec->l_strUname));
  rec->l_dPCPU = elapsed > 0.0 ? static_cast<float>(static_cast<double>(rec->l_nCTime) / elapsed * 100.0) : 0.0f;

  auto it = m_nInsertFirst == 1 ? m_ProcMap.find(pid) : m_ProcMap.end();
  if (it != m_ProcMap.end()) {
    fMCompute(rec, &it->second, elapsed);
  } else {
    ST_PROC_OLD_LIST& old = m_ProcMap[pid];
    old.m_nPid = pid;
    old.m_ullStartTime = proc->start_time;
    old.m_fOldCpuTime = rec->l_nCTime;
    old.m_fOldUserCpuTime = rec->l_nUTime;
    old.m_fOldSysCpuTime = rec->l_nSTime;
    old.m_dIOByteCom = rec->l_dIOByteCom;
    old.m_dCurTime = 0.0;
    old.m_nDelFlag = 1;
  }
  return 1;
}

void CMM_PROC_Info::fAppendRow(const ST_PROC_T& r) {
  const char* F = ORV_TAB_FIELD;
  char buf[512];
  int len = std::snprintf(buf, sizeof(buf), "%s%d%s%d%s", ORV_TAB_ROW, m_nNProc + 1, F, r.l_nPid, F);
  m_pstrProcessInfo.append(buf, static_cast<size_t>(len));
  m_pstrProcessInfo.append(r.l_strPname);
  len = std::snprintf(buf, sizeof(buf),
                      "%s%.02f%s%.02f%s%lu%s%lu%s%c%s%d%s%d%s%s%s%lld%s%lld%s%d%s%d%s%d%s%.02f%s%.02f%s%.02f%s%.02f%s%.02f%s",
                      F, static_cast<double>(r.l_dPCPU), F, static_cast<double>(r.l_dPMEM), F, r.l_ulVSZ, F, r.l_ulRSS,
                      F, r.l_chStatus, F, r.l_nNice, F, r.l_nPPid, F, r.l_strUname, F, r.l_nStart, F, r.l_nCTime / 100,
                      F, r.l_nThreads, F, r.l_uPSid, F, r.l_nPriority, F, r.l_dPUserCpu, F, r.l_dPSysCpu, F,
                      r.l_dIOByteCom, F, r.l_dIOByte, F, r.l_dIOByteRate, F);
  if (len > 0) m_pstrProcessInfo.append(buf, static_cast<size_t>(len) < sizeof(buf) ? static_cast<size_t>(len) : sizeof(buf) - 1);
}

char* CMM_PROC_Info::fMGetProc(int /*mode*/) {
  const double elapsed = fMGetTimeDiff();
  const unsigned long long totMemKb = fMGetSysTotMem();
  m_tTime = fgClockNow();
  m_nProcFd = open(fHostPath("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_nProcFd < 0) {
    fSetError(errno, "/proc open failed(%d)", errno);
    return nullptr;
  }
  DIR* dir = ::CMM_PROC_Info::fOpenListing(m_nProcFd);
  if (dir == nullptr) {
    fSetError(errno, "/proc list failed(%d)", errno);
    close(m_nProcFd);
    m_nProcFd = -1;
    return nullptr;
  }
  m_pstrProcessInfo.assign(PROCRIX_HEADER);
  m_nNProc = 0;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const int pid = PidOf(e->d_name);
    m_stProc.l_strPname[0] = '\0';
    m_stProc.l_strUname[0] = '\0';
    if (fMReadProcTable(pid, &m_stProcT, &m_stProc, totMemKb, elapsed) == 0) continue;
    if (m_stProc.l_strUname[0] == '\0' || m_stProc.l_strPname[0] == '\0') continue;
    fAppendRow(m_stProc);
    ++m_nNProc;
    if (m_nNewCount == 1) {
      std::fprintf(m_pOut, "%s%10d%5.1f%5.1f%10d%10d %s\n", m_stProc.l_strUname, m_stProc.l_nPid,
                   static_cast<double>(m_stProc.l_dPCPU), static_cast<double>(m_stProc.l_dPMEM),
                   static_cast<int>(m_stProc.l_ulVSZ), static_cast<int>(m_stProc.l_ulRSS), m_stProc.l_strPname);
    }
  }
  closedir(dir);
  close(m_nProcFd);
  m_nProcFd = -1;
  m_nNewCount = 1;
  if (m_nNProc > 0) m_nInsertFirst = 1;
  return m_nNProc > 0 ? &m_pstrProcessInfo[0] : nullptr;
}

}  // namespace procrix
