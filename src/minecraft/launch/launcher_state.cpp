#include "minecraft/launch/launcher_state.h"

#include <memory>
#include <utility>

#include "platform/text.h"
#include "platform/time.h"

namespace qx::minecraft {

namespace {
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  if (!v) return nullptr;
  return *v;
}
}  // namespace

nlohmann::ordered_json to_json(const LauncherStatus& s) {
  nlohmann::ordered_json j;
  j["state"] = s.state;
  j["profileId"] = or_null(s.profile_id);
  j["message"] = s.message;
  j["progress"] = s.progress;
  j["pid"] = or_null(s.pid);
  j["startedAt"] = or_null(s.started_at);
  j["exitCode"] = or_null(s.exit_code);
  j["serverAddress"] = or_null(s.server_address);
  return j;
}

nlohmann::ordered_json to_json(const LogSnapshot& snapshot) {
  return snapshot.lines;
}

HeldLines held_lines(const LogSnapshot& snapshot) {
  return {kLauncherLogEvent, snapshot.last_number};
}

LauncherStatus LauncherState::status() const {
  std::lock_guard lock(status_mu_);
  return status_;
}

std::vector<std::string> LauncherState::log_lines() const {
  std::lock_guard lock(log_mu_);
  return log_lines_;
}

LogSnapshot LauncherState::log_snapshot() const {
  std::lock_guard lock(log_mu_);
  return {log_lines_, log_count_};
}

std::vector<std::string> LauncherState::log_tail(std::size_t n) const {
  std::lock_guard lock(log_mu_);
  const std::size_t from = log_lines_.size() > n ? log_lines_.size() - n : 0;
  return {log_lines_.begin() + static_cast<std::ptrdiff_t>(from), log_lines_.end()};
}

LauncherState::~LauncherState() {
  shutdown();
}

void LauncherState::shutdown() {
  threads_.stop_and_join();
  std::lock_guard lock(process_mu_);
  if (game_process_) game_process_->detach();
}

void LauncherState::set_game_process(process::Child child) {
  std::optional<process::Child> replaced;
  {
    std::lock_guard lock(process_mu_);
    // A launch that ends after shutdown leaves its game to the system too.
    if (threads_.stopped()) child.detach();
    if (game_process_) replaced.emplace(std::move(*game_process_));
    game_process_.emplace(std::move(child));
  }
  if (!replaced) return;
  // The earlier game keeps running; a thread of its own reaps it when it ends,
  // so it never lingers as a zombie and is never killed. At shutdown it is let
  // go of unreaped.
  auto owned = std::make_shared<process::Child>(std::move(*replaced));
  const Status started = threads_.start([owned](const StopSignal& stop) {
    if (!owned->wait_unless(stop.fd())) owned->detach();
  });
  if (!started.ok()) owned->detach();
}

void set_launcher_status(LauncherState& launcher, EventSink& app, LauncherStatus status) {
  auto payload = to_json(status);
  {
    std::lock_guard lock(launcher.status_mu_);
    launcher.status_ = std::move(status);
  }
  try {
    app.emit(kLauncherStatusEvent, std::move(payload));
  } catch (...) {
    // The stored status stays the truth that "launcher_status" answers.
  }
}

std::string push_launcher_log_at(LauncherState& launcher, EventSink& app, std::string_view text,
                                 std::chrono::system_clock::time_point now) {
  std::string line = time::log_line(time::hms_utc(now), text::trim(text));
  std::uint64_t number = 0;
  {
    std::lock_guard lock(launcher.log_mu_);
    launcher.log_lines_.push_back(line);
    number = ++launcher.log_count_;
    // Cut in one step rather than a line at a time.
    if (launcher.log_lines_.size() > kLogMax) {
      const auto drop = launcher.log_lines_.size() - kLogKeep;
      launcher.log_lines_.erase(launcher.log_lines_.begin(),
                                launcher.log_lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }
  try {
    app.emit_line(kLauncherLogEvent, line, number);
  } catch (...) {
  }
  return line;
}

std::string push_launcher_log(LauncherState& launcher, EventSink& app, std::string_view text) {
  return push_launcher_log_at(launcher, app, text, std::chrono::system_clock::now());
}

LauncherStatus launcher_status(const LauncherState& launcher) {
  return launcher.status();
}

LogSnapshot launcher_logs(const LauncherState& launcher) {
  return launcher.log_snapshot();
}

void launcher_stop(LauncherState& launcher) {
  std::lock_guard lock(launcher.process_mu_);
  if (!launcher.game_process_) return;
  // Set before the kill: the exit watcher reads it only after it has seen the end.
  launcher.stop_requested_.store(true);
  // A game that has already ended counts as stopped; a failed kill is ignored.
  (void)launcher.game_process_->kill();
}

}  // namespace qx::minecraft
