// The hand-over of calls from a helper thread to the master's main loop.
#include "orvane/CMainCalls.h"

#include <algorithm>
#include <chrono>

#include "common/LoopWake.h"

void CMainCalls::fSetOwner() {
  std::lock_guard<std::mutex> hold(m_clLock);
  m_idOwner = std::this_thread::get_id();
  m_bOwnerSet = true;
}

int CMainCalls::fRun(const std::function<void()>& call, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> hold(m_clLock);
  if (!m_bOwnerSet || m_idOwner == std::this_thread::get_id()) {
    hold.unlock();
    call();
    return 1;
  }
  if (stop.load(std::memory_order_acquire)) return 0;
  ST_CALL handed{&call, 0};
  m_dqCalls.push_back(&handed);
  fgLoopWake();  // the owner's loop runs it at once, not at its next due step
  for (;;) {
    if (handed.state == 2) return 1;
    if (handed.state == 0 && stop.load(std::memory_order_acquire)) {
      m_dqCalls.erase(std::find(m_dqCalls.begin(), m_dqCalls.end(), &handed));
      return 0;
    }
    // A running call is waited for whatever the flag says: the owner is in it right now.
    m_clDone.wait_for(hold, std::chrono::seconds(1));
  }
}

int CMainCalls::fRunPending() {
  int run = 0;
  std::unique_lock<std::mutex> hold(m_clLock);
  while (!m_dqCalls.empty()) {
    ST_CALL* next = m_dqCalls.front();
    m_dqCalls.pop_front();
    next->state = 1;
    hold.unlock();
    (*next->call)();
    hold.lock();
    next->state = 2;
    ++run;
    m_clDone.notify_all();
  }
  return run;
}

void CMainCalls::fWake() {
  std::lock_guard<std::mutex> hold(m_clLock);
  m_clDone.notify_all();
}

int CMainCalls::fPendingCount() {
  std::lock_guard<std::mutex> hold(m_clLock);
  return static_cast<int>(m_dqCalls.size());
}
