// CPU reader over /proc/stat (see CMM_CPU_Info.h).
#include "metrics/CMM_CPU_Info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "metrics/MetricGlobals.h"

namespace {
const char kPhyCpuFile[] = "../aproc/shell/CpuCntPhysical.dat";
const char kInvFile[] = "../aproc/shell/CpuINVStrInfo.dat";
const int kMaxCpuId = 65535;  // above any kernel's CPU limit
}  // namespace

CMM_CPU_Info::CMM_CPU_Info()
    : m_plOldHost{},
      m_pnCPU{},
      m_nNCpu(0),
      m_nCpuIndex(0),
      m_plIntr(0),
      m_pdIntr(0.0),
      m_pclUtil(new CSSUtil()),
      m_nStrType(g_nCpuStrType),
      m_nCpuTAVCnt(0),
      m_nCpuINVCnt(0),
      m_strDataPath{},
      m_nTAVSkipChk(0),
      m_fUsed(-1.0f),
      m_nLogicalCpuCnt(0),
      m_nPushCpuCnt(0),
      m_stStat{} {
  if (m_nStrType == 1) {
    m_strCpuTAV.reserve(10240);
    m_strCpuINV.reserve(10240);
    m_strRealTimeCpuTAV.reserve(10240);
    std::snprintf(m_strDataPath, sizeof(m_strDataPath), "%s", kInvFile);
  }
}

CMM_CPU_Info::~CMM_CPU_Info() { delete m_pclUtil; }

int CMM_CPU_Info::fReadStat(int maxRows) {
  if (CSSUtil::fFile2Str(fHostPath("/proc/stat").c_str(), &m_strBuf) < 1) {
    fSetError(-1, "/proc/stat buff read failed");
    return 0;
  }
  if (fgParseProcStat(m_strBuf.c_str(), m_stOsVersion, maxRows, &m_stStat) != 1) {
    fSetError(-1, "cpu read failed");
    return 0;
  }
  return 1;
}

unsigned long long* CMM_CPU_Info::fOldRow(int id) {
  if (id < 0 || id > kMaxCpuId) return nullptr;
  size_t need = static_cast<size_t>(id) + 1;
  if (m_vOldValid.size() < need) {
    m_vOldValid.resize(need, 0);
    m_vOldCpu.resize(need * CPU_SLOTS, 0);
  }
  m_vOldValid[static_cast<size_t>(id)] = 1;
  return &m_vOldCpu[static_cast<size_t>(id) * CPU_SLOTS];
}

void CMM_CPU_Info::fRowPct(unsigned long long* out, const unsigned long long* now, unsigned long long* old) {
  unsigned long long scratch[CPU_SLOTS] = {0, 0, 0, 0, 0};
  m_pclUtil->fGetCpuPct(CPU_SLOTS, out, now, old != nullptr ? old : scratch);
}

void CMM_CPU_Info::fPercents(const unsigned long long* row, float idle, float pct[5]) const {
  float user = static_cast<float>(row[CPU_USER]) / 10.0f;
  float sys = static_cast<float>(row[CPU_SYS]) / 10.0f;
  float wio = static_cast<float>(row[CPU_WIO]) / 10.0f;
  float used = g_nCpuUsedInWIO == 1 ? 100.0f - idle : 100.0f - idle - wio;
  pct[0] = used;
  pct[1] = user;
  pct[2] = sys;
  pct[3] = wio;
  pct[4] = idle;
  for (int i = 0; i < 5; ++i) {
    if (pct[i] < 0.0f) {
      pct[i] = 0.0f;
    } else if (pct[i] > 100.0f) {
      pct[i] = -1.0f;
    }
  }
}

void CMM_CPU_Info::fAppendRow(const char* name, const float pct[5]) {
  char row[256];
  std::snprintf(row, sizeof(row), "%s%s%s%.2f%s%.2f%s%.2f%s%.2f%s%.2f%s", ORV_TAB_ROW, name, ORV_TAB_FIELD,
                static_cast<double>(pct[0]), ORV_TAB_FIELD, static_cast<double>(pct[1]), ORV_TAB_FIELD,
                static_cast<double>(pct[2]), ORV_TAB_FIELD, static_cast<double>(pct[3]), ORV_TAB_FIELD,
                static_cast<double>(pct[4]), ORV_TAB_FIELD);
  m_strCpuTAV += row;
}

unsigned long long* CMM_CPU_Info::fMGetCpu() {
  std::memset(m_pnCPU, 0, sizeof(m_pnCPU));
  m_nCpuTAVCnt = 0;
  m_nNCpu = 0;
  if (!fReadStat(CPU_MAX_ROWS)) return nullptr;
  if (m_nStrType == 1) {
    m_strCpuTAV.clear();
    m_strCpuTAV += "NAME" ORV_TAB_FIELD "USED" ORV_TAB_FIELD "USER" ORV_TAB_FIELD "SYSTEM" ORV_TAB_FIELD
                   "IOWAIT" ORV_TAB_FIELD "IDLE" ORV_TAB_FIELD;
  }
  fRowPct(m_pnCPU[0], m_stStat.m_ulHost, m_plOldHost);
  float pct[5];
  if (m_nStrType == 1) {
    float idle = static_cast<float>(m_pnCPU[0][CPU_IDLE]) / 10.0f;
    if (idle < 0.0f || idle > 100.0f) {
      fSetError(-1, "total cpu idle value collect failed");
      return nullptr;
    }
    fPercents(m_pnCPU[0], idle, pct);
    m_fUsed = pct[0];
    fAppendRow("CPUS", pct);
    ++m_nCpuTAVCnt;
  }
  m_nLogicalCpuCnt = 0;
  int row = 0;
  for (const ST_CPU_ROW& cpu : m_stStat.m_vRows) {
    ++row;
    ++m_nLogicalCpuCnt;
    fRowPct(m_pnCPU[row], cpu.m_ulTick, fOldRow(cpu.m_nCpuId));
    if (m_nStrType != 1) continue;
    float idle = static_cast<float>(m_pnCPU[row][CPU_IDLE]) / 10.0f;
    if (idle < 0.0f || idle > 100.0f) {
      fSetError(-1, "total cpu idle value collect failed");
      idle = 100.0f;
    }
    fPercents(m_pnCPU[row], idle, pct);
    char name[24];
    // Rows are named by the kernel's CPU number (cpu0 is CPU1), so an offline CPU leaves a gap
    // instead of renaming the CPUs after it.
    std::snprintf(name, sizeof(name), "CPU%d", cpu.m_nCpuId < kMaxCpuId ? cpu.m_nCpuId + 1 : kMaxCpuId + 1);
    fAppendRow(name, pct);
    ++m_nCpuTAVCnt;
  }
  if (m_nStrType == 1 && m_nTAVSkipChk == 0) {
    m_nTAVSkipChk = 1;
    m_nCpuTAVCnt = 0;
    return nullptr;
  }
  m_nNCpu = row;
  m_nCpuIndex = 0;
  return &m_pnCPU[0][0];
}

unsigned long long* CMM_CPU_Info::fMGetCpuNext() {
  if (m_nCpuIndex >= m_nNCpu) return nullptr;
  ++m_nCpuIndex;
  return &m_pnCPU[m_nCpuIndex][0];
}

int CMM_CPU_Info::fMGetNCpu() {
  if (m_nNCpu == 0 && fMGetCpu() == nullptr) return 0;
  return m_nNCpu;
}

double* CMM_CPU_Info::fMGetCpuInterrupt(double seconds) {
  if (CSSUtil::fFile2Str(fHostPath("/proc/stat").c_str(), &m_strBuf) < 1) return nullptr;
  fgParseProcStat(m_strBuf.c_str(), m_stOsVersion, 0, &m_stStat);
  if (!m_stStat.m_nHasIntr) return nullptr;
  long total = static_cast<long>(m_stStat.m_ulIntr);
  long previous = m_plIntr == 0 ? total : m_plIntr;
  long delta = static_cast<long>(static_cast<unsigned long>(total) - static_cast<unsigned long>(previous));
  // A zero or negative interval gives no rate rather than an infinite one.
  m_pdIntr = (delta < 0 || seconds <= 0.0) ? 0.0 : static_cast<double>(delta) / seconds;
  m_plIntr = total;
  return &m_pdIntr;
}

unsigned long long* CMM_CPU_Info::fMRUL6GatherCpu() {
  std::memset(m_pnCPU, 0, sizeof(m_pnCPU));
  m_nCpuTAVCnt = 0;
  m_nNCpu = 0;
  if (!fReadStat(0)) return nullptr;
  fRowPct(m_pnCPU[0], m_stStat.m_ulHost, m_plOldHost);
  return &m_pnCPU[0][0];
}

unsigned long long* CMM_CPU_Info::fMGetPushCpu() {
  std::memset(m_pnCPU, 0, sizeof(m_pnCPU));
  if (!fReadStat(0)) return nullptr;
  m_nPushCpuCnt = 0;
  fRowPct(m_pnCPU[0], m_stStat.m_ulHost, m_plOldHost);
  if (m_nStrType == 1) {
    float idle = static_cast<float>(m_pnCPU[0][CPU_IDLE]) / 10.0f;
    if (idle < 0.0f || idle > 100.0f) {
      fSetError(-1, "total cpu idle value collect failed");
      return nullptr;
    }
    float pct[5];
    fPercents(m_pnCPU[0], idle, pct);
    m_fUsed = pct[0];
    m_nPushCpuCnt = 1;
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%s%sNAME%sUSED%sUSER%sSYSTEM%sIOWAIT%sIDLE%s%sCPUS%s%.2f%s%.2f%s%.2f%s%.2f%s%.2f%s", "4.3.24.0",
                  ORV_PUSH_FIELD, ORV_TAB_FIELD, ORV_TAB_FIELD, ORV_TAB_FIELD, ORV_TAB_FIELD, ORV_TAB_FIELD,
                  ORV_TAB_FIELD, ORV_TAB_ROW, ORV_TAB_FIELD, static_cast<double>(pct[0]), ORV_TAB_FIELD,
                  static_cast<double>(pct[1]), ORV_TAB_FIELD, static_cast<double>(pct[2]), ORV_TAB_FIELD,
                  static_cast<double>(pct[3]), ORV_TAB_FIELD, static_cast<double>(pct[4]), ORV_TAB_FIELD);
    m_strRealTimeCpuTAV.assign(text);
  }
  return m_nPushCpuCnt > 0 ? &m_pnCPU[0][0] : nullptr;
}

int CMM_CPU_Info::fMGetPhyCpuCnt() {
  char cmd[256];
  std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 5 ./shell/LINUX/cpu_info > %s 2>&1", kPhyCpuFile);
  if (std::system(cmd) == -1) return 0;
  FILE* f = std::fopen(kPhyCpuFile, "re");
  if (f == nullptr) return 0;
  char line[512];
  char* got = std::fgets(line, sizeof(line), f);
  std::fclose(f);
  if (got == nullptr) return 0;
  // The count is the whole line: digits and the newline, nothing else.
  size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  if (n == 0 || n > 9) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
  }
  return static_cast<int>(NStrToLL(line));
}

int CMM_CPU_Info::fCommandINV(int type) {
  char cmd[256];
  if (type == 1) {
    std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 1200 ./gathrix 1 %d", 1);
    return std::system(cmd) == 0 ? 1 : -1;
  }
  std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 1200 ./gathrix 1 %d&", type);
  return g_pfnCmdSave != nullptr ? g_pfnCmdSave("cpu_inv_1", cmd) : -1;
}

int CMM_CPU_Info::fGetCpuINV() {
  m_nCpuINVCnt = 0;
  FILE* f = std::fopen(m_strDataPath, "re");
  if (f == nullptr) {
    fSetError(errno, "fopen failed(%d)", errno);
    return -1;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size == 0) {
    std::fclose(f);
    fSetError(-1, "inv file size zero");
    return -1;
  }
  // The first line holding a lower-case letter, gathered from pieces of up to 511 bytes.
  std::string line;
  bool found = false;
  char piece[512];
  for (;;) {
    line.clear();
    bool any = false;
    while (std::fgets(piece, sizeof(piece), f) != nullptr) {
      any = true;
      line += piece;
      if (line.back() == '\n') break;
    }
    if (!any) break;
    for (char c : line) {
      if (c >= 'a' && c <= 'z') {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  std::fclose(f);
  if (!found) {
    fSetError(-1, "fgets not contents");
    return -1;
  }
  if (line.back() == '\n') line.pop_back();
  if (line.find("ZARVCPU") == std::string::npos) {
    fSetError(-1, "fgets not contents");
    return -1;
  }
  m_nCpuINVCnt = 1;
  char* rest = nullptr;
  Nstrtok(&line[0], "|", &rest);
  if (rest == nullptr || *rest == '\0') {
    m_nCpuINVCnt = 0;
    fSetError(-1, "inv not contents");
    return -1;
  }
  m_strCpuINV.assign(rest);
  return 1;
}

int CMM_CPU_Info::fINVFileRemove() { return std::remove(m_strDataPath); }
