#pragma once
// The launcher's shared state: the status of the current or last launch, the
// launch log, the game process and the stop request. Each member has its own
// lock and no operation holds two; events go out after the lock is released.
//
// It owns the threads that look after the games (output readers, exit watcher,
// auto-close, reapers of replaced games): shutdown ends and joins them when the
// application closes, and lets go of the games, which run on.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/process/child.h"
#include "platform/thread_set.h"

namespace qx::minecraft {

inline constexpr const char* kLauncherStatusEvent = "launcher:status";
inline constexpr const char* kLauncherLogEvent = "launcher:log";
// The log is cut back to the newest kLogKeep lines when a line makes it longer than kLogMax.
inline constexpr std::size_t kLogMax = 400;
inline constexpr std::size_t kLogKeep = 300;

struct LauncherStatus {
  // "idle", "preparing", "downloading", "running", "exited", "stopped", "crashed"
  std::string state = "idle";
  std::optional<std::string> profile_id;
  std::string message = "Ready to play";
  std::uint8_t progress = 0;
  std::optional<std::uint32_t> pid;
  std::optional<std::int64_t> started_at;  // Unix time in milliseconds
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> server_address;

  bool operator==(const LauncherStatus&) const = default;
};

// All eight keys in declared order; absent values are null.
nlohmann::ordered_json to_json(const LauncherStatus& status);

// The launch log as one read found it: its lines, oldest first, and the number
// of the newest (lines are numbered from 1 as they are stored, over the whole
// session; 0 before the first).
struct LogSnapshot {
  std::vector<std::string> lines;
  std::uint64_t last_number = 0;
};
// The lines as a JSON array: what the page reads.
nlohmann::ordered_json to_json(const LogSnapshot& snapshot);
// A page that reads the log holds every "launcher:log" line up to the snapshot's.
HeldLines held_lines(const LogSnapshot& snapshot);

class LauncherState {
 public:
  LauncherState() = default;
  // Shuts down (see shutdown).
  ~LauncherState();
  LauncherState(const LauncherState&) = delete;
  LauncherState& operator=(const LauncherState&) = delete;

  LauncherStatus status() const;
  // Runs `fn` on the status under its lock: status updates wait until it returns.
  template <typename F>
  decltype(auto) with_status(F&& fn) const {
    std::lock_guard lock(status_mu_);
    return fn(static_cast<const LauncherStatus&>(status_));
  }
  std::vector<std::string> log_lines() const;
  // The lines with the newest line's number, in one read.
  LogSnapshot log_snapshot() const;
  // The newest `n` lines (all when fewer), oldest first; only these are copied under the lock.
  std::vector<std::string> log_tail(std::size_t n) const;

  // Stores a new game process; an earlier one is let go without being stopped
  // (a thread of its own waits for it and reaps it). After shutdown a new game
  // is let go of at once as well.
  void set_game_process(process::Child child);
  // Runs `fn` on the stored process (empty when there is none) under the process lock.
  template <typename F>
  decltype(auto) with_game_process(F&& fn) {
    std::lock_guard lock(process_mu_);
    return fn(game_process_);
  }

  bool stop_requested() const { return stop_requested_.load(); }
  // Every launch clears the request at its start; returns the previous value.
  bool clear_stop_request() { return stop_requested_.exchange(false); }

  // Runs `body` on a thread this state owns, ended and joined by shutdown. The
  // body may use this state (it outlives the thread) but holds no reference
  // that keeps it alive. Fails when no thread can be started, or after shutdown.
  Status run_thread(ThreadSet::Body body) { return threads_.start(std::move(body)); }
  // The application is closing: ends every thread of this state (a game's end
  // not yet seen goes unreported, its argument file stays where the game may
  // still need it) and joins them, then lets go of the games without stopping
  // them: they run on, and the system reaps them once the launcher has gone.
  void shutdown();

 private:
  friend void set_launcher_status(LauncherState&, EventSink&, LauncherStatus);
  friend std::string push_launcher_log_at(LauncherState&, EventSink&, std::string_view,
                                          std::chrono::system_clock::time_point);
  friend void launcher_stop(LauncherState&);

  mutable std::mutex log_mu_;
  std::vector<std::string> log_lines_;
  std::uint64_t log_count_ = 0;  // lines ever stored: the newest line's number
  mutable std::mutex status_mu_;
  LauncherStatus status_;
  std::mutex process_mu_;
  std::optional<process::Child> game_process_;
  std::atomic<bool> stop_requested_{false};
  ThreadSet threads_;
};

// Replaces the whole status, then emits "launcher:status" with it.
void set_launcher_status(LauncherState& launcher, EventSink& app, LauncherStatus status);
// Appends "[HH:MM:SS] " (UTC) + the trimmed text to the log, then emits
// "launcher:log" with the line, as a line of the log's stream under the number
// it was stored with (a shell may gather lines that come faster than the page
// takes them). Returns the line.
std::string push_launcher_log(LauncherState& launcher, EventSink& app, std::string_view text);
std::string push_launcher_log_at(LauncherState& launcher, EventSink& app, std::string_view text,
                                 std::chrono::system_clock::time_point now);

// The bodies of "launcher_status", "launcher_logs" and "launcher_stop".
LauncherStatus launcher_status(const LauncherState& launcher);
LogSnapshot launcher_logs(const LauncherState& launcher);
// Sets the stop request and kills the stored game process; without one it does
// nothing. The exit watcher reports the end.
void launcher_stop(LauncherState& launcher);

}  // namespace qx::minecraft
