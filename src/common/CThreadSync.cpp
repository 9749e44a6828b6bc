// The process-wide lock object.
#include "common/CThreadSync.h"

CThreadSync* g_pclThreadSync = nullptr;

int CThreadSync::fSyncLock(const char* /*code*/) { return 1; }

int CThreadSync::fSyncUnLock() { return 1; }
