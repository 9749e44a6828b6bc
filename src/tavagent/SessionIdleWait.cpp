// The module agent's idle wait on its session socket.
#include "tavagent/SessionIdleWait.h"

#include <poll.h>

#include "common/Clock.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CTCPManagerUnit.h"

namespace {
// The module agent holds one session; a few slots leave room without allocating per wait.
constexpr int kMaxWatched = 4;
}  // namespace

void fgSessionIdleWait(CTCPManagerUnit* l_pclTcp, long l_nMicros) {
  struct pollfd fds[kMaxWatched];
  int n = 0;
  CTcpSessionList* list = l_pclTcp != nullptr ? l_pclTcp->fGetAgentSession() : nullptr;
  for (ST_TCPSESSION_LNKLST_* s = list != nullptr ? list->fGetHeadNode() : nullptr; s != nullptr && n < kMaxWatched;
       s = s->m_pstNext) {
    if (s->m_nConnectFlag != 1 || s->m_pclClientSocket == nullptr) continue;
    const int fd = s->m_pclClientSocket->fGetSocketFd();
    if (fd < 1) continue;
    fds[n].fd = fd;
    fds[n].events = POLLIN;
    fds[n].revents = 0;
    ++n;
  }
  if (n == 0) {
    fgUSleep(l_nMicros);
    return;
  }
  // Rounded up, so the wait is never shorter than asked when nothing arrives.
  ::poll(fds, static_cast<nfds_t>(n), static_cast<int>((l_nMicros + 999) / 1000));
}
