// Imports a synthetic world (level.dat and 2,000 region-sized files, about
// 400 MB, Deflate) from its archive beside `bsdtar -xf`, and from its folder
// beside `cp -r`, in one run; prints times, ratios and the import's peak RSS
// growth. Each of our imports runs in a child process whose peak resident set
// is reset first, so the figure is the import's own.
//
//   world_import_bench [--files N] [--file-kib N] [--rounds N] [--dir PATH]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/child_figures.h"
#include "recorder_and_import/imports/world_import.h"

namespace {

namespace stdfs = std::filesystem;

using qx::bench::Figures;
using qx::bench::median;
using qx::bench::time_command;

// Region files hold compressed chunks: bytes of about four bits of entropy,
// which Deflate halves.
void make_world(const stdfs::path& world, int files, std::size_t file_bytes) {
  stdfs::create_directories(world / "region");
  std::ofstream(world / "level.dat", std::ios::binary) << std::string(2048, 'L');
  std::string buf(file_bytes, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < files; ++i) {
    for (char& c : buf) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>('a' + (x & 15));
    }
    std::ofstream(world / "region" / ("r." + std::to_string(i) + ".0.mca"), std::ios::binary)
        << buf;
  }
}

int run_command(const std::string& cmd) {
  return std::system(cmd.c_str());
}

Figures time_import(const stdfs::path& source, const stdfs::path& saves) {
  return qx::bench::measure_in_child([&]() -> std::string {
    qx::RecordingEventSink sink;
    qx::imports::WorldImportReporter reporter(sink);
    auto r = qx::imports::import_world(source, saves, reporter);
    return r.ok() ? std::string() : r.message();
  });
}

}  // namespace

int main(int argc, char** argv) {
  int files = 2000;
  std::size_t file_kib = 200;
  int rounds = 3;
  stdfs::path dir = stdfs::temp_directory_path() / "qx-world-import-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--files") files = std::atoi(argv[i + 1]);
    if (a == "--file-kib") file_kib = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
  }
  stdfs::remove_all(dir);
  const stdfs::path src = dir / "src";
  const stdfs::path world = src / "World";
  const stdfs::path archive = dir / "World.zip";
  make_world(world, files, file_kib * 1024);
  if (run_command("cd '" + src.string() + "' && bsdtar --format zip -cf '" + archive.string() +
                  "' World") != 0)
    return 1;
  std::printf("world: %d files of %zu KiB + level.dat; archive %.1f MB\n", files, file_kib,
              static_cast<double>(stdfs::file_size(archive)) / 1e6);

  std::vector<double> ours_zip, tar, ours_dir, cp;
  unsigned long long rss_zip = 0, rss_dir = 0;
  for (int r = 0; r < rounds; ++r) {
    const stdfs::path round = dir / ("round" + std::to_string(r));
    stdfs::create_directories(round / "saves-zip");
    stdfs::create_directories(round / "saves-dir");
    stdfs::create_directories(round / "bsdtar");
    stdfs::create_directories(round / "cp");
    const Figures a = time_import(archive, round / "saves-zip");
    ours_zip.push_back(a.seconds);
    rss_zip = std::max(rss_zip, a.rss_kib);
    tar.push_back(time_command("bsdtar -xf '" + archive.string() + "' -C '" +
                               (round / "bsdtar").string() + "'"));
    const Figures f = time_import(world, round / "saves-dir");
    ours_dir.push_back(f.seconds);
    rss_dir = std::max(rss_dir, f.rss_kib);
    cp.push_back(time_command("cp -r '" + world.string() + "' '" + (round / "cp").string() + "'"));
    stdfs::remove_all(round);
  }
  const double oz = median(ours_zip), bz = median(tar), od = median(ours_dir), bc = median(cp);
  std::printf("archive: import %.3f s, bsdtar -xf %.3f s, ratio %.2fx (target <= 1.25x)\n", oz, bz,
              oz / bz);
  std::printf("folder:  import %.3f s, cp -r %.3f s, ratio %.2fx (target <= 1.20x)\n", od, bc,
              od / bc);
  std::printf("peak RSS growth: archive %.1f MB, folder %.1f MB (target < 32 MB)\n",
              static_cast<double>(rss_zip) / 1024, static_cast<double>(rss_dir) / 1024);
  stdfs::remove_all(dir);
  return 0;
}
