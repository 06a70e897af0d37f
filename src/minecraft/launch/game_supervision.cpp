#include "minecraft/launch/game_supervision.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "db/play_time.h"
#include "discord_rpc/presence.h"
#include "minecraft/checks/redact_secrets.h"
#include "minecraft/launch/argfile.h"
#include "minecraft/launch/truncate_line.h"
#include "platform/fs.h"
#include "platform/process/lines.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kHeadLines = 30;
constexpr std::size_t kTailLines = 18;

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::string rtrim(std::string_view s) {
  // Trimming both ends and putting the leading part back keeps Unicode rules in one place.
  std::string both = text::trim(s);
  if (both.empty()) return both;
  const auto lead = s.find(both);
  return std::string(s.substr(0, lead)) + both;
}

// A report line as the log gets it: secrets out first, so a cut (at the line's
// bound or its 217 characters) never leaves half a token that no longer looks
// like one.
std::string report_line(const shown::Line& line) {
  return truncate_line(rtrim(redacted_line_text(line)));
}

bool is_candidate_name(const std::string& name) {
  return (text::starts_with(name, "crash-") && text::ends_with(name, ".txt")) ||
         (text::starts_with(name, "hs_err_pid") && text::ends_with(name, ".log"));
}

// The time from the start to the end the watcher saw, in whole seconds.
void add_session_to_play_time(const WatchedGame& game) {
  const auto db = game.app.state<db::AppDb>();
  if (!db || game.profile_id.empty()) return;
  const auto played = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - game.started);
  // A store that cannot be written loses this session's time, nothing else.
  (void)db::add_play_time(*db, game.profile_id, static_cast<std::uint64_t>(played.count()));
}

// What the Java launcher writes when JDK_JAVA_OPTIONS is set, before it opens
// its argument files.
constexpr std::string_view kJdkOptionsNote = "NOTE: Picked up JDK_JAVA_OPTIONS";

}  // namespace

void ReaderLatch::add() {
  std::lock_guard lock(mu_);
  ++running_;
}

void ReaderLatch::done() {
  std::lock_guard lock(mu_);
  if (--running_ <= 0) cv_.notify_all();
}

bool ReaderLatch::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return running_ <= 0; });
}

timespec game_start_clock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

std::int32_t game_exit_code(const process::ExitStatus& status, bool stop_requested) {
  if (status.signal == 0) return status.code;
  // A stop kills the game; the launcher reports that as exit code 1.
  if (stop_requested && status.signal == SIGKILL) return 1;
  return -status.signal;
}

void game_output_reader(App app, LauncherState& launcher, UniqueFd pipe,
                        const std::shared_ptr<ReaderLatch>& latch,
                        const std::shared_ptr<LaunchArgfile>& argfile, const StopSignal& stop) {
  bool read = !argfile;
  // A read error ends the reader: a pipe that fails once keeps failing, and
  // reading on would spin.
  (void)process::read_lines(
      pipe.get(),
      [&](std::string_view line, bool cut) {
        // Java reads its argument files before anything of the game runs, but
        // after it reports the options it picked up from JDK_JAVA_OPTIONS.
        if (!read && !text::starts_with(line, kJdkOptionsNote)) {
          argfile->release();
          read = true;
        }
        if (!text::is_valid_utf8(line)) return;
        // The rest of a cut line is dropped: a token begun at the cut is masked now.
        push_launcher_log(launcher, app,
                          shown::line_text(cut ? redact_cut_end(line) : std::string(line), false,
                                           cut, kMaxOutputLine));
      },
      kMaxOutputLine, stop.fd());
  pipe.reset();
  if (latch) latch->done();
}

CrashSummary summarise_crash_report(const std::vector<shown::Line>& start,
                                    const std::vector<shown::Line>& end) {
  CrashSummary out;
  const auto is_description = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    return first != std::string_view::npos && text.substr(first).starts_with("Description:");
  };
  const auto desc = std::find_if(start.begin(), start.end(),
                                 [&](const shown::Line& l) { return is_description(l.text); });
  if (desc != start.end()) {
    std::vector<std::string> head{report_line(*desc)};
    std::size_t logged = 0;
    for (auto it = desc + 1; it != start.end() && logged < kHeadLines; ++it) {
      const std::string trimmed = text::trim(it->text);
      if (trimmed.empty()) continue;
      if (text::starts_with(trimmed, "A detailed walkthrough") ||
          text::starts_with(trimmed, "-- Head --") ||
          text::starts_with(trimmed, "-- System Details --"))
        break;
      head.push_back(report_line(*it));
      ++logged;
    }
    out.head = std::move(head);
  }
  const std::size_t from = end.size() > kTailLines ? end.size() - kTailLines : 0;
  for (std::size_t i = from; i < end.size(); ++i) out.tail.push_back(report_line(end[i]));
  return out;
}

CrashSummary summarise_crash_report(std::string_view report) {
  shown::Window whole;
  whole.bytes = std::string(report);
  const auto lines = shown::lines_of(whole);
  return summarise_crash_report(lines, lines);
}

void log_crash_report(EventSink& app, LauncherState& launcher, const stdfs::path& game_dir,
                      const timespec& start_time) {
  const stdfs::path dir = game_dir / "crash-reports";
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec), end;
  if (ec) return;
  std::optional<stdfs::path> chosen;
  timespec chosen_time{};
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!text::is_valid_utf8(name) || !is_candidate_name(name)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (before(st.st_mtim, start_time)) continue;
    // Later wins; of equal times the one listed first stays.
    if (!chosen || before(chosen_time, st.st_mtim)) {
      chosen = it->path();
      chosen_time = st.st_mtim;
    }
  }
  if (!chosen) return;
  // The start and the end, each read once; a report that fits in the first
  // window is read whole, as one.
  const auto head = shown::read_head(*chosen, kCrashHeadWindow);
  if (!head || !text::is_valid_utf8(head->bytes)) return;
  std::optional<shown::Window> tail;
  if (!head->to_end) {
    tail = shown::read_tail(*chosen, kCrashTailWindow);
    if (!tail || !text::is_valid_utf8(tail->bytes)) return;
  }
  const std::vector<shown::Line> start = shown::lines_of(*head);
  const CrashSummary summary = tail ? summarise_crash_report(start, shown::lines_of(*tail))
                                    : summarise_crash_report(start, start);
  const std::string name = text::lossy_utf8(chosen->filename().native());
  if (summary.head) {
    push_launcher_log(launcher, app, "[Crash report] " + name + " (head):");
    for (const auto& line : *summary.head) push_launcher_log(launcher, app, line);
  }
  push_launcher_log(launcher, app, "[Crash report] " + name + " (tail):");
  for (const auto& line : summary.tail) push_launcher_log(launcher, app, line);
}

void game_process_watcher(WatchedGame game, const StopSignal& stop) {
  LauncherState& launcher = *game.launcher;
  bool slot_empty = false;
  std::optional<process::ExitStatus> status;
  for (;;) {
    const bool stopping = stop.sleep_for(game.interval);
    const bool ended = launcher.with_game_process([&](std::optional<process::Child>& slot) {
      if (!slot) {
        slot_empty = true;
        return true;
      }
      status = slot->try_wait();
      if (!status) return false;
      slot.reset();
      return true;
    });
    if (ended) break;
    // The launcher closes while the game runs on: there is nothing to report.
    if (stopping) return;
  }
  if (game.argfile) game.argfile->release();
  add_session_to_play_time(game);

  const bool stopped = launcher.stop_requested();
  // A reader still blocked after the grace (a pipe some other process holds
  // open) reads on; its later lines still reach the log.
  if (game.readers) (void)game.readers->wait_for(kReaderGrace);
  if (auto presence = game.app.state<discord_rpc::Presence>()) presence->show_launcher_presence();

  LauncherStatus closing;
  closing.progress = 0;
  if (slot_empty) {
    push_launcher_log(launcher, game.app, kAlreadyClosedNote);
    closing.state = stopped ? "stopped" : "exited";
    closing.message = stopped ? "Minecraft was stopped." : "Minecraft process was already closed.";
  } else if (stopped) {
    push_launcher_log(launcher, game.app, kStoppedNote);
    closing.state = "stopped";
    closing.message = "Minecraft was stopped.";
    closing.exit_code = game_exit_code(*status, true);
  } else if (const std::int32_t code = game_exit_code(*status, false); code != 0) {
    log_crash_report(game.app, launcher, game.game_dir, game.start_time);
    closing.state = "crashed";
    closing.message = "Minecraft exited with code " + std::to_string(code) + ".";
    closing.exit_code = code;
  } else {
    closing.state = "exited";
    closing.message = "Minecraft closed cleanly.";
    closing.exit_code = 0;
  }
  set_launcher_status(launcher, game.app, std::move(closing));
}

}  // namespace qx::minecraft
