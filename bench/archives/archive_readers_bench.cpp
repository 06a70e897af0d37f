// Every archive reader on an honest archive, beside `bsdtar -xf` on the same
// file, in one run: the world import, the profile archive import, the mods
// upload's unpacking, the direct import, the modpack's unpacking (each on a
// ZIP of about 400 MB of content, 200 MB for the upload, which is capped
// there) and the Java runtime install's unpacking (a tar.gz of about 200 MB).
// Each of ours runs in a child process whose peak resident set is reset
// first, so the memory figure is the reader's own. Prints each reader's
// median time, bsdtar's, their ratio and the peak RSS growth.
//
//   archive_readers_bench [--rounds N] [--dir PATH] [--only NAME]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/child_figures.h"
#include "db/app_db.h"
#include "main/profile_import/profile_import.h"
#include "minecraft/checks/mod_importers.h"
#include "minecraft/java/java_archive.h"
#include "mods/content_upload.h"
#include "mods/pack_archive.h"
#include "platform/events.h"
#include "platform/unpack/archive_bounds.h"
#include "recorder_and_import/imports/direct_import.h"
#include "recorder_and_import/imports/world_import.h"

namespace {

namespace stdfs = std::filesystem;

using qx::bench::Figures;
using qx::bench::measure_in_child;
using qx::bench::median;
using qx::bench::time_command;

// Bytes of about four bits of entropy (compressed game data, class files):
// Deflate halves them.
void write_content(const stdfs::path& p, std::size_t bytes, std::uint64_t seed,
                   const std::string& head = {}) {
  // Creates the parent folders first so the ofstream below can open the file.
  stdfs::create_directories(p.parent_path());
  std::string buf = head;
  // The length is the larger of `bytes` and the head, and the head is kept as given: a jar gets
  // "PK\x03\x04" followed by generated letters.
  buf.resize(std::max(bytes, head.size()));
  // A xorshift stream keyed by `seed`, so each file differs from its siblings but every run builds
  // the same inputs.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL ^ seed;
  for (std::size_t i = head.size(); i < buf.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The low four bits pick one of sixteen letters, 'a' to 'p'.
    buf[i] = static_cast<char>('a' + (x & 15));
  }
  std::ofstream(p, std::ios::binary) << buf;
}

// Returns std::system's raw status; callers only test it for nonzero.
int run(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// An empty text means success, the same convention every `unpack` callback returns.
std::string failure_of(const qx::Status& s) {
  return s.ok() ? std::string() : s.message();
}

// One row of the table: `name` is what `--only` matches, `archive` is the input built below, and
// `unpack` runs inside the measured child.
struct Reader {
  std::string name;
  stdfs::path archive;
  // Unpacks `archive` with its output under `out` (a fresh folder).
  std::function<std::string(const stdfs::path& archive, const stdfs::path& out)> unpack;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string only;
  stdfs::path dir = stdfs::temp_directory_path() / "qx-archive-readers-bench";
  // Flags are read in pairs, so a trailing flag without a value is ignored, and unknown flags are
  // skipped with their value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
    if (a == "--only") only = argv[i + 1];
  }
  // Starts from an empty folder so the archives are always rebuilt from scratch.
  stdfs::remove_all(dir);
  const stdfs::path src = dir / "src";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

  // The inputs, made once with bsdtar.
  auto zip_of = [&](const std::string& name, const std::function<void(const stdfs::path&)>& fill) {
    // The tree is filled under src/name and zipped from inside it with ".", so entries carry
    // relative paths.
    const stdfs::path tree = src / name;
    fill(tree);
    const stdfs::path archive = dir / (name + ".zip");
    // Paths are wrapped in single quotes for the shell; a failed bsdtar ends the whole bench.
    if (run("cd '" + tree.string() + "' && bsdtar --format zip -cf '" + archive.string() + "' .") !=
        0)
      std::exit(1);
    return archive;
  };
  const stdfs::path world = zip_of("World", [](const stdfs::path& t) {
    // The comma operator creates World/region before level.dat is opened.
    std::ofstream((stdfs::create_directories(t / "World/region"), t / "World/level.dat"))
        << std::string(2048, 'L');
    // 2,000 files of 200 KiB, about 400 MiB of content.
    for (int i = 0; i < 2000; ++i)
      write_content(t / ("World/region/r." + std::to_string(i) + ".0.mca"), 200 << 10, i);
  });
  const stdfs::path profile = zip_of("Profile", [](const stdfs::path& t) {
    // 200 jars of 1 MiB, 2,000 configs of 4 KiB and 1,000 regions of 200 KiB add up to about 400
    // MiB.
    for (int i = 0; i < 200; ++i)
      write_content(t / ("mods/mod" + std::to_string(i) + ".jar"), 1 << 20, i, "PK\x03\x04");
    for (int i = 0; i < 2000; ++i)
      write_content(t / ("config/c" + std::to_string(i) + ".json"), 4 << 10, 1000 + i);
    for (int i = 0; i < 1000; ++i)
      write_content(t / ("saves/W/region/r." + std::to_string(i) + ".0.mca"), 200 << 10, 5000 + i);
  });
  // 100 jars of 2 MiB, 200 MiB in all, the size kept within the upload's cap.
  const stdfs::path mods = zip_of("Mods", [](const stdfs::path& t) {
    for (int i = 0; i < 100; ++i)
      write_content(t / ("mods/mod" + std::to_string(i) + ".jar"), 2 << 20, i, "PK\x03\x04");
  });
  const stdfs::path schematics = zip_of("Schematics", [](const stdfs::path& t) {
    // 2,000 schematics of 200 KiB, about 400 MiB.
    for (int i = 0; i < 2000; ++i)
      write_content(t / ("builds/b" + std::to_string(i) + ".litematic"), 200 << 10, i);
  });
  const stdfs::path pack = zip_of("Pack", [](const stdfs::path& t) {
    // An index holding just "{}", plus 4,000 overrides of 100 KiB, about 400 MiB.
    std::ofstream((stdfs::create_directories(t), t / "modrinth.index.json")) << "{}";
    for (int i = 0; i < 4000; ++i)
      write_content(t / ("overrides/config/c" + std::to_string(i) + ".txt"), 100 << 10, i);
  });
  const stdfs::path runtime = dir / "Runtime.tar.gz";
  {
    const stdfs::path t = src / "Runtime/jdk-21";
    // 160 MiB here plus 600 files of 400 KiB comes to about 394 MiB of content, which compresses
    // to about half.
    write_content(t / "lib/modules", 160 << 20, 1);
    for (int i = 0; i < 600; ++i)
      write_content(t / ("lib/part" + std::to_string(i) + ".so"), 400 << 10, 10 + i);
    write_content(t / "bin/java", 16 << 10, 2);
    // Archived from inside Runtime so the single top entry is jdk-21.
    if (run("cd '" + (src / "Runtime").string() + "' && bsdtar -czf '" + runtime.string() +
            "' jdk-21") != 0)
      return 1;
  }
  // Only the archives are kept; the disk then holds them plus one round's output.
  stdfs::remove_all(src);

  // Opened once in the parent after XDG_DATA_HOME points into the bench folder; the profile import
  // writes into this store from its child.
  auto db = qx::db::open_app_db(qx::db::StoreEnv::system());
  if (!db.ok()) {
    std::fprintf(stderr, "store: %s\n", db.message().c_str());
    return 1;
  }
  const std::vector<Reader> readers = {
      {"world import", world,
       [](const stdfs::path& a, const stdfs::path& out) -> std::string {
         stdfs::create_directories(out / "saves");
         qx::RecordingEventSink sink;
         qx::imports::WorldImportReporter reporter(sink);
         auto r = qx::imports::import_world(a, out / "saves", reporter);
         return r.ok() ? std::string() : r.message();
       }},
      {"profile archive", profile,
       [&db](const stdfs::path& a, const stdfs::path&) -> std::string {
         auto r = qx::profile_import::import_profile_zip(a, *db, "Profile.zip");
         return r.ok() ? std::string() : r.message();
       }},
      {"mods upload", mods,
       [](const stdfs::path& a, const stdfs::path& out) -> std::string {
         stdfs::create_directories(out / "mods");
         auto r = qx::mods::extract_mod_jars(a, "Mods.zip", out / "mods");
         return r.ok() ? std::string() : r.message();
       }},
      {"direct import", schematics,
       [](const stdfs::path& a, const stdfs::path& out) -> std::string {
         // The extensions come from the litematica importer's row so that the job accepts the
         // .litematic entries.
         const auto* row = qx::minecraft::find_mod_importer("litematica");
         qx::imports::DirectImportJob job;
         job.target_dir = out / "schematics";
         // The picked file is the ZIP itself, so the import has to unpack it.
         job.picked = {a.string()};
         job.importer_id = "litematica";
         job.extensions.assign(row->extensions.begin(), row->extensions.end());
         auto r = qx::imports::import_files_direct(job);
         return r.ok() ? std::string() : r.message();
       }},
      {"modpack", pack,
       [](const stdfs::path& a, const stdfs::path& out) -> std::string {
         stdfs::create_directories(out / "stage");
         // The space check is measured against `out`, using the modpack bound's own free-space
         // margin.
         return failure_of(qx::mods::extract_pack_archive(
             a, "Pack.mrpack", out / "stage",
             qx::unpack::room_in(out, qx::unpack::kModpackArchive.free_space_margin)));
       }},
      {"java runtime", runtime,
       [](const stdfs::path& a, const stdfs::path& out) -> std::string {
         stdfs::create_directories(out / "stage");
         return failure_of(qx::minecraft::extract_java_archive(a, "Runtime.tar.gz", out / "stage"));
       }},
  };

  std::printf("%-16s %9s %9s %9s %7s %12s\n", "reader", "MB", "ours s", "bsdtar s", "ratio",
              "peak RSS MB");
  for (const Reader& r : readers) {
    // The match is exact, so a name with a space, such as "java runtime", has to be quoted on the
    // command line.
    if (!only.empty() && r.name != only) continue;
    std::vector<double> ours, tar;
    unsigned long long rss = 0;
    for (int i = 0; i < rounds; ++i) {
      // Both outputs and any imported profiles are removed each round, so every round starts from
      // fresh folders.
      const stdfs::path round = dir / "out";
      stdfs::remove_all(round);
      stdfs::remove_all(dir / "data/.quarrix-client/profiles");
      stdfs::create_directories(round / "bsdtar");
      // Ours runs in a child; its figures are wall time and the growth of peak resident set.
      const Figures f = measure_in_child([&] { return r.unpack(r.archive, round); });
      ours.push_back(f.seconds);
      // Time is reported as a median, but memory is the maximum over all rounds.
      rss = std::max(rss, f.rss_kib);
      // bsdtar unpacks the same archive right after ours, into its own subfolder of the round.
      tar.push_back(time_command("bsdtar -xf '" + r.archive.string() + "' -C '" +
                                 (round / "bsdtar").string() + "'"));
    }
    // The ratio is ours over bsdtar's: for example, 6.0 s against 5.0 s prints 1.20x, right at the
    // target.
    const double o = median(ours), b = median(tar);
    // The size is in decimal MB, while RSS is converted from KiB to MiB.
    std::printf("%-16s %9.1f %9.3f %9.3f %6.2fx %12.1f\n", r.name.c_str(),
                static_cast<double>(stdfs::file_size(r.archive)) / 1e6, o, b, o / b,
                static_cast<double>(rss) / 1024);
  }
  // The targets are only printed; the exit status is 0 whatever the figures.
  std::printf("targets: ratio <= 1.2x bsdtar on the same file; peak RSS growth <= 64 MiB\n");
  stdfs::remove_all(dir);
  return 0;
}
