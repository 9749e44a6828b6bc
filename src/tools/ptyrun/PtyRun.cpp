// The terminal runner: the pseudo-terminal, the command's child and the relay loop, which
// waits in poll on the terminal and on a self-pipe that SIGCHLD writes to.
#include "tools/ptyrun/PtyRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kQuietMs = 50;       // after the command: the master's end or this long without data
constexpr size_t kReadSize = 65536;

int g_nChildPipe = -1;  // write end of the self-pipe, for the SIGCHLD handler

void fgOnChild(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(g_nChildPipe, &byte, 1);
  errno = saved;
}

// Writes all n bytes to fd; false when fd takes no more.
bool fgWriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::string fgPtyRunCommand(int count, char* const* words) {
  std::string command;
  for (int i = 0; i < count; ++i) command.append(words[i]).push_back(' ');
  return command;
}

int fgPtyRun(const std::string& command, int outFd) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "ptyrun: pipe failed(%s)\n", std::strerror(errno));
    return -1;
  }
  g_nChildPipe = pipeFds[1];
  struct sigaction act = {};
  act.sa_handler = fgOnChild;
  act.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&act.sa_mask);
  struct sigaction old = {};
  ::sigaction(SIGCHLD, &act, &old);

  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "ptyrun: openpty failed(%s)\n", std::strerror(errno));
    ::sigaction(SIGCHLD, &old, nullptr);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return -1;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  if (child < 0) {
    std::fprintf(stderr, "ptyrun: fork failed(%s)\n", std::strerror(errno));
    ::close(master);
    ::sigaction(SIGCHLD, &old, nullptr);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return -1;
  }

  static char buf[kReadSize];
  bool running = true;      // the command has not ended
  bool masterOpen = true;   // the master may still give data
  bool writing = true;      // outFd still takes data
  while (masterOpen || running) {
    struct pollfd fds[2] = {{master, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
    const int n = ::poll(masterOpen ? fds : fds + 1, masterOpen ? 2 : 1, running ? -1 : kQuietMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;  // the command has ended and the terminal stayed quiet
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(pipeFds[0], drain, sizeof drain) > 0) {
      }
      int status = 0;
      if (running && ::waitpid(child, &status, WNOHANG) == child) running = false;
    }
    if (masterOpen && fds[0].revents != 0) {
      const ssize_t r = ::read(master, buf, sizeof buf);
      if (r > 0) {
        if (writing) writing = fgWriteAll(outFd, buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        masterOpen = false;  // EIO: no process holds the slave side any more
      }
    }
  }
  ::close(master);
  if (running) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigaction(SIGCHLD, &old, nullptr);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  g_nChildPipe = -1;
  return 1;
}
