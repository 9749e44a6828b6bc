// The serialised-command flag.
#include "common/CmdSync.h"

#include <cstdio>

#include "common/Clock.h"
#include "common/LogCall.h"

std::atomic<int> g_nCmdSync{0};

void fgCmdSyncEnter(const char* what) {
  int expected = 0;
  while (!g_nCmdSync.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "popen command(%s) execute waiting.....", what);
    fgUSleep(1000000);
  }
}

void fgCmdSyncLeave() { g_nCmdSync.store(0, std::memory_order_release); }

int fgCmdSyncRun(const char* command) {
  if (command == nullptr) return -1;
  fgCmdSyncEnter(command);
  FILE* pipe = ::popen(command, "re");
  if (pipe == nullptr) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "popen failed(%s)", command);
    fgCmdSyncLeave();
    return -1;
  }
  char buf[1024];
  while (std::fread(buf, 1, sizeof buf, pipe) > 0) {
  }
  ::pclose(pipe);
  fgCmdSyncLeave();
  return 1;
}
