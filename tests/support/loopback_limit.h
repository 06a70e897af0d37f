#pragma once
// The time limit for requests that tests send to servers on this machine (the
// fake internet, the fake desktop client). The product's own limits are a few
// seconds, chosen for real networks; a loaded machine can take longer than
// that for a loopback answer, so a test that expects an answer hands this
// over instead. It still ends a hung request well inside CTest's timeout.

#include <chrono>

namespace qx::testing {

inline constexpr std::chrono::milliseconds kLoopbackLimit{60'000};

}  // namespace qx::testing
