// Process-wide flags shared by the event unit, the gather units and the labors.
#pragma once

#include <atomic>

// 1 while the event unit answers a real-time request (RGET, RGETNEXT, RWALK): labors then
// gather whatever their minimum time says. Set by the main thread, read by labor threads.
extern std::atomic<int> g_nRealFlag;
// 1 while a real-time GET asks the CPU labor (labor id 3) for a binding: the CPU labor then
// answers from its real-time table. Set by the main thread, read by the CPU labor.
extern std::atomic<int> g_nRUL6CPURealGather;
// Set to 1 by a labor's fSetOID when it takes a SET that it answers later on its own; the
// event unit then sends no reply and clears it. Main thread only.
extern int g_nSETRespSkip;
// "PUSH_ON_FLAG": 1 (the default) pushes real-time values, -1 turns pushing off. Set by the
// settings loader at start.
extern int g_nPushOnFlag;
