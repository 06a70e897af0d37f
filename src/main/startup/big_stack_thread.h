#pragma once
// Running one job on a new thread with a stack of a chosen size, and waiting for it.

#include <cstddef>
#include <functional>

#include "platform/result.h"

namespace qx::startup {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

// Fails with "unable to create thread with 8MiB stack: " + the system's message
// when the thread cannot be created; otherwise returns after `fn` has run.
Status run_on_big_stack(std::size_t stack_bytes, std::function<void()> fn);

}  // namespace qx::startup
