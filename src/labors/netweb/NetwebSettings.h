// Process-wide values the network labors read. The monitoring agent's settings loader assigns
// them at start; the labors only read them.
#pragma once

// "NETSTAT_GATHER_API": 0 builds the socket table from the socket script's output, any other
// value from the kernel's socket files.
extern int g_nNetstatGatherApi;
// "NETSTAT_GATHER_WAIT_FLAG": the socket table's thread sleeps 0.5 s after every this many
// lines or rows; below 30 it never sleeps.
extern int g_nNetstatGatherWaitFlag;
// "CONNECT_LABOR_WAIT_TIME": the ping script's wait time and the connect check's time limit,
// in seconds.
extern int g_nConnectLaborWaitTime;
// "MAX_PING_TH_COUNT": slots of the ping labor, so the most targets (and check threads) at once.
extern int g_nMaxPingThCount;
