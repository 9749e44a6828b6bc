// One request-and-reply exchange with the update server and the readers that store the reply.
#include "tools/shared/UpdateExchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/FileIo.h"

namespace {

constexpr size_t kBlock = 256 * 1024;      // one read
constexpr size_t kHeaderCap = 64 * 1024;   // header bytes held in memory at most
constexpr char kLengthText[] = "Content-Length";
constexpr size_t kLengthLen = sizeof(kLengthText) - 1;
constexpr char kTarType[] = "application/x-tar";
constexpr char kHeaderEnd[] = "\r\n\r\n";

long long fMonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to limitMs for events on fd, going on after interrupting signals. 1 ready (also for
// an error or hang-up the next call reports), 0 time out (errno ETIMEDOUT), -1 poll failed.
int fPollFor(int fd, short events, int limitMs) {
  const long long deadline = fMonotonicMs() + limitMs;
  for (;;) {
    const long long left = deadline - fMonotonicMs();
    struct pollfd p = {fd, events, 0};
    const int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (rc > 0) return 1;
    if (rc == 0) {
      errno = ETIMEDOUT;
      return 0;
    }
    if (errno != EINTR) return -1;
  }
}

// Finds the end of an HTTP header ("\r\n\r\n") in a stream of blocks.
class CHeaderEndMatch {
 public:
  // Feeds n bytes; returns the offset just after the end when it lies in them, else -1.
  long fFeed(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == kHeaderEnd[m_nMatched]) {
        if (++m_nMatched == 4) {
          m_nMatched = 0;
          return static_cast<long>(i + 1);
        }
      } else {
        m_nMatched = p[i] == '\r' ? 1 : 0;
      }
    }
    return -1;
  }

 private:
  int m_nMatched = 0;
};

// The body length: "Content-Length" matched byte by byte across blocks, then the decimal
// number that starts two bytes after its last letter (blanks skipped). Matching goes on while
// no length of 1 or more is known.
class CLengthMatch {
 public:
  void fFeed(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && m_llLength < 1) {
      if (m_nPhase == kMatch && m_nMatched == 0) {
        const void* c = std::memchr(p + i, 'C', n - i);
        if (c == nullptr) return;
        i = static_cast<size_t>(static_cast<const char*>(c) - p);
      }
      fStep(p[i++]);
    }
  }
  // The reply ended: a number that runs to its end counts.
  void fEnd() {
    if (m_nPhase == kDigits) fEndNumber();
  }
  long long fLength() const { return m_llLength; }

 private:
  enum { kMatch, kSkipOne, kBlanks, kDigits };

  void fStep(char c) {
    switch (m_nPhase) {
      case kMatch:
        if (c == kLengthText[m_nMatched]) {
          if (++m_nMatched == static_cast<int>(kLengthLen)) {
            m_nMatched = 0;
            m_nPhase = kSkipOne;
          }
        } else {
          m_nMatched = c == kLengthText[0] ? 1 : 0;
        }
        return;
      case kSkipOne:
        m_nPhase = kBlanks;
        return;
      case kBlanks:
        if (c == ' ' || c == '\t') return;
        m_nPhase = kDigits;
        m_llValue = 0;
        [[fallthrough]];
      case kDigits:
        if (c >= '0' && c <= '9') {
          // Saturates: a length beyond every reply leaves an empty file, as any too large one.
          m_llValue = m_llValue > (LLONG_MAX - 9) / 10 ? LLONG_MAX : m_llValue * 10 + (c - '0');
          return;
        }
        fEndNumber();
        return;
    }
  }
  void fEndNumber() {
    m_llLength = m_llValue;
    m_nPhase = kMatch;
  }

  int m_nPhase = kMatch;
  int m_nMatched = 0;
  long long m_llValue = 0;
  long long m_llLength = 0;
};

// Copies len bytes of src from offset to the end of dst. 1, or -1.
int fCopyRange(int src, off_t offset, long long len, int dst) {
  std::unique_ptr<char[]> buf(new char[kBlock]);
  while (len > 0) {
    const size_t want = len < static_cast<long long>(kBlock) ? static_cast<size_t>(len) : kBlock;
    const ssize_t n = ::pread(src, buf.get(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    if (fgWriteFull(dst, buf.get(), static_cast<size_t>(n)) != 1) return -1;
    offset += n;
    len -= n;
  }
  return 1;
}

// A private temporary file beside the target, renamed over it when the reply is complete.
class CStoredFile {
 public:
  // tag: the temporary file is "<target><tag><pid>"; two at once need two tags.
  CStoredFile(const char* target, const char* tag) : m_strTarget(target), m_pstrTag(tag) {}
  ~CStoredFile() { fDiscard(); }
  int fOpen() {
    m_nFd = fgOpenPrivateTemp(m_strTarget.c_str(), m_pstrTag, 0600, false, &m_strTemp);
    return m_nFd >= 0 ? 1 : -1;
  }
  int fWrite(const char* p, size_t n) {
    if (n == 0) return 1;
    if (fgWriteFull(m_nFd, p, n) != 1) return -1;
    m_llSize += static_cast<long long>(n);
    return 1;
  }
  int fFd() const { return m_nFd; }
  const std::string& fTempName() const { return m_strTemp; }
  long long fSize() const { return m_llSize; }
  // Renames the temporary file over the target. 1, or -1 (removed).
  int fCommit() {
    if (m_nFd < 0) return -1;
    ::close(m_nFd);
    m_nFd = -1;
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
      ::unlink(m_strTemp.c_str());
      m_strTemp.clear();
      return -1;
    }
    m_strTemp.clear();
    return 1;
  }
  // Swaps in another temporary file (the trimmed copy); the old one goes.
  void fReplaceWith(CStoredFile& other) {
    fDiscard();
    m_nFd = other.m_nFd;
    m_strTemp = other.m_strTemp;
    m_llSize = other.m_llSize;
    other.m_nFd = -1;
    other.m_strTemp.clear();
  }
  void fDiscard() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
  }

 private:
  std::string m_strTarget;
  const char* m_pstrTag;
  std::string m_strTemp;
  int m_nFd = -1;
  long long m_llSize = 0;
};

}  // namespace

CUpdateExchange::CUpdateExchange(size_t errMsgSize, const char* logName, int reader)
    : m_lPort(0),
      m_nSockfd(0),
      m_nFileOpenFlag(0),
      m_nReader(reader),
      m_nConnectLimitMs(D_CONNECT_LIMIT_MS),
      m_nPutConnectLimitMs(D_PUT_CONNECT_LIMIT_MS),
      m_nReadLimitMs(reader == D_READ_TAR_BLOCK ? D_TAR_READ_LIMIT_MS : D_READ_LIMIT_MS),
      m_lBodyOffset(0),
      m_strErrMsg(errMsgSize > 0 ? errMsgSize : 1, '\0'),
      m_strLogName(logName != nullptr ? logName : "") {
  m_strSerIP[0] = m_strNodeName[0] = m_strKey[0] = m_strMasterHome[0] = m_strToolHome[0] = '\0';
  m_strListenPort[0] = '\0';
  std::snprintf(m_strVAgentType, sizeof(m_strVAgentType), "%s", "1");
}

int fgConnectLimited(const char* ip, long port, int limitMs) {
  struct sockaddr_in sa {};
  sa.sin_family = AF_INET;
  if (ip == nullptr || port < 0 || port > 65535 || ::inet_pton(AF_INET, ip, &sa.sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  sa.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0) {
    int err = errno;
    if (err == EINPROGRESS) {
      if (fPollFor(fd, POLLOUT, limitMs) != 1) {
        err = errno;
      } else {
        socklen_t len = sizeof(err);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    if (err != 0) {
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Sends all of text on fd, each part within limitMs. 1, or -1.
static int fSendAll(int fd, const char* text, size_t len, int limitMs) {
  while (len > 0) {
    if (fPollFor(fd, POLLOUT, limitMs) != 1) return -1;
    const ssize_t n = ::send(fd, text, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    text += n;
    len -= static_cast<size_t>(n);
  }
  return 1;
}

int CUpdateExchange::fSendGetWrite(const char* request, const char* file, const char* ip, long port) {
  m_lBodyOffset = 0;
  const int fd = fgConnectLimited(ip, port, m_nConnectLimitMs);
  if (fd < 0) {
    fLog("fGetMasPath-l_nConnectStatus(%d),connect failed", -1);
    return -1;
  }
  m_nSockfd = fd;
  auto closeSocket = [&] {
    ::close(fd);
    m_nSockfd = 0;
  };
  if (fSendAll(fd, request, std::strlen(request), m_nReadLimitMs) != 1) {
    fReport("during recv, it failed : %s", std::strerror(errno));
    closeSocket();
    return -1;
  }
  CStoredFile stored(file, "_");
  if (stored.fOpen() != 1) {
    fReport("fGetMasPath-fopen(%s) failed", file);
    closeSocket();
    return -1;
  }

  std::unique_ptr<char[]> block(new char[kBlock]);
  std::string prefix;          // reply bytes held in memory (the header) before the file's
  bool prefixDone = m_nReader != D_READ_CONTENT_LENGTH;
  CHeaderEndMatch headerEnd;   // in the prefix, or in the stored header of D_READ_TAR_BLOCK
  bool headerKept = false;     // D_READ_TAR_BLOCK: the stored data begin with the header
  bool headerSeen = false;
  CLengthMatch length;
  bool first = true;
  for (;;) {
    ssize_t n = -1;
    if (fPollFor(fd, POLLIN, m_nReadLimitMs) == 1) {
      do {
        n = ::recv(fd, block.get(), kBlock, 0);
      } while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
      fReport("during recv, it failed : %s", std::strerror(errno));
      closeSocket();
      if (m_nReader != D_READ_TAR_BLOCK) return -1;
      // The tar reader keeps what came.
      return stored.fCommit() == 1 ? 1 : (fReport("fGetMasPath-fopen(%s) failed", file), -1);
    }
    if (n == 0) break;
    const char* p = block.get();
    size_t len = static_cast<size_t>(n);
    int ok = 1;
    switch (m_nReader) {
      case D_READ_CONTENT_LENGTH: {
        length.fFeed(p, len);
        if (!prefixDone) {
          const long end = headerEnd.fFeed(p, len);
          size_t take = end >= 0 ? static_cast<size_t>(end) : len;
          if (prefix.size() + take > kHeaderCap) take = kHeaderCap - prefix.size();
          prefix.append(p, take);
          p += take;
          len -= take;
          prefixDone = end >= 0 || prefix.size() >= kHeaderCap;
        }
        ok = stored.fWrite(p, len);
        break;
      }
      case D_READ_TAR_BLOCK: {
        if (first && ::memmem(p, len, kTarType, sizeof(kTarType) - 1) != nullptr) {
          // The header ends in this block: the stored data begin after it.
          const void* end = ::memmem(p, len, kHeaderEnd, 4);
          if (end != nullptr) {
            const size_t skip = static_cast<size_t>(static_cast<const char*>(end) - p) + 4;
            p += skip;
            len -= skip;
            headerSeen = true;
          }
        }
        if (first && !headerSeen) headerKept = true;
        if (headerKept && !headerSeen && stored.fSize() < static_cast<long long>(kHeaderCap)) {
          const long end = headerEnd.fFeed(p, len);
          if (end >= 0) {
            m_lBodyOffset = static_cast<long>(stored.fSize()) + end;
            headerSeen = true;
          }
        }
        ok = stored.fWrite(p, len);
        break;
      }
      default:
        ok = stored.fWrite(p, len);
        break;
    }
    first = false;
    if (ok != 1) {
      fReport("fGetMasPath-fopen(%s) failed", file);
      closeSocket();
      return -1;
    }
  }
  closeSocket();

  if (m_nReader == D_READ_CONTENT_LENGTH) {
    length.fEnd();
    const long long body = length.fLength();
    if (body < 1) {
      fReport("received context size is zero.");
      return 1;
    }
    // The target gets the last body bytes of the reply: the prefix in memory, then the file.
    const long long inFile = stored.fSize();
    const long long total = static_cast<long long>(prefix.size()) + inFile;
    if (body != inFile) {
      CStoredFile trimmed(file, "__");
      int ok = trimmed.fOpen();
      // The stored copy is open for writing only: read it through its name.
      const int src = ok == 1 ? ::open(stored.fTempName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (src < 0) ok = -1;
      if (ok == 1 && body < inFile) {
        ok = fCopyRange(src, static_cast<off_t>(inFile - body), body, trimmed.fFd());
      } else if (ok == 1 && body <= total) {
        const size_t fromPrefix = static_cast<size_t>(body - inFile);
        ok = fgWriteFull(trimmed.fFd(), prefix.data() + prefix.size() - fromPrefix, fromPrefix);
        if (ok == 1) ok = fCopyRange(src, 0, inFile, trimmed.fFd());
      }
      if (src >= 0) ::close(src);
      // A body length beyond the whole reply leaves an empty file.
      if (ok != 1) {
        fReport("fGetMasPath-fopen(%s) failed", file);
        return -1;
      }
      stored.fReplaceWith(trimmed);
    }
  }
  if (stored.fCommit() != 1) {
    fReport("fGetMasPath-fopen(%s) failed", file);
    return -1;
  }
  return 1;
}
