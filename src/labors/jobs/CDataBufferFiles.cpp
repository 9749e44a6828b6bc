// CDataBufferLabor: the thread's side: sizing the buffer directory, reading the buffer files
// into batch packets, deleting them all, and the daily purge of old files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/Clock.h"
#include "labors/host/HostLaborSettings.h"
#include "labors/jobs/CDataBufferLabor.h"
#include "labors/jobs/DataBufferLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

constexpr int kStepMs = 100;
// Waits are logged once per this many steps (3 seconds).
constexpr int kLogSteps = 30;
constexpr int kBatchSlot = 1;

bool Dots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Calls fn(name) for every entry of dir but "." and ".."; false when dir cannot be opened.
template <class Fn>
bool ForEachEntry(const std::string& dir, Fn fn) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    if (!Dots(e->d_name)) fn(e->d_name);
  }
  ::closedir(d);
  return true;
}

}  // namespace

bool CDataBufferLabor::fPause(int ms) {
  std::unique_lock<std::mutex> hold(m_clWakeLock);
  if (m_bStop.load(std::memory_order_acquire)) return false;
  m_clWake.wait_for(hold, std::chrono::milliseconds(ms));
  return !m_bStop.load(std::memory_order_acquire);
}

long long CDataBufferLabor::fGetCurrentBufSize(const char* dir) {
  long long total = 0;
  const std::string base = dir != nullptr ? dir : "";
  const bool opened = ForEachEntry(base, [&](const char* name) {
    struct stat st {};
    const std::string path = base + "/" + name;
    if (::lstat(path.c_str(), &st) != 0) {
      ORV_DBUF_LOGE("buffer get size fail[%s]", path.c_str());
      return;
    }
    total += static_cast<long long>(st.st_size);
  });
  if (!opened) {
    ORV_DBUF_LOGE("buffer dir open fail");
    return 0;
  }
  return total;
}

void CDataBufferLabor::fHandOver(std::atomic<int>* sendFlag, const char* waitText) {
  sendFlag->store(1, std::memory_order_release);
  fSetImmediateSendFlag(kBatchSlot, 1);
  for (int step = 1; sendFlag->load(std::memory_order_acquire) == 1; ++step) {
    if (!fPause(kStepMs)) return;  // stopping: the packet stays with the labor
    if (step % kLogSteps == 0) ORV_DBUF_LOGN("%s", waitText);
  }
  delete m_pclQapData;
  m_pclQapData = new CQapData();
}

void CDataBufferLabor::fFlushBinding(std::atomic<int>* sendFlag) {
  m_pclQapData->set_vb("4.60.2.0", D_VB_OCTETSTRING, m_strSendBuf.c_str());
  m_strSendBuf.clear();
  if (++m_nSendCnt >= m_stSettings.setVbCnt) {
    m_nSendCnt = 0;
    fHandOver(sendFlag, "PUSH SEND RESULT WAIT1");
  }
}

void CDataBufferLabor::fPushFileRead(std::atomic<int>* sendFlag, const char* path) {
  FILE* fp = std::fopen(path, "re");
  if (fp == nullptr) {
    ORV_DBUF_LOGE("buffer file open fail");
    return;
  }
  char* line = nullptr;
  size_t cap = 0;
  ssize_t got;
  while (!m_bStop.load(std::memory_order_acquire) && (got = ::getline(&line, &cap, fp)) > 0) {
    // Only whole records: a last line still being written has no line end yet.
    if (line[got - 1] != '\n') break;
    const size_t len = static_cast<size_t>(got - 1);
    if (len == 0) continue;
    // A record longer than a binding widens the bindings from here on.
    if (len > static_cast<size_t>(m_nDataBufferFileReadSize) + 1) {
      m_nDataBufferFileReadSize += static_cast<int>(len) + 1;
    }
    if (!m_strSendBuf.empty() && len + m_strSendBuf.size() + 100 > static_cast<size_t>(m_nDataBufferFileReadSize)) {
      fFlushBinding(sendFlag);
    }
    m_strSendBuf.append(line, len);
  }
  std::free(line);
  std::fclose(fp);
}

void CDataBufferLabor::fPushBufAll(std::atomic<int>* sendFlag) {
  ORV_DBUF_LOGN("fPushBufAll start");
  const std::string dir = fBufferDir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    ORV_DBUF_LOGE("buffer dir open fail");
    return;
  }
  delete m_pclQapData;
  m_pclQapData = new CQapData();
  m_nSendCnt = 0;
  m_strSendBuf.clear();
  m_strSendBuf.reserve(static_cast<size_t>(m_nDataBufferFileReadSize) + 100);
  while (const dirent* e = ::readdir(d)) {
    if (Dots(e->d_name)) continue;
    const std::string path = dir + "/" + e->d_name;
    ORV_DBUF_LOGN("fPushBufAll file[%s]", path.c_str());
    fPushFileRead(sendFlag, path.c_str());
    if (m_bStop.load(std::memory_order_acquire)) break;
  }
  ::closedir(d);
  if (!m_bStop.load(std::memory_order_acquire)) {
    if (m_strSendBuf.size() < 5) {
      m_pclQapData->set_vb("4.60.3.0", D_VB_OCTETSTRING, "buf_end");
      fHandOver(sendFlag, "PUSH SEND RESULT WAIT3");
    } else {
      m_pclQapData->set_vb("4.60.2.0", D_VB_OCTETSTRING, m_strSendBuf.c_str());
      m_pclQapData->set_vb("4.60.3.0", D_VB_OCTETSTRING, "buf_end");
      fHandOver(sendFlag, "PUSH SEND RESULT WAIT2");
    }
  }
  m_strSendBuf.clear();
  m_strSendBuf.shrink_to_fit();
  ORV_DBUF_LOGN("fPushBufAll end");
}

int CDataBufferLabor::fBufDeleteAll() {
  ORV_DBUF_LOGN("fBufDeleteAll start");
  const std::string dir = fBufferDir();
  const bool opened = ForEachEntry(dir, [&](const char* name) {
    if (std::strlen(name) < 11) return;
    const std::string path = dir + "/" + name;
    ORV_DBUF_LOGN("all buf delete name [%s]", path.c_str());
    ::unlink(path.c_str());
  });
  if (!opened) {
    ORV_DBUF_LOGE("buffer dir open failed");
    return -1;
  }
  ORV_DBUF_LOGN("fBufDeleteAll end");
  return 0;
}

int CDataBufferLabor::fOldFileUnlink() {
  const time_t now = fgClockNow();
  struct tm today {};
  localtime_r(&now, &today);
  if (today.tm_mday == m_nOldDay) return 0;
  m_nOldDay = today.tm_mday;
  const time_t edge = now - static_cast<time_t>(m_stSettings.validDay) * 86400;
  struct tm cut {};
  localtime_r(&edge, &cut);
  char cutoff[48];  // room for any year the clock can give
  std::snprintf(cutoff, sizeof(cutoff), "%04d%02d%02d", cut.tm_year + 1900, cut.tm_mon + 1, cut.tm_mday);
  ORV_DBUF_LOGN("delcheck name [%s]", cutoff);
  const std::string dir = fBufferDir();
  const bool opened = ForEachEntry(dir, [&](const char* name) {
    if (std::strlen(name) <= 10 || std::strncmp(name, cutoff, 8) >= 0) return;
    const std::string path = dir + "/" + name;
    ORV_DBUF_LOGN("buf delete name [%s]", path.c_str());
    ::unlink(path.c_str());
  });
  if (!opened) {
    ORV_DBUF_LOGE("buffer dir open failed");
    return -1;
  }
  return 0;
}

void* CDataBufferLabor::fDataBufferTh(void* arg) {
  auto* self = static_cast<CDataBufferLabor*>(arg);
  self->m_nDataSendFlag.store(0, std::memory_order_release);
  const std::string dir = self->fBufferDir();
  do {
    self->m_nCurBufSize.store(self->fGetCurrentBufSize(dir.c_str()), std::memory_order_release);
    // A requested push waits while buffering is on.
    if (self->m_nDataBufferPushRun.load(std::memory_order_acquire) == 1 &&
        g_nDataBufferMode.load(std::memory_order_acquire) == 0) {
      ORV_DBUF_LOGN("bufthreadsend start [%lld]", self->m_nCurBufSize.load());
      self->fPushBufAll(&self->m_nDataSendFlag);
      ORV_DBUF_LOGN("bufthreadsend end");
      self->m_nDataBufferPushRun.store(0, std::memory_order_release);
      self->m_nRequestID.store(0, std::memory_order_release);
      if (!self->fPause(1000)) break;
    }
    if (self->m_nBufFileDelete.load(std::memory_order_acquire) == 1) {
      for (int step = 1; g_nDataBufferMode.load(std::memory_order_acquire) == 1; ++step) {
        if (!self->fPause(kStepMs)) return nullptr;
        if (step % kLogSteps == 0) ORV_DBUF_LOGN("buf_file_delete_wait");
      }
      self->fBufDeleteAll();
      self->m_nBufFileDelete.store(0, std::memory_order_release);
    }
  } while (self->fPause(1000));
  return nullptr;
}
