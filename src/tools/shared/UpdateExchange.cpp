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

#include "tools/shared/ReplyStore.h"

namespace {

constexpr size_t kBlock = 256 * 1024;  // one read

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
  fOnConnect(ip, port);
  const int fd = fgConnectLimited(ip, port, m_nConnectLimitMs);
  if (fd < 0) {
    fLog("fGetMasPath-l_nConnectStatus(%d),connect failed", -1);
    return -1;
  }
  m_nSockfd = fd;
  fOnConnected(fd);
  auto closeSocket = [&] {
    ::close(fd);
    m_nSockfd = 0;
  };
  if (fSendAll(fd, request, std::strlen(request), m_nReadLimitMs) != 1) {
    fReport("during recv, it failed : %s", std::strerror(errno));
    closeSocket();
    return -1;
  }
  CReplyStore stored(m_nReader, file);
  if (stored.fOpen() != 1) {
    fReport("fGetMasPath-fopen(%s) failed", file);
    closeSocket();
    return -1;
  }
  std::unique_ptr<char[]> block(new char[kBlock]);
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
      m_lBodyOffset = stored.fBodyOffset();
      if (stored.fCommitAsIs() == 1) return 1;
      fReport("fGetMasPath-fopen(%s) failed", file);
      return -1;
    }
    if (n == 0) break;
    if (stored.fFeed(block.get(), static_cast<size_t>(n)) != 1) {
      fReport("fGetMasPath-fopen(%s) failed", file);
      closeSocket();
      return -1;
    }
  }
  closeSocket();
  m_lBodyOffset = stored.fBodyOffset();
  switch (stored.fFinish()) {
    case D_STORE_WRITTEN:
      return 1;
    case D_STORE_NO_LENGTH:
      fReport("received context size is zero.");
      return 1;
    default:
      fReport("fGetMasPath-fopen(%s) failed", file);
      return -1;
  }
}
