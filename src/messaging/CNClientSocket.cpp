// Client and server sockets: connecting with a bounded wait, binding, listening, accepting.
#include "messaging/CNClientSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Clock.h"
#include "messaging/SocketLog.h"

CNClientSocket::CNClientSocket() : m_nConnectPort(0), m_nConnectFlags(0) { m_strConnectIP[0] = '\0'; }

int CNClientSocket::fSetConnectPort(int l_nPort) {
  if (l_nPort < 1) {
    fSetError(-1, "[-1] Input client connect port error : %ld", static_cast<long>(l_nPort));
    m_nConnectPort = 0;
    return -1;
  }
  m_nConnectPort = l_nPort;
  return 1;
}

int CNClientSocket::fSetConnectIP(char* l_pstrConnectIP) {
  m_strConnectIP[0] = '\0';
  if (l_pstrConnectIP == nullptr) {
    fSetError(-1, "[-1] Input server IP error : %s", "(null)");
    return -1;
  }
  const size_t len = std::strlen(l_pstrConnectIP);
  const size_t limit = std::strchr(l_pstrConnectIP, ':') != nullptr ? sizeof(m_strConnectIP) - 1 : 15;
  if (len > limit) {
    fSetError(-1, "[-1] Input server IP error : %.200s", l_pstrConnectIP);
    return -1;
  }
  std::memcpy(m_strConnectIP, l_pstrConnectIP, len + 1);
  return 1;
}

int CNClientSocket::fConnect(char* l_pstrConnectIP, int l_nPort) {
  const int started = fConnectStart(l_pstrConnectIP, l_nPort);
  if (started != 0) return started;
  const int done = fConnectDone(D_SOCKET_CONNECT_TIME * 1000);
  return done != 0 ? done : fConnectGiveUp();
}

int CNClientSocket::fConnectStart(char* l_pstrConnectIP, int l_nPort) {
  if (l_pstrConnectIP == nullptr) {
    fSetError(-1, "[-1] Connect IP is NULL.");
    return -1;
  }
  if (fSetConnectPort(l_nPort) != 1) {
    fSetError(-1, "[-1] Connect port is not setting.");
    return -1;
  }
  if (m_nSocketFd < 1) fSetSocketFd();
  if (fSetConnectIP(l_pstrConnectIP) != 1) {
    fSetError(-1, "[-1] Connect IP is not setting.");
    return -1;
  }
  if (m_nSocketFd < 1) {
    NSOCK_LOG_CONN(LOG_ERROR, "connect failed : %s", m_strErrorMsg);
    return -1;
  }
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(m_nConnectPort));
  addr.sin_addr.s_addr = inet_addr(m_strConnectIP);  // not dotted: the broadcast address, refused
  NSOCK_PRINT("[%ld]connecting...(%s:%d)\n", static_cast<long>(fgClockNow()), m_strConnectIP, m_nConnectPort);
  NSOCK_LOG_CONN(LOG_ERROR, "connecting (%s:%d, socket fd:%d)", m_strConnectIP, m_nConnectPort, m_nSocketFd);
  // The connect itself never waits; the descriptor is blocking again once it is done.
  const int flags = fcntl(m_nSocketFd, F_GETFL);
  if (flags < 0 || fcntl(m_nSocketFd, F_SETFL, flags | O_NONBLOCK) != 0) return fConnectFail(errno);
  if (connect(m_nSocketFd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof(addr)) == 0) {
    fcntl(m_nSocketFd, F_SETFL, flags);
    return fConnectFinish();
  }
  const int err = errno;
  if (err != EINPROGRESS) {
    fcntl(m_nSocketFd, F_SETFL, flags);
    return fConnectFail(err);
  }
  m_nConnectFlags = flags;
  return 0;
}

int CNClientSocket::fConnectDone(int l_nWaitMs) {
  if (m_nSocketFd < 1) return -1;
  struct pollfd pfd = {m_nSocketFd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&pfd, 1, l_nWaitMs < 0 ? 0 : l_nWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return 0;
  int err = 0;
  if (ready < 0) {
    err = errno;
  } else {
    socklen_t len = sizeof(err);
    if (getsockopt(m_nSocketFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  }
  fcntl(m_nSocketFd, F_SETFL, m_nConnectFlags);
  return err == 0 ? fConnectFinish() : fConnectFail(err);
}

int CNClientSocket::fConnectGiveUp() {
  if (m_nSocketFd > 0) fcntl(m_nSocketFd, F_SETFL, m_nConnectFlags);
  return fConnectFail(ETIMEDOUT);
}

int CNClientSocket::fConnectFinish() {
  NSOCK_PRINT("[%ld]connected... : %d\n", static_cast<long>(fgClockNow()), 0);
  NSOCK_LOG_CONN(LOG_NORMAL, "connected : %d", 0);
  return 1;
}

int CNClientSocket::fConnectFail(int err) {
  NSOCK_PRINT("[%ld]connected... : %d\n", static_cast<long>(fgClockNow()), -1);
  NSOCK_LOG_CONN(LOG_NORMAL, "connected : %d", -1);
  fSetErrno(err);
  NSOCK_LOG_CONN(LOG_ERROR, "connect failed : %s", m_strErrorMsg);
  return -1;
}

char* CNClientSocket::fAddressOf(char* out, int peer) {
  if (m_nSocketFd < 1) {
    fSetError(errno, peer == 1 ? "get client ip fail : socket fd(%d) error" : "get local ip fail : socket fd(%d) error",
              m_nSocketFd);
    return nullptr;
  }
  struct sockaddr_in addr;
  socklen_t len = sizeof(addr);
  const int rc = peer == 1 ? getpeername(m_nSocketFd, reinterpret_cast<struct sockaddr*>(&addr), &len)
                           : getsockname(m_nSocketFd, reinterpret_cast<struct sockaddr*>(&addr), &len);
  if (rc != 0 || out == nullptr || inet_ntop(AF_INET, &addr.sin_addr, out, INET_ADDRSTRLEN) == nullptr) {
    fSetErrno(rc != 0 ? errno : EINVAL);
    return nullptr;
  }
  return out;
}

char* CNClientSocket::fGetClientIP(char* l_pstrIPAddr) { return fAddressOf(l_pstrIPAddr, 1); }

char* CNClientSocket::fHostaddr(char* l_pstrIPAddr) { return fAddressOf(l_pstrIPAddr, 0); }

int CNClientSocket::fGetClientPort() {
  if (m_nSocketFd < 1) {
    fSetError(-1, "get client port fail : socket fd(%d) error", m_nSocketFd);
    return -1;
  }
  return fSGetClientPort(m_nSocketFd);
}

int CNClientSocket::fGetLocalPort() {
  if (m_nSocketFd < 1) {
    fSetError(-1, "get local port fail : socket fd(%d) error", m_nSocketFd);
    return -1;
  }
  return fSGetLocalPort(m_nSocketFd);
}

CNServerSocket::CNServerSocket() : m_nReuseAddr(1), m_nListenPort(0) {
  std::memset(&m_stServerAddr, 0, sizeof(m_stServerAddr));
  m_strServerIP[0] = '\0';
}

int CNServerSocket::fSetServerPort(int l_nPort) {
  if (l_nPort < 1) {
    fSetError(-1, "[-1] Input server listen port error : %ld", static_cast<long>(l_nPort));
    m_nListenPort = 0;
    return -1;
  }
  m_nListenPort = l_nPort;
  return 1;
}

int CNServerSocket::fBinding() {
  if (m_nListenPort < 1) {
    fSetError(-1, "[-1] Server port is not setting.");
    return -1;
  }
  if (m_nSocketFd < 1 && fSetSocketFd() != 1) return -1;
  std::memset(&m_stServerAddr, 0, sizeof(m_stServerAddr));
  m_stServerAddr.sin_family = AF_INET;
  m_stServerAddr.sin_port = htons(static_cast<uint16_t>(m_nListenPort));
  m_stServerAddr.sin_addr.s_addr = m_strServerIP[0] != '\0' ? inet_addr(m_strServerIP) : htonl(INADDR_ANY);
  struct linger lg;
  lg.l_onoff = 1;
  lg.l_linger = 0;
  if (setsockopt(m_nSocketFd, SOL_SOCKET, SO_REUSEADDR, &m_nReuseAddr, sizeof(m_nReuseAddr)) != 0 ||
      setsockopt(m_nSocketFd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) != 0) {
    fSetErrno(errno);
    return -1;
  }
  if (bind(m_nSocketFd, reinterpret_cast<struct sockaddr*>(&m_stServerAddr), sizeof(m_stServerAddr)) != 0) {
    fSetError(errno, "[%d] %s.", errno, std::strerror(errno));
    NSOCK_PRINT("%s\n", m_strErrorMsg);
    NSOCK_LOG_CONN(LOG_ERROR, "binding fail : %s(listen tcp port : %d, socket fd : %d)", m_strErrorMsg,
                   m_nListenPort, m_nSocketFd);
    return -1;
  }
  if (listen(m_nSocketFd, 5) != 0) {
    fSetErrno(errno);
    return -1;
  }
  return 1;
}

int CNServerSocket::fSelect(CNClientSocket* l_pclClientSocket, int l_nWaitMs) {
  if (m_nSocketFd < 1) {
    NSOCK_LOG_CONN(LOG_ERROR, "select(poll) try fail : socket fd(%d) error", m_nSocketFd);
    return -1;
  }
  struct pollfd pfd;
  pfd.fd = m_nSocketFd;
  pfd.events = POLLIN;
  pfd.revents = 0;
  const int ready = poll(&pfd, 1, l_nWaitMs < 0 ? 0 : l_nWaitMs);
  NSOCK_PRINT("[%ld]listen polled... [result:%d][revents:%d]\n", static_cast<long>(fgClockNow()), ready, pfd.revents);
  if (ready < 0) {
    const int err = errno;
    fSetError(err, "[%d] %s.", err, std::strerror(err));
    NSOCK_PRINT("listen poll failed : %s\n", m_strErrorMsg);
    NSOCK_LOG_CONN(LOG_ERROR, "listen poll failed : %s", m_strErrorMsg);
    return err == EINTR ? 0 : -1;
  }
  if (ready == 0) return 0;
  if (pfd.revents != POLLIN) {
    fSetError(-1, "unknown revents(%d)", pfd.revents);
    NSOCK_PRINT("listen polling error : %s \n", m_strErrorMsg);
    NSOCK_LOG_CONN(LOG_ERROR, "listen polling error : %s", m_strErrorMsg);
    return -1;
  }
  return fAccept(l_pclClientSocket) < 1 ? -1 : 1;
}

int CNServerSocket::fAccept(CNClientSocket* l_pclClientSocket) {
  if (m_nSocketFd < 1) {
    NSOCK_LOG_CONN(LOG_ERROR, "accept try fail : socket fd(%d) error", m_nSocketFd);
    return -1;
  }
  NSOCK_PRINT("[%ld]accepting...\n", static_cast<long>(fgClockNow()));
  NSOCK_LOG_CONN(LOG_ERROR, "accept try");
  const int fd = accept4(m_nSocketFd, nullptr, nullptr, SOCK_CLOEXEC);
  NSOCK_PRINT("[%ld]accepted... : %d\n", static_cast<long>(fgClockNow()), fd);
  NSOCK_LOG_CONN(LOG_ERROR, "accepted - socket fd : %d", fd);
  if (fd < 1) {
    const int err = errno;
    fSetError(err, "[%d] %s.", err, std::strerror(err));
    NSOCK_PRINT("accepting failed : %s\n", m_strErrorMsg);
    NSOCK_LOG_CONN(LOG_ERROR, "accepting failed : %s", m_strErrorMsg);
    if (fd == 0) close(fd);
    return -1;
  }
  if (l_pclClientSocket != nullptr && l_pclClientSocket->fSetSocketFd(fd) != 1) {
    NSOCK_LOG_CONN(LOG_ERROR, "fSetSocketFd failed fd : %d closing", fd);
    close(fd);
    return -1;
  }
  return fd;
}
