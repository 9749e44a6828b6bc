// How many bytes a loopback session's sockets can hold for a peer that reads nothing, for
// tests that need the sending side to find its socket full.
#pragma once

#include <cstddef>
#include <fstream>

// Field `index` (0 to 2) of a kernel buffer-size triple such as /proc/sys/net/ipv4/tcp_wmem;
// fallback when it cannot be read.
inline size_t BufferLimit(const char* path, int index, size_t fallback) {
  std::ifstream in(path);
  size_t field[3] = {0, 0, 0};
  return in >> field[0] >> field[1] >> field[2] ? field[index] : fallback;
}

// More bytes than a session's socket can hold for a peer that reads nothing: the kernel's
// largest send buffer (it grows a busy connection's buffer up to it), the peer's first
// receive buffer, and a margin.
inline size_t MoreThanASocketHolds() {
  return BufferLimit("/proc/sys/net/ipv4/tcp_wmem", 2, 4194304) + BufferLimit("/proc/sys/net/ipv4/tcp_rmem", 1, 131072) +
         1048576;
}
