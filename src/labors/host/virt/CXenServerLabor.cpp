// CXenServerLabor: the gather, the table build and the inventory and performance gathers.
#include "labors/host/virt/CXenServerLabor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/virt/VirtFiles.h"
#include "labors/host/virt/XenServerTable.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

// Every line of this labor is written at error level, under its code.
#define XEN_LOGE(...) HOST_LOGE_AS(LOG_ITEM_NONE, fGetCode(), __VA_ARGS__)

namespace {

const char kPerfFile[] = "../aproc/shell/vm-perf.dat";
const char kErrorFile[] = "../aproc/shell/xe_host-cpu-list.err";
const char kScript[] = "../../utils/ETC/Runto 60 ./shell/LINUX/xenserver_info_gather.sh";
const char kOid[] = "4.50.3.0";

constexpr size_t kMinTable = 1024;
// A table shorter than this many characters gives no item.
constexpr size_t kMinText = 11;

// Reads the whole open file into buf from its start (never trusting the size it reports),
// reusing what buf holds. The number of bytes, or -1 on a read error or past the cache limit.
long long ReadAll(int fd, std::vector<char>* buf) {
  struct stat st;
  size_t want = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
  size_t got = 0;
  for (;;) {
    if (want > static_cast<size_t>(D_VIRT_CACHE_MAX)) return -1;
    if (buf->size() < want) buf->resize(want);
    const ssize_t r = ::read(fd, buf->data() + got, buf->size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return static_cast<long long>(got);
    got += static_cast<size_t>(r);
    if (got == buf->size()) want = buf->size() * 2;
  }
}

void LogLine(void* labor, const char* line, size_t len) {
  (void)labor;
  HOST_LOGE_AS(LOG_ITEM_NONE, "4.50", "read[%.*s]", static_cast<int>(len), line);
}

}  // namespace

CXenServerLabor::CXenServerLabor() {
  fSetCode("4.50");
  m_nGatherType = 1;
}

CXenServerLabor::~CXenServerLabor() { delete[] m_pstrVMInfoList; }

bool CXenServerLabor::fGrow(size_t size) {
  if (size > static_cast<size_t>(D_VIRT_CACHE_MAX)) return false;
  char* bigger = new (std::nothrow) char[size]();
  if (bigger == nullptr) return false;
  delete[] m_pstrVMInfoList;
  m_pstrVMInfoList = bigger;
  m_nVMInfoListSize = static_cast<int>(size);
  return true;
}

void CXenServerLabor::fEcho() {
  if (g_nPrint == 1) std::fprintf(stderr, "4.50 VM_INFO:[%s]\n", m_pstrVMInfoList);
}

int CXenServerLabor::fGatherXenServer() {
  if (fgVirtFileStale(kPerfFile, D_VIRT_FRESH_SECONDS) == 1) {
    char key[64];
    std::snprintf(key, sizeof(key), "%s_xenserver_info_gather", fGetCode());
    if (g_pfnCmdSave == nullptr || g_pfnCmdSave(key, kScript) != 0) XEN_LOGE("gather script not queued[%s]", key);
  }
  return fgVirtErrorFile(kErrorFile);
}

int CXenServerLabor::fGetVMInfo() {
  if (m_pstrVMInfoList == nullptr && !fGrow(kMinTable)) return -1;
  struct stat st;
  if (::stat(kPerfFile, &st) != 0 || st.st_mtime == m_nVM_MTIME) return 1;
  m_nVM_MTIME = st.st_mtime;
  if (st.st_size == 0) return 1;

  XEN_LOGE("%s file fopen ... ", kPerfFile);
  const int fd = ::open(kPerfFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    XEN_LOGE("%s file fopen failed(%d)", kPerfFile, errno);
    return -1;
  }
  const long long len = ReadAll(fd, &m_vecFile);
  const int err = errno;
  ::close(fd);
  if (len < 0) {
    XEN_LOGE("%s file read failed(%d)", kPerfFile, err);
    return -1;
  }
  fgXenServerTable(m_vecFile.data(), static_cast<size_t>(len), &m_strTable, &m_clZone, LogLine, this);
  // The buffer grows to the file's size plus 1024 bytes, and further when the table needs it.
  const size_t need = m_strTable.size() + 1;
  if (need > static_cast<size_t>(m_nVMInfoListSize)) {
    const size_t grown = static_cast<size_t>(len) + kMinTable;
    if (!fGrow(grown >= need ? grown : m_strTable.size() + kMinTable)) {
      XEN_LOGE("table of %zu bytes not kept", m_strTable.size());
      return -1;
    }
  }
  std::memcpy(m_pstrVMInfoList, m_strTable.data(), need);
  m_nInTable = 0;
  return 1;
}

int CXenServerLabor::fGatherAndBuild() {
  const int gather = fGatherXenServer();
  if (gather == 0) {
    fGetVMInfo();
    XEN_LOGE("VM info read(%d)", m_pstrVMInfoList != nullptr ? static_cast<int>(std::strlen(m_pstrVMInfoList)) : 0);
  }
  return gather;
}

int CXenServerLabor::fINVGatherStart(CQapData*) {
  XEN_LOGE("INV start");
  m_lRctGtrTimeTav = 0;
  m_pclVBList->fClearLinkedList();
  m_nInTable = 0;
  const int gather = fGatherAndBuild();
  if (m_pstrVMInfoList != nullptr) {
    const size_t len = std::strlen(m_pstrVMInfoList);
    if (len >= kMinText) {
      XEN_LOGE("INV VB ADD(%s, %d)", kOid, static_cast<int>(len));
      if (fAddVBList(const_cast<char*>(kOid), D_VB_OCTETSTRING, static_cast<int>(len), m_pstrVMInfoList, 1) == 1) {
        m_nInTable = 1;
      }
      fEcho();
    }
  }
  m_pclVBList->fQSort();
  XEN_LOGE("INV end(%d)", gather == 0 ? 1 : 0);
  return 1;
}

int CXenServerLabor::fTAVGatherStart(CQapData*) {
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  XEN_LOGE("TAV start");
  fTavGtrInit();
  const int gather = fGatherAndBuild();
  if (m_pstrVMInfoList != nullptr) {
    const size_t len = std::strlen(m_pstrVMInfoList);
    // An item that already holds this table stays as it is; one the last inventory gather did
    // not add is not created.
    if (len >= kMinText && m_nInTable == 0) {
      XEN_LOGE("TAV VB UPDATE(%s, %d)", kOid, static_cast<int>(len));
      if (fUpdateVBList(const_cast<char*>(kOid), D_VB_OCTETSTRING, static_cast<int>(len), m_pstrVMInfoList, 1) == 1) {
        m_nInTable = 1;
      }
    }
    if (len >= kMinText) fEcho();
  }
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  XEN_LOGE("TAV end(%d)", gather == 0 ? 1 : 0);
  return 1;
}

int CXenServerLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) { return fgVirtCheckOID(m_pclVBList, oid, rec); }

int CXenServerLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }
