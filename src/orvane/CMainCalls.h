// CMainCalls: calls that a helper thread hands to the master's main thread, which runs them
// between two passes of its loop, while the helper waits for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Owns the queue of handed calls. fRun is called by helper threads, fRunPending and
// fSetOwner by the owner (the main thread); m_clLock guards the queue, every call's state and
// the owner's id. A call runs exactly once, on the owner, or not at all when its helper gave
// up waiting before it began.
class CMainCalls {
 public:
  // Makes the calling thread the one that runs the handed calls.
  void fSetOwner();
  // Runs call on the owner and waits for its end. Runs it at once when the caller is the
  // owner or no owner was set (no loop runs calls then). While it waits, the caller looks at
  // *stop every second and whenever fWake is called: once it is set, a call not begun yet is
  // taken back. 1 when the call ran; 0 when it was taken back.
  int fRun(const std::function<void()>& call, const std::atomic<bool>& stop);
  // Owner: runs every call handed so far, in the order handed. The number run.
  int fRunPending();
  // Wakes every waiting helper so that it looks at its stop flag again.
  void fWake();
  // Calls waiting to be run.
  int fPendingCount();

 private:
  struct ST_CALL {
    const std::function<void()>* call;
    int state;  // 0 waiting, 1 running, 2 done
  };
  std::mutex m_clLock;
  std::condition_variable m_clDone;
  std::deque<ST_CALL*> m_dqCalls;
  std::thread::id m_idOwner;
  bool m_bOwnerSet = false;
};
