// CServerStatusLabor: the health check: settings, the disk buffer, the health thread and its
// cycle of checks, and the performance pass that publishes it.
#include "orvane/labors/CServerStatusLabor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "messaging/QapTypes.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kHealthOid[] = "2.18.1.0";
const char* const kItems[] = {"2.18.1.0", "2.18.2.0"};

// The process check's script and the file it leaves, seen from the master's bin folder.
const char kFileWriteScript[] = "./shell/ServerFileWrite.sh";
const char kFileWriteDat[] = "../aproc/shell/ServerFileWirte.dat";

// The health thread looks at its stop flag and its schedule this often.
constexpr int kThreadStepMs = 500;
// A real-time request waits for a cycle in steps of 0.5 s, at most this many.
constexpr int kRealTimeSteps = 101;
// Disk test files are "./serverstatuscheck_0" to "./serverstatuscheck_49".
constexpr int kNameCount = 50;

const char kHangText[] = "health check fail";

// Writes the whole of buf to fd: true when every byte went.
bool WriteAll(int fd, const char* buf, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buf += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CServerStatusLabor::CServerStatusLabor() {
  fSetCode("2.18");
  m_nGatherType = 1;
  m_lRctGtrTimeTav = 0;
  fSetWevChkFlag(0);
  m_pstrServerHealthList = new char[static_cast<size_t>(m_nListBufSize)]();
}

CServerStatusLabor::~CServerStatusLabor() {
  {
    std::lock_guard<std::mutex> hold(m_StopLock);
    m_bStop = true;
  }
  m_StopCv.notify_all();
  if (m_Thread.joinable()) m_Thread.join();
  std::free(m_pstrBuf);
  delete[] m_pstrServerHealthList;
}

int CServerStatusLabor::fSetServerHealthCheck(const char* text) {
  if (text == nullptr) {
    m_nExecutCheck = 0;
    return 0;
  }
  m_nExecutCheck = 1;
  SSL_LOGN("Server Health Check config[%s]", text);
  // Fields past the fourth are ignored.
  const char* p = text;
  for (int i = 0; i < 4 && p != nullptr; ++i) {
    m_nServerHealthLevel[i] = std::atoi(p);
    p = std::strchr(p, ',');
    if (p != nullptr) ++p;
  }
  return 0;
}

int CServerStatusLabor::fSetServerHealthTime(const char* text) {
  if (text == nullptr) {
    m_nServerHealthTime = 600;
    return 0;
  }
  SSL_LOGN("Server Health Time config[%s]", text);
  m_nServerHealthTime = std::atoi(text);
  return 0;
}

int CServerStatusLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, static_cast<int>(sizeof(kItems) / sizeof(kItems[0])), rec);
}

int CServerStatusLabor::fMallocDiskBuf() {
  void* p = nullptr;
  m_nMemalignReturn = ::posix_memalign(&p, static_cast<size_t>(m_nPageSize), static_cast<size_t>(m_nBufSize));
  if (m_nMemalignReturn != 0) return 0;
  m_pstrBuf = static_cast<char*>(p);
  return 1;
}

int CServerStatusLabor::fMallocDiskCacheBuf() {
  m_pstrBuf = static_cast<char*>(std::malloc(static_cast<size_t>(m_nBufSize)));
  return m_pstrBuf != nullptr ? 1 : 0;
}

int CServerStatusLabor::fINVGatherStart(CQapData*) {
  if (m_nFirstFlag == 1) return 1;
  SSL_LOGN("INV start size[%d]kb", m_nDiskKSize);
  m_nPageSize = ::getpagesize();
  // A size of no use (below the text written into it, or past 1 GB, where the product would
  // also overflow) takes one page.
  const long long size = static_cast<long long>(m_nDiskKSize) * 1024;
  m_nBufSize = size >= 64 && size <= (1LL << 30) ? static_cast<int>(size) : m_nPageSize;
  if (fMallocDiskBuf() == 0) {
    m_nBufSize = m_nPageSize;
    if (fMallocDiskBuf() == 0) {
      SSL_LOGN("fMallocDiskCacheBuf work");
      fMallocDiskCacheBuf();
    }
  }
  if (m_pstrBuf != nullptr) {
    std::memset(m_pstrBuf, 0, static_cast<size_t>(m_nBufSize));
    std::snprintf(m_pstrBuf, static_cast<size_t>(m_nBufSize), "%s", "Disk Status Check");
    m_nFirstFlag = 1;
  }
  SSL_LOGN("INV end,malloc_size[%d],page[%d]", m_nBufSize, m_nPageSize);
  return 1;
}

std::string CServerStatusLabor::fGetHealthText() {
  std::lock_guard<std::mutex> hold(m_HealthLock);
  return m_pstrServerHealthList;
}

void CServerStatusLabor::PublishText(const char* text) {
  std::lock_guard<std::mutex> hold(m_HealthLock);
  std::snprintf(m_pstrServerHealthList, static_cast<size_t>(m_nListBufSize), "%s", text);
}

int CServerStatusLabor::fGetServerStatus() {
  m_ThreadSaveTime.store(fgClockNow(), std::memory_order_release);
  // The cycle is built aside and published whole, so a reader never sees half of it.
  std::string text;
  bool ran = false;
  if (m_nServerHealthLevel[0] == 1) {
    ran = true;
    if (m_nNameCnt > kNameCount - 1) m_nNameCnt = 0;
    char name[64];
    std::snprintf(name, sizeof(name), "./serverstatuscheck_%d", m_nNameCnt++);
    bool pass = false;
    const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
    if (fd < 0) {
      SSL_LOGE("file open failed[%s]", std::strerror(errno));
    } else {
      const bool wrote = m_pstrBuf != nullptr && WriteAll(fd, m_pstrBuf, static_cast<size_t>(m_nBufSize));
      if (!wrote) SSL_LOGE("file write failed[%s]", m_pstrBuf == nullptr ? "no buffer" : std::strerror(errno));
      const bool closed = ::close(fd) == 0;
      if (!closed) SSL_LOGE("file close failed[%s]", std::strerror(errno));
      const bool removed = ::unlink(name) == 0;
      if (!removed) SSL_LOGE("file remove failed[%s]", std::strerror(errno));
      pass = wrote && closed && removed;
    }
    text += pass ? "DiskIO:pass," : "DiskIO:fail,";
  }
  if (m_nServerHealthLevel[1] == 1) {
    ran = true;
    bool pass = false;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      SSL_LOGE("socket create failed[%s]", std::strerror(errno));
    } else if (::close(s) != 0) {
      SSL_LOGE("socket close failed[%s]", std::strerror(errno));
    } else {
      pass = true;
    }
    text += pass ? "Socket:pass," : "Socket:fail,";
  }
  if (m_nServerHealthLevel[2] == 1) {
    ran = true;
    const char* const argv[] = {kFileWriteScript, nullptr};
    const int status = fgRunAndWait(argv);
    const int err = errno;
    if (::access(kFileWriteDat, F_OK) == 0) {
      text += "Fork:pass,";
    } else {
      SSL_LOGE("system failed[%d][%s]", status, std::strerror(err));
      text += "Fork:fail,";
    }
    ::unlink(kFileWriteDat);
  }
  if (m_nServerHealthLevel[3] == 1) {
    ran = true;
    struct utsname uts {};
    if (::uname(&uts) != 0) {
      SSL_LOGE("API(uname) Collect failed[%s]", std::strerror(errno));
      text += "KernelApi:fail,";
    } else {
      text += "KernelApi:pass,";
    }
  }
  if (!text.empty()) text.pop_back();  // the last ","
  PublishText(text.c_str());
  SSL_LOGN("Server Health Check[%s]", text.c_str());
  return ran ? 1 : -1;
}

bool CServerStatusLabor::WaitStop(int ms) {
  std::unique_lock<std::mutex> hold(m_StopLock);
  return m_StopCv.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_bStop; });
}

void* CServerStatusLabor::fServerStatusGatherTh(void* arg) {
  auto* self = static_cast<CServerStatusLabor*>(arg);
  SSL_LOGN("TAV fServerStatusGatherTh init");
  self->fTavGtrInit();
  while (!self->WaitStop(kThreadStepMs)) {
    if (self->m_nVBUpdateEnd.load(std::memory_order_acquire) != 1 || self->fCheckTimeTAV() != 1) continue;
    self->m_nGatherEnd.store(0, std::memory_order_release);
    SSL_LOGN("TAV Thread Start(IntervalTime:%d, %d)", self->m_nGtrTimeTav.load(), self->m_nRealGtrFlag.load());
    if (self->fGetServerStatus() != -1) {
      self->m_nGatherEnd.store(1, std::memory_order_release);
      self->m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
      SSL_LOGN("TAV Thread end");
    } else {
      self->m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
      SSL_LOGN("TAV fGetServerStatus failed");
    }
  }
  return nullptr;
}

void CServerStatusLabor::EnterHealthBinding() {
  const std::string text = fGetHealthText();
  CVBList::Guard hold(*m_pclVBList);
  m_pclVBList->fFreeAll();
  fAddVBList(const_cast<char*>(kHealthOid), D_VB_OCTETSTRING, static_cast<int>(text.size()),
             const_cast<char*>(text.c_str()), 3);
  m_pclVBList->fQSort();
}

int CServerStatusLabor::fTAVGatherStart(CQapData*) {
  if (m_nExecutCheck == 0) return 1;
  if (m_nThreadStart.load(std::memory_order_acquire) == 0) {
    try {
      m_Thread = std::thread(fServerStatusGatherTh, this);
    } catch (const std::system_error& e) {
      SSL_LOGE("pthread_create failed.[%s]", e.what());
      return 0;
    }
    SSL_LOGN("pthread_create success");
    m_nThreadStart.store(1, std::memory_order_release);
  }
  for (int i = 0; i < kRealTimeSteps && m_nRealGtrFlag.load() == 1 && m_nGatherEnd.load(std::memory_order_acquire) != 1;
       ++i) {
    fgUSleep(kThreadStepMs * 1000);
  }
  const time_t saved = m_ThreadSaveTime.load(std::memory_order_acquire);
  const time_t now = fgClockNow();
  if (saved != 0 && now - saved > m_nServerHealthTime) {
    PublishText(kHangText);
    EnterHealthBinding();
    if (fCheckMinimumTime() == 1) {
      SSL_LOGE("health check fail(%ld,%ld,%ld)", static_cast<long>(now - saved), static_cast<long>(now),
               static_cast<long>(saved));
      m_lRctGtrTimeTav = static_cast<long>(now);
    }
  }
  if (m_nGatherEnd.load(std::memory_order_acquire) != 1) return 0;
  m_nVBUpdateEnd.store(0, std::memory_order_release);
  SSL_LOGN("TAV start(%d,%d,%ld)", m_nGatherEnd.load(), m_nVBUpdateEnd.load(), static_cast<long>(now - saved));
  EnterHealthBinding();
  m_nGatherEnd.store(0, std::memory_order_release);
  m_nVBUpdateEnd.store(1, std::memory_order_release);
  SSL_LOGN("TAV end");
  return 1;
}
