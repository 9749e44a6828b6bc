// Log-mode masks: which lines are logged, by level, module and item. The masks are set from a
// LOG_MODE expression and read by every logging call site before it formats anything.
#pragma once

#include <atomic>

// Module bits, in the module masks.
enum : int {
  LOG_MOD_UNI = 0x10,  // the unit framework and the agents' units
  LOG_MOD_TCP = 0x20,  // the TCP manager unit and the QAP sockets
  LOG_MOD_EVU = 0x40,  // the event unit
  LOG_MOD_LAB = 0x80,  // the labors
};

// Item bits, in the item masks; each means something only under its module.
enum : int {
  LOG_ITEM_UNI_UNI = 0x1,        // unit code
  LOG_ITEM_UNI_LIB = 0x2,        // library code
  LOG_ITEM_TCP_UNI = 0x400000,   // the TCP manager unit
  LOG_ITEM_TCP_LIB = 0x4000000,  // the socket classes
  LOG_ITEM_EVU_UNI = 0x1000000,  // the event unit
  LOG_ITEM_LAB_UNI = 0x2000000,  // the labor base
  LOG_ITEM_NONE = 0,             // a call site that tests the module mask alone
};

// The item bit of labor item n ("1" to "9", "12", "14", "16", "18" to "25"); 0 for any other.
constexpr int LOG_ITEM_LAB(int n) {
  return (n >= 1 && n <= 9)     ? (0x4 << (n - 1))
         : n == 12              ? 0x800
         : n == 14              ? 0x1000
         : n == 16              ? 0x2000
         : (n >= 18 && n <= 25) ? (0x4000 << (n - 18))
                                : 0;
}

// The six masks; zero (nothing logged) until an expression is applied. Written by the thread
// that applies an expression, read by every logging thread: relaxed atomics, so a reader may
// see a mix of old and new bits while an expression is applied.
extern std::atomic<int> g_nLogModERROR;
extern std::atomic<int> g_nLogModNORMAL;
extern std::atomic<int> g_nLogModDEBUG;
extern std::atomic<int> g_nLoggingERROR2;
extern std::atomic<int> g_nLoggingNORMAL2;
extern std::atomic<int> g_nLoggingDEBUG2;

// Mask levels of a call site.
enum : int { LOG_DEBUG = 1, LOG_NORMAL = 2, LOG_ERROR = 3 };

// 1 when a line of the mask level (1 debug, 2 normal, 3 error) for the module and item may be
// logged: the module bit is set in the level's module mask and, unless item is LOG_ITEM_NONE,
// the item bit in its item mask. Any other level: 0.
inline int fgLogModeOn(int level, int module, int item) {
  const std::atomic<int>* mod;
  const std::atomic<int>* items;
  switch (level) {
    case LOG_ERROR: mod = &g_nLogModERROR; items = &g_nLoggingERROR2; break;
    case LOG_NORMAL: mod = &g_nLogModNORMAL; items = &g_nLoggingNORMAL2; break;
    case LOG_DEBUG: mod = &g_nLogModDEBUG; items = &g_nLoggingDEBUG2; break;
    default: return 0;
  }
  if ((mod->load(std::memory_order_relaxed) & module) == 0) return 0;
  return (item == LOG_ITEM_NONE || (items->load(std::memory_order_relaxed) & item) != 0) ? 1 : 0;
}
