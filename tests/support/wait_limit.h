#pragma once
// How long a test waits for what the code under test does in a fraction of it
// (a thread runs, a child ends, a state appears) before it calls that a fault.
// A loaded machine is slow, never this slow; a test that must show a limit of
// the product at work asserts what that limit left behind instead of a time.

#include <chrono>

namespace qx::testing {

inline constexpr std::chrono::seconds kWaitLimit{60};

}  // namespace qx::testing
