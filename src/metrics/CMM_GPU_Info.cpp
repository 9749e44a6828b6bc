// GPU reader without GPU access (see CMM_GPU_Info.h).
#include "metrics/CMM_GPU_Info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/LogCall.h"
#include "metrics/MetricGlobals.h"

CMM_GPU_Info::CMM_GPU_Info()
    : m_strSplit{"\x03\x1f|", "\x03\x1f~"},
      m_const_pstrGpuInvVerInfo(nullptr),
      m_const_pstrGpuInvCardInfo(nullptr),
      m_const_pstrGpuTavInfo(nullptr),
      m_const_pstrGpuProcInfo(nullptr) {}

CMM_GPU_Info::~CMM_GPU_Info() { fProcErase(); }

int CMM_GPU_Info::fCheckPCIInfo() {
  FILE* p = popen("lspci 2> /dev/null | grep -i nvidia | tail -1 | wc -l", "r");
  if (p == nullptr) return 1;
  char line[64] = {};
  if (std::fgets(line, sizeof(line), p) == nullptr) line[0] = '\0';
  pclose(p);
  size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
  ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "popen_pci[%s]", line);
  return std::atoi(line) >= 1 ? 1 : -1;
}

int CMM_GPU_Info::fGetProcName(int pid, char* name) {
  if (name == nullptr) return -1;
  name[0] = '\0';
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", pid);
  int fd = open(fHostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[4096];
  ssize_t got;
  do {
    got = read(fd, buf, sizeof(buf) - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) {
    ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "fGetProcName read failed[%d]", errno);
    return -1;
  }
  // The name runs to the last ")", so a name that holds ")" itself is not cut.
  const char* lparen = static_cast<const char*>(std::memchr(buf, '(', static_cast<size_t>(got)));
  const char* close = nullptr;
  for (const char* q = buf + got; lparen != nullptr && q > lparen + 1;) {
    if (*--q == ')') {
      close = q;
      break;
    }
  }
  if (close == nullptr) return -1;
  size_t n = static_cast<size_t>(close - lparen - 1);
  if (n > 79) n = 79;
  std::memcpy(name, lparen + 1, n);
  name[n] = '\0';
  return 1;
}

int CMM_GPU_Info::fProcPrintAll() {
  const char* F = m_strSplit[1];
  m_stringGpuProcess.clear();
  char text[256];
  std::snprintf(text, sizeof(text), "INDEX%sGPU%sPID%sPNAME%sGPUUTIL%sMEMUTIL%s", F, F, F, F, F, F);
  m_stringGpuProcess += text;
  int row = 0;
  for (const auto& e : m_GpuProcMap) {
    const ST_GPU_ALL_PROC_LIST& p = *e.second;
    std::snprintf(text, sizeof(text), "%s%d%s%d%s%d%s%.79s%s%d%s%d%s", m_strSplit[0], ++row, F,
                  static_cast<int>(p.m_nGpuIdx), F, p.m_nPid, F, p.l_strPName, F, static_cast<int>(p.m_nSmUtil), F,
                  static_cast<int>(p.m_nMemUtil), F);
    m_stringGpuProcess += text;
  }
  m_const_pstrGpuProcInfo = m_stringGpuProcess.c_str();
  return 0;
}

int CMM_GPU_Info::fProcErase() {
  m_GpuProcMap.clear();
  return 0;
}
