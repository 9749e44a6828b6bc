// Process-wide flags of the user-event labor that other parts of the agent read or reset.
#pragma once

#include <atomic>

// 2 while a user-event labor rebinds its UDP socket; others wait in 1-second steps while it is 2.
extern std::atomic<int> g_nUserEventDataSync;
// 1 while the user-event port is bound; 0 once a bind failed (the main loop then stops the
// agent when UDP_BIND_CHECK is 0).
extern std::atomic<int> g_nUDPPortCheck;
// First-send flag of the user-event labor; the agent's top unit resets it to 0 when it is built.
extern std::atomic<int> g_nEvsendFirstFlag;
// Run flag of the user-event thread, and 1 until that thread has closed (the main loop's stop
// waits for it).
extern std::atomic<int> g_nUserEventThStatus;
extern std::atomic<int> g_nUserEventCloseWait;
