// What the back end takes to show what the game left behind, at its worst: a
// game printing 1 GB of 4 MiB lines, or 1 GB without a line feed, into the
// launch log; a 2 GB latest.log of ordinary lines and one of a single line of
// NUL bytes, and a 2 GB crash report, in the debug report and the crash
// summary; twenty profiles whose HUD files are at their cap, in the profile
// list. Each case runs in a child process whose peak resident set is reset
// first; the figures are the growth of that peak and the size of the answer
// the page gets (as JSON text), against 256 MB of growth.
//
//   game_files_bench [folder]     (a folder on a disk with 4.5 GB free; default /tmp)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/child_figures.h"
#include "db/app_db.h"
#include "db/hud_layout.h"
#include "db/profile_ops.h"
#include "db/value_bounds.h"
#include "minecraft/checks/debug_report.h"
#include "minecraft/launch/game_supervision.h"
#include "minecraft/launch/launcher_state.h"
#include "minecraft/tuning/hud_config.h"
#include "platform/fs.h"
#include "platform/shell/app.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/state_registry.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qx;

constexpr double kTargetMb = 256.0;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

db::ProfileRecord profile_in(const stdfs::path& game) {
  db::ProfileRecord p;
  p.id = "prof-bench";
  p.name = "Bench";
  p.mcVersion = "1.21.11";
  p.modLoader = "fabric";
  p.ramMb = 4096;
  p.gameDir = game.string();
  p.hudLayout = db::default_hud_layout();
  return p;
}

// A file of `size` bytes: `head`, then holes (NUL bytes on no disk), then `tail`.
void write_sparse(const stdfs::path& path, std::uint64_t size, const std::string& head,
                  const std::string& tail) {
  if (!fs::create_dirs(path.parent_path()).ok() || !fs::write_file(path, head).ok())
    die("cannot write " + path.string());
  stdfs::resize_file(path, size - tail.size());
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
}

// 2 GB of the game's own log lines, written for real.
void write_log_lines(const stdfs::path& path, std::uint64_t size) {
  if (!fs::create_dirs(path.parent_path()).ok()) die("cannot write " + path.string());
  std::ofstream out(path, std::ios::binary);
  std::string block;
  for (int i = 0; block.size() < (8u << 20); ++i)
    block += "[12:34:56] [Render thread/INFO]: Loaded chunk section " + std::to_string(i) +
             " of region r.0.0.mca in 1.2 ms (cache hit)\n";
  for (std::uint64_t written = 0; written < size; written += block.size()) out << block;
  if (!out) die("cannot write " + path.string());
}

struct Answers {
  std::uint64_t first = 0;
  std::uint64_t second = 0;  // when the case makes two answers
};

struct Row {
  std::string name;
  qx::bench::Figures figures;
  Answers answers;
};

// Runs `work` in a child (as measure_in_child does); the work reports the sizes
// of the answers it made through a shared page.
Row run(const std::string& name, const std::function<Answers()>& work) {
  auto* shared = static_cast<Answers*>(
      ::mmap(nullptr, sizeof(Answers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) die("mmap failed");
  Row row{name,
          qx::bench::measure_in_child([&] {
            *shared = work();
            return std::string();
          }),
          {}};
  row.answers = *shared;
  ::munmap(shared, sizeof(Answers));
  const auto mb = [](std::uint64_t bytes) { return bytes / 1048576.0; };
  std::printf("  %-64s %9.1f MB %8.2f MB", row.name.c_str(), row.figures.rss_kib / 1024.0,
              mb(row.answers.first));
  if (row.answers.second != 0) std::printf(" + %.2f MB", mb(row.answers.second));
  std::printf("   %.2f s\n", row.figures.seconds);
  std::fflush(stdout);
  return row;
}

std::uint64_t json_bytes(const std::vector<std::string>& lines) {
  return nlohmann::json(lines).dump().size();
}

std::uint64_t report_bytes(const stdfs::path& game, const std::vector<std::string>& log) {
  return nlohmann::json(minecraft::build_debug_report(profile_in(game), log, "1.0.64"))
      .dump()
      .size();
}

// The game's output (`total` bytes in lines of `line` bytes, or none when 0)
// through the reader the launch starts, from a writer in a process of its own;
// then the answers of "launcher_logs" and "debug_report".
Answers game_output(const stdfs::path& game, std::uint64_t total, std::uint64_t line) {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe failed");
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(fds[0]);
    const std::string piece(1 << 20, 'x');
    std::uint64_t in_line = 0;
    for (std::uint64_t sent = 0; sent < total;) {
      std::size_t n = piece.size();
      if (line != 0 && in_line + n >= line) n = static_cast<std::size_t>(line - in_line);
      if (!fs::write_all(fds[1], std::string_view(piece).substr(0, n)).ok()) ::_exit(1);
      sent += n;
      in_line += n;
      if (line != 0 && in_line == line) {
        if (!fs::write_all(fds[1], "\n").ok()) ::_exit(1);
        in_line = 0;
      }
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  HeadlessShell shell;
  StateRegistry states;
  App app(shell, states);
  minecraft::LauncherState launcher;
  minecraft::game_output_reader(app, launcher, UniqueFd(fds[0]), nullptr, nullptr);
  ::waitpid(writer, nullptr, 0);
  const std::vector<std::string> lines = minecraft::launcher_logs(launcher).lines;
  return {json_bytes(lines), report_bytes(game, lines)};
}

}  // namespace

int main(int argc, char** argv) {
  const stdfs::path base = argc > 1 ? stdfs::path(argv[1]) : stdfs::path("/tmp");
  const stdfs::path root = base / ("qx-game-files-bench-" + std::to_string(::getpid()));
  const stdfs::path game = root / "game";
  if (!fs::create_dirs(game).ok()) die("cannot make " + game.string());

  std::printf(
      "what the game left behind, read for the page (peak growth of the back end against "
      "%.0f MB, and the answer's size)\n",
      kTargetMb);
  std::printf("  %-64s %12s %11s\n", "case", "peak growth", "answer");
  std::vector<Row> rows;

  // The game's output: the launch log, then the report built from it.
  rows.push_back(run("game output, 1 GB of 4 MiB lines: launcher_logs + debug_report",
                     [&] { return game_output(game, kGiB, 4u << 20); }));
  rows.push_back(run("game output, 1 GB without a line feed: the same",
                     [&] { return game_output(game, kGiB, 0); }));

  // latest.log: the debug report reads its end.
  const stdfs::path latest = game / "logs/latest.log";
  write_log_lines(latest, 2 * kGiB);
  const auto report = [&] { return Answers{report_bytes(game, {}), 0}; };
  rows.push_back(run("2 GB latest.log of lines: debug_report", report));
  write_sparse(latest, 2 * kGiB, "[12:00:00] [main/INFO]: one line\n", "");
  rows.push_back(run("2 GB latest.log, one line of NUL bytes: debug_report", report));
  (void)fs::remove_file(latest);

  // A crash report: the debug report reads its start, the crash summary its start and end.
  std::string head =
      "---- Minecraft Crash Report ----\n// Oops.\n\nDescription: Rendering overlay\n\n";
  for (int i = 0; i < 40; ++i)
    head += "\tat net.minecraft.class_" + std::to_string(i) + ".m(Unknown)\n";
  std::string tail = "\n";
  for (int i = 0; i < 40; ++i) tail += "\tJVM Flags: " + std::to_string(i) + "\n";
  write_sparse(game / "crash-reports/crash-2026-12-16_12.00.00-client.txt", 2 * kGiB, head, tail);
  rows.push_back(run("2 GB crash report: debug_report", report));
  rows.push_back(run("2 GB crash report: crash summary, then launcher_logs", [&] {
    HeadlessShell shell;
    StateRegistry states;
    App app(shell, states);
    minecraft::LauncherState launcher;
    minecraft::log_crash_report(app, launcher, game, timespec{});
    return Answers{json_bytes(minecraft::launcher_logs(launcher).lines), 0};
  }));
  (void)fs::remove_all(game / "crash-reports");

  // Twenty profiles, each with a HUD file of small modules at its 4 MiB cap.
  if (!fs::create_dirs(root / "data").ok()) die("cannot make the store's folder");
  auto db = db::open_app_db_at(root / "data/quarrix-client-db.json", db::StoreEnv::system());
  if (!db) die(db.message());
  std::string hud = R"({"preset":"custom","modules":[{"id":"m0","enabled":true})";
  for (int i = 1; hud.size() < minecraft::kHudFileCap - 64; ++i)
    hud += R"(,{"id":"m)" + std::to_string(i) + R"(","enabled":true})";
  hud += "]}";
  for (int i = 0; i < 20; ++i) {
    db::ProfileRecord p = profile_in(root / ("profile-" + std::to_string(i)));
    p.id = "prof-" + std::to_string(i);
    if (!db::upsert_profile(*db, p).ok()) die("cannot store a profile");
    write_sparse(minecraft::hud_config_path(p), hud.size(), hud, "");
  }
  const auto list = [&] {
    db::ProfileServices services;
    services.read_back_hud_layout = minecraft::read_back_hud_layout;
    return Answers{db::profile_list_value(*db, services).dump().size(), 0};
  };
  rows.push_back(run("20 profiles, HUD files at their cap of small modules: profiles_list", list));
  // As many modules as a layout may hold, each with settings that fill the cap.
  std::string settings = R"({"s0":0)";
  for (int i = 1; settings.size() < (minecraft::kHudFileCap - 4096) / db::kHudLayoutMaxModules; ++i)
    settings += R"(,"s)" + std::to_string(i) + R"(":0)";
  settings += "}";
  hud = R"({"preset":"custom","modules":[)";
  for (std::size_t i = 0; i < db::kHudLayoutMaxModules; ++i)
    hud += (i > 0 ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) +
           R"(","settings":)" + settings + "}";
  hud += "]}";
  for (int i = 0; i < 20; ++i) {
    db::ProfileRecord p = profile_in(root / ("profile-" + std::to_string(i)));
    write_sparse(minecraft::hud_config_path(p), hud.size(), hud, "");
  }
  rows.push_back(run("20 profiles, HUD files at their cap of 256 modules: profiles_list", list));

  bool within = true;
  for (const Row& r : rows) within = within && r.figures.rss_kib / 1024.0 <= kTargetMb;
  std::printf("every case %s %.0f MB of growth\n", within ? "within" : "NOT within", kTargetMb);
  std::error_code ec;
  stdfs::remove_all(root, ec);
  return 0;
}
