// CTCPManagerUnit, event buffer: packets for a manager that no manager session can take are
// kept in hourly files under "../aproc/buf" and sent later to the first manager session.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/UnitLog.h"

namespace {

constexpr const char* kSource = "TCPMANAGERUNIT/TCPManagerUnit";
constexpr int kHeader = 22;
// A full buffer says so at most once in this many seconds.
constexpr time_t kFullLogInterval = 3600;

// "event_" followed by ten characters: the names that belong to the buffer.
bool IsBufferFile(const char* name) { return std::strlen(name) == 16 && std::strncmp(name, "event_", 6) == 0; }

// Writes every byte; false on the first failure.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads a whole file (not through a link); false when it cannot be opened or read.
bool ReadAll(const std::string& path, std::vector<char>* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

unsigned long TotalLength(const char* header) {
  const auto* h = reinterpret_cast<const unsigned char*>(header);
  return (static_cast<unsigned long>(h[1]) << 24) | (static_cast<unsigned long>(h[2]) << 16) |
         (static_cast<unsigned long>(h[3]) << 8) | h[4];
}

// Replaces path with the bytes not yet sent, keeping its modification time so that the
// oldest-first order of the resend holds. false when the rewrite failed (the file stays whole).
bool KeepRest(const std::string& path, const char* rest, size_t size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  const std::string temp = path + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, rest, size);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  const bool timed = ok && ::futimens(fd, times) == 0;
  ::close(fd);
  if (!timed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Whether `now` is the file `before` was, at most grown by appends (a buffer file is only
// ever appended to in place; what the resend rewrites gets a new inode).
bool SameOrGrown(const struct stat& before, const struct stat& now) {
  return before.st_dev == now.st_dev && before.st_ino == now.st_ino && now.st_size >= before.st_size;
}

// Removes a buffer file that is done with; a failure (a read-only mount) is logged.
void RemoveBufFile(const char* path) {
  if (::unlink(path) != 0 && errno != ENOENT) {
    ORV_TCP_LOGE("event buf file remove fail : %s(%s)", path, std::strerror(errno));
  }
}

}  // namespace

int CTCPManagerUnit::fEventBufSave(CQapData* packet) {
  if (packet == nullptr) return 0;
  struct stat st {};
  if (::stat(D_EVENT_BUF_DIR, &st) != 0) {
    const int made = ::mkdir(D_EVENT_BUF_DIR, 0700);
    ORV_TCP_LOGN("make dir(%s) result : %d", D_EVENT_BUF_DIR, made);
  } else {
    ORV_TCP_LOGD("already dir(%s)", D_EVENT_BUF_DIR);
  }
  DIR* dir = ::opendir(D_EVENT_BUF_DIR);
  if (dir == nullptr) {
    fSetError(errno, "[%d] %s directory open fail(%s)", errno, D_EVENT_BUF_DIR, std::strerror(errno));
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    return 0;
  }
  long long total = 0;
  for (struct dirent* e = ::readdir(dir); e != nullptr; e = ::readdir(dir)) {
    if (!IsBufferFile(e->d_name)) continue;
    const std::string path = std::string(D_EVENT_BUF_DIR) + "/" + e->d_name;
    if (::lstat(path.c_str(), &st) == 0) total += st.st_size;
  }
  ::closedir(dir);
  const time_t now = fgClockMonoSec();
  if (total >= m_nEventBufSize) {
    if (m_nEventBufFullLogTime == 0 || now - m_nEventBufFullLogTime >= kFullLogInterval) {
      ORV_TCP_LOGE("event buffer full (%lld Bytes, limit %d Bytes) : events are dropped", total, m_nEventBufSize);
      m_nEventBufFullLogTime = now;
    }
    return 0;
  }
  struct tm local {};
  localtime_r(&now, &local);
  char path[64];
  std::snprintf(path, sizeof path, "%s/event_%04d%02d%02d%02d", D_EVENT_BUF_DIR, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour);
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    ORV_TCP_LOGE("event save failed : fopen fail(%s)", std::strerror(errno));
    return 0;
  }
  const char* bytes = packet->makePacket();
  const int length = packet->getTotalLength();
  const bool ok = bytes != nullptr && WriteAll(fd, bytes, static_cast<size_t>(length));
  const int err = errno;
  ::close(fd);
  if (!ok) {
    ORV_TCP_LOGE("event save failed : data-fwrite fail(%s)", std::strerror(err));
    std::fprintf(stderr, "[ERROR] event save failed : data-fwrite fail(%s)\n", std::strerror(err));
    return 0;
  }
  ORV_TCP_LOGN("event save success : %d Bytes", length);
  return 1;
}

int CTCPManagerUnit::fSendEventFile(const char* path, ST_TCPSESSION_LNKLST_* head, int* sent, size_t* at) {
  std::vector<char> data;
  if (!ReadAll(path, &data)) {
    fSetError(errno, "[%d] %s event buf file open fail : %s", errno, path, std::strerror(errno));
    ORV_TCP_LOGE("%s", m_strErrorMsg);
    RemoveBufFile(path);
    return -1;
  }
  size_t pos = *at < data.size() ? *at : data.size();
  // Every return says how far the file is done with.
  auto reached = [&](int result) {
    *at = pos;
    return result;
  };
  while (data.size() - pos >= static_cast<size_t>(kHeader)) {
    const unsigned long total = TotalLength(&data[pos]);
    // A length no packet can have is a file cut or damaged at this point.
    if (total < static_cast<unsigned long>(kHeader) || total > static_cast<unsigned long>(D_EVENT_BUF_PACKET_MAX) ||
        total > data.size() - pos) {
      ORV_TCP_LOGE("event buff data send failed(QapData body read fail : [%lu] %s)", total, path);
      RemoveBufFile(path);
      pos = data.size();
      return reached(-1);
    }
    // A head that is down stops the resend; the file keeps what is not sent for the next one.
    if (head->m_nConnectFlag != 1 || head->m_pclClientSocket == nullptr) {
      if (pos > 0) KeepRest(path, &data[pos], data.size() - pos);
      return reached(0);
    }
    // The resend never waits for the head: it gives it what its socket takes now and goes on
    // in a later read pass once that is gone (nothing more is kept in memory, so a session
    // that drops loses no more than its socket held).
    if (head->m_pclClientSocket->fSendWaiting()) {
      if (pos > 0) KeepRest(path, &data[pos], data.size() - pos);
      return reached(2);
    }
    CQapData packet(&data[pos], static_cast<int>(total));
    packet.setManagerID(0);
    if (fSessionSend(head, &packet) <= 0) {
      ORV_TCP_LOGE("PROCESS-ID:1(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER "
                   "FAILED(EVENT BUFFER DATA) : %s",
                   packet.getPduType(), static_cast<int>(packet.getRequestID()), head->m_chRemoteProcessID,
                   head->m_strManagerIP, head->m_nManagerPort, head->m_pclClientSocket->fGetErrorMsg());
      fResetSession(head);
      // What was sent must not go again: the file keeps only the packets from this one on.
      if (pos > 0) KeepRest(path, &data[pos], data.size() - pos);
      return reached(0);
    }
    ORV_TCP_LOGN("PROCESS-ID:1(PDU TYPE:%d, REQ-ID:%d) -> MANAGER(PROCESS-ID:%d, IP:%s, PORT:%d) TRANSFER "
                 "SUCCESS(EVENT BUFFER DATA)",
                 packet.getPduType(), static_cast<int>(packet.getRequestID()), head->m_chRemoteProcessID,
                 head->m_strManagerIP, head->m_nManagerPort);
    ++*sent;
    pos += total;
  }
  RemoveBufFile(path);
  pos = data.size();
  return reached(1);
}

int CTCPManagerUnit::fSendEventMsg() {
  CCommandLockGuard guard(m_clCommandLock);
  ST_TCPSESSION_LNKLST_* head = m_pclManagerSession != nullptr ? m_pclManagerSession->fGetHeadNode() : nullptr;
  if (head == nullptr) return 0;
  ORV_DEBUG_STEP(3301, kSource, "fSendEventMsg");
  int sent = 0;
  DIR* dir = ::opendir(D_EVENT_BUF_DIR);
  if (dir == nullptr) {
    fSetError(errno, "[%d] %s directory open fail(%s)", errno, D_EVENT_BUF_DIR, std::strerror(errno));
    return -1;
  }
  // One pass takes the regular files the folder holds now, oldest first, and visits each
  // once: an entry of a buffer name that is no regular file costs one log line per pass,
  // never a loop. A file that was dealt with but could not be removed (a read-only mount) is
  // remembered, so its packets do not go again; later passes send only what grew behind them.
  struct Entry {
    struct stat st;
    std::string path;
    size_t done;  // bytes an earlier pass dealt with but could not remove
    bool known;   // an earlier pass left the file as it was
  };
  std::vector<Entry> files;
  for (struct dirent* e = ::readdir(dir); e != nullptr; e = ::readdir(dir)) {
    if (!IsBufferFile(e->d_name)) continue;
    std::string path = std::string(D_EVENT_BUF_DIR) + "/" + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) {
      ORV_TCP_LOGE("event buf entry is not a regular file, skipped : %s", path.c_str());
      continue;
    }
    files.push_back(Entry{st, std::move(path), 0, false});
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec) return a.st.st_mtim.tv_sec < b.st.st_mtim.tv_sec;
    if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec) return a.st.st_mtim.tv_nsec < b.st.st_mtim.tv_nsec;
    return a.path < b.path;
  });
  // Only files still there under their name keep what an earlier pass did with them.
  std::vector<KeptBufFile> kept;
  for (Entry& f : files) {
    for (const KeptBufFile& k : m_vKeptBufFiles) {
      if (k.path == f.path && SameOrGrown(k.st, f.st)) {
        f.done = k.done;
        f.known = true;
        kept.push_back(KeptBufFile{f.path, f.st, k.done});
        break;
      }
    }
  }
  m_vKeptBufFiles.swap(kept);
  m_bEventResendMore = false;
  for (const Entry& f : files) {
    if (f.known && f.done >= static_cast<size_t>(f.st.st_size)) continue;
    size_t pos = f.done;
    const int done = fSendEventFile(f.path.c_str(), head, &sent, &pos);
    fKeepUnremovedBufFile(f.path, f.st, done, f.done, pos);
    if (done == 2) m_bEventResendMore = true;
    if (done == 0 || done == 2) return sent;
  }
  return sent;
}

void CTCPManagerUnit::fKeepUnremovedBufFile(const std::string& path, const struct stat& before, int result,
                                            size_t from, size_t reached) {
  // A file removed or rewritten is gone from under this name, or no longer the same file.
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || !SameOrGrown(before, now)) return;
  const size_t size = static_cast<size_t>(before.st_size);
  // All of it sent, or what is left unsendable: none of those bytes is to go again.
  const size_t done = result == 1 || result == -1 ? size : reached;
  if (done <= from && done < size) return;
  for (KeptBufFile& k : m_vKeptBufFiles) {
    if (k.path == path) {
      k.done = done;
      return;
    }
  }
  m_vKeptBufFiles.push_back(KeptBufFile{path, before, done});
}
