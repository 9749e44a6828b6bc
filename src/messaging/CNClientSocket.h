// CNClientSocket: one end of a QAP session, connected by this program or accepted on the
// listening socket; CNServerSocket: the listening socket.
#pragma once

#include <netinet/in.h>

#include "messaging/CNSocket.h"

// Owns its descriptor like CNSocket; adds the address and port it connects to.
class CNClientSocket : public CNSocket {
 public:
  CNClientSocket();
  ~CNClientSocket() override = default;

  // Connects to the dotted IPv4 address and port, creating the socket when there is none,
  // waiting at most 5 seconds. 1, or -1 (code and text set; the socket stays open).
  int fConnect(char* l_pstrConnectIP, int l_nPort);
  // The same in two steps for a loop that waits on many sockets: fConnectStart begins the
  // connect without waiting (1 connected at once, 0 under way, -1 failed); fConnectDone
  // looks whether one under way is done, waiting at most l_nWaitMs (1 connected, 0 not yet,
  // -1 failed). A socket whose connect is under way is writable once it is done.
  int fConnectStart(char* l_pstrConnectIP, int l_nPort);
  int fConnectDone(int l_nWaitMs);
  // Ends a connect under way that took too long: -1 with the text of ETIMEDOUT, logged.
  int fConnectGiveUp();
  // Stores the port: 1, or -1 for a value below 1 (the port becomes 0).
  int fSetConnectPort(int l_nPort);
  int fGetConnectPort() const { return m_nConnectPort; }
  // Stores the address text: a dotted address of at most 15 characters, or a text with ":"
  // of at most 39. 1, or -1 (the address stays empty).
  int fSetConnectIP(char* l_pstrConnectIP);
  // The address text, or null when none is set.
  char* fGetConnectIP() { return m_strConnectIP[0] != '\0' ? m_strConnectIP : nullptr; }
  // Peer's (own) dotted IPv4 address into the caller's buffer of 16 bytes or more; returns
  // the buffer, or null (code and text set).
  char* fGetClientIP(char* l_pstrIPAddr);
  char* fHostaddr(char* l_pstrIPAddr);
  // Peer's (own) port of the session socket in host byte order; -1 (code and text set).
  int fGetClientPort();
  int fGetLocalPort();

 protected:
  int m_nConnectPort;
  char m_strConnectIP[40];

 private:
  char* fAddressOf(char* out, int peer);
  // The end of a connect: logged; 1, or -1 with the error of err set.
  int fConnectFinish();
  int fConnectFail(int err);

  int m_nConnectFlags;  // the descriptor's flags before the connect made it non-blocking
};

// The listening socket of the master agent.
class CNServerSocket : public CNSocket {
 public:
  CNServerSocket();
  ~CNServerSocket() override = default;

  // Stores the port: 1, or -1 for a value below 1 (the port becomes 0).
  int fSetServerPort(int l_nPort);
  int fGetServerPort() const { return m_nListenPort; }
  // The bind address, or null when it is empty (all interfaces).
  char* fGetServerIP() { return m_strServerIP[0] != '\0' ? m_strServerIP : nullptr; }
  // Creates the socket when there is none, binds and listens (backlog 5). 1 or -1.
  int fBinding();
  // Waits l_nWaitMs milliseconds (20 by default; 0 only looks) for a pending connection and
  // accepts it into l_pclClientSocket: 1 accepted, 0 none pending (or the wait was
  // interrupted), -1 on error.
  int fSelect(CNClientSocket* l_pclClientSocket, int l_nWaitMs = D_SOCKET_LISTEN_POLL_MS);
  // Accepts one pending connection (close-on-exec) and attaches it to l_pclClientSocket when
  // one is given. The new descriptor, or -1.
  int fAccept(CNClientSocket* l_pclClientSocket);

 protected:
  struct sockaddr_in m_stServerAddr;
  int m_nReuseAddr;
  char m_strServerIP[40];
  int m_nListenPort;
};
