// Helpers of the FTP client and sender tests: the pyftpdlib peer (ftp_peer.py) on 127.0.0.1, a
// listener that never greets, standard error caught in a file, a clock whose monotonic time a
// test moves on, and shell commands of the test's own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/Poll.h"
#include "support/TempDir.h"

namespace ftptest {

// n bytes of a fixed pseudo-random sequence (the same for the same seed).
inline std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& ch : out) ch = static_cast<char>(random() & 0xff);
  return out;
}

const char kUser[] = "orvtest";
const char kPassword[] = "pw-secret-2718";
const char kPython[] = "/usr/bin/python3";

// True when Debian's python3 has pyftpdlib (the peer of every test here).
inline bool PeerAvailable() {
  const std::string cmd = std::string(kPython) + " -c 'import pyftpdlib' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}
#define FTP_PEER_OR_SKIP()                                                             \
  do {                                                                                 \
    if (!ftptest::PeerAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed"; \
  } while (0)

// The test's own shell lines (ToolTest.h); Q quotes one word of them.
using tooltest::Sh;
inline std::string Q(const std::string& text) { return fgShellWord(text); }

// The peer: pyftpdlib serving <dir>/<name>/home for kUser with kPassword. Killed when it goes.
class FtpPeer {
 public:
  FtpPeer(const TempDir& dir, const std::vector<std::string>& options = {}, const std::string& name = "peer")
      : m_home(dir.file(name + "/home")) {
    const std::string portFile = dir.file(name + "/port");
    Sh("mkdir -p " + Q(m_home));
    std::vector<std::string> args{kPython, std::string(ORV_SOURCE_DIR) + "/tests/tools/ftp_peer.py", "--home", m_home,
                                  "--port-file", portFile};
    args.insert(args.end(), options.begin(), options.end());
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      ::execv(kPython, argv.data());
      ::_exit(127);
    }
    if (WaitUntil([&] { return !ReadFile(portFile).empty(); }, 20)) m_port = std::atoi(ReadFile(portFile).c_str());
  }
  ~FtpPeer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  FtpPeer(const FtpPeer&) = delete;
  FtpPeer& operator=(const FtpPeer&) = delete;

  bool Ready() const { return m_port > 0; }
  int Port() const { return m_port; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
  // The user's home folder, with no "/" at the end.
  const std::string& Home() const { return m_home; }

 private:
  std::string m_home;
  pid_t m_pid = -1;
  int m_port = 0;
};

// A TCP listener on 127.0.0.1 that accepts connections in the kernel and never says a word.
class SilentListener {
 public:
  SilentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && ::listen(m_fd, 8) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
      m_port = ntohs(sa.sin_port);
    }
  }
  ~SilentListener() {
    for (int fd : m_accepted) ::close(fd);
    ::close(m_fd);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
  // Waits up to seconds for a client and takes its connection (kept open, never answered).
  bool AcceptOne(int seconds) {
    return WaitUntil([&] {
      const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) m_accepted.push_back(fd);
      return fd >= 0;
    }, seconds);
  }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::vector<int> m_accepted;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
inline std::string ClosedHostPort() { return "127.0.0.1:" + std::to_string(tooltest::FreeTcpPort()); }

// Standard error of this process into a file while the object lives (or until Stop).
class CaptureStderr {
 public:
  explicit CaptureStderr(const std::string& path) : m_path(path) {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CaptureStderr() { Stop(); }
  CaptureStderr(const CaptureStderr&) = delete;
  CaptureStderr& operator=(const CaptureStderr&) = delete;
  // Puts standard error back; what was caught.
  std::string Stop() {
    if (m_saved >= 0) {
      std::fflush(stderr);
      ::dup2(m_saved, 2);
      ::close(m_saved);
      m_saved = -1;
    }
    return ReadFile(m_path);
  }

 private:
  std::string m_path;
  int m_saved = -1;
};

// A process clock: wall time real or fixed, monotonic time real plus what the test added, so a
// limit of hours runs out when the test says. Installed while the object lives.
class JumpClock : public CClockSource {
 public:
  explicit JumpClock(time_t wall = 0) : m_wall(wall) { fgClockSet(this); }
  ~JumpClock() override { fgClockSet(nullptr); }
  JumpClock(const JumpClock&) = delete;
  JumpClock& operator=(const JumpClock&) = delete;

  void now(struct timeval* tv) override {
    if (m_wall == 0) {
      ::gettimeofday(tv, nullptr);
    } else {
      tv->tv_sec = m_wall;
      tv->tv_usec = 0;
    }
  }
  void sleepUs(long us) override { ::usleep(static_cast<useconds_t>(us)); }
  long long monoUs() override { return CClockSource::monoUs() + m_addedUs.load(); }
  void Jump(long long seconds) { m_addedUs += seconds * 1000000LL; }

 private:
  time_t m_wall;
  std::atomic<long long> m_addedUs{0};
};

}  // namespace ftptest
