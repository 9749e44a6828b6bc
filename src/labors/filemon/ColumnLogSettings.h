// Process-wide setting of the column-log service, set once at start by the agent's settings
// loader from TAVAgent.conf and only read afterwards.
#pragma once

// SERVICE_LOG_WAITTIME (64 bytes): written as LINE_WAIT_CNT into a new servicelog.conf
extern char g_strServiceLogWaitTime[64];
