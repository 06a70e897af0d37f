#pragma once
// Java argument files for the game's launch: the class path, main class and
// game arguments (the access token among them) travel in a private file that
// the Java launcher reads at start, instead of on the process's command line,
// which every local user can read in /proc/<pid>/cmdline. Java expands
// "@file" only before the main class, so the JVM options stay on the command
// line. Java 8 has no argument files; its launches keep the plain form.
//
// Each file is 0600 in a fresh 0700 folder of its own under the private
// temporary folder. It is removed once the game has read it: at its first line
// of output (Java reads its argument files before the game runs), or when the
// game has ended, whichever comes first; auto-close waits for that before the
// launcher exits, and the next launch removes what a launcher that died left
// behind.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qx::minecraft {

// The oldest Java release that reads "@file" arguments.
inline constexpr std::uint32_t kArgFileMinJava = 9;

// One argument in the file's syntax: in double quotes, with "\" as "\\", "\""
// as "\\\"", and line feed, carriage return and tab as "\n", "\r", "\t" (an
// unquoted "#" would start a comment).
std::string argfile_quote(std::string_view arg);

// Writes `args` one per line into a new argument file; returns its path.
Result<std::filesystem::path> write_game_argfile(const std::vector<std::string>& args);
// Removes the file's folder. A missing folder is not an error.
void remove_game_argfile(const std::filesystem::path& file);
// One launch's argument file while the game may still need it: the output
// readers, the exit watcher and auto-close share it, from any thread. The first
// `release` removes the file; a launch without one starts released.
class LaunchArgfile {
 public:
  explicit LaunchArgfile(std::optional<std::filesystem::path> file);
  void release();
  // Returns once the file is gone (at once when there was none), or once
  // `stop` is requested; true when the file is gone.
  bool wait_released(const std::stop_token& stop = {});

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  // Empty once released.
  std::optional<std::filesystem::path> file_;
};

// Removes the argument folders of launcher processes that no longer run.
void remove_leftover_argfiles();
// Where the argument folders live (created when missing).
Result<std::filesystem::path> argfile_root();

}  // namespace qx::minecraft
