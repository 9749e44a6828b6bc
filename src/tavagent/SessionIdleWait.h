// The main loop's idle wait of the module agent: a wait on its session to the master agent
// that ends as soon as input arrives, so a request never sits out the whole wait.
#pragma once

class CTCPManagerUnit;

// Waits at most l_nMicros microseconds for input (or a hang-up) on the unit's sessions, in the
// unit's one wait over all of them (CTCPManagerUnit::fWaitSessions); a signal ends it early
// too. Without a connected session it sleeps l_nMicros through the clock seam. Main thread
// only, not holding the unit's command lock.
void fgSessionIdleWait(CTCPManagerUnit* l_pclTcp, long l_nMicros);
