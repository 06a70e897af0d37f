#pragma once
// Runs a list of downloads with a fixed number in flight, started in list order
// as earlier ones finish. Completions are handled one at a time, so the work
// done for the d-th finished file (counting, reporting) happens before the next
// completion is looked at: reports come out in increasing order of d.

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/result.h"
#include "platform/runtime.h"

namespace qx::downloads {

struct WindowCallbacks {
  // Begins job `index`; `finish` may be called from any thread, exactly once. With
  // `stop_on_failure` a job can start after the run has returned: capture nothing
  // that the caller owns.
  std::function<void(std::size_t index, std::function<void(Status)> finish)> start;
  // Runs for each finished job, one at a time, in completion order.
  std::function<void(std::size_t index, const Status& outcome)> on_finish;
};

// Runs `count` jobs with at most `window` in flight. With `stop_on_failure`, the
// first failure ends the run at once: no further job starts and later completions
// are ignored. Returns the outcomes in completion order (with `stop_on_failure`,
// the failure is the last one). Completions are handled on the runtime's blocking
// pool; the caller blocks until the run ends, so never call it from that pool.
std::vector<Status> run_download_window(Runtime& runtime, std::size_t count, std::size_t window,
                                        WindowCallbacks callbacks, bool stop_on_failure = false);

// The first failure of a run's outcomes (in completion order), else success.
Status first_failure(const std::vector<Status>& outcomes);

}  // namespace qx::downloads
