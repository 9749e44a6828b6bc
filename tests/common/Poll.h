// Waiting in tests: poll a condition with a deadline instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <thread>

// Polls cond every 2 ms until it holds (true) or the seconds have passed (false). The default
// deadline is far above what a condition needs on an idle machine, so that it holds on a
// loaded one; a wait that holds returns at once all the same.
template <class F>
bool WaitUntil(F cond, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
