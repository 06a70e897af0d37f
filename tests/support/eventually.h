#pragma once
// Waits for a condition that the code under test makes true; the caller fails
// the test when the deadline passes instead of hanging.

#include <chrono>
#include <thread>

#include "support/wait_limit.h"

namespace qx::testing {

template <typename F>
bool eventually(F&& condition, std::chrono::seconds limit = kWaitLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace qx::testing
