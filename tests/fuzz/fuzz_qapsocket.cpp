// Fuzz target: a peer's byte stream is received message by message through CNSocket, the way
// the TCP manager unit receives it, until the stream ends or a message is refused.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "messaging/CNSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The whole input fits the pair's buffer (inputs are at most a few KiB), then end of stream.
  size_t off = 0;
  while (off < size) {
    const ssize_t n = write(fds[1], data + off, size - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  {
    CNSocket s;
    if (s.fSetSocketFd(fds[0]) == 1) {
      for (int i = 0; i < 64; ++i) {
        CQapData* message = nullptr;
        const int rc = s.fRcvData(&message);
        if (message != nullptr) {
          for (int v = 0; v < message->getVBLength(); ++v) {
            int len = 0;
            message->get_vb_value_info(v, &len);
          }
          delete message;
        }
        if (rc <= 0) break;
      }
    } else {
      close(fds[0]);
    }
  }
  close(fds[1]);
  return 0;
}
