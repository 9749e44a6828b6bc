// CUserEventLabor: the user-event labor, code "4.27". For now a placeholder apart from its UDP
// port: it binds the socket on which user events arrive; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Owns m_nSocket (0 while none is open; closed on destruction). Main thread only.
class CUserEventLabor : public CLaborPlaceholder {
 public:
  CUserEventLabor();
  ~CUserEventLabor() override;

  // Stores the port and binds the labor's UDP socket (a previous one closed first) to every
  // IPv4 interface at that port, with address reuse, under g_nUserEventDataSync. 1 when bound;
  // -1 when the port is outside 1 to 65535, or when a socket option or the bind fails (the
  // socket is closed and g_nUDPPortCheck set to 0 then). Errors go to the log.
  int fSetUDPPort(int port);
  int fGetSocket() const { return m_nSocket; }

  int m_nUDPPort = 0;

 private:
  void fCloseSocket();
  int m_nSocket = 0;
};
