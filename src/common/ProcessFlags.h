// Process-wide flags that several subsystems read: print mode and the like. Each program's
// settings loader sets them at start.
#pragma once

// Print mode: 1 echoes log lines and progress traces to standard error (or a terminal).
extern int g_nPrint;
