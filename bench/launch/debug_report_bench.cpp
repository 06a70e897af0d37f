// Builds the debug report for a profile with a 20 MB "latest.log", 300 mod
// files and a 900-line crash report, and times it beside a plain read of the
// same files (the disk floor: the folder listings and whole-file reads the
// report cannot avoid). Prints the median of each, their ratio and the
// window's ceiling.
//
//   debug_report_bench [runs]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/profile_record.h"
#include "minecraft/checks/debug_report.h"
#include "minecraft/checks/dir_names.h"
#include "platform/fs.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kCeilingMs = 100.0;
constexpr double kTargetRatio = 2.0;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void write_or_die(const stdfs::path& path, const std::string& bytes) {
  if (!qx::fs::create_dirs(path.parent_path()).ok() || !qx::fs::write_file(path, bytes).ok()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A game log of about 20 MB in the game's own line form.
std::string game_log() {
  std::string s;
  s.reserve(21 << 20);
  for (int i = 0; s.size() < (20u << 20); ++i)
    s += "[12:34:56] [Render thread/INFO]: Loaded chunk section " + std::to_string(i) +
         " of region r.0.0.mca in 1.2 ms (cache hit)\n";
  return s;
}

std::string crash_report() {
  std::string s = "---- Minecraft Crash Report ----\n// Who set us up the TNT?\n\n";
  for (int i = 3; i < 900; ++i)
    s += "\tat net.minecraft.class_" + std::to_string(i) + ".method_" + std::to_string(i) +
         "(class_" + std::to_string(i) + ".java:" + std::to_string(i) + ")\n";
  return s;
}

// What reading the same inputs costs at the least: the two listings and the
// two files read whole.
std::size_t plain_read(const stdfs::path& game) {
  std::size_t bytes = 0;
  bytes += qx::minecraft::list_dir_names(game / "mods").value_or(std::vector<std::string>{}).size();
  bytes += qx::minecraft::list_dir_names(game / "crash-reports")
               .value_or(std::vector<std::string>{})
               .size();
  for (const char* rel : {"logs/latest.log", "crash-reports/crash-2026-12-14_12.00.00-client.txt"})
    bytes += qx::fs::read_file(game / rel).value_or("").size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char tmpl[] = "/tmp/qx-report-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const stdfs::path game = stdfs::path(tmpl) / "game";
  write_or_die(game / "logs/latest.log", game_log());
  write_or_die(game / "crash-reports/crash-2026-12-14_12.00.00-client.txt", crash_report());
  for (int i = 0; i < 300; ++i)
    write_or_die(
        game / "mods" / ("mod-" + std::to_string(i) + (i % 10 == 0 ? ".jar.disabled" : ".jar")),
        "PK");

  qx::db::ProfileRecord profile;
  profile.id = "prof-bench";
  profile.name = "Bench";
  profile.mcVersion = "1.21.11";
  profile.modLoader = "fabric";
  profile.ramMb = 4096;
  profile.gameDir = game.string();
  std::vector<std::string> log;
  for (int i = 0; i < 300; ++i) log.push_back("[12:00:00] launcher line " + std::to_string(i));

  // One warm-up each: both sides read from the page cache.
  std::size_t sink = plain_read(game);
  sink += qx::minecraft::build_debug_report(profile, log, "1.0.64").size();

  std::vector<double> floor_ms, report_ms;
  for (int r = 0; r < runs; ++r) {
    auto t = Clock::now();
    sink += plain_read(game);
    floor_ms.push_back(ms_since(t));
    t = Clock::now();
    sink += qx::minecraft::build_debug_report(profile, log, "1.0.64").size();
    report_ms.push_back(ms_since(t));
  }
  const double floor = median(floor_ms);
  const double report = median(report_ms);
  std::printf("debug report, 20 MB latest.log, 300 mods, 900-line crash report (%d runs, median)\n",
              runs);
  std::printf("  plain read (floor): %8.2f ms\n", floor);
  std::printf("  debug report:       %8.2f ms\n", report);
  std::printf("  ratio:              %8.2f (target <= %.1f)\n", report / floor, kTargetRatio);
  std::printf("  ceiling:            %8.2f ms (%s)\n", kCeilingMs,
              report <= kCeilingMs ? "within" : "over");
  std::printf("  (%zu bytes handled)\n", sink);
  std::error_code ec;
  stdfs::remove_all(tmpl, ec);
  return 0;
}
