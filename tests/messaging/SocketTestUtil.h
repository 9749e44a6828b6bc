// Socket tests: the Python QAP peer on 127.0.0.1, free ports, exact-size messages and a
// fixture that restores the process-wide socket settings.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ProcessFlags.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/SocketSettings.h"
#include "support/FreePort.h"

namespace sockettest {

// The peer script, run with python3. Started by popen: its first output line is the port it
// listens on (listen mode) or "ready" (connect mode). Closing our end lets it finish; the
// destructor waits for it.
class PyPeer {
 public:
  explicit PyPeer(const std::string& args) {
    const std::string cmd = "python3 " ORV_SOURCE_DIR "/tests/messaging/qap_peer.py " + args;
    m_pipe = popen(cmd.c_str(), "r");
    char line[64] = {0};
    if (m_pipe != nullptr && std::fgets(line, sizeof(line), m_pipe) != nullptr) m_line = line;
  }
  ~PyPeer() {
    if (m_pipe != nullptr) pclose(m_pipe);
  }
  PyPeer(const PyPeer&) = delete;
  PyPeer& operator=(const PyPeer&) = delete;
  int port() const { return std::atoi(m_line.c_str()); }
  const std::string& line() const { return m_line; }

 private:
  FILE* m_pipe = nullptr;
  std::string m_line;
};

// A socket bound to an ephemeral loopback port, listening with `backlog` when that is 0 or
// more; its port in *port. The caller closes it.
inline int LoopbackSocket(int backlog, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  *port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && (backlog < 0 || listen(fd, backlog) == 0) &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    *port = ntohs(a.sin_port);
  }
  return fd;
}

// A port of 127.0.0.1 held for this test (see FreeLoopbackPort).
inline int FreePort() { return FreeLoopbackPort(SOCK_STREAM); }

// Receives until something other than "nothing yet" comes, for at most `seconds`.
inline int RcvWithin(CNSocket& s, CQapData** out, int seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int rc = 0;
  do {
    rc = s.fRcvData(out);
  } while (rc == 0 && std::chrono::steady_clock::now() < deadline);
  return rc;
}

// A RESPONSE of exactly `total` bytes (at least 40) holding one N_PACKET binding.
inline CQapData* MessageOfSize(int total, unsigned int requestId = 1) {
  for (int payload = total - 40; payload <= total; ++payload) {
    CQapData* m = new CQapData();
    m->setVersion(1);
    m->setPduType(D_PDU_RESPONSE);
    m->setRequestID(requestId);
    std::vector<char> bytes(static_cast<size_t>(payload > 0 ? payload : 0), 'z');
    m->set_vb_packet("4.1.1.0", bytes.data(), payload);
    if (m->getTotalLength() == total) return m;
    delete m;
  }
  return nullptr;
}

// A GET of one INTEGER binding.
inline CQapData* GetMessage(const char* oid = "4.3.24.0", const char* value = "5") {
  CQapData* m = new CQapData();
  m->setVersion(1);
  m->setPduType(D_PDU_GET);
  m->setProcessID(4);
  m->set_vb(oid, D_VB_INTEGER, value);
  return m;
}

// Saves the socket settings and print mode, and puts them back after the test.
class SocketSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_low[0] = g_nLowSendBufSize;
    m_low[1] = g_nLowRcvBufSize;
    m_low[2] = g_nSendMaxBytes;
    m_low[3] = g_nRcvMaxBytes;
    m_low[4] = g_nSendTryCount;
    m_low[5] = g_nSocketFileSendSize;
    m_low[6] = g_nSocketAlarmTime;
    m_low[7] = g_nIPv6Flag;
    m_mode = g_chSocketMode;
    std::memcpy(m_path, g_pstrSocketMsgPath, sizeof(m_path));
  }
  void TearDown() override {
    g_nLowSendBufSize = m_low[0];
    g_nLowRcvBufSize = m_low[1];
    g_nSendMaxBytes = m_low[2];
    g_nRcvMaxBytes = m_low[3];
    g_nSendTryCount = m_low[4];
    g_nSocketFileSendSize = m_low[5];
    g_nSocketAlarmTime = m_low[6];
    g_nIPv6Flag = m_low[7];
    g_chSocketMode = m_mode;
    std::memcpy(g_pstrSocketMsgPath, m_path, sizeof(m_path));
    g_nPrint = 0;
  }

 private:
  int m_low[8];
  char m_mode;
  char m_path[512];
};

}  // namespace sockettest
