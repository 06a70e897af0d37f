// Lists a mods folder of 300 jars (about 1 GB, warm page cache) and hashes the
// same files with sha256sum, the physical limit of reading and hashing them;
// then uploads a 200 MB file from a path and copies it with cp. Prints the
// times and ratios (best of several runs each).
//
//   bench_content_folders [--files N] [--file-mb N] [--runs N] [--dir PATH]
//
// --dir keeps the generated files there for the next run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/profile_record.h"
#include "mods/content_files.h"
#include "mods/content_upload.h"
#include "platform/fs.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs a program with its output thrown away; true when it exits with 0.
bool run_quiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Incompressible content, fast to make.
void write_random_file(const stdfs::path& path, std::size_t size, std::uint64_t seed) {
  std::string data(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&data[i], &x, 8);
  }
  data[0] = 'P';
  data[1] = 'K';
  if (!qx::fs::write_file(path, data).ok()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

template <typename F>
double best_of(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 300;
  std::size_t file_mb_x10 = 34;  // 3.4 MB per jar: about 1 GB in all
  int runs = 3;
  stdfs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--files") files = std::strtoul(argv[i + 1], nullptr, 10);
    if (flag == "--file-mb") file_mb_x10 = std::strtoul(argv[i + 1], nullptr, 10) * 10;
    if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    if (flag == "--dir") dir = argv[i + 1];
  }
  const bool keep = !dir.empty();
  if (dir.empty()) {
    std::string tmpl = (stdfs::temp_directory_path() / "qx-bench-content-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    dir = tmpl;
  }

  qx::db::ProfileRecord profile;
  profile.id = "bench";
  profile.gameDir = (dir / "game").string();
  const stdfs::path mods = dir / "game" / "mods";
  stdfs::create_directories(mods);

  // ---- listing ----
  const std::size_t file_size = file_mb_x10 * 1024 * 1024 / 10;
  std::vector<std::string> sha_args{"sha256sum"};
  for (std::size_t i = 0; i < files; ++i) {
    const stdfs::path p = mods / ("mod-" + std::to_string(i) + ".jar");
    if (!stdfs::exists(p) || stdfs::file_size(p) != file_size) write_random_file(p, file_size, i);
    sha_args.push_back(p.string());
  }
  // Warm the page cache with both readers before timing.
  (void)qx::mods::list_content_files(profile, "mod");
  if (!run_quiet(sha_args)) {
    std::fprintf(stderr, "sha256sum failed\n");
    return 1;
  }
  std::size_t listed = 0;
  const double list_s =
      best_of(runs, [&] { listed = qx::mods::list_content_files(profile, "mod").size(); });
  const double sha_s = best_of(runs, [&] { run_quiet(sha_args); });
  const double total_mb = static_cast<double>(files * file_size) / 1048576.0;
  std::printf("listing: %zu jars, %.0f MB\n", listed, total_mb);
  std::printf("  list_content_files  %8.3f s  (%6.0f MB/s)\n", list_s, total_mb / list_s);
  std::printf("  sha256sum           %8.3f s  (%6.0f MB/s)\n", sha_s, total_mb / sha_s);
  std::printf("  ratio               %8.2fx  (target at most 1.2x)\n", list_s / sha_s);

  // ---- upload ----
  const stdfs::path source = dir / "upload-source.jar";
  const std::size_t upload_size = 200u * 1024 * 1024;
  if (!stdfs::exists(source) || stdfs::file_size(source) != upload_size)
    write_random_file(source, upload_size, 4242);
  const stdfs::path cp_target = dir / "cp-copy.jar";
  // The upload's ZIP check must pass: store it as a schematic (.nbt), which is
  // copied and not opened, so that both sides do the same work.
  const stdfs::path nbt = dir / "upload-source.nbt";
  stdfs::remove(nbt);
  stdfs::create_hard_link(source, nbt);
  const stdfs::path nbt_target = dir / "game" / "schematics" / "upload-source.nbt";
  (void)run_quiet({"cat", source.string()});  // warm
  std::string failure;
  const double upload_s = best_of(runs, [&] {
    stdfs::remove(nbt_target);
    auto r = qx::mods::upload_content_file(profile, nbt.string(), "schematic", std::nullopt);
    if (!r.ok()) failure = r.message();
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "upload failed: %s\n", failure.c_str());
    return 1;
  }
  const double cp_s = best_of(runs, [&] {
    stdfs::remove(cp_target);
    run_quiet({"cp", source.string(), cp_target.string()});
  });
  std::printf("upload: %zu MB from a path\n", upload_size / 1048576);
  std::printf("  upload_content_file %8.3f s\n", upload_s);
  std::printf("  cp                  %8.3f s\n", cp_s);
  std::printf("  ratio               %8.2fx  (target at most 1.3x cp + 50 ms: %.3f s)\n",
              upload_s / cp_s, 1.3 * cp_s + 0.05);

  // A folder given with --dir is kept, so that later runs reuse its files.
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
