#pragma once
// Removing the previous executable that a self-update left next to the running
// one. It may still be held by the exiting previous process, so a failed delete
// is retried from a thread of start-up's own, which ends early when start-up's
// run does (the next start tries again).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/result.h"
#include "platform/thread_set.h"

namespace qx::startup {

inline constexpr int kCleanupAttempts = 5;
inline constexpr std::chrono::milliseconds kCleanupDelay{800};

// The file operations, replaceable in tests.
struct LeftoverOps {
  // Whether the path can be queried (it exists and its attributes can be read).
  std::function<bool(const std::filesystem::path&)> can_query;
  std::function<bool(const std::filesystem::path&)> remove;
  // Sleeps unless the stop comes first; true when it has come.
  std::function<bool(std::chrono::milliseconds, const StopSignal&)> sleep;
  // Starts `fn` on a new thread of `threads`.
  std::function<Status(ThreadSet& threads, ThreadSet::Body fn)> spawn;

  static LeftoverOps system();
};

// The running executable's path with its extension replaced by "exe.old"; a
// path without an extension gets ".exe.old" added.
std::filesystem::path leftover_exe_path(const std::filesystem::path& exe);

// Up to kCleanupAttempts tries, each after kCleanupDelay: ends when the file
// is gone or deleted, or at the stop. Reports nothing.
void exe_old_cleanup_thread(const std::filesystem::path& path, const LeftoverOps& ops,
                            const StopSignal& stop);

// Start-up's first step. Without an executable path or a leftover file nothing
// happens; a delete that fails hands the file to the cleanup thread on
// `threads`, which is not waited for (stopping `threads` ends it). Fails only
// when that thread cannot be started.
Status remove_leftover_exe(const std::optional<std::filesystem::path>& exe, const LeftoverOps& ops,
                           ThreadSet& threads);

}  // namespace qx::startup
