// The module agent's idle wait on its session socket.
#include "tavagent/SessionIdleWait.h"

#include "common/Clock.h"
#include "unit/CTCPManagerUnit.h"

void fgSessionIdleWait(CTCPManagerUnit* l_pclTcp, long l_nMicros) {
  if (l_pclTcp == nullptr) {
    fgUSleep(l_nMicros);
    return;
  }
  // Rounded up, so the wait is never shorter than asked when nothing arrives.
  l_pclTcp->fWaitSessions((l_nMicros + 999) / 1000);
}
