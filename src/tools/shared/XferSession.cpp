// The transfer clients' framing and session: log, settings, signals, connect and timed I/O.
#include "tools/shared/XferSession.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CaughtSignals.h"
#include "common/Clock.h"
#include "common/FileIo.h"
#include "tools/shared/ToolProcess.h"

namespace {

void OnCrash(int signo) {
  const char* line = signo == SIGBUS ? "Catched SIGBUS signal\n" : "Catched SIGSEGV signal\n";
  (void)!::write(2, line, std::strlen(line));
  ::_exit(128 + signo);
}

const int kNoted[] = {SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGUSR1, SIGUSR2};

}  // namespace

void fSetHeader(unsigned char* buf, int code, int tsid, int length) {
  const uint32_t id = static_cast<uint32_t>(tsid);
  buf[0] = static_cast<unsigned char>((code >> 8) & 0xff);
  buf[1] = static_cast<unsigned char>(code & 0xff);
  buf[2] = static_cast<unsigned char>(id >> 24);
  buf[3] = static_cast<unsigned char>(id >> 16);
  buf[4] = static_cast<unsigned char>(id >> 8);
  buf[5] = static_cast<unsigned char>(id);
  buf[6] = static_cast<unsigned char>((length >> 8) & 0xff);
  buf[7] = static_cast<unsigned char>(length & 0xff);
}

void fgXferGetHeader(const unsigned char* buf, int* code, int* tsid, int* length) {
  *code = (buf[0] << 8) | buf[1];
  *tsid = static_cast<int>((static_cast<uint32_t>(buf[2]) << 24) | (static_cast<uint32_t>(buf[3]) << 16) |
                           (static_cast<uint32_t>(buf[4]) << 8) | buf[5]);
  *length = (buf[6] << 8) | buf[7];
}

void fgXferSignalSetup(const char* /*program*/) {
  // The noted signals' handler only stores; the crash handler's line is fixed text written
  // with one async-signal-safe call.
  fgToolRecordSignals(kNoted, sizeof(kNoted) / sizeof(kNoted[0]), OnCrash);
}

long fgXferPacketSize(const char* arg) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(arg, &end, 10);
  if (errno != 0 || end == arg || *end != '\0' || v < 1 || v > kXferMaxPacket) return -1;
  return v;
}

bool fgXferFullNameOk(const char* name) {
  const size_t n = std::strlen(name);
  return n > 1 && name[0] == '/' && name[n - 1] != '/';
}

CXferSession::CXferSession(std::string dir, const char* program) : m_strDir(std::move(dir)), m_strProgram(program) {}

CXferSession::~CXferSession() {
  fClose();
  if (m_nLogFd >= 0) ::close(m_nLogFd);
}

std::string CXferSession::fPath(const std::string& relative) const { return m_strDir + "/" + relative; }

int CXferSession::fOpenLog(int tsid) {
  const std::string path = fPath("file/" + std::string(m_strProgram) + "_" + std::to_string(tsid) + ".log");
  m_nLogFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (m_nLogFd < 0) {
    std::fprintf(stderr, "fopen failed[%s]\n", std::strerror(errno));
    return -1;
  }
  return 1;
}

void CXferSession::fLogSignals() {
  const unsigned long pending = fgSignalTake();
  if (pending == 0) return;
  for (int s : kNoted) {
    if ((pending & (1UL << s)) == 0) continue;
    char line[96];
    const char* name = fgSignalName(s);
    if (name != nullptr) {
      std::snprintf(line, sizeof line, "Catched %s signal(DEBUG NO : %d)", name, s);
    } else {
      std::snprintf(line, sizeof line, "Catched UNKNOWN: signal(DEBUG NO : %d)", s);
    }
    // xfersend reports signals on standard error, xferrecv in its log.
    const int fd = std::strcmp(m_strProgram, "xfersend") == 0 ? 2 : m_nLogFd;
    if (fd >= 0) (void)fgWriteFull(fd, line, std::strlen(line));
  }
}

void CXferSession::fLog(const char* fmt, ...) {
  fLogSignals();
  if (m_nLogFd < 0) return;
  char line[4096 + 256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof line) n = static_cast<int>(sizeof line) - 1;
  (void)fgWriteFull(m_nLogFd, line, static_cast<size_t>(n));
}

int CXferSession::fStart(int argc, char** argv, const char* const* labels, int needed, const char* usageLog,
                         const char* usageErr, int fullIndex, XferArgs* args) {
  if (fOpenLog(argc > 5 ? std::atoi(argv[5]) : 0) != 1) return 0;
  const int ipv6 = fGetIPv6Flag();
  fLog(std::strcmp(m_strProgram, "xferrecv") == 0 ? "Recv start\n" : "Send start\n");
  for (int i = 1; i < argc && i <= needed; ++i) fLog(labels[i - 1], argv[i]);
  if (argc < needed + 1) {
    fLog(usageLog, argv[0]);
    std::fprintf(stderr, usageErr, argv[0]);
    return -1;
  }
  fLog("l_nEndianChk = %d\n", 0);
  args->ip = argv[1];
  args->port = std::atoi(argv[2]);
  args->count = std::atoi(argv[3]);
  args->pauseUs = std::atol(argv[4]);
  args->tsid = std::atoi(argv[5]);
  args->packet = fgXferPacketSize(argv[6]);
  args->full = argv[fullIndex];
  if (args->packet < 0) {
    fLog("transfer size invalid[%s], must be 1 to %ld\n", argv[6], kXferMaxPacket);
    return 0;
  }
  if (!fgXferFullNameOk(args->full)) {
    fLog("file full name invalid[%s], must be an absolute path of a file\n", args->full);
    return 0;
  }
  if (ipv6 == 1) {
    fLog("SOCKET_IPV6_FLAG=1: IPv6 transfers are not supported, nothing sent\n");
    return 0;
  }
  return 1;
}

int CXferSession::fGetIPv6Flag() {
  const std::string path = fPath("../conf/TAVAgent.conf");
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) {
    if (std::strcmp(m_strProgram, "xferrecv") == 0) {
      fLog("TAVAgent.conf open fail[%s]\n", std::strerror(errno));
    } else {
      fLog("TAVAgent.conf open fail[%s]", std::strerror(errno));
    }
    return 0;
  }
  int flag = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const size_t n = std::strlen(line);
    if (std::strstr(line, "SOCKET_IPV6_FLAG") == nullptr || n == 0 || line[n - 1] != '\n') continue;
    const char* eq = std::strchr(line, '=');
    flag = eq != nullptr ? std::atoi(eq + 1) : 0;
    fLog("IPv6 Check[%d]", flag);
    break;
  }
  std::fclose(f);
  return flag;
}

int CXferSession::fWait(short events, long long deadlineUs) {
  for (;;) {
    fLogSignals();
    const long long left = deadlineUs - fgClockMonoUs();
    if (left <= 0) return 0;
    struct pollfd p {m_nSocketFd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
    if (r > 0) return 1;
    if (r == 0) continue;  // the deadline is read again above
    if (errno != EINTR) return -1;
  }
}

int CXferSession::fConnect(const char* ip, int port) {
  m_nSocketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_nSocketFd < 0) {
    fLog("socket failed[%s]\n", std::strerror(errno));
    return -1;
  }
  fLog("socket create success\n");
  fLog("connect try [%s:%d]\n", ip, port);
  struct sockaddr_in sa {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  int err = 0;
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ip, &sa.sin_addr) != 1) {
    err = EINVAL;
  } else if (::connect(m_nSocketFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      const int w = fWait(POLLOUT, fgClockMonoUs() + kXferConnectMs * 1000LL);
      socklen_t len = sizeof err;
      if (w == 0) {
        err = ETIMEDOUT;
      } else if (w < 0) {
        err = errno;
      } else if (::getsockopt(m_nSocketFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
    }
  }
  if (err != 0) {
    fLog("connect(%s:%d) failed[%s]\n", ip, port, std::strerror(err));
    fClose();
    return -1;
  }
  fLog("connect(%s:%d) success\n", ip, port);
  return 1;
}

int CXferSession::fSendAll(const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  const long long deadline = fgClockMonoUs() + kXferIoMs * 1000LL;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::send(m_nSocketFd, p + done, n - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int r = fWait(POLLOUT, deadline);
      if (r == 0) {
        m_bExpired = true;
        fLog("send time out[%d ms]\n", kXferIoMs);
        return -1;
      }
      if (r > 0) continue;
    }
    fLog("send failed[%s]\n", std::strerror(w < 0 ? errno : EPIPE));
    return 0;
  }
  return 1;
}

int CXferSession::fSendHeader(int code, int tsid, int length) {
  unsigned char h[kXferHeaderSize];
  fSetHeader(h, code, tsid, length);
  return fSendAll(h, sizeof h);
}

size_t CXferSession::fRcvBytes(void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const int w = fWait(POLLIN, fgClockMonoUs() + kXferIoMs * 1000LL);
    if (w == 0) {
      m_bExpired = true;
      fLog("recv time out[%d ms]\n", kXferIoMs);
      break;
    }
    const ssize_t r = w > 0 ? ::recv(m_nSocketFd, p + done, n - done, 0) : -1;
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    fLog("recv failed[%s]\n", r == 0 ? "connection closed by peer" : std::strerror(errno));
    break;
  }
  return done;
}

void CXferSession::fClose() {
  if (m_nSocketFd >= 0) ::close(m_nSocketFd);
  m_nSocketFd = -1;
}

void CXferSession::fCheckFile(const std::string& rel, bool present) const {
  const std::string path = fPath(rel);
  if (!present) {
    ::unlink(path.c_str());
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}
