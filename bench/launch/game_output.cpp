// Lines per second from a game's output into the launch log, through the start
// stage's reader threads and the headless shell's event path, beside the floor:
// `read_lines` of the same output into a counter. Prints both and the ratio.
//
//   bench_game_output [lines]      (default 200000)

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "minecraft/launch/game_start.h"
#include "platform/process/child.h"
#include "platform/process/lines.h"
#include "platform/shell/headless/headless_shell.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;
using namespace qx;

// Only lines holding this marker count, so both runs count the same game lines and ignore anything
// else printed on the way.
bool is_game_line(std::string_view line) {
  return line.find("[Render thread/INFO]: line ") != std::string_view::npos;
}

struct Span {
  std::size_t lines = 0;
  Clock::time_point first, last;
  // The first line counted sets `first`; every line moves `last`, so the span runs from the first
  // game line to the last.
  void count(Clock::time_point now) {
    if (lines++ == 0) first = now;
    last = now;
  }
  double per_second() const {
    const double s = std::chrono::duration<double>(last - first).count();
    // Lines minus one over the time between first and last, since the first line only starts the
    // clock: 1001 lines over 2 s gives 500 lines/s. With fewer than two lines, or no time between
    // them, the rate is 0.
    return s > 0 ? static_cast<double>(lines - 1) / s : 0.0;
  }
};

// Starts the JVM directly, with stderr discarded, and counts game lines from its stdout on this
// thread until the stream ends, then waits for the child.
Span floor_run(const stdfs::path& game_dir) {
  process::SpawnOptions o;
  o.argv = {QX_BENCH_JAVA,    "-cp", QX_STANDIN_JAR, "net.minecraft.client.main.Main", "--gameDir",
            game_dir.string()};
  o.cwd = game_dir;
  o.stderr_mode = process::Stdio::Null;
  auto child = process::Child::spawn(o);
  if (!child) {
    std::fprintf(stderr, "cannot start Java: %s\n", child.message().c_str());
    std::exit(1);
  }
  UniqueFd out = child->take_stdout();
  Span span;
  (void)process::read_lines(out.get(), [&](std::string_view line, bool) {
    if (is_game_line(line)) span.count(Clock::now());
  });
  child->wait();
  return span;
}

// Counts launcher-log events in the shell's listener, which is called from the supervision
// threads; `mu` guards `span` between them and the final read here.
Span launch_run(const stdfs::path& root, const stdfs::path& game_dir) {
  auto* shell = new HeadlessShell();  // outlives the detached supervision threads
  auto* states = new StateRegistry();
  App app(*shell, *states);
  std::mutex mu;
  Span span;
  // Set from the listener, polled every 10 ms below; any status whose state is not "running" ends
  // the wait.
  std::atomic<bool> closed{false};
  shell->set_event_listener([&](const std::string& event, const nlohmann::ordered_json& payload) {
    if (event == minecraft::kLauncherLogEvent &&
        is_game_line(payload.get_ref<const std::string&>())) {
      std::lock_guard lock(mu);
      span.count(Clock::now());
      // The page's shell keeps no history; the headless one records every event,
      // which would turn this into a measure of its memory growth.
      if (span.lines % 4096 == 0) shell->clear_events();
    }
    if (event == minecraft::kLauncherStatusEvent && payload["state"] != "running") closed = true;
  });

  minecraft::LaunchContext ctx(app, std::make_shared<minecraft::LauncherState>());
  ctx.root_dir = root;
  ctx.profile.id = "bench";
  ctx.profile.name = "Bench";
  ctx.profile.mcVersion = "1.21.11";
  ctx.profile.modLoader = "vanilla";
  ctx.profile.ramMb = 1024;
  ctx.game_dir = game_dir;
  ctx.java_path = QX_BENCH_JAVA;
  ctx.natives_dir = root / "natives";
  ctx.assets_dir = root / "assets";
  ctx.main_class = "net.minecraft.client.main.Main";
  ctx.classpath = {QX_STANDIN_JAR};
  ctx.asset_index_id = "29";
  ctx.account.username = "Bench";
  ctx.account.uuid = "00000000-0000-0000-0000-000000000000";
  ctx.access_token = "0";
  ctx.user_type = "legacy";
  // A failed start ends the whole program with status 1, so no figures are printed.
  if (auto s = minecraft::start_game(ctx, {}); !s) {
    std::fprintf(stderr, "launch failed: %s\n", s.message().c_str());
    std::exit(1);
  }
  while (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Dropping the listener first means no later callback touches `span`, `mu` or `closed` on this
  // stack; the lock then waits out a callback still counting.
  shell->set_event_listener(nullptr);
  std::lock_guard lock(mu);
  return span;
}

}  // namespace

int main(int argc, char** argv) {
  // A count that is not a number reads as 0.
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  char tmpl[] = "/tmp/qx-bench-game-output-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const stdfs::path root(tmpl);
  const stdfs::path game_dir = root / "game";
  stdfs::create_directories(game_dir);
  // Both runs use this one game folder, so the control file written here applies to each.
  std::ofstream(game_dir / "standin-control.txt") << "lines " << lines << "\n";

  // The floor runs first and the launch second; the folder is removed only after both.
  const Span floor = floor_run(game_dir);
  const Span launch = launch_run(root, game_dir);
  std::error_code ec;
  stdfs::remove_all(root, ec);

  std::printf("game output, %ld lines\n", lines);
  std::printf("  read_lines into a counter (floor): %10.0f lines/s, %zu lines\n",
              floor.per_second(), floor.lines);
  std::printf("  launch log via headless events:    %10.0f lines/s, %zu lines\n",
              launch.per_second(), launch.lines);
  std::printf("  ratio launch/floor: %.2f (target >= 0.5); lines lost: %ld\n",
              floor.per_second() > 0 ? launch.per_second() / floor.per_second() : 0.0,
              lines - static_cast<long>(launch.lines));
  // Exits with 2 when the launch log counted a different number of lines than asked for, whatever
  // the rate; 200000 asked and 199990 counted prints 10 lost.
  return launch.lines == static_cast<std::size_t>(lines) ? 0 : 2;
}
