// The FTP client's connections: name lookup, connect, line and reply reading, commands, login,
// and the data connections with their reads and writes.
#include "tools/shared/FtpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "common/LogCall.h"

int ftplib_debug = 0;
unsigned long long g_ulTransSize = 0;
int g_nTimeoutFlag = 0;

namespace {

// Longest single poll: a deadline is looked at again at least this often, so a clock that
// jumps (a test's) is noticed.
constexpr long long kSliceUs = 1000000;

// Waits until fd is ready for events or the deadline (0: none) passes. 1 ready (an error state
// counts: the next call reports it), 0 the deadline passed (errno ETIMEDOUT), -1 poll failed.
int fWaitFd(int fd, short events, long long deadlineUs) {
  for (;;) {
    long long slice = kSliceUs;
    if (deadlineUs > 0) {
      const long long left = deadlineUs - fgClockMonoUs();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return 0;
      }
      if (left < slice) slice = left;
    }
    struct pollfd p = {fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>((slice + 999) / 1000));
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

void fMarkTimedOut(NetBuf* nb) {
  nb->timedOut = 1;
  if (nb->ctrl != nullptr) nb->ctrl->timedOut = 1;
}

// Sends all n bytes. Returns the bytes sent: n, or fewer when a send failed (errno set) or the
// deadline passed (connection marked).
size_t fSendAll(NetBuf* nb, const char* p, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t w = ::send(nb->handle, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      sent += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return sent;
    const int ready = fWaitFd(nb->handle, POLLOUT, nb->deadlineUs);
    if (ready == 0) fMarkTimedOut(nb);
    if (ready != 1) return sent;
  }
  return sent;
}

// Receives what is there, waiting for it. >0 bytes, 0 the peer closed, -1 a failure or the
// deadline (connection marked).
ssize_t fRecvSome(NetBuf* nb, char* p, size_t n) {
  for (;;) {
    const ssize_t r = ::recv(nb->handle, p, n, MSG_DONTWAIT);
    if (r >= 0) return r;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    const int ready = fWaitFd(nb->handle, POLLIN, nb->deadlineUs);
    if (ready == 0) fMarkTimedOut(nb);
    if (ready != 1) return -1;
  }
}

// Connects the non-blocking socket within the deadline. 1, or 0 with errno set.
int fConnectFd(int s, const struct sockaddr_in& sa, long long deadlineUs) {
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return 1;
  if (errno != EINPROGRESS && errno != EINTR) return 0;
  const int ready = fWaitFd(s, POLLOUT, deadlineUs);
  if (ready != 1) return 0;
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  if (err != 0) {
    errno = err;
    return 0;
  }
  return 1;
}

// A TCP socket (close-on-exec, non-blocking) with SO_REUSEADDR; linger off for data. -1 with
// the failing call told on standard error.
int fOpenSocket(bool data) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (s < 0) {
    std::perror("socket");
    return -1;
  }
  const int on = 1;
  struct linger off = {0, 0};
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      (data && ::setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof(off)) != 0)) {
    std::perror("setsockopt");
    ::close(s);
    return -1;
  }
  return s;
}

void fSetResponse(NetBuf* nb, const char* text) { std::snprintf(nb->response, sizeof(nb->response), "%s", text); }

// Frees a record and closes its socket.
void fFree(NetBuf* nb) {
  if (nb == nullptr) return;
  if (nb->handle > 0) ::close(nb->handle);
  delete[] nb->buf;
  delete nb;
}

// A record with a fresh line buffer when withBuffer; null when memory fails.
NetBuf* fNewRecord(int handle, int dir, bool withBuffer) {
  NetBuf* nb = new (std::nothrow) NetBuf;
  if (nb == nullptr) return nullptr;
  if (withBuffer) {
    nb->buf = new (std::nothrow) char[D_FTP_BUFSIZ];
    if (nb->buf == nullptr) {
      delete nb;
      return nullptr;
    }
  }
  nb->handle = handle;
  nb->dir = dir;
  nb->cget = nb->cput = nb->buf;
  nb->cleft = withBuffer ? D_FTP_BUFSIZ : 0;
  return nb;
}

// 1 when the argument may go into a command line (no CR or LF), else 0 with the refusal in
// the control record.
int fArgOk(const char* arg, NetBuf* nControl) {
  if (arg == nullptr || std::strpbrk(arg, "\r\n") == nullptr) return 1;
  fSetResponse(nControl, "Argument refused: it holds a line break\n");
  return 0;
}

// Resolves a host name within the deadline (0: none) to an IPv4 address. 1, or 0 with *error.
int fResolveName(const std::string& name, long long deadlineUs, struct in_addr* out, std::string* error) {
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = 0;
  if (deadlineUs <= 0) {
    rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  } else {
    // The lookup runs in the resolver's helper thread so that the deadline bounds it. A lookup
    // still running when the deadline passes and that cannot be cancelled keeps its request
    // block (and name) to finish into: they are left to the process's end.
    struct Req {
      std::string name;
      struct addrinfo hints;
      struct gaicb cb;
    };
    Req* req = new Req{name, hints, {}};
    req->cb.ar_name = req->name.c_str();
    req->cb.ar_request = &req->hints;
    struct gaicb* list[1] = {&req->cb};
    rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    if (rc == 0) {
      for (;;) {
        rc = ::gai_error(&req->cb);
        if (rc != EAI_INPROGRESS) break;
        const long long left = deadlineUs - fgClockMonoUs();
        if (left <= 0) {
          const int cancel = ::gai_cancel(&req->cb);
          if (cancel == EAI_ALLDONE) continue;
          if (cancel == EAI_CANCELED) delete req;  // otherwise req stays for the helper thread
          *error = "gethostbyname: " + name + ": timed out";
          errno = ETIMEDOUT;
          return 0;
        }
        const long long slice = left < kSliceUs ? left : kSliceUs;
        struct timespec ts = {static_cast<time_t>(slice / 1000000), static_cast<long>(slice % 1000000) * 1000};
        const struct gaicb* wait[1] = {&req->cb};
        ::gai_suspend(wait, 1, &ts);
      }
      res = req->cb.ar_result;
    }
    delete req;
  }
  if (rc != 0 || res == nullptr) {
    *error = "gethostbyname: " + name + ": " + ::gai_strerror(rc != 0 ? rc : EAI_NONAME);
    if (res != nullptr) ::freeaddrinfo(res);
    return 0;
  }
  *out = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return 1;
}

// One reply line into response, a longer one read to its end and cut. 1, or 0 when the
// connection failed, timed out or closed (the reason in response).
int fReadReplyLine(NetBuf* nControl) {
  char line[sizeof(nControl->response)];
  const int n = readline(line, sizeof(line), nControl);
  if (n <= 0) {
    fSetResponse(nControl, nControl->timedOut ? "Control socket read timed out\n"
                           : n < 0            ? "Control socket read failed\n"
                                              : "Control connection closed\n");
    if (n < 0 && !nControl->timedOut) std::perror("read");
    return 0;
  }
  if (line[n - 1] != '\n') {
    char rest[sizeof(line)];
    int m = 0;
    while ((m = readline(rest, sizeof(rest), nControl)) > 0 && rest[m - 1] != '\n') {
    }
    if (m < 0) {
      fSetResponse(nControl, nControl->timedOut ? "Control socket read timed out\n" : "Control socket read failed\n");
      return 0;
    }
  }
  std::memcpy(nControl->response, line, static_cast<size_t>(n) + 1);
  if (ftplib_debug > 1) std::fputs(line, stderr);
  return 1;
}

}  // namespace

void FtpInit() {}

const char* FtpLastResponse(NetBuf* nControl) {
  if (nControl == nullptr || nControl->dir != FTPLIB_CONTROL) return nullptr;
  return nControl->response;
}

int FtpResolve(const char* host, long long deadlineUs, struct sockaddr_in* out, std::string* error) {
  std::string text = host != nullptr ? host : "";
  std::string name = text;
  std::string port;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    name = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (name.empty()) {
    *error = "FtpConnect: no host in [" + text + "]";
    return 0;
  }
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  if (!port.empty() && port[0] >= '0' && port[0] <= '9') {
    long value = 0;
    for (const char ch : port) {
      if (ch < '0' || ch > '9' || value > 65535) {
        value = -1;
        break;
      }
      value = value * 10 + (ch - '0');
    }
    if (value < 1 || value > 65535) {
      *error = "FtpConnect: invalid port [" + port + "]";
      return 0;
    }
    out->sin_port = htons(static_cast<uint16_t>(value));
  } else {
    const std::string service = port.empty() ? "ftp" : port;
    struct servent entry;
    struct servent* found = nullptr;
    char scratch[1024];
    if (::getservbyname_r(service.c_str(), "tcp", &entry, scratch, sizeof(scratch), &found) != 0 || found == nullptr) {
      *error = "getservbyname: unknown service [" + service + "/tcp]";
      return 0;
    }
    out->sin_port = static_cast<in_port_t>(found->s_port);
  }
  if (::inet_pton(AF_INET, name.c_str(), &out->sin_addr) == 1) return 1;
  return fResolveName(name, deadlineUs, &out->sin_addr, error);
}

NetBuf* FtpConnect(const char* host, long long deadlineUs) {
  struct sockaddr_in sa;
  std::string error;
  if (FtpResolve(host, deadlineUs, &sa, &error) != 1) {
    const int saved = errno;
    std::fprintf(stderr, "%s\n", error.c_str());
    errno = saved;
    return nullptr;
  }
  const int s = fOpenSocket(false);
  if (s < 0) return nullptr;
  if (fConnectFd(s, sa, deadlineUs) != 1) {
    const int saved = errno;
    std::perror("connect");
    ::close(s);
    errno = saved;
    return nullptr;
  }
  NetBuf* nb = fNewRecord(s, FTPLIB_CONTROL, true);
  if (nb == nullptr) {
    std::perror("calloc");
    ::close(s);
    return nullptr;
  }
  nb->deadlineUs = deadlineUs;
  if (readresp('2', nb) != 1) {
    const bool timedOut = nb->timedOut != 0;
    std::fprintf(stderr, "FtpConnect: greeting refused: %s", nb->response);
    fFree(nb);
    errno = timedOut ? ETIMEDOUT : ECONNREFUSED;
    return nullptr;
  }
  return nb;
}

void FtpSetDeadline(NetBuf* nControl, long long deadlineUs) {
  if (nControl != nullptr) nControl->deadlineUs = deadlineUs;
}

int FtpTimedOut(const NetBuf* nControl) { return nControl != nullptr && nControl->timedOut != 0 ? 1 : 0; }

void FtpRelease(NetBuf* nControl) {
  if (nControl != nullptr && nControl->dir == FTPLIB_CONTROL) fFree(nControl);
}

int readline(char* buf, int max, NetBuf* ctl) {
  if (ctl == nullptr || buf == nullptr || max < 1 || ctl->buf == nullptr) return -1;
  if (ctl->dir != FTPLIB_CONTROL && ctl->dir != FTPLIB_READ) return -1;
  const int room = max - 1;
  int stored = 0;
  for (;;) {
    if (ctl->cavail > 0) {
      int take = ctl->cavail < room - stored ? ctl->cavail : room - stored;
      const char* nl = static_cast<const char*>(std::memchr(ctl->cget, '\n', static_cast<size_t>(take)));
      if (nl != nullptr) take = static_cast<int>(nl - ctl->cget) + 1;
      std::memcpy(buf + stored, ctl->cget, static_cast<size_t>(take));
      stored += take;
      ctl->cget += take;
      ctl->cavail -= take;
      if (nl != nullptr) {
        if (stored >= 2 && buf[stored - 2] == '\r') {
          buf[stored - 2] = '\n';
          --stored;
        }
        break;
      }
      if (stored == room) break;  // the line goes on in the next call
    }
    // Everything taken: the buffer starts again at its beginning.
    ctl->cget = ctl->cput = ctl->buf;
    ctl->cleft = D_FTP_BUFSIZ;
    const ssize_t r = fRecvSome(ctl, ctl->cput, static_cast<size_t>(ctl->cleft));
    if (r < 0) {
      buf[stored] = '\0';
      return -1;
    }
    if (r == 0) break;
    ctl->cavail += static_cast<int>(r);
    ctl->cput += r;
    ctl->cleft -= static_cast<int>(r);
  }
  buf[stored] = '\0';
  return stored;
}

int writeline(const char* buf, int len, NetBuf* nData) {
  if (nData == nullptr || nData->dir != FTPLIB_WRITE || nData->buf == nullptr || len < 0) return -1;
  char* out = nData->buf;
  int n = 0;
  auto flush = [&](int place) {
    const size_t sent = fSendAll(nData, out, static_cast<size_t>(n));
    if (sent != static_cast<size_t>(n)) {
      std::printf("write(%d) returned %d, errno = %d\n", place, static_cast<int>(sent), errno);
      return false;
    }
    n = 0;
    return true;
  };
  for (int i = 0; i < len; ++i) {
    const char ch = buf[i];
    if (ch == '\n' && nData->lastOut != '\r') {
      if (n == D_FTP_BUFSIZ && !flush(1)) return -1;
      out[n++] = '\r';
    }
    if (n == D_FTP_BUFSIZ && !flush(2)) return -1;
    out[n++] = ch;
    nData->lastOut = ch;
  }
  if (n > 0 && !flush(3)) return -1;
  return len;
}

int readresp(char c, NetBuf* nControl) {
  if (nControl == nullptr) return 0;
  if (fReadReplyLine(nControl) != 1) return 0;
  if (std::strlen(nControl->response) >= 4 && nControl->response[3] == '-') {
    char code[4];
    std::memcpy(code, nControl->response, 3);
    code[3] = ' ';
    do {
      if (fReadReplyLine(nControl) != 1) return 0;
    } while (std::strncmp(nControl->response, code, 4) != 0);
  }
  return nControl->response[0] == c ? 1 : 0;
}

int FtpSendCmd(const std::string& cmd, char expected, NetBuf* nControl) {
  if (nControl == nullptr || nControl->dir != FTPLIB_CONTROL) return 0;
  if (cmd.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    fSetResponse(nControl, "Command refused: it holds a line break or a NUL byte\n");
    return 0;
  }
  const bool secret = cmd.compare(0, 5, "PASS ") == 0;
  if (ftplib_debug > 2) std::fprintf(stderr, "%s\n", secret ? "PASS ****" : cmd.c_str());
  std::string line;
  line.reserve(cmd.size() + 2);
  line.append(cmd).append("\r\n");
  const size_t sent = fSendAll(nControl, line.data(), line.size());
  if (secret) ::explicit_bzero(&line[0], line.size());
  if (sent != line.size()) {
    if (!nControl->timedOut) std::perror("write");
    fSetResponse(nControl, nControl->timedOut ? "Control socket write timed out\n" : "Control socket write failed\n");
    return 0;
  }
  return readresp(expected, nControl);
}

int FtpLogin(const char* user, const char* pass, NetBuf* nControl) {
  if (user == nullptr || pass == nullptr || nControl == nullptr) return 0;
  if (fArgOk(user, nControl) != 1 || fArgOk(pass, nControl) != 1) return 0;
  if (FtpSendCmd(std::string("USER ") + user, '3', nControl) != 1) {
    // Logged in without a password, or refused.
    return nControl->response[0] == '2' && !nControl->timedOut ? 1 : 0;
  }
  std::string cmd = std::string("PASS ") + pass;
  const int ok = FtpSendCmd(cmd, '2', nControl);
  ::explicit_bzero(&cmd[0], cmd.size());
  return ok;
}

int FtpParsePasv(const char* reply, unsigned char addr[4], int* port) {
  const char* p = reply != nullptr ? std::strchr(reply, '(') : nullptr;
  if (p == nullptr) return 0;
  ++p;
  unsigned v[6];
  for (int i = 0; i < 6; ++i) {
    if (*p < '0' || *p > '9') return 0;
    unsigned n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<unsigned>(*p - '0');
      if (n > 255) return 0;
      ++p;
    }
    v[i] = n;
    if (i < 5 && *p++ != ',') return 0;
  }
  const int value = static_cast<int>(v[4] * 256 + v[5]);
  if (value == 0) return 0;
  for (int i = 0; i < 4; ++i) addr[i] = static_cast<unsigned char>(v[i]);
  *port = value;
  return 1;
}

int FtpAccess(const char* path, int kind, char type, NetBuf* nControl, NetBuf** nData) {
  if (nData != nullptr) *nData = nullptr;
  if (nControl == nullptr || nData == nullptr || nControl->dir != FTPLIB_CONTROL) return 0;
  if (path == nullptr && (kind == FTPLIB_FILE_READ || kind == FTPLIB_FILE_WRITE)) {
    fSetResponse(nControl, "Missing path argument for file transfer\n");
    return 0;
  }
  const char* command = nullptr;
  int dir = FTPLIB_READ;
  switch (kind) {
    case FTPLIB_DIR: command = "NLST"; break;
    case FTPLIB_DIR_VERBOSE: command = "LIST"; break;
    case FTPLIB_FILE_READ: command = "RETR"; break;
    case FTPLIB_FILE_WRITE: command = "STOR"; dir = FTPLIB_WRITE; break;
    default:
      std::snprintf(nControl->response, sizeof(nControl->response), "Invalid open type %d\n", kind);
      return 0;
  }
  if (type != FTPLIB_ASCII && type != FTPLIB_IMAGE) {
    std::snprintf(nControl->response, sizeof(nControl->response), "Invalid mode %c\n", type);
    return 0;
  }
  if (fArgOk(path, nControl) != 1) return 0;
  if (FtpSendCmd(std::string("TYPE ") + type, '2', nControl) != 1) return 0;
  if (FtpSendCmd("PASV", '2', nControl) != 1) return 0;
  unsigned char addr[4];
  int port = 0;
  if (FtpParsePasv(nControl->response, addr, &port) != 1) {
    std::fprintf(stderr, "PASV reply not usable: %s", nControl->response);
    fSetResponse(nControl, "Invalid PASV reply\n");
    return 0;
  }
  // The data connection goes to the server the control connection reached: an address in the
  // reply that differs (a server behind NAT, or one sending the client elsewhere) is not
  // followed.
  struct sockaddr_in sa;
  socklen_t len = sizeof(sa);
  if (::getpeername(nControl->handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    std::perror("getpeername");
    return 0;
  }
  if (std::memcmp(&sa.sin_addr, addr, 4) != 0) {
    char peer[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &sa.sin_addr, peer, sizeof(peer));
    std::fprintf(stderr, "PASV address %u.%u.%u.%u is not the server's %s: connecting to %s\n", addr[0], addr[1],
                 addr[2], addr[3], peer, peer);
    fgLogCode(3, "LOG", "PASV address %u.%u.%u.%u is not the server's %s: connecting to %s", addr[0], addr[1], addr[2],
              addr[3], peer, peer);
  }
  sa.sin_port = htons(static_cast<uint16_t>(port));
  const int s = fOpenSocket(true);
  if (s < 0) return 0;
  if (fConnectFd(s, sa, nControl->deadlineUs) != 1) {
    if (errno == ETIMEDOUT) nControl->timedOut = 1;
    std::perror("connect");
    ::close(s);
    fSetResponse(nControl, "Data connection failed\n");
    return 0;
  }
  NetBuf* data = fNewRecord(s, dir, type == FTPLIB_ASCII);
  if (data == nullptr) {
    std::perror("calloc");
    ::close(s);
    return 0;
  }
  data->ctrl = nControl;
  data->deadlineUs = nControl->deadlineUs;
  std::string cmd = command;
  if (path != nullptr) cmd.append(" ").append(path);
  if (FtpSendCmd(cmd, '1', nControl) != 1) {
    fFree(data);
    return 0;
  }
  *nData = data;
  return 1;
}

int FtpWrite(const void* buf, int len, NetBuf* nData) {
  if (nData == nullptr || nData->dir != FTPLIB_WRITE || buf == nullptr || len < 0) return 0;
  if (nData->buf != nullptr) return writeline(static_cast<const char*>(buf), len, nData);
  const size_t sent = fSendAll(nData, static_cast<const char*>(buf), static_cast<size_t>(len));
  if (sent != static_cast<size_t>(len) && !nData->timedOut) std::perror("write");
  return static_cast<int>(sent);
}

int FtpRead(void* buf, int max, NetBuf* nData) {
  if (nData == nullptr || nData->dir != FTPLIB_READ || buf == nullptr || max < 1) return 0;
  if (nData->buf != nullptr) return readline(static_cast<char*>(buf), max, nData);
  const ssize_t r = fRecvSome(nData, static_cast<char*>(buf), static_cast<size_t>(max));
  if (r < 0 && !nData->timedOut) std::perror("read");
  return static_cast<int>(r);
}

int FtpClose(NetBuf* nData) {
  if (nData == nullptr || nData->dir == FTPLIB_CONTROL) return 0;
  // writeline sends everything at the end of each call: no ASCII output waits here.
  ::shutdown(nData->handle, SHUT_RDWR);
  fFree(nData);
  return 1;
}
