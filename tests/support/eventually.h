// Waiting in tests for work that other threads finish.
#pragma once

#include <chrono>
#include <thread>

namespace quorvil::testing {

// Polls `done` until it holds or `limit` passes; returns whether it held.
template <typename F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quorvil::testing
