// The address probe's run: a TCP connect bounded by a 5-second alarm, then the connected
// socket's local address.
#include "tools/hostaddr/HostAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned kConnectSeconds = 5;

// Does nothing: the alarm only interrupts the connect in progress (installed without
// SA_RESTART).
void fgOnAlarm(int) {}

// Sets an option; false with the failure printed.
bool fgSetOpt(int fd, int name, const void* value, socklen_t len, const char* what) {
  if (::setsockopt(fd, SOL_SOCKET, name, value, len) == 0) return true;
  std::printf("ERR : setting %s option failed(%s)", what, std::strerror(errno));
  return false;
}

}  // namespace

int fgHostAddrRun(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "used error : %s [server ip] [server port]\n", argv[0]);
    return 1;
  }
  if (std::strlen(argv[1]) > 15) {
    std::fprintf(stderr, "used error(invaild [server ip]) : %s [server ip] [server port]\n", argv[0]);
    return 1;
  }
  struct sigaction act = {};
  act.sa_handler = fgOnAlarm;
  act.sa_flags = 0;
  if (sigfillset(&act.sa_mask) != 0) {
    std::fprintf(stderr, "[-1] sigfillset() failed\n");
    return 1;
  }
  if (::sigaction(SIGALRM, &act, nullptr) != 0) {
    std::fprintf(stderr, "[-1] sigaction() failed\n");
    return 1;
  }

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::printf("ERR : socket create failed(%s)", std::strerror(errno));
    return 0;
  }
  const int size = 1024, on = 1;
  const struct linger linger = {1, 0};
  if (!fgSetOpt(fd, SO_RCVBUF, &size, sizeof size, "SO_RCVBUF") ||
      !fgSetOpt(fd, SO_SNDBUF, &size, sizeof size, "SO_SNDBUF") ||
      !fgSetOpt(fd, SO_LINGER, &linger, sizeof linger, "SO_LINGER") ||
      !fgSetOpt(fd, SO_KEEPALIVE, &on, sizeof on, "SO_KEEPALIVE")) {
    ::close(fd);
    return 0;
  }
  const int port = std::atoi(argv[2]);
  struct sockaddr_in server = {};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  // A text that is no address connects to none (INADDR_NONE), as inet_addr gives it.
  server.sin_addr.s_addr = ::inet_addr(argv[1]);

  ::alarm(kConnectSeconds);
  const int rc = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&server), sizeof server);
  const int err = errno;
  ::alarm(0);
  if (rc != 0) {
    std::fprintf(stderr, "[%ld]connect failed...(%s:%d) : %d(%s)\n", static_cast<long>(std::time(nullptr)), argv[1],
                 port, rc, std::strerror(err));
    ::close(fd);
    return 0;
  }
  struct sockaddr_in local = {};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) {
    std::printf("ERR : getsockname failed(%s)", std::strerror(errno));
    ::close(fd);
    return 0;
  }
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  std::printf("LOCALIP=%s", text);
  ::close(fd);
  return 0;
}
