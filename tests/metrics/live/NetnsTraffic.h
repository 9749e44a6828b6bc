// Helpers of tests that run traffic between network namespaces: named namespaces made and
// deleted, the calling thread moved into one, UDP sockets, a steady sender and a draining
// reader.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "metrics/MetricTestUtil.h"

namespace netns {

inline bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

inline int Quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Two named network namespaces, deleted at the end.
class NetnsPair {
 public:
  NetnsPair() {
    const std::string id = std::to_string(getpid());
    a = "orvnet35a" + id;
    b = "orvnet35b" + id;
    m_bOk = Quiet("ip netns add " + a) == 0;
    m_bOk = Quiet("ip netns add " + b) == 0 && m_bOk;
  }
  ~NetnsPair() {
    Quiet("ip netns del " + a);
    Quiet("ip netns del " + b);
  }
  bool ok() const { return m_bOk; }
  std::string a, b;

 private:
  bool m_bOk;
};

// This thread (the process's main thread, so /proc/self/net follows it) in a named network
// namespace until the end of the scope, or until leave().
class ScopedNetns {
 public:
  explicit ScopedNetns(const std::string& name) : m_nOld(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    m_bOk = m_nOld >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~ScopedNetns() { leave(); }
  void leave() {
    if (m_nOld >= 0) {
      if (setns(m_nOld, CLONE_NEWNET) != 0) std::abort();
      close(m_nOld);
      m_nOld = -1;
    }
  }
  bool ok() const { return m_bOk; }

 private:
  int m_nOld;
  bool m_bOk;
};

inline int UdpSocket(const char* addr, int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr, &sa.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends datagrams of a size to an address at a steady rate from the socket until stopped.
class Sender {
 public:
  Sender(int fd, const char* to, int port, int perSecond, size_t size) : m_nFd(fd) {
    m_stTo.sin_family = AF_INET;
    m_stTo.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to, &m_stTo.sin_addr);
    m_clThread = std::thread([this, perSecond, size] {
      std::vector<char> payload(size, 'x');
      const auto start = std::chrono::steady_clock::now();
      long long sent = 0;
      while (!m_bStop.load()) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long due = static_cast<long long>(elapsed * perSecond);
        for (; sent < due && !m_bStop.load(); ++sent) {
          sendto(m_nFd, payload.data(), payload.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_stTo),
                 sizeof(m_stTo));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Sender() { stop(); }
  void stop() {
    m_bStop = true;
    if (m_clThread.joinable()) m_clThread.join();
  }

 private:
  int m_nFd;
  sockaddr_in m_stTo{};
  std::atomic<bool> m_bStop{false};
  std::thread m_clThread;
};

// Reads and drops what arrives on the sockets until stopped; counts the datagrams.
class Drain {
 public:
  explicit Drain(std::vector<int> fds) : m_vFds(std::move(fds)) {
    m_clThread = std::thread([this] {
      std::vector<pollfd> p;
      for (int fd : m_vFds) p.push_back({fd, POLLIN, 0});
      char buf[2048];
      while (!m_bStop.load()) {
        if (poll(p.data(), p.size(), 50) <= 0) continue;
        for (const pollfd& e : p) {
          if ((e.revents & POLLIN) != 0 && recv(e.fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) ++count;
        }
      }
    });
  }
  ~Drain() {
    m_bStop = true;
    if (m_clThread.joinable()) m_clThread.join();
  }
  std::atomic<long> count{0};

 private:
  std::vector<int> m_vFds;
  std::atomic<bool> m_bStop{false};
  std::thread m_clThread;
};

// A veth pair "va" in namespace a (address addrA) and "vb" in namespace b (addrB), both /24 and
// up. true when every step succeeded.
inline bool VethBetween(const NetnsPair& ns, const std::string& addrA, const std::string& addrB) {
  const std::string inA = "ip -n " + ns.a + " ";
  const std::string inB = "ip -n " + ns.b + " ";
  return Quiet(inA + "link add va type veth peer name vb netns " + ns.b) == 0 &&
         Quiet(inA + "addr add " + addrA + "/24 dev va") == 0 && Quiet(inB + "addr add " + addrB + "/24 dev vb") == 0 &&
         Quiet(inA + "link set va up") == 0 && Quiet(inB + "link set vb up") == 0;
}

// A run-time tree whose timed runner enters namespace a (so scripts see its /sys) and which
// holds the bandwidth script of dist.
inline void NetnsScripts(const RunTree& tree, const NetnsPair& ns) {
  tree.script("utils/ETC/Runto", "#!/bin/sh\nshift\nexec ip netns exec " + ns.a + " \"$@\"\n");
  tree.script("TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh",
              ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh"));
}

}  // namespace netns
