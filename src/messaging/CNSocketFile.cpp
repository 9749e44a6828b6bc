// Socket-message files: the module agent writes each large message for the master agent as
// one file "socket_data_<port>_<pid>_<fd>_<seq>" in the socket-message directory, and the
// master agent reads the files of a session when that session's socket has been silent for
// one poll period. The file holds exactly the bytes the socket would have carried.
//
// Safety rules: the writer creates files 0600 without following links and never deletes
// waiting messages (when it cannot write a file, the message goes over the socket); the
// reader takes only regular files owned by its own user, opened without following links,
// and deletes each file once it was read or found unreadable.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "messaging/CNSocket.h"
#include "messaging/SocketLog.h"

namespace {

constexpr int kMaxSeq = 20;       // sequence numbers 0 to 19 per session
constexpr int kMaxEntries = 20;   // directory entries ("." and ".." included) before the writer stops
const char kOverflowName[] = "socket_data_overflow";

// A look that found nothing is trusted for at most this long; then the directory is read
// again whatever its modification time says.
constexpr long long kLookTrustUs = 1000000;
// A directory's modification time is taken from a coarse clock (a scheduler tick): a change
// made within the same tick as the one before it may leave the time as it was. A look is only
// trusted when the time it saw was already this much in the past.
constexpr long long kCoarseTimeMarginNs = 50LL * 1000 * 1000;

// True when the modification time lies at least the margin before the real time now.
bool SettledTime(const struct timespec& mtime) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const long long ageNs = (static_cast<long long>(now.tv_sec) - mtime.tv_sec) * 1000000000LL + (now.tv_nsec - mtime.tv_nsec);
  return ageNs >= kCoarseTimeMarginNs;
}

// The reader's watch on the message directory. The loop that waits on the sessions polls it
// with them and reports each poll (fgSocketMsgWatchPolled), so a look that found nothing stays
// true until the watch reports a change in the directory's entries, without a stat per look.
struct MsgDirWatch {
  std::atomic<int> fd{-1};
  char path[512] = "";
  std::atomic<unsigned long long> changes{1};  // bumped at each reported change, and a new watch
  std::atomic<unsigned long long> polls{0};    // polls of the watch that were reported
  long long retryUs = 0;                       // a failed watch is tried again from then
};
MsgDirWatch g_stMsgDirWatch;

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

long long MonotonicUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

void CloseWatch() {
  const int fd = g_stMsgDirWatch.fd.exchange(-1);
  if (fd >= 0) close(fd);
  g_stMsgDirWatch.path[0] = '\0';
  ++g_stMsgDirWatch.changes;
}

// dir + "/" + name into out; false when it does not fit.
bool JoinPath(char* out, size_t size, const char* dir, const char* name) {
  const int n = std::snprintf(out, size, "%s/%s", dir, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Entries of the directory, "." and ".." included, counted up to `limit`; -1 when it cannot
// be opened.
int CountEntries(const char* dir, int limit) {
  DIR* d = opendir(dir);
  if (d == nullptr) return -1;
  int count = 0;
  while (count < limit && readdir(d) != nullptr) ++count;
  closedir(d);
  return count;
}

// Reads exactly n bytes at offset; true when all came.
bool ReadExact(int fd, char* buf, int n, off_t offset) {
  int got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, buf + got, static_cast<size_t>(n - got), offset + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<int>(r);
  }
  return true;
}

bool WriteAll(int fd, const char* buf, int n) {
  int done = 0;
  while (done < n) {
    const ssize_t w = write(fd, buf + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<int>(w);
  }
  return true;
}

// Unlinks the entries of the directory whose names begin with prefix (every entry but the
// dot files when prefix is empty). Returns how many were removed.
int UnlinkMatching(const char* dir, const char* prefix) {
  DIR* d = opendir(dir);
  if (d == nullptr) return 0;
  const size_t plen = std::strlen(prefix);
  int removed = 0;
  for (struct dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (plen > 0 && std::strncmp(e->d_name, prefix, plen) != 0) continue;
    if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

// Opens a message file for reading when it is a regular file owned by this process's user;
// -1 otherwise (nothing is left open). st receives its status.
int OpenOwnFile(int dirFd, const char* name, struct stat* st) {
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int CNSocket::fFileSendBytes(char* l_pstrSendData, int l_nSendDataSize, int* l_pnSocketMsgWriteFlag) {
  if (g_chSocketMode != 'w' || l_pnSocketMsgWriteFlag == nullptr) return 0;
  if (l_nSendDataSize > D_QAP_MAX_MESSAGE) {
    NSOCK_LOG_ALWAYS(LOG_ERROR, "file send overflow[%d]", l_nSendDataSize);
    *l_pnSocketMsgWriteFlag = 1;
    return 1;
  }
  const char* dir = g_pstrSocketMsgPath;
  if (dir[0] == '\0') return 0;
  // A directory that is this full is not being read: the message goes over the socket, and
  // the files waiting there are left to their reader.
  const int entries = CountEntries(dir, kMaxEntries);
  if (entries >= kMaxEntries) {
    NSOCK_LOG_ALWAYS(LOG_ERROR, "file send cnt[%d] - skip", entries);
    return 0;
  }
  const int port = fSGetLocalPort(m_nSocketFd);
  if (port < 0) return 0;
  char path[768];
  char name[128];
  int seq = 0;
  for (; seq < kMaxSeq; ++seq) {
    std::snprintf(name, sizeof(name), "socket_data_%d_%d_%d_%d", port, static_cast<int>(getpid()), m_nSocketFd, seq);
    struct stat st;
    if (!JoinPath(path, sizeof(path), dir, name)) return 0;
    if (lstat(path, &st) != 0 && errno == ENOENT) break;
  }
  if (seq == kMaxSeq) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "sending failed(socket msg file overflow : %d)", seq);
    char marker[768];
    if (JoinPath(marker, sizeof(marker), dir, kOverflowName)) {
      const int fd = open(marker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0444);
      if (fd >= 0) close(fd);
    }
    return 0;
  }
  char temp[800];
  std::snprintf(temp, sizeof(temp), "%s_t", path);
  const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const bool written = WriteAll(fd, l_pstrSendData, l_nSendDataSize);
  const int writeErr = errno;
  close(fd);
  if (!written || rename(temp, path) != 0) {
    // The message is not lost: it goes over the socket instead.
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "sending failed(socket msg file fwrite failed : %s)",
              std::strerror(written ? errno : writeErr));
    unlink(temp);
    return 0;
  }
  NSOCK_LOG(LOG_ERROR, LOG_ERROR, "sending success(socket msg file : %s)", path);
  *l_pnSocketMsgWriteFlag = 1;
  return 1;
}

int CNSocket::fFileRcvBytes(char* l_pstrRcvBuf, int l_nRcvBufSize, int l_nFileRcvMode) {
  const char* dir = g_pstrSocketMsgPath;
  if (g_chSocketMode != 'r' || dir[0] == '\0' || l_nRcvBufSize < 1) return 0;
  // Taken before the directory is read: a file renamed in after this changes what the next
  // look sees.
  struct stat dirSt;
  bool dirKnown = false;
  long long nowUs = 0;
  bool watched = false;
  unsigned long long changes = 0;
  unsigned long long polls = 0;
  if (l_nFileRcvMode == 0) {
    nowUs = fgClockNowUs();
    watched = g_stMsgDirWatch.fd.load() >= 0 && std::strcmp(g_stMsgDirWatch.path, dir) == 0;
    changes = g_stMsgDirWatch.changes.load();
    polls = g_stMsgDirWatch.polls.load();
    const FileLook& last = m_stFileLook;
    const bool same = last.valid && last.socketFd == m_nSocketFd;
    const bool recent = same && nowUs >= last.atUs && nowUs - last.atUs < kLookTrustUs;
    // The watch decides once it was polled since that look, however long ago it was (the
    // loop's waits last until its next due step): no change reported, no look.
    const bool byWatch = same && last.byWatch && watched;
    if (byWatch && changes == last.watchChanges && polls > last.watchPolls) return 0;
    dirKnown = stat(dir, &dirSt) == 0;
    if (recent && (!byWatch || changes == last.watchChanges) && dirKnown && last.byStat && last.dev == dirSt.st_dev &&
        last.ino == dirSt.st_ino &&
        last.mtime.tv_sec == dirSt.st_mtim.tv_sec && last.mtime.tv_nsec == dirSt.st_mtim.tv_nsec) {
      return 0;  // unchanged since a look that found nothing for this session
    }
  }
  m_stFileLook.valid = false;
  // A writer that found every sequence number taken left the overflow marker: the directory
  // is emptied before anything in it is read. The marker changes the directory's time, so an
  // unchanged directory (above) has none.
  fRcvOverflowClean();
  DIR* d = opendir(dir);
  if (d == nullptr) {
    NSOCK_PRINT("recving failed(socket msg file path[%s] open failed : %s)", dir, std::strerror(errno));
    return 0;
  }
  struct stat st;
  int fd = -1;
  char name[512];
  name[0] = '\0';
  bool scanned = false;  // every name of the directory was looked at for this session
  if (l_nFileRcvMode == 0) {
    const int port = fSGetClientPort(m_nSocketFd);
    scanned = port >= 0;
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "socket_data_%d_", port);
    const size_t plen = std::strlen(prefix);
    for (struct dirent* e = port < 0 ? nullptr : readdir(d); e != nullptr; e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const int match = std::strncmp(e->d_name, prefix, plen) == 0 ? 1 : 0;
      NSOCK_PRINT("recving file find(%s* <--> %s:%d)\n", prefix, e->d_name, match);
      if (match == 0) continue;
      const size_t len = std::strlen(e->d_name);
      NSOCK_PRINT("recving file skip check (%c)\n", e->d_name[len - 1]);
      if (e->d_name[len - 1] == 't') continue;  // still being written
      fd = OpenOwnFile(dirfd(d), e->d_name, &st);
      if (fd < 0) continue;  // not a regular file of ours: never read, never deleted
      std::snprintf(name, sizeof(name), "%s", e->d_name);
      NSOCK_PRINT("recving file finded(%s)\n", name);
      break;
    }
    if (fd >= 0 && !JoinPath(m_strSocketFileMsgFile, sizeof(m_strSocketFileMsgFile), dir, name)) {
      close(fd);
      fd = -1;
    }
  } else if (m_strSocketFileMsgFile[0] != '\0') {
    const char* base = std::strrchr(m_strSocketFileMsgFile, '/');
    std::snprintf(name, sizeof(name), "%s", base != nullptr ? base + 1 : m_strSocketFileMsgFile);
    fd = OpenOwnFile(dirfd(d), name, &st);
  }
  if (fd < 0) {
    if (l_nFileRcvMode == 0 && scanned && name[0] == '\0') {
      FileLook& look = m_stFileLook;
      look.byStat = dirKnown && SettledTime(dirSt.st_mtim);
      if (look.byStat) {
        look.dev = dirSt.st_dev;
        look.ino = dirSt.st_ino;
        look.mtime = dirSt.st_mtim;
      }
      look.byWatch = watched;
      look.watchChanges = changes;
      look.watchPolls = polls;
      look.valid = look.byStat || look.byWatch;
      look.socketFd = m_nSocketFd;
      look.atUs = nowUs;
    }
    closedir(d);
    return 0;
  }
  const char* path = m_strSocketFileMsgFile;
  int result = 0;
  const off_t offset = l_nFileRcvMode == 1 ? D_QAP_HEADER_SIZE : 0;
  if (st.st_size == 0) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "recving failed(socket msg file size zero)");
  } else {
    NSOCK_PRINT("socket msg file[%s, %ld] seek(%ld)\n", path, static_cast<long>(st.st_size), static_cast<long>(offset));
    NSOCK_LOG_ALWAYS(LOG_ERROR, "fFileRcvBytes [%ld]", static_cast<long>(st.st_size));
    if (ReadExact(fd, l_pstrRcvBuf, l_nRcvBufSize, offset)) {
      NSOCK_PRINT("socket msg file[%s, %ld] fread(%d)\n", path, static_cast<long>(st.st_size), l_nRcvBufSize);
      result = 1;
    } else {
      NSOCK_LOG(LOG_ERROR, LOG_ERROR, "recving failed(socket msg file[%s] fread failed : %s)", path,
                errno != 0 ? std::strerror(errno) : "short file");
    }
  }
  close(fd);
  if (result == 1 && l_nFileRcvMode == 0) {
    m_nFileRcvFlag = 1;  // the rest is read from this file by the next call
  } else {
    // Read whole, or unreadable: either way it is done with.
    unlinkat(dirfd(d), name, 0);
    m_nFileRcvFlag = 0;
    m_strSocketFileMsgFile[0] = '\0';
  }
  closedir(d);
  return result;
}

int CNSocket::fFileRcvClear() {
  m_stFileLook.valid = false;
  const int port = fSGetClientPort(m_nSocketFd);
  return port < 0 ? 0 : fgSocketMsgFileClear(port);
}

void CNSocket::fRcvOverflowClean() {
  char marker[768];
  if (g_pstrSocketMsgPath[0] == '\0' || !JoinPath(marker, sizeof(marker), g_pstrSocketMsgPath, kOverflowName)) return;
  struct stat st;
  if (lstat(marker, &st) != 0) return;
  UnlinkMatching(g_pstrSocketMsgPath, "");
}

void CNSocket::fRcvDropFile() {
  if (m_nFileRcvFlag != 1) return;
  if (m_strSocketFileMsgFile[0] != '\0') unlink(m_strSocketFileMsgFile);
  m_nFileRcvFlag = 0;
  m_strSocketFileMsgFile[0] = '\0';
}

int fgSocketMsgFileClear(int l_nPeerPort) {
  if (g_pstrSocketMsgPath[0] == '\0' || l_nPeerPort < 0) return 0;
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "socket_data_%d_", l_nPeerPort);
  return UnlinkMatching(g_pstrSocketMsgPath, prefix);
}

int fgSocketMsgWatchFd() {
  MsgDirWatch& w = g_stMsgDirWatch;
  const char* dir = g_pstrSocketMsgPath;
  if (g_chSocketMode != 'r' || dir[0] == '\0') {
    if (w.fd.load() >= 0) CloseWatch();
    return -1;
  }
  if (w.fd.load() >= 0) {
    if (std::strcmp(w.path, dir) == 0) return w.fd.load();
    CloseWatch();
  }
  const long long now = MonotonicUs();
  if (now < w.retryUs) return -1;
  w.retryUs = now + 1000000;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, dir, kWatchMask) < 0) {
    close(fd);
    return -1;
  }
  std::snprintf(w.path, sizeof(w.path), "%s", dir);
  ++w.changes;  // looks taken before the watch are not vouched for by it
  w.fd.store(fd);
  return fd;
}

void fgSocketMsgWatchPolled(short l_nRevents) {
  MsgDirWatch& w = g_stMsgDirWatch;
  const int fd = w.fd.load();
  if (fd < 0) return;
  if (l_nRevents != 0) {
    bool gone = (l_nRevents & (POLLERR | POLLNVAL)) != 0;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
        struct inotify_event ev;
        std::memcpy(&ev, buf + at, sizeof(ev));
        if ((ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) gone = true;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev.len);
      }
    }
    ++w.changes;
    if (gone) {
      CloseWatch();  // the directory went: watched again (when it is back) by the next loop wait
      w.retryUs = 0;
      return;
    }
  }
  ++w.polls;
}

int fgSocketMsgDirMake(const char* l_pstrPath) {
  if (l_pstrPath == nullptr || l_pstrPath[0] == '\0') {
    errno = EINVAL;
    return -1;
  }
  if (mkdir(l_pstrPath, 0700) == 0) return 1;
  if (errno != EEXIST) return -1;
  struct stat st;
  return stat(l_pstrPath, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : -1;
}
