// The main loop's wake-up: work that another thread hands to the loop (a command saved for the
// scheduler, a labor asking for an immediate send) ends the loop's wait at once, so the loop
// can sleep until its next due step instead of waking to look.
#pragma once

// Ends the loop's current (or next) wait: one write to an eventfd, async-signal-safe, from any
// thread. Does nothing before the descriptor was made (fgLoopWakeFd) or when it could not be.
void fgLoopWake();
// The descriptor that the loop's wait polls for POLLIN: made (non-blocking, close-on-exec) on
// the first call, kept for the life of the process; -1 when it can't be made (tried again at
// the next call). Main thread.
int fgLoopWakeFd();
// Reads away the wake-ups written so far, after a poll that found the descriptor readable. 1
// when there were any, else 0.
int fgLoopWakeDrain();
