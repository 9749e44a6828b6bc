// The push channel's sockets: CRSocket (descriptor, options and the bounded send path) and
// CRClientSocket (the connecting end the push sender keeps).
//
// Time limits are per call and per socket (poll before connect and before each send), never a
// process-wide alarm, so the push sender thread and the main thread's QAP sockets cannot
// cancel each other's time-outs.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

class CRealData;

// UDP_SEND_MAX_SIZE: most bytes handed to one send call, and the send and receive buffer
// size of every push socket. Default 102400.
extern int g_nUdpSendMaxBytes;
// UDP_SOCKET_SEND_TRY_COUNT: send calls allowed per packet. Default 1000.
extern int g_nUdpSendTryCount;
// UDP_RECV_MAX_SIZE: receive side only; 0 or less becomes 10240 when a socket is built.
// Default 102400.
extern int g_nUdpRcvMaxBytes;

// Owns its descriptor (0 = none), closed by the destructor. Used by one thread (the push
// sender). Errors: code and "[%d] %s" (errno) or "[-1] ..." for the class's own checks. Log
// lines name the source "RSocket" and are written whenever a logger exists.
class CRSocket {
 public:
  CRSocket();
  virtual ~CRSocket();
  CRSocket(const CRSocket&) = delete;
  CRSocket& operator=(const CRSocket&) = delete;

  // Attaches a descriptor and sets its options (buffers of g_nUdpSendMaxBytes, linger 0,
  // keep-alive): 1, or -1 when the descriptor is below 1 or an option fails (the descriptor
  // is then forgotten, not closed).
  int fSetSocketFd(int l_nSocketFd);
  // Closes any held socket and creates a close-on-exec IPv4 stream socket: 1; -1 when it
  // can't be created, or when an option fails (the new socket then stays attached).
  int fSetSocketFd();
  int fGetSocketFd() const { return m_nSocketFd; }
  // Closes a descriptor of 1 or above and sets it to 0: 1, or -1 when close fails.
  int fCloseSocketFd();

  // Sends the packet of l_pclRealData: its total length, 0 for no packet or a total below
  // 12, -1 on failure. Of a run of failures the 1st, 20th, 21st, 40th, 41st... are logged
  // as "push send failed".
  int fSendData(CRealData* l_pclRealData);
  // Sends all bytes in at most g_nUdpSendTryCount calls of at most g_nUdpSendMaxBytes, each
  // waiting at most 5 seconds for room: the count, 0 for a count below 1, -1 on failure
  // (no socket, a failed call, or the attempts used up).
  int fSendBytes(const char* l_pstrSendData, int l_nSendDataSize);

  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

 protected:
  void fSetError(int code, const char* text);
  void fSetErrno(int err);

  int m_nErrorCode;
  char m_strErrorMsg[256];
  char m_strLogMsg[256];
  int m_nSocketFd;
  int m_nSendBufSize;
  int m_nReceiveBufSize;
  struct sockaddr_in m_stClientAddr;
  socklen_t m_nClientAddrLen;
  int m_nLogWriteCnt;
};

class CRClientSocket : public CRSocket {
 public:
  CRClientSocket();
  ~CRClientSocket() override;

  // Connects to the IPv4 address and port, waiting at most 5 seconds: 1 or -1. An address
  // that is not a dotted IPv4 address, or a port below 1, is refused before any socket work.
  int fConnect(const char* l_pstrConnectIP, int l_nPort);
  // 1 when the socket can take data within 20 milliseconds, else 0.
  int fIsReadyForSending();
  // A port below 1 stores 0 and returns -1; else stores it and returns 1.
  int fSetConnectPort(int l_nPort);
  int fGetConnectPort() const { return m_nConnectPort; }
  // Clears the address; a text without ":" longer than 15 characters returns -1; otherwise
  // keeps the text (at most 63 characters) and returns 1.
  int fSetConnectIP(const char* l_pstrConnectIP);
  // The address text, or null when empty.
  const char* fGetConnectIP() const { return m_strConnectIP[0] != '\0' ? m_strConnectIP : nullptr; }

 private:
  int m_nConnectPort;
  char m_strConnectIP[64];
};
