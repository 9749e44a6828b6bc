// Process-wide flags that several subsystems read: print mode and the like. Each program's
// settings loader sets them at start.
#pragma once

// Print mode: 1 echoes log lines and progress traces to standard error (or a terminal).
extern int g_nPrint;
// "VAGENT_TYPE": above 0 the agent runs as a virtual agent (the file-system reader then sums
// the host totals). 0 by default.
extern int g_nVAGENT_type;
