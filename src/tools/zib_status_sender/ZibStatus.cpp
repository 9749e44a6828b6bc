// zib_status_sender: settings, packets, the timed socket steps, the day log and its purge.
#include "tools/zib_status_sender/ZibStatus.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/CaughtSignals.h"
#include "common/Clock.h"
#include "common/FileIo.h"

namespace zibstatus {
char g_strManagerIP[64];
char g_strProtocol[32];
int g_nPort;
char g_strAgentID[128];
int g_nSocketFd = -1;
char g_strLogPath[128];
char g_strLogMsg[512];
time_t g_nStartTime;
char* g_strPacket;
int g_nTot_length;
char* g_pstrClosePacket;
int g_nClose_length;
}  // namespace zibstatus

using namespace zibstatus;

namespace {

constexpr int kHeaderSize = 12;
// A wait on a socket wakes at least this often to read the clock again (and log signals).
constexpr int kWaitSliceMs = 100;
long long g_nStartMonoUs;  // the start on the monotonic clock: the run's limit counts on it
bool g_bEnded;
std::vector<char> g_vPacket;
std::vector<char> g_vClose;

const int kNoted[] = {SIGHUP, SIGBUS, SIGSEGV, SIGPIPE, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2};

// The name the log gives a signal; null for the user signals, logged by number.
const char* SignalName(int s) {
  if (s == SIGALRM) return "SIGALRM";
  return fgSignalName(s);
}

void AppendLog(const char* text) {
  const time_t now = fgClockNow();
  struct tm lt;
  localtime_r(&now, &lt);
  char path[192];
  std::snprintf(path, sizeof path, "%s/%04d%02d%02d_zib_status.log", g_strLogPath, lt.tm_year + 1900, lt.tm_mon + 1,
                lt.tm_mday);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line(16, '\0');
  line.resize(static_cast<size_t>(
      std::snprintf(&line[0], line.size(), "[%02d:%02d:%02d]", lt.tm_hour, lt.tm_min, lt.tm_sec)));
  line.append("-").append(text);
  (void)fgWriteFull(fd, line.data(), line.size());
  ::close(fd);
}

void Logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(g_strLogMsg, sizeof g_strLogMsg, fmt, ap);
  va_end(ap);
  fgZibLog(g_strLogMsg);
}

void CloseSocket() {
  if (g_nSocketFd >= 0) ::close(g_nSocketFd);
  g_nSocketFd = -1;
}

// The run's limit: once 50 seconds have passed since the start, logs "process time out\n",
// purges the logs, closes the socket and marks the run ended. True when it has ended.
bool EndCheck() {
  if (g_bEnded) return true;
  if (fgClockMonoUs() - g_nStartMonoUs < kZibRunLimitSec * 1000000LL) return false;
  fgZibLog("process time out\n");
  fgOldLogDel();
  CloseSocket();
  g_bEnded = true;
  return true;
}

// Waits until the socket has the events, at most limitMs on the process clock: 1, 0 expired,
// -1 error.
int WaitFor(short events, int limitMs) {
  const long long deadline = fgClockMonoUs() + limitMs * 1000LL;
  for (;;) {
    fgZibLog(nullptr);
    const long long left = deadline - fgClockMonoUs();
    if (left <= 0) return 0;
    const int slice = left / 1000 < kWaitSliceMs ? static_cast<int>((left + 999) / 1000) : kWaitSliceMs;
    struct pollfd p {g_nSocketFd, events, 0};
    const int r = ::poll(&p, 1, slice);
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// Sends the whole buffer within limitMs (to addr when given, UDP). 1, or -1.
int SendWhole(const std::vector<char>& buf, int limitMs, const sockaddr_in* addr) {
  const long long deadline = fgClockMonoUs() + limitMs * 1000LL;
  size_t done = 0;
  while (done < buf.size()) {
    const ssize_t w =
        addr != nullptr
            ? ::sendto(g_nSocketFd, buf.data() + done, buf.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(addr), sizeof *addr)
            : ::send(g_nSocketFd, buf.data() + done, buf.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    const long long left = deadline - fgClockMonoUs();
    if (left <= 0 || WaitFor(POLLOUT, static_cast<int>((left + 999) / 1000)) != 1) return -1;
  }
  return 1;
}

bool ManagerAddress(sockaddr_in* sa) {
  std::memset(sa, 0, sizeof *sa);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(static_cast<uint16_t>(g_nPort));
  return g_nPort > 0 && g_nPort <= 65535 && ::inet_pton(AF_INET, g_strManagerIP, &sa->sin_addr) == 1;
}

// A new TCP socket with linger 0 and no delay. 1, or -1 (logged).
int TcpSocket() {
  CloseSocket();
  g_nSocketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (g_nSocketFd < 0) {
    Logf("socket-tcp create failed(%s)\n", std::strerror(errno));
    fgZibLog("TCP socket failed\n");
    g_nSocketFd = -1;
    return -1;
  }
  struct linger lg {1, 0};
  if (::setsockopt(g_nSocketFd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) fgZibLog("setsockopt SO_LINGER fail\n");
  const int on = 1;
  if (::setsockopt(g_nSocketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    fgZibLog("setsockopt TCP_NODELAY fail\n");
  }
  return 1;
}

// One connect of the open TCP socket within limitMs. 1, or -1.
int ConnectOnce(int limitMs) {
  sockaddr_in sa;
  if (!ManagerAddress(&sa)) return -1;
  if (::connect(g_nSocketFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 1;
  if (errno != EINPROGRESS) return -1;
  if (WaitFor(POLLOUT, limitMs) != 1) return -1;
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(g_nSocketFd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 1 : -1;
}

int SendUdp() {
  CloseSocket();
  g_nSocketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_nSocketFd < 0) {
    Logf("socket-udp create failed(%s)\n", std::strerror(errno));
    fgZibLog("UDP socket failed\n");
    g_nSocketFd = -1;
    return -1;
  }
  sockaddr_in sa;
  const bool addrOk = ManagerAddress(&sa);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) fgUSleep(1000000);
    if (addrOk && SendWhole(g_vPacket, 5000, &sa) == 1) return 1;
    fgZibLog("UDP sendto failed\n");
  }
  return -1;
}

int TcpStep0() {
  if (TcpSocket() != 1) return -1;
  bool connected = false;
  for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
    if (attempt > 0) {
      fgUSleep(1000000);
      if (TcpSocket() != 1) return -1;
    }
    if (EndCheck()) return -1;
    connected = ConnectOnce(10000) == 1;
    if (!connected) fgZibLog("TCP connect continue\n");
  }
  if (!connected) return -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) fgUSleep(1000000);
    if (SendWhole(g_vPacket, 10000, nullptr) == 1) return 1;
    fgZibLog("TCP send continue\n");
    if (EndCheck()) return -1;
  }
  return -1;
}

int TcpStep1() {
  if (g_nSocketFd >= 0 && SendWhole(g_vPacket, 6000, nullptr) == 1) return 1;
  fgZibLog("TCP send fail try again\n");
  if (TcpSocket() != 1 || EndCheck()) return -1;
  if (ConnectOnce(10000) != 1) return -1;
  return SendWhole(g_vPacket, 6000, nullptr);
}

void PutBig32(char* at, uint32_t v) {
  at[0] = static_cast<char>(v >> 24);
  at[1] = static_cast<char>(v >> 16);
  at[2] = static_cast<char>(v >> 8);
  at[3] = static_cast<char>(v);
}

std::vector<char> Packet(const char* data, size_t n, uint32_t when) {
  std::vector<char> p(kHeaderSize + n, '\0');
  p[0] = 'X';
  p[1] = 'Q';
  p[2] = 4;
  PutBig32(&p[3], static_cast<uint32_t>(n));
  PutBig32(&p[7], when);
  if (n > 0) std::memcpy(&p[kHeaderSize], data, n);
  return p;
}

// Copies a value into a fixed field, cut to fit.
void SetField(char* field, size_t size, const char* value) { std::snprintf(field, size, "%s", value); }

}  // namespace

int fgZibBase(const char* arg, std::string* base) {
  if (std::strcmp(arg, "NULL") != 0) {
    *base = std::string(arg) + "/";
    return 1;
  }
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 0;
  const char* at = std::strstr(cwd, "zib_status.d");
  if (at == nullptr) return 0;
  base->assign(cwd, static_cast<size_t>(at - cwd));
  return 1;
}

void fgZibInit(const std::string& base) {
  g_strManagerIP[0] = '\0';
  SetField(g_strProtocol, sizeof g_strProtocol, "TCP");
  g_nPort = kZibDefaultPort;
  g_strAgentID[0] = '\0';
  CloseSocket();
  SetField(g_strLogPath, sizeof g_strLogPath, (base + "zib_status.d/log").c_str());
  g_nStartTime = fgClockNow();
  g_nStartMonoUs = fgClockMonoUs();
  g_bEnded = false;
  g_vPacket.clear();
  g_vClose.clear();
  g_strPacket = nullptr;
  g_pstrClosePacket = nullptr;
  g_nTot_length = 0;
  g_nClose_length = 0;
}

void fgZibLog(const char* text) {
  const unsigned long pending = fgSignalTake();
  for (int s : kNoted) {
    if ((pending & (1UL << s)) == 0) continue;
    char line[48];
    if (const char* name = SignalName(s)) {
      std::snprintf(line, sizeof line, "signal %s", name);
    } else {
      std::snprintf(line, sizeof line, "signal number=%d", s);
    }
    AppendLog(line);
  }
  if (text != nullptr) AppendLog(text);
}

int fgZibReadConf(const std::string& base) {
  const std::string path = base + "zib_status.d/zib_status.conf";
  std::string text;
  const int r = fgReadWholeFile(path.c_str(), &text);
  if (r != 1) {
    Logf("zib_status.conf open failed (%s)", std::strerror(r == 0 ? ENOENT : errno));
    return -1;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    // A line is taken whole, however long; each value is cut to its field.
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    const size_t eq = line.find('=');
    const char* value = eq == std::string::npos ? "" : line.c_str() + eq + 1;
    if (line.compare(0, 9, "PROTOCOL=") == 0) {
      SetField(g_strProtocol, sizeof g_strProtocol, value);
    } else if (line.compare(0, 3, "IP=") == 0) {
      SetField(g_strManagerIP, sizeof g_strManagerIP, value);
    } else if (line.compare(0, 5, "PORT=") == 0) {
      g_nPort = std::atoi(value);
    } else if (line.compare(0, 9, "AGENT_ID=") == 0) {
      SetField(g_strAgentID, sizeof g_strAgentID, value);
    }
  }
  return 1;
}

int fgZibBuildPackets() {
  const uint32_t when = static_cast<uint32_t>(fgClockNow());
  g_vPacket = Packet(g_strAgentID, std::strlen(g_strAgentID), when);
  g_vClose = Packet("Close", 5, when);
  g_strPacket = g_vPacket.data();
  g_nTot_length = static_cast<int>(g_vPacket.size());
  g_pstrClosePacket = g_vClose.data();
  g_nClose_length = static_cast<int>(g_vClose.size());
  return 1;
}

int fgOldLogDel() {
  const time_t now = fgClockNow();
  struct tm lt;
  localtime_r(&now, &lt);
  if (lt.tm_hour != 0 || lt.tm_min >= 4) return 0;
  const time_t weekAgo = now - 604800;
  struct tm old;
  localtime_r(&weekAgo, &old);
  char limit[48];  // room for any year the clock can give
  std::snprintf(limit, sizeof limit, "%04d%02d%02d", old.tm_year + 1900, old.tm_mon + 1, old.tm_mday);
  DIR* d = ::opendir(g_strLogPath);
  if (d == nullptr) return 0;
  static const char kSuffix[] = "zib_status.log";
  const size_t suffix = sizeof kSuffix - 1;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const size_t n = std::strlen(e->d_name);
    if (n <= 10 || n < suffix || std::strcmp(e->d_name + n - suffix, kSuffix) != 0) continue;
    if (std::strncmp(e->d_name, limit, 8) >= 0) continue;
    const std::string path = std::string(g_strLogPath) + "/" + e->d_name;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

int fgSendAlive(int step) {
  int result = -1;
  if (std::strstr(g_strProtocol, "TCP") == nullptr) {
    result = SendUdp();
  } else if (step == 0) {
    result = TcpStep0();
  } else if (step == 1) {
    result = TcpStep1();
  } else if (g_nSocketFd >= 0) {
    result = SendWhole(g_vClose, 3000, nullptr);
  }
  if (g_bEnded) return -1;
  Logf("[%s] send=%d, Manager=%s:%d, ID=%s\n", g_strProtocol, result, g_strManagerIP, g_nPort, g_strAgentID);
  return result;
}

bool fgZibEnded() { return g_bEnded; }

int fgZibRun() {
  const long long t0 = fgClockMonoUs();
  fgSendAlive(0);
  while (!g_bEnded && fgClockMonoUs() - t0 < 30 * 1000000LL) fgUSleep(1000000);
  if (!g_bEnded && fgSendAlive(1) == 1 && !EndCheck()) fgUSleep(5000000);
  if (!g_bEnded) fgOldLogDel();
  if (!g_bEnded && std::strstr(g_strProtocol, "TCP") != nullptr && !EndCheck()) {
    if (fgSendAlive(2) == 1 && !EndCheck()) fgUSleep(5000000);
  }
  CloseSocket();
  if (!g_bEnded) fgZibLog("end\n");
  return 0;
}
