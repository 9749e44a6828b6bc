// Push channel sockets: options, bounded connect and bounded sends.
#include "messaging/CRSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/LogCall.h"
#include "messaging/CRealData.h"

int g_nUdpSendMaxBytes = 102400;
int g_nUdpSendTryCount = 1000;
int g_nUdpRcvMaxBytes = 102400;

namespace {

// Fixed time limits of the push channel, in milliseconds.
constexpr int kConnectWaitMs = 5000;
constexpr int kSendWaitMs = 5000;
constexpr int kReadyWaitMs = 20;

// Log lines of this file go out whenever a logger exists, whatever the masks.
#define RSOCK_LOG(...) fgLogLine(LOG_NORMAL, __LINE__, "RSocket", __VA_ARGS__)

// Waits up to ms milliseconds for the events on fd, going on after signals. The poll result:
// above 0 ready, 0 timed out, -1 error (errno set).
// Measured on the monotonic clock: these are limits of system calls, not schedules.
int PollFor(int fd, short events, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  struct pollfd p {fd, events, 0};
  int left = ms;
  for (;;) {
    const int r = ::poll(&p, 1, left);
    if (r >= 0 || errno != EINTR) return r;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return 0;
    left = static_cast<int>(rest.count());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CRSocket

CRSocket::CRSocket()
    : m_nErrorCode(0), m_strErrorMsg{}, m_strLogMsg{}, m_nSocketFd(0), m_nSendBufSize(0),
      m_nReceiveBufSize(10240), m_stClientAddr{}, m_nClientAddrLen(sizeof(m_stClientAddr)), m_nLogWriteCnt(0) {
  if (g_nUdpRcvMaxBytes <= 0) g_nUdpRcvMaxBytes = 10240;
}

CRSocket::~CRSocket() { fCloseSocketFd(); }

void CRSocket::fSetError(int code, const char* text) {
  m_nErrorCode = code;
  std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "%s", text);
}

void CRSocket::fSetErrno(int err) {
  char buf[128];
  m_nErrorCode = err;
  std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "[%d] %s", err, strerror_r(err, buf, sizeof(buf)));
}

int CRSocket::fSetSocketFd(int l_nSocketFd) {
  if (l_nSocketFd < 1) {
    fSetError(-1, "[-1] Input socket number invalid.");
    return -1;
  }
  m_nSocketFd = l_nSocketFd;
  const int size = g_nUdpSendMaxBytes;
  const struct linger lg {1, 0};
  const int on = 1;
  if (::setsockopt(m_nSocketFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0 ||
      ::setsockopt(m_nSocketFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0 ||
      ::setsockopt(m_nSocketFd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) != 0 ||
      ::setsockopt(m_nSocketFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
    fSetErrno(errno);
    m_nSocketFd = 0;
    return -1;
  }
  return 1;
}

int CRSocket::fSetSocketFd() {
  fCloseSocketFd();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fSetErrno(errno);
    return -1;
  }
  if (fSetSocketFd(fd) < 0) {
    // The socket stays attached (so it is closed with the object); the result tells.
    m_nSocketFd = fd;
    return -1;
  }
  return 1;
}

int CRSocket::fCloseSocketFd() {
  if (m_nSocketFd >= 1) {
    const int fd = m_nSocketFd;
    m_nSocketFd = 0;
    if (::close(fd) != 0) {
      fSetErrno(errno);
      return -1;
    }
  }
  return 1;
}

int CRSocket::fSendBytes(const char* l_pstrSendData, int l_nSendDataSize) {
  m_strErrorMsg[0] = '\0';
  if (l_nSendDataSize < 1 || l_pstrSendData == nullptr) {
    RSOCK_LOG("fSendBytes size zero [%d]", l_nSendDataSize);
    return 0;
  }
  if (m_nSocketFd < 1) {
    RSOCK_LOG("fSendBytes socket fd zero[%d]", m_nSocketFd);
    return -1;
  }
  // A limit below 1 would never move a byte; it sends the rest in one call instead.
  const int chunk = g_nUdpSendMaxBytes > 0 ? g_nUdpSendMaxBytes : l_nSendDataSize;
  int attempts = g_nUdpSendTryCount;
  int sent = 0;
  while (sent < l_nSendDataSize && attempts > 0) {
    --attempts;
    // Each call may wait 5 seconds for room; a receiver that stopped reading ends the packet.
    const int ready = PollFor(m_nSocketFd, POLLOUT, kSendWaitMs);
    if (ready == 0) {
      fSetErrno(ETIMEDOUT);
      return -1;
    }
    if (ready < 0) {
      fSetErrno(errno);
      return -1;
    }
    const size_t want = static_cast<size_t>(std::min(l_nSendDataSize - sent, chunk));
    const ssize_t n = ::send(m_nSocketFd, l_pstrSendData + sent, want, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      fSetErrno(errno);
      return -1;
    }
    sent += static_cast<int>(n);
  }
  if (sent < l_nSendDataSize) {
    RSOCK_LOG("push send try count over");
    fSetError(-1, "[-1] push send try count over");
    return -1;
  }
  return l_nSendDataSize;
}

int CRSocket::fSendData(CRealData* l_pclRealData) {
  if (l_pclRealData == nullptr || l_pclRealData->getPacketData() == nullptr || l_pclRealData->getTotalLength() < 12) {
    return 0;
  }
  const int r = fSendBytes(l_pclRealData->getPacketData(), l_pclRealData->getTotalLength());
  if (r >= 0) return r;
  ++m_nLogWriteCnt;
  if (m_nLogWriteCnt == 1 || m_nLogWriteCnt > 19) RSOCK_LOG("push send failed");
  if (m_nLogWriteCnt > 19) m_nLogWriteCnt = 0;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// CRClientSocket

CRClientSocket::CRClientSocket() : m_nConnectPort(0), m_strConnectIP{} {}

CRClientSocket::~CRClientSocket() = default;

int CRClientSocket::fSetConnectPort(int l_nPort) {
  if (l_nPort < 1) {
    m_nConnectPort = 0;
    return -1;
  }
  m_nConnectPort = l_nPort;
  return 1;
}

int CRClientSocket::fSetConnectIP(const char* l_pstrConnectIP) {
  m_strConnectIP[0] = '\0';
  if (l_pstrConnectIP == nullptr) return -1;
  if (std::strchr(l_pstrConnectIP, ':') == nullptr && std::strlen(l_pstrConnectIP) > 15) return -1;
  std::snprintf(m_strConnectIP, sizeof(m_strConnectIP), "%s", l_pstrConnectIP);
  return 1;
}

int CRClientSocket::fConnect(const char* l_pstrConnectIP, int l_nPort) {
  if (l_pstrConnectIP == nullptr) {
    fSetError(-1, "[-1] Connect IP is NULL.");
    return -1;
  }
  struct sockaddr_in addr {};
  // The receiver is a dotted IPv4 address; anything else is refused before any socket work.
  if (::inet_pton(AF_INET, l_pstrConnectIP, &addr.sin_addr) != 1) {
    fSetError(-1, "[-1] Connect IP is invalid.");
    return -1;
  }
  if (fSetConnectPort(l_nPort) < 0) return -1;
  if (m_nSocketFd < 1) fSetSocketFd();
  if (m_nSocketFd < 1) return -1;
  if (fSetConnectIP(l_pstrConnectIP) < 0) return -1;
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(m_nConnectPort));

  // A non-blocking connect waited for at most 5 seconds, then the socket is blocking again.
  const int flags = ::fcntl(m_nSocketFd, F_GETFL);
  if (flags < 0 || ::fcntl(m_nSocketFd, F_SETFL, flags | O_NONBLOCK) < 0) {
    fSetErrno(errno);
    return -1;
  }
  int err = 0;
  if (::connect(m_nSocketFd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      const int ready = PollFor(m_nSocketFd, POLLOUT, kConnectWaitMs);
      if (ready == 0) {
        err = ETIMEDOUT;
      } else if (ready < 0) {
        err = errno;
      } else {
        socklen_t len = sizeof(err);
        if (::getsockopt(m_nSocketFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
  }
  ::fcntl(m_nSocketFd, F_SETFL, flags);
  if (err != 0) {
    fSetErrno(err);
    return -1;
  }
  return 1;
}

int CRClientSocket::fIsReadyForSending() {
  if (m_nSocketFd < 1) return 0;
  return PollFor(m_nSocketFd, POLLOUT, kReadyWaitMs) > 0 ? 1 : 0;
}
