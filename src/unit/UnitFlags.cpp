// Storage of the unit framework's process-wide flags.
#include "unit/UnitFlags.h"

std::atomic<int> g_nRealFlag{0};
std::atomic<int> g_nRUL6CPURealGather{0};
int g_nSETRespSkip = 0;
int g_nPushOnFlag = 1;
