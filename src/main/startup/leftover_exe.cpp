/*
 * Deletes the ".exe.old" file left beside the executable: one try at once, then, if that fails,
 * delayed retries on a thread from the caller's ThreadSet. All file access, sleeping and thread
 * starting go through LeftoverOps.
 */
#include "main/startup/leftover_exe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace qx::startup {

LeftoverOps LeftoverOps::system() {
  LeftoverOps ops;
  ops.can_query = [](const std::filesystem::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  };
  ops.remove = [](const std::filesystem::path& p) { return ::unlink(p.c_str()) == 0; };
  ops.sleep = [](std::chrono::milliseconds d, const StopSignal& stop) { return stop.sleep_for(d); };
  ops.spawn = [](ThreadSet& threads, ThreadSet::Body fn) { return threads.start(std::move(fn)); };
  return ops;
}

std::filesystem::path leftover_exe_path(const std::filesystem::path& exe) {
  std::filesystem::path out = exe;
  // For example "app.bin" becomes "app.exe.old", since replace_extension swaps only the last
  // extension.
  out.replace_extension("exe.old");
  return out;
}

void exe_old_cleanup_thread(const std::filesystem::path& path, const LeftoverOps& ops,
                            const StopSignal& stop) {
  for (int attempt = 0; attempt < kCleanupAttempts; ++attempt) {
    if (ops.sleep(kCleanupDelay, stop)) return;
    // A file that can no longer be queried is gone, so the loop ends instead of trying another
    // delete.
    if (!ops.can_query(path)) return;
    if (ops.remove(path)) return;
  }
}

Status remove_leftover_exe(const std::optional<std::filesystem::path>& exe, const LeftoverOps& ops,
                           ThreadSet& threads) {
  if (!exe) return ok();
  std::filesystem::path leftover = leftover_exe_path(*exe);
  if (!ops.can_query(leftover)) return ok();
  if (ops.remove(leftover)) return ok();
  // The thread takes copies of the path and ops, because it is not waited for and may still run
  // after this call returns.
  return ops.spawn(threads, [leftover = std::move(leftover), ops](const StopSignal& stop) {
    exe_old_cleanup_thread(leftover, ops, stop);
  });
}

}  // namespace qx::startup
