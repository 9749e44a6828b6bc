// Loopback ports for tests' own listeners, never handed out twice while a test holds one.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

// A port of 127.0.0.1 free for a socket of type (SOCK_STREAM or SOCK_DGRAM), held for this
// test process until it ends. Tests run in parallel and the programs they start bind their
// ports seconds after asking, so a port must stay theirs in the meantime:
// - it lies outside the kernel's ephemeral range (ip_local_port_range), where no listener
//   bound to port 0 and no outgoing connection of another test can land on it;
// - it is reserved by a lock on /tmp/orv-test-ports/<port>, taken without waiting and kept
//   by a descriptor left open (close-on-exec) until the process ends, so two tests never get
//   the same port.
// 0 when no port could be found.
inline int FreeLoopbackPort(int type = SOCK_STREAM) {
  int low = 32768, high = 60999;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%d %d", &low, &high) != 2) low = 32768, high = 60999;
    std::fclose(range);
  }
  // The larger stretch outside the ephemeral range, within 10000..65000.
  int first = 10000, last = low - 1;
  if (65000 - high > last - first) first = high + 1, last = 65000;
  if (last < first) return 0;
  const std::string folder = "/tmp/orv-test-ports";
  ::mkdir(folder.c_str(), 01777);
  std::random_device seed;
  std::mt19937 pick(seed() ^ static_cast<unsigned>(::getpid()));
  const int span = last - first + 1;
  const int start = static_cast<int>(pick() % static_cast<unsigned>(span));
  for (int i = 0; i < span && i < 2000; ++i) {
    const int port = first + (start + i) % span;
    const std::string name = folder + "/" + std::to_string(port);
    const int lock = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      ::close(lock);
      continue;
    }
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (fd >= 0) ::close(fd);
    if (free) return port;  // the lock's descriptor stays open: the port is ours
    ::close(lock);
  }
  return 0;
}
