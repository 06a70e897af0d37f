#pragma once
// Looking after a running game: two reader threads turn its standard output
// and error into launch log lines (the first line tells that the game has read
// its argument file), and a watcher thread polls it until it ends, then adds
// the session to the profile's play time, puts the presence back to the
// launcher, summarises the newest crash report when the game failed, and
// publishes the closing status.
//
// Threads: each body runs on a thread of the launcher state's own and holds only
// what it was given (the application handle refers to the shell and shared
// states, which outlive these threads); the state's shutdown raises the stop
// signal, and each body returns at once without reporting more. The watcher
// takes the game process lock once per poll and nothing else is locked by these
// bodies except inside the launcher state's own operations.

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minecraft/launch/argfile.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/process/child.h"
#include "platform/shell/app.h"
#include "platform/shown_text.h"
#include "platform/thread_set.h"
#include "platform/unique_fd.h"

namespace qx::minecraft {

inline constexpr std::chrono::milliseconds kWatchInterval{600};
// How long the watcher waits for the readers once the game has ended; a pipe
// that a grandchild still holds open would otherwise hold back the closing status.
inline constexpr std::chrono::seconds kReaderGrace{5};
// A longer line of the game's output reaches the log cut to this, saying so;
// the rest of it is dropped. The log then holds at most a few MiB whatever the
// game writes.
inline constexpr std::size_t kMaxOutputLine = shown::kLineBytes;
// What of the newest crash report the summary reads: the start, where its
// "Description:" line stands, and the end for its last lines.
inline constexpr std::size_t kCrashHeadWindow = shown::window_for(150);
inline constexpr std::size_t kCrashTailWindow = shown::window_for(18);

inline constexpr std::string_view kAlreadyClosedNote =
    "[Quarrix] Minecraft child process was already closed; no exit status to report.";
inline constexpr std::string_view kStoppedNote = "[Quarrix] Minecraft was stopped by the user.";

// Counts the readers still running so the watcher can wait for them with a limit.
class ReaderLatch {
 public:
  void add();
  void done();
  // True when every reader finished before `limit` passed.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

// The time a game was started, from the clock that stamps file times, so that a
// crash report written right after the start never looks older than the start.
timespec game_start_clock();

// How the game's end reads as a launcher exit code: its exit status; minus the
// signal number for a game killed by a signal; 1 for a game a stop killed.
std::int32_t game_exit_code(const process::ExitStatus& status, bool stop_requested);

// Reads `pipe` to its end (or to a read error, or to the stop) and logs every
// line that is valid UTF-8; its first line other than Java's note of
// JDK_JAVA_OPTIONS (written before Java reads its argument files) releases
// `argfile` (when given); `latch` is told when the reader ends.
void game_output_reader(App app, LauncherState& launcher, UniqueFd pipe,
                        const std::shared_ptr<ReaderLatch>& latch,
                        const std::shared_ptr<LaunchArgfile>& argfile, const StopSignal& stop = {});

struct WatchedGame {
  App app;
  // Outlives the watcher, which runs on one of its threads.
  LauncherState* launcher = nullptr;
  std::filesystem::path game_dir;
  std::shared_ptr<ReaderLatch> readers;
  timespec start_time{};
  // The launch's Java argument file, released once the game has ended at the latest.
  std::shared_ptr<LaunchArgfile> argfile;
  std::chrono::milliseconds interval = kWatchInterval;
  // Whose play time the session adds to (none when empty), and when it began.
  std::string profile_id;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Polls the stored game process until it is gone, then reports its end. At
// the stop it returns after one last look: a game still running is left
// unreported (and its argument file in place), one that has ended is reported.
void game_process_watcher(WatchedGame game, const StopSignal& stop = {});

// Logs the head and tail of the newest crash report in <game_dir>/crash-reports
// written at or after `start_time`; nothing when there is none or it is
// unreadable. Only its first kCrashHeadWindow and last kCrashTailWindow bytes
// are read, whatever its size.
void log_crash_report(EventSink& app, LauncherState& launcher,
                      const std::filesystem::path& game_dir, const timespec& start_time);

// The crash report lines that `log_crash_report` logs after its two titles, as
// (head, tail); no head without a "Description:" line. Of a report read in two
// windows, the head comes from the lines of its start and the tail from those
// of its end.
struct CrashSummary {
  std::optional<std::vector<std::string>> head;
  std::vector<std::string> tail;
};
CrashSummary summarise_crash_report(const std::vector<shown::Line>& start,
                                    const std::vector<shown::Line>& end);
// The same for a whole report.
CrashSummary summarise_crash_report(std::string_view report);

}  // namespace qx::minecraft
