// The main loop's idle wait of the module agent: a wait on its session to the master agent
// that ends as soon as input arrives, so a request never sits out the whole wait.
#pragma once

class CTCPManagerUnit;

// Waits at most l_nMicros microseconds for input (or a hang-up) on the connected sessions of
// the unit's agent list; a signal ends it early too. Without a connected session it sleeps
// l_nMicros through the clock seam. Main thread only (it reads the unit's session list).
void fgSessionIdleWait(CTCPManagerUnit* l_pclTcp, long l_nMicros);
