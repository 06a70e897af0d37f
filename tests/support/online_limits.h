#pragma once
// The running app's online limits for tests whose fake internet is on this
// machine: each one the loopback limit.

#include "main/online_limits.h"
#include "support/loopback_limit.h"

namespace qx::testing {

inline OnlineLimits loopback_online_limits() {
  OnlineLimits limits;
  limits.status = {kLoopbackLimit, kLoopbackLimit};
  limits.feed = kLoopbackLimit;
  limits.update_check = kLoopbackLimit;
  limits.telemetry_request = kLoopbackLimit;
  limits.presence_feed = kLoopbackLimit;
  limits.presence_exchange = kLoopbackLimit;
  return limits;
}

}  // namespace qx::testing
