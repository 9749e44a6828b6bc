// Process reader: the walks over /proc (or a ps script's list), the rows of the poll and push
// tables, the push selection and the real-time list (see CMM_PROC_Info.h).
#include "metrics/CMM_PROC_Info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "metrics/MetricGlobals.h"
#include "metrics/ProcParsers.h"

namespace {

const char kPsListFile[] = "../aproc/shell/PSInfoLin.dat";
const char kPcpuFile[] = "../aproc/shell/ProcessPCPU.dat";
const char kVMWareFile[] = "../aproc/shell/vmware_proc.dat";
const char kVMWareFile2[] = "../aproc/shell/vmware_proc.dat_";
const char kEndRow[] = ORV_TAB_ROW "zarv_token_end";

// Table layouts of a walk.
enum { LAYOUT_NONE = -1, LAYOUT_SHORT = 0, LAYOUT_NAMED = 1, LAYOUT_EXTENDED = 2 };

// Appends printf-style text of any length.
void AppendF(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* s, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof(buf)) {
    s->append(buf, static_cast<size_t>(n));
  } else if (n >= 0) {
    size_t old = s->size();
    s->resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(&(*s)[old], static_cast<size_t>(n) + 1, format, again);
    s->resize(old + static_cast<size_t>(n));
  }
  va_end(again);
}

// One row of the poll or push table: the short fields, then FNAME (named layout) or the
// extended fields. ctime is in the table's unit (seconds in the poll table, ticks in push).
template <class R>
void AppendRow(std::string* s, const R& r, int layout, int index, long long ctime, float p100) {
  const char* F = ORV_TAB_FIELD;
  AppendF(s, "%s%d%s%d%s", ORV_TAB_ROW, index, F, r.l_nPid, F);
  s->append(r.l_strPname);
  AppendF(s, "%s%.02f%s%.02f%s%lu%s%lu%s%c%s%d%s%d%s%s%s%lld%s%lld%s%d%s", F, static_cast<double>(r.l_dPCPU), F,
          static_cast<double>(r.l_dPMEM), F, r.l_ulVSZ, F, r.l_ulRSS, F, r.l_chStatus, F, r.l_nNice, F, r.l_nPPid, F,
          r.l_strUname, F, r.l_nStart, F, ctime, F, r.l_nThreads, F);
  if (layout == LAYOUT_NAMED) {
    s->append(r.l_strFName);
    s->append(F);
  } else if (layout == LAYOUT_EXTENDED) {
    AppendF(s, "%d%s%d%s%.02f%s%.02f%s%.02f%s%.02f%s%.02f%s%s%s%.2f%s", r.l_uPSid, F, r.l_nPriority, F,
            r.l_dPUserCpu, F, r.l_dPSysCpu, F, r.l_dIOByteCom, F, r.l_dIOByte, F, r.l_dIOByteRate, F, r.l_strFName, F,
            static_cast<double>(p100), F);
  }
}

#define PROC_SHORT_HEADER                                                                             \
  "INDEX" ORV_TAB_FIELD "PID" ORV_TAB_FIELD "ARGS" ORV_TAB_FIELD "PCPU" ORV_TAB_FIELD "PMEM" ORV_TAB_FIELD  \
  "VSZ" ORV_TAB_FIELD "RSS" ORV_TAB_FIELD "STAT" ORV_TAB_FIELD "NICE" ORV_TAB_FIELD "PPID" ORV_TAB_FIELD     \
  "USER" ORV_TAB_FIELD "STIME" ORV_TAB_FIELD "CTIME" ORV_TAB_FIELD "THCNT" ORV_TAB_FIELD
#define PROC_EXTENDED_HEADER                                                                               \
  PROC_SHORT_HEADER "APPID" ORV_TAB_FIELD "PRI" ORV_TAB_FIELD "PUSERCPU" ORV_TAB_FIELD "PSYSCPU" ORV_TAB_FIELD \
  "IOBYTECOM" ORV_TAB_FIELD "IOBYTE" ORV_TAB_FIELD "IOBYTERATE" ORV_TAB_FIELD "NAME" ORV_TAB_FIELD            \
  "P100CPU" ORV_TAB_FIELD

// The poll layout the settings select.
int PollLayout() {
  if (g_nProcExtendFlag == 1) return LAYOUT_EXTENDED;
  if (g_nProcExtendFlag != 0) return LAYOUT_NONE;
  if (g_nExecedFileNameFlag == 0) return LAYOUT_SHORT;
  return g_nExecedFileNameFlag == 1 ? LAYOUT_NAMED : LAYOUT_NONE;
}

// The process id an entry or list line names; 0 when it names none.
int PidOf(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return 0;
  long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    if (v > 0x3fffffff) return 0;  // above any kernel's pid limit
  }
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return *text == '\0' ? static_cast<int>(v) : 0;
}

// Reads one line of at most max characters (the rest of a longer line is dropped) without the
// newline. 1, or 0 at the end of the file.
int ReadLine(FILE* f, char* line, size_t max) {
  size_t n = 0;
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n < max) line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  return any ? 1 : 0;
}

}  // namespace

CMM_PROC_Info::CMM_PROC_Info()
    : m_pclUser(new CSSUser()),
      m_pclUtil(new CSSUtil()),
      m_nNProc(0),
      m_nVMFlag(0),
      m_nIsVMWare(0),
      m_tTime(0),
      m_strUpTime{},
      m_llUpTime(0),
      m_nInsertFirst(0),
      m_pstrPollProcInfo(nullptr),
      m_pstrProcReturn(nullptr),
      m_stLastTime{0, 0},
      m_strPushSplit{"\x03\x1f]", "\x03\x1f^"},
      m_nActiveSize(10000),
      m_nProcFd(-1),
      m_strFile{},
      m_stProcT{},
      m_stProc{} {}

CMM_PROC_Info::~CMM_PROC_Info() {
  delete m_pclUser;
  delete m_pclUtil;
}

char* CMM_PROC_Info::fGetProcInfo() {
  m_pstrProcReturn = const_cast<char*>(m_pstrPollProcInfo);
  return m_pstrProcReturn;
}

void CMM_PROC_Info::fProcMapUpdate() {
  for (auto& e : m_ProcMap) e.second.m_nDelFlag = 0;
}

void CMM_PROC_Info::fProcMapErase() {
  for (auto it = m_ProcMap.begin(); it != m_ProcMap.end();) {
    it = it->second.m_nDelFlag == 0 ? m_ProcMap.erase(it) : std::next(it);
  }
}

int CMM_PROC_Info::fMClearRealProc() {
  g_stringPollProcess.clear();
  return 1;
}

double CMM_PROC_Info::fMGetCurTime() { return static_cast<double>(fgClockNowUs()) / 10000.0; }

double CMM_PROC_Info::fTimeDiffSince(struct timeval* last) {
  struct timeval now;
  fgClockNowTv(&now);
  double diff = 100.0e9;
  if (last->tv_sec != 0 || last->tv_usec != 0) {
    diff = static_cast<double>(now.tv_sec - last->tv_sec) * 100.0 +
           static_cast<double>(now.tv_usec - last->tv_usec) / 10000.0;
  }
  *last = now;
  return diff;
}

unsigned long long CMM_PROC_Info::fSysTotMemKb(const char* path) {
  std::string text;
  if (CSSUtil::fFile2Str(path, &text) < 1) return 0;
  ST_MEMINFO mi;
  fgParseMeminfo(text.c_str(), &mi);
  return mi.fHas(MI_MEMTOTAL) ? mi.m_ulValue[MI_MEMTOTAL] : 0;
}

DIR* CMM_PROC_Info::fOpenListing(int fd) {
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  DIR* dir = fdopendir(own);
  if (dir == nullptr) {
    const int err = errno;
    close(own);
    errno = err;
  }
  return dir;
}

int CMM_PROC_Info::fGetCurrentCpuCnt() {
  std::string text;
  if (CSSUtil::fFile2Str(fHostPath("/proc/stat").c_str(), &text) < 1) return -1;
  int n = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text.compare(pos, 3, "cpu") == 0) ++n;
    size_t nl = text.find('\n', pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return n - 1;
}

long CMM_PROC_Info::fReadPidFile(int pid, const char* name, size_t cap, int* uid) {
  char rel[48];
  std::snprintf(rel, sizeof(rel), "%d/%s", pid, name);
  int fd = openat(m_nProcFd, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (uid != nullptr) {
    // The files of a process belong to its owner, as its directory does.
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return -1;
    }
    *uid = static_cast<int>(st.st_uid);
  }
  if (cap > PROC_CMDLINE_MAX) cap = PROC_CMDLINE_MAX;
  // A process file comes whole from one read; a read short of the room asked ends it, which
  // spares the read that would only find the end.
  size_t got = 0;
  while (got < cap) {
    ssize_t n = read(fd, m_strFile + got, cap - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return -1;
    }
    got += static_cast<size_t>(n);
    if (n == 0 || got < cap) break;
  }
  close(fd);
  m_strFile[got] = '\0';
  return static_cast<long>(got);
}

int CMM_PROC_Info::fReadStat(int pid, proc_t* proc, ST_PROC_T* rec, int* uid) {
  long n = fReadPidFile(pid, "stat", PROC_CMDLINE_MAX, uid);
  if (n < 1 || !fMStat2Proc(m_strFile, static_cast<size_t>(n), proc)) return 0;
  xfrm_cmdline(proc->cmd, std::strlen(proc->cmd), rec->l_strFName, sizeof(rec->l_strFName));
  rec->l_nPid = pid;
  return 1;
}

void CMM_PROC_Info::fReadArgs(int pid, ST_PROC_T* rec) {
  long n = fReadPidFile(pid, "cmdline", PROC_CMDLINE_MAX, nullptr);
  if (n > 0) {
    xfrm_cmdline(m_strFile, static_cast<size_t>(n), rec->l_strPname, sizeof(rec->l_strPname));
  } else {
    std::snprintf(rec->l_strPname, sizeof(rec->l_strPname), "[%s]", rec->l_strFName);
  }
}

void CMM_PROC_Info::fStartAndUser(const proc_t& proc, int uid, ST_PROC_T* rec) {
  rec->l_nStart = static_cast<long long>(m_tTime) - m_llUpTime + static_cast<long long>(proc.start_time / 100);
  CSSUtil::fStr2Str(rec->l_strUname, m_pclUser->fUserName(uid), sizeof(rec->l_strUname));
}

int CMM_PROC_Info::fMRealReadProcTable(int pid, proc_t* proc, ST_PROC_T* rec) {
  int uid = 0;
  if (!fReadStat(pid, proc, rec, &uid)) return 0;
  fReadArgs(pid, rec);
  fStartAndUser(*proc, uid, rec);
  return 1;
}

int CMM_PROC_Info::fMReadProcTable(int pid, proc_t* proc, ST_PROC_T* rec, unsigned long long totMemKb, double now,
                                   int mode) {
  int uid = 0;
  if (!fReadStat(pid, proc, rec, &uid)) return 0;
  long n = fReadPidFile(pid, "statm", PROC_CMDLINE_MAX, nullptr);
  if (n < 1 || !fMStatm2Proc(m_strFile, static_cast<size_t>(n), proc)) return 0;
  n = fReadPidFile(pid, "io", PROC_CMDLINE_MAX, nullptr);
  fMIo2Proc(n > 0 ? m_strFile : nullptr, n > 0 ? static_cast<size_t>(n) : 0, proc);
  if (mode < 1) {
    fReadArgs(pid, rec);
  } else {
    CSSUtil::fStr2Str(rec->l_strPname, rec->l_strFName, PROC_NAME_MAX + 1);
  }
  rec->l_nPPid = proc->ppid;
  rec->l_uPSid = proc->session;
  rec->l_nPriority = proc->priority;
  rec->l_nNice = proc->nice;
  rec->l_dIOByteCom = (static_cast<double>(proc->io_read) + static_cast<double>(proc->io_write)) / 1024.0;
  rec->l_dIOByte = 0.0;
  rec->l_dIOByteRate = 0.0;
  rec->l_dPCPU = 0.0f;
  rec->l_dPUserCpu = 0.0;
  rec->l_dPSysCpu = 0.0;
  // Rounded to KB without passing through 2^64.
  rec->l_ulVSZ = static_cast<unsigned long>(proc->vsize / 1024 + (proc->vsize % 1024 >= 512 ? 1 : 0));
  rec->l_ulRSS = m_pclUtil->fPage2k(static_cast<unsigned long>(proc->rss));
  rec->l_dPMEM = totMemKb == 0 ? 0.0f
                                : static_cast<float>(static_cast<double>(rec->l_ulRSS) /
                                                     static_cast<double>(totMemKb) * 100.0);
  rec->l_nThreads = static_cast<int>(proc->num_threads);
  rec->l_nUTime = static_cast<long long>(proc->utime);
  rec->l_nSTime = static_cast<long long>(proc->stime);
  rec->l_nCTime = rec->l_nUTime + rec->l_nSTime;
  long long secs = rec->l_nCTime / 100;
  CSSUtil::fStr2Str(rec->l_strCTime, m_pclUtil->fFormatTime(secs > 0x7fffffff ? 0x7fffffff : static_cast<int>(secs)),
                    sizeof(rec->l_strCTime));
  fStartAndUser(*proc, uid, rec);
  CSSUtil::fStr2Str(rec->l_strStart, m_pclUtil->fGetLocalTime(static_cast<time_t>(rec->l_nStart)),
                    sizeof(rec->l_strStart));

  auto it = m_ProcMap.find(pid);
  if (m_nInsertFirst == 1 && it != m_ProcMap.end()) {
    fMNewCompute(rec, *proc, &it->second, now);
  } else {
    it = m_ProcMap.emplace(pid, ST_PROC_OLD_LIST{}).first;
  }
  ST_PROC_OLD_LIST& old = it->second;
  old.m_nPid = pid;
  old.m_ullStartTime = proc->start_time;
  old.m_fOldCpuTime = rec->l_nCTime;
  old.m_fOldUserCpuTime = rec->l_nUTime;
  old.m_fOldSysCpuTime = rec->l_nSTime;
  old.m_dIOByteCom = rec->l_dIOByteCom;
  old.m_dCurTime = now;
  old.m_nDelFlag = 1;

  rec->l_chStatus = fStatusOf(proc->state);
  rec->l_nIsUpNow = 1;
  return 1;
}

int CMM_PROC_Info::fWalkBegin() {
  m_tTime = fgClockNow();
  std::string text;
  m_llUpTime = 0;
  std::memset(m_strUpTime, 0, sizeof(m_strUpTime));
  if (CSSUtil::fFile2Str(fHostPath("/proc/uptime").c_str(), &text) > 0) {
    size_t n = 0;
    while (n < text.size() && n < sizeof(m_strUpTime) - 1 && text[n] >= '0' && text[n] <= '9') ++n;
    std::memcpy(m_strUpTime, text.data(), n);
    m_llUpTime = std::atoll(m_strUpTime);
  }
  m_nProcFd = open(fHostPath("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_nProcFd < 0) {
    fSetError(errno, "/proc open failed(%d)", errno);
    return 0;
  }
  return 1;
}

void CMM_PROC_Info::fWalkEnd() {
  if (m_nProcFd >= 0) close(m_nProcFd);
  m_nProcFd = -1;
}

int CMM_PROC_Info::fJavaPcpu(ST_PROC_T* rec, int* topInfoRun) {
  if (*topInfoRun == 0) {
    *topInfoRun = 1;
    time_t start = fgClockNow();
    if (std::system("../../utils/ETC/Runto 5 ./shell/LINUX/top_info > ../aproc/shell/top_info.dat") == -1) {
      fSetError(errno, "top_info failed(%d)", errno);
    }
    ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "top_info gatherTime[%d]",
            static_cast<int>(fgClockNow() - start));
  }
  char cmd[160];
  std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 5 ./shell/LINUX/ProcCpuUseTop.sh %d > %s 2>&1", rec->l_nPid,
                kPcpuFile);
  if (std::system(cmd) == -1) return 0;
  FILE* f = std::fopen(kPcpuFile, "re");
  if (f == nullptr) return 0;
  char line[64];
  int got = ReadLine(f, line, sizeof(line) - 1);
  std::fclose(f);
  if (got == 0) return 0;
  char* end = nullptr;
  double v = std::strtod(line, &end);
  if (end == line) return 0;  // no number: the share from the counters stands
  rec->l_dPCPU = static_cast<float>(v);
  return 1;
}

void CMM_PROC_Info::fAppendPollRow(const ST_PROC_T& rec, int layout, int index, float p100) {
  if (layout == LAYOUT_NONE) return;
  AppendRow(&g_stringPollProcess, rec, layout, index, rec.l_nCTime / 100, p100);
}

void CMM_PROC_Info::fCollect(const ST_PROC_T& rec, float p100) {
  if (m_stAllProcList.size() >= static_cast<size_t>(m_nActiveSize)) return;
  m_stAllProcList.emplace_back();
  ST_PROCALL_LIST& a = m_stAllProcList.back();
  CSSUtil::fStr2Str(a.l_strPname, rec.l_strPname, sizeof(a.l_strPname));
  std::memcpy(a.l_strUname, rec.l_strUname, sizeof(a.l_strUname));
  std::memcpy(a.l_strFName, rec.l_strFName, sizeof(a.l_strFName));
  a.l_nPid = rec.l_nPid;
  a.l_nPPid = rec.l_nPPid;
  a.l_nNice = rec.l_nNice;
  a.l_nPriority = rec.l_nPriority;
  a.l_chStatus = rec.l_chStatus;
  a.l_ulVSZ = rec.l_ulVSZ;
  a.l_ulRSS = rec.l_ulRSS;
  a.l_dPCPU = rec.l_dPCPU;
  a.l_dPMEM = rec.l_dPMEM;
  a.l_nThreads = rec.l_nThreads;
  a.l_nCTime = rec.l_nCTime;
  a.l_nUTime = rec.l_nUTime;
  a.l_nSTime = rec.l_nSTime;
  a.l_nStart = rec.l_nStart;
  a.l_nIsUpNow = rec.l_nIsUpNow;
  a.l_uPSid = rec.l_uPSid;
  a.l_dPUserCpu = rec.l_dPUserCpu;
  a.l_dPSysCpu = rec.l_dPSysCpu;
  a.l_dIOByte = rec.l_dIOByte;
  a.l_dIOByteRate = rec.l_dIOByteRate;
  a.l_dIOByteCom = rec.l_dIOByteCom;
  a.l_f100CPU = p100;
}

void CMM_PROC_Info::fMTopProcNew() {
  const size_t count = m_stAllProcList.size();
  const size_t n = std::min<size_t>(100, count);
  std::vector<char> chosen(count, 0);
  m_vTop.clear();
  typedef int (*Cmp)(const ST_PROCALL_LIST&, const ST_PROCALL_LIST&);
  const Cmp cmps[3] = {compare_allcpu, compare_allmem, compare_allio};
  for (int k = 0; k < 3; ++k) {
    m_vOrder.resize(count);
    for (size_t i = 0; i < count; ++i) m_vOrder[i] = static_cast<int>(i);
    const Cmp cmp = cmps[k];
    std::partial_sort(m_vOrder.begin(), m_vOrder.begin() + static_cast<long>(n), m_vOrder.end(),
                      [this, cmp](int a, int b) { return cmp(m_stAllProcList[b], m_stAllProcList[a]) == 1; });
    for (size_t i = 0; i < n; ++i) {
      const ST_PROCALL_LIST& p = m_stAllProcList[m_vOrder[i]];
      double figure = k == 0 ? p.l_dPCPU : (k == 1 ? p.l_dPMEM : p.l_dIOByteRate);
      if (figure > 0.0 && !chosen[m_vOrder[i]]) {
        chosen[m_vOrder[i]] = 1;
        m_vTop.push_back(m_vOrder[i]);
      }
    }
  }
  std::sort(m_vTop.begin(), m_vTop.end(),
            [this](int a, int b) { return m_stAllProcList[a].l_nPid < m_stAllProcList[b].l_nPid; });
  int index = 0;
  for (int i : m_vTop) {
    const ST_PROCALL_LIST& p = m_stAllProcList[i];
    AppendRow(&g_stringPollProcess, p, LAYOUT_EXTENDED, index++, p.l_nCTime, p.l_f100CPU);
  }
  m_stAllProcList.clear();
  m_vTop.clear();
}

void CMM_PROC_Info::fAppendVMWareRows() {
  FILE* f = std::fopen(kVMWareFile, "re");
  if (f == nullptr) f = std::fopen(kVMWareFile2, "re");
  if (f == nullptr) {
    ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "VMWare PROC Gtr %s file not found", kVMWareFile);
    return;
  }
  char line[512];
  while (ReadLine(f, line, sizeof(line) - 1)) {
    g_stringPollProcess += ORV_TAB_ROW;
    g_stringPollProcess += line;
    ++m_nNProc;
  }
  std::fclose(f);
}

int CMM_PROC_Info::fWalkOne(int pid, int mode, int layout, int psPath, unsigned long long totMemKb, double now,
                            int cpus, int* topInfoRun) {
  ST_PROC_T* rec = &m_stProc;
  if (!fMReadProcTable(pid, &m_stProcT, rec, totMemKb, now, mode)) return 0;
  if (rec->l_strUname[0] == '\0' || rec->l_strPname[0] == '\0') return 0;
  if (fIsKernel24() && g_nGetProcessJAVA == 1 && std::strstr(rec->l_strPname, "java") != nullptr) {
    fJavaPcpu(rec, topInfoRun);
  }
  fTrimArgs(rec->l_strPname, sizeof(rec->l_strPname));
  // A host whose CPUs can't be counted divides by 1.
  float p100 = rec->l_dPCPU / static_cast<float>(cpus > 0 ? cpus : 1);
  float limited = p100 > 0.0f ? (p100 > 100.0f ? 100.0f : p100) : 0.0f;
  if (psPath) {
    fAppendPollRow(*rec, layout, m_nNProc + 1, limited);
  } else if (mode < 1) {
    fAppendPollRow(*rec, layout, m_nNProc + 1, p100);
  } else {
    fCollect(*rec, limited);
  }
  ++m_nNProc;
  return 1;
}

char* CMM_PROC_Info::fMGetProc(int mode) {
  const unsigned long long totMemKb = fMGetSysTotMem();
  if (!fWalkBegin()) return nullptr;
  ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_NONE, "MinorNum[%d]GtrProcType[%d]GtrJavaProc[%d]",
          m_stOsVersion.l_nMinorNum, g_nGetProcessType, g_nGetProcessJAVA);
  const int psPath = fIsKernel24() && g_nGetProcessType == 1 ? 1 : 0;
  if (psPath && std::system("../../utils/ETC/Runto 5 ./shell/LINUX/PSInfoLIN.sh > ../aproc/shell/PSInfoLin.dat") == -1) {
    fSetError(errno, "PSInfoLIN.sh failed(%d)", errno);
  }
  const int layout = PollLayout();
  g_stringPollProcess.clear();
  if (mode >= 1) {
    AppendF(&g_stringPollProcess, "%s%s4.14.2.0%s%s", g_ptrAgentKey != nullptr ? g_ptrAgentKey : "",
            m_strPushSplit[0], m_strPushSplit[1], PROC_EXTENDED_HEADER);
    m_stAllProcList.clear();
    m_stAllProcList.reserve(static_cast<size_t>(m_nActiveSize));
  } else if (layout == LAYOUT_SHORT) {
    g_stringPollProcess += PROC_SHORT_HEADER;
  } else if (layout == LAYOUT_NAMED) {
    g_stringPollProcess += PROC_SHORT_HEADER "FNAME" ORV_TAB_FIELD;
  } else if (layout == LAYOUT_EXTENDED) {
    g_stringPollProcess += PROC_EXTENDED_HEADER;
  }
  const int cpus = fGetCurrentCpuCnt();
  int topInfoRun = 0;
  m_nNProc = 0;
  double now = fMGetCurTime();
  if (psPath) {
    FILE* f = std::fopen(kPsListFile, "re");
    if (f != nullptr) {
      char line[64];
      while (ReadLine(f, line, sizeof(line) - 1)) {
        int pid = PidOf(line);
        if (pid > 0) fWalkOne(pid, mode, layout, 1, totMemKb, fMGetCurTime(), cpus, &topInfoRun);
      }
      std::fclose(f);
    }
  } else {
    DIR* dir = fOpenListing(m_nProcFd);
    if (dir == nullptr) {
      fSetError(errno, "/proc open failed(%d)", errno);
      fWalkEnd();
      return nullptr;
    }
    long entries = 0;
    const int pauseEvery = g_nProcSleepCnt;
    while (struct dirent* e = readdir(dir)) {
      ++entries;
      // Spreads a walk of a host with many processes over time.
      if (mode < 1 && pauseEvery > 99 && entries % pauseEvery == 0) {
        fgUSleep(500000);
        now = fMGetCurTime();
      }
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      int pid = PidOf(e->d_name);
      if (pid > 0) fWalkOne(pid, mode, layout, 0, totMemKb, now, cpus, &topInfoRun);
    }
    closedir(dir);
  }
  fWalkEnd();
  if (mode < 1) {
    if (m_nVMFlag == 1 && m_nIsVMWare == 1) fAppendVMWareRows();
    g_stringPollProcess += kEndRow;
  } else {
    if (m_nNProc > m_nActiveSize) m_nActiveSize = m_nNProc + 1000;
    if (m_nNProc < 9000) m_nActiveSize = 10000;
    fMTopProcNew();
  }
  m_nInsertFirst = 1;
  m_pstrPollProcInfo = g_stringPollProcess.c_str();
  return m_nNProc > 0 ? &g_stringPollProcess[0] : nullptr;
}

char* CMM_PROC_Info::fMGetRealProc() {
  if (!fWalkBegin()) return nullptr;
  DIR* dir = fOpenListing(m_nProcFd);
  if (dir == nullptr) {
    fSetError(errno, "/proc open failed(%d)", errno);
    fWalkEnd();
    return nullptr;
  }
  const char* F = ORV_TAB_FIELD;
  g_stringPollProcess.clear();
  AppendF(&g_stringPollProcess, "%lld%sINDEX%sPID%sARGS%sUSER%sNAME%sSTIME%s", static_cast<long long>(fgClockNow()),
          m_strPushSplit[0], F, F, F, F, F, F);
  m_nNProc = 0;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int pid = PidOf(e->d_name);
    if (pid <= 0 || !fMRealReadProcTable(pid, &m_stProcT, &m_stProc)) continue;
    if (m_stProc.l_strUname[0] == '\0' || m_stProc.l_strPname[0] == '\0') continue;
    fTrimArgs(m_stProc.l_strPname, sizeof(m_stProc.l_strPname));
    AppendF(&g_stringPollProcess, "%s%d%s%d%s", ORV_TAB_ROW, m_nNProc + 1, F, pid, F);
    g_stringPollProcess += m_stProc.l_strPname;
    AppendF(&g_stringPollProcess, "%s%s%s%s%s%lld%s", F, m_stProc.l_strUname, F, m_stProc.l_strFName, F,
            m_stProc.l_nStart, F);
    ++m_nNProc;
  }
  closedir(dir);
  fWalkEnd();
  g_stringPollProcess += kEndRow;
  m_pstrPollProcInfo = g_stringPollProcess.c_str();
  return m_nNProc > 0 ? &g_stringPollProcess[0] : nullptr;
}
