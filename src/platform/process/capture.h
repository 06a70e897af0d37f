#pragma once
// Running a child to its end with its outputs captured.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/process/child.h"
#include "platform/result.h"

namespace qx::process {

struct Captured {
  ExitStatus status;       // how the child ended (killed by SIGKILL when timed out)
  std::string out, err;    // what it wrote, each cut at the byte limit
  bool timed_out = false;  // the limit passed and the child was killed
};

// Feeds `input` to the child's stdin (when that is a pipe) and reads stdout
// and stderr together, so a child that fills one pipe while the launcher waits
// on the other cannot stall. When `limit` passes first, this child alone is
// killed and reaped. Output past `max_bytes` per stream is read and dropped.
Captured communicate(Child& child, std::string_view input, std::chrono::milliseconds limit,
                     std::size_t max_bytes = 1 << 20);

// Starts `options.argv` with stdin empty and both outputs piped, then
// communicates as above. Fails only when the program cannot be started.
Result<Captured> run_capture(SpawnOptions options, std::chrono::milliseconds limit,
                             std::size_t max_bytes = 1 << 20);

}  // namespace qx::process
