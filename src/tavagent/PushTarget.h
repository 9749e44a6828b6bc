// The push target of the module agent: where the push sender delivers real-time records. The
// gather-control labor writes it, the push sender thread reads it.
#pragma once

#include <atomic>
#include <cstddef>

// Address text of the push receiver (dotted IPv4), and its port.
extern char g_strPushManagerIP[32];
extern int g_nPushManagerPort;
// 1 while the gather-control labor writes a new target.
extern std::atomic<int> g_nPushManagerInfoFlag;
// 1 when the sender must drop its connection and use a new target.
extern std::atomic<int> g_nPushManagerNewFlag;
// 1 while the push sender considers its connection open, 0 otherwise.
extern std::atomic<int> g_nConnectState;

// Writes address and port as one step (the reader never sees half of a change), then raises
// g_nPushManagerNewFlag. Holds g_nPushManagerInfoFlag at 1 while it writes. The address is cut
// to 31 characters; a null address clears it.
void fgSetPushTarget(const char* l_pstrIP, int l_nPort);
// Copies the current address (zero-terminated, cut to size-1) and port as one step.
void fgGetPushTarget(char* l_pstrIP, size_t l_nSize, int* l_pnPort);
