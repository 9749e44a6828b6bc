// The push target and its hand-over between the gather-control labor and the push sender.
#include "tavagent/PushTarget.h"

#include <cstdio>
#include <mutex>

char g_strPushManagerIP[32] = "";
int g_nPushManagerPort = 0;
std::atomic<int> g_nPushManagerInfoFlag{0};
std::atomic<int> g_nPushManagerNewFlag{0};
std::atomic<int> g_nConnectState{0};

namespace {
// Guards g_strPushManagerIP and g_nPushManagerPort together.
std::mutex g_lockPushTarget;
}  // namespace

void fgSetPushTarget(const char* l_pstrIP, int l_nPort) {
  g_nPushManagerInfoFlag.store(1, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(g_lockPushTarget);
    std::snprintf(g_strPushManagerIP, sizeof(g_strPushManagerIP), "%s", l_pstrIP != nullptr ? l_pstrIP : "");
    g_nPushManagerPort = l_nPort;
  }
  g_nPushManagerNewFlag.store(1, std::memory_order_release);
  g_nPushManagerInfoFlag.store(0, std::memory_order_release);
}

void fgGetPushTarget(char* l_pstrIP, size_t l_nSize, int* l_pnPort) {
  std::lock_guard<std::mutex> hold(g_lockPushTarget);
  if (l_pstrIP != nullptr && l_nSize > 0) std::snprintf(l_pstrIP, l_nSize, "%s", g_strPushManagerIP);
  if (l_pnPort != nullptr) *l_pnPort = g_nPushManagerPort;
}
