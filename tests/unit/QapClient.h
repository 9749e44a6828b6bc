// An in-process QAP peer for the session tests: a connection to 127.0.0.1 that sends the
// key-exchange request and reads the answer, driven step by step by the test's own thread
// between the passes of the unit under test (no process to start, so a test can run
// thousands of connections).
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

#include "common/Poll.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"

class QapClient {
 public:
  // Connects (to 127.0.0.1 unless told) and sends the key-exchange request with key and
  // process id pid. 1, or -1.
  int Connect(int port, const std::string& key, int pid, const std::string& address = "127.0.0.1") {
    m_socket.reset(new CNClientSocket());
    std::string ip = address;
    if (m_socket->fConnect(&ip[0], port) != 1) return -1;
    CQapData request;
    request.setVersion(1);
    request.setProcessID(static_cast<char>(pid));
    request.setPduType(D_PDU_AUTH);
    request.setRequestID(4242);
    request.set_vb("2.1.4.0", D_VB_OCTETSTRING, key.c_str());
    return m_socket->fSendData(&request) > 0 ? 1 : -1;
  }
  // Runs pass until the answer came (at most 5 seconds); its error status, or -1 when the
  // connection closed or nothing came.
  int Answer(const std::function<void()>& pass) {
    std::unique_ptr<CQapData> answer(Read(pass));
    return answer != nullptr && answer->getPduType() == D_PDU_AUTH ? answer->getErrorStatus() : -1;
  }
  // Runs pass until a packet came (at most the seconds); the packet as it came (no check of
  // its header), or null when the connection closed or nothing came.
  CQapData* Read(const std::function<void()>& pass, int seconds = 5) {
    if (!m_socket) return nullptr;
    const int fd = m_socket->fGetSocketFd();
    if (!WaitUntil([&] {
          pass();
          struct pollfd p = {fd, POLLIN, 0};
          return ::poll(&p, 1, 1) > 0;
        }, seconds)) {
      return nullptr;
    }
    char head[D_QAP_HEADER_SIZE];
    if (::recv(fd, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) return nullptr;
    const unsigned char* h = reinterpret_cast<const unsigned char*>(head);
    const size_t total = (static_cast<size_t>(h[1]) << 24) | (static_cast<size_t>(h[2]) << 16) |
                         (static_cast<size_t>(h[3]) << 8) | h[4];
    if (total < sizeof head || total > 65536) return nullptr;
    std::string bytes(head, sizeof head);
    bytes.resize(total);
    if (total > sizeof head &&
        ::recv(fd, &bytes[sizeof head], total - sizeof head, MSG_WAITALL) != static_cast<ssize_t>(total - sizeof head)) {
      return nullptr;
    }
    return new CQapData(bytes.data(), static_cast<int>(total));
  }
  // Sends bytes as they are (a piece of a message). 1, or -1.
  int SendRaw(const std::string& bytes) {
    return m_socket && ::send(m_socket->fGetSocketFd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size())
               ? 1
               : -1;
  }
  // Sends one packet. 1, or -1.
  int Send(CQapData* packet) { return m_socket && m_socket->fSendData(packet) > 0 ? 1 : -1; }
  // Closes the connection: an orderly end (FIN) by default, a reset with abort.
  void Close(bool abort = false) {
    if (!m_socket) return;
    if (!abort) {
      const struct linger off = {0, 0};
      ::setsockopt(m_socket->fGetSocketFd(), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    m_socket.reset();
  }
  CNClientSocket* socket() { return m_socket.get(); }

 private:
  std::unique_ptr<CNClientSocket> m_socket;
};
