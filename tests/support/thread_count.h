#pragma once
// How many threads the test process has now, as the kernel lists them: a
// thread that an owner failed to end shows here after the owner has gone.
// A joined thread may still be listed for a moment: wait with `eventually`
// until the count is back to (at most) what it was.

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace qx::testing {

inline std::size_t thread_count() {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

}  // namespace qx::testing
