#pragma once
// Removing the previous executable that a self-update left next to the running
// one. It may still be held by the exiting previous process, so a failed delete
// is retried from a detached thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/result.h"

namespace qx::startup {

inline constexpr int kCleanupAttempts = 5;
inline constexpr std::chrono::milliseconds kCleanupDelay{800};

// The file operations, replaceable in tests.
struct LeftoverOps {
  // Whether the path can be queried (it exists and its attributes can be read).
  std::function<bool(const std::filesystem::path&)> can_query;
  std::function<bool(const std::filesystem::path&)> remove;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Starts `fn` on a new detached thread.
  std::function<Status(std::function<void()>)> spawn_detached;

  static LeftoverOps system();
};

// The running executable's path with its extension replaced by "exe.old"; a
// path without an extension gets ".exe.old" added.
std::filesystem::path leftover_exe_path(const std::filesystem::path& exe);

// Up to kCleanupAttempts tries, each after kCleanupDelay: ends when the file
// is gone or deleted. Reports nothing.
void exe_old_cleanup_thread(const std::filesystem::path& path, const LeftoverOps& ops);

// Start-up's first step. Without an executable path or a leftover file nothing
// happens; a delete that fails hands the file to the cleanup thread, which is
// not waited for. Fails only when that thread cannot be started.
Status remove_leftover_exe(const std::optional<std::filesystem::path>& exe, const LeftoverOps& ops);

}  // namespace qx::startup
