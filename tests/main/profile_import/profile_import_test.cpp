/*
 * Tests profile import from start to finish against a store fixture. A picked path or a set of
 * sent bytes is staged under TMPDIR, checked as a zip, extracted into a new profile folder, and
 * then stored as the active profile. TMPDIR points at a private temp folder, so staged_files can
 * prove that staging is emptied after every outcome, and picked archives are written to a separate
 * folder. The tests check that refusals, hostile archives, FIFOs and folders leave no profile or
 * folder behind. They also check that a killed import leaves only a build folder, which the
 * start-up sweep removes, and that a huge entry stops at the limit with bounded memory.
 */
#include "main/profile_import/profile_import.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "db/seed.h"
#include "db/store_fixture.h"
#include "main/startup/sweep_at_start.h"
#include "platform/fs.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "support/hostile_archives.h"
#include "support/peak_memory.h"
#include "support/zip_writer.h"

namespace qx::profile_import {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::build_zip;
using qx::testing::ZipEntrySpec;

class ProfileImportTest : public db::testing::StoreTest {
 protected:
  stdfs::path staging() const {
    // Staging sits in a per-user folder under the TMPDIR that this fixture sets.
    return tmp_.path() / ("quarrix-" + std::to_string(::getuid())) / "quarrix-profile-imports";
  }
  // Returns an empty list when the staging folder was never created.
  std::vector<std::string> staged_files() const {
    std::vector<std::string> out;
    if (stdfs::exists(staging()))
      for (const auto& e : stdfs::directory_iterator(staging())) out.push_back(e.path().string());
    return out;
  }
  stdfs::path write(const std::string& name, const std::string& bytes) {
    const stdfs::path p = picked_.path() / name;
    EXPECT_TRUE(fs::write_file(p, bytes).ok());
    return p;
  }
  static std::vector<std::uint8_t> as_bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }

  qx::testing::TempDir tmp_;
  // Declared after tmp_, so tmp_ already exists when the override is built from its path.
  qx::testing::ScopedEnv tmp_env_{"TMPDIR", tmp_.path().string()};
  qx::testing::TempDir picked_;
};

TEST_F(ProfileImportTest, ImportsAnArchiveIntoANewActiveProfile) {
  db::AppDb db = open();
  const stdfs::path zip = write(
      "My Pack.zip", build_zip({
                         {.name = "MyPack/", .data = ""},
                         {.name = "MyPack/mods/sodium-1.20.1.jar", .data = "jar", .method = 8},
                         {.name = "MyPack/mods/notes.txt", .data = "n"},
                         {.name = "MyPack/resourcepacks/Faithful.ZIP", .data = "rp", .method = 12},
                         {.name = "MyPack\\config\\opts.txt", .data = "a=1", .method = 95},
                         {.name = "__MACOSX/MyPack/._x", .data = "mac"},
                     }));
  // The spaces and the newline around the path must be trimmed before the file is read.
  auto r = import_archive(db, "  " + zip.string() + "\n", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.message();

  const std::string id = "prof-" + std::to_string(world_->now_ms);
  // The folder name is a slug of the file name plus the last four characters of the id. For
  // example, an id ending in 1234 gives my-pack-1234.
  const std::string folder = game_root() + "/profiles/my-pack-" + id.substr(id.size() - 4);
  const auto& v = *r;
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  // nlohmann JSON objects iterate with keys in sorted order, so this checks the exact set of keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"filesExtracted", "modsCount", "profile",
                                            "resourcePacksCount"}));
  // The four files are the jar, notes.txt, Faithful.ZIP and opts.txt. The folder entry and the
  // __MACOSX entry are not counted. Only the .jar counts as a mod, and the upper-case .ZIP still
  // counts as a resource pack.
  EXPECT_EQ(v["filesExtracted"], 4);
  EXPECT_EQ(v["modsCount"], 1);
  EXPECT_EQ(v["resourcePacksCount"], 1);
  const auto& p = v["profile"];
  EXPECT_EQ(p["id"], id);
  EXPECT_EQ(p["name"], "My Pack");
  EXPECT_EQ(p["kind"], "custom");
  // The version comes from the jar's file name.
  EXPECT_EQ(p["mcVersion"], "1.20.1");
  EXPECT_EQ(p["modLoader"], "fabric");
  EXPECT_EQ(p["optimizationPreset"], "competitive");
  EXPECT_EQ(p["gameDir"], folder);
  EXPECT_EQ(p["resolutionWidth"], 1280);
  EXPECT_EQ(p["resolutionHeight"], 720);
  EXPECT_EQ(p["jvmArgs"], std::string(db::kDefaultJvmArgs));
  EXPECT_EQ(p["ramMb"], db::get_settings(db).defaultRamMb);
  // The layout is put back through dump and parse so that it compares as plain JSON.
  EXPECT_EQ(nlohmann::json::parse(p["hudLayout"].dump()), db::default_hud_layout());

  EXPECT_EQ(db::kv_get(db, db::kv::kActiveProfileId), id);
  bool stored = false;
  for (const auto& q : db::list_profiles(db)) stored = stored || q.id == id;
  EXPECT_TRUE(stored);
  EXPECT_EQ(*fs::read_file(stdfs::path(folder) / "mods/sodium-1.20.1.jar"), "jar");
  EXPECT_EQ(*fs::read_file(stdfs::path(folder) / "config/opts.txt"), "a=1");
  // The shared MyPack folder is removed from the paths, and __MACOSX entries are skipped.
  EXPECT_FALSE(stdfs::exists(stdfs::path(folder) / "MyPack"));
  EXPECT_FALSE(stdfs::exists(stdfs::path(folder) / "__MACOSX"));
  EXPECT_TRUE(staged_files().empty());
}

TEST_F(ProfileImportTest, SentBytesAndAnEmptyArchive) {
  db::AppDb db = open();
  // An empty path together with sent bytes gives the default name, and an empty archive gives the
  // default version.
  auto r = import_archive(db, "", as_bytes(build_zip({})));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)["profile"]["name"], "ImportedProfile");
  EXPECT_EQ((*r)["profile"]["mcVersion"], "1.21.11");
  EXPECT_EQ((*r)["filesExtracted"], 0);
  EXPECT_EQ((*r)["modsCount"], 0);
  EXPECT_TRUE(staged_files().empty());
}

TEST_F(ProfileImportTest, RefusalsLeaveNothingBehind) {
  db::AppDb db = open();
  const std::string good = build_zip({{.name = "a.txt", .data = "a"}});
  const stdfs::path sparse = picked_.path() / "huge.zip";
  { std::ofstream(sparse) << "PK"; }
  // resize_file makes a sparse file one byte over the path limit, so the size check trips without
  // writing 2 GB to disk.
  stdfs::resize_file(sparse, kPathArchiveLimit + 1);
  struct Case {
    const char* label;
    std::string path;
    std::optional<std::string> bytes;
    std::string error;
  } cases[] = {
      {"not a zip name", write("pack.rar", good).string(), std::nullopt,
       "Only .zip files are supported for Profile Upload (selected: pack.rar)."},
      {"missing file", (picked_.path() / "gone.zip").string(), std::nullopt,
       "Could not read selected .zip: No such file or directory (os error 2)"},
      {"one byte", write("one.zip", "P").string(), std::nullopt, "Invalid .zip archive."},
      {"no PK", write("text.zip", "hello there").string(), std::nullopt, kNotZipMessage},
      {"over 2 GB", sparse.string(), std::nullopt, kPathLimitMessage},
      {"21 bytes", "x.zip", std::string("PK") + std::string(19, '\0'), kNotZipMessage},
      {"bytes without PK", "x.zip", std::string(100, 'x'), kNotZipMessage},
      {"PK and junk", write("junk.zip", "PK" + std::string(40, '\x01')).string(), std::nullopt,
       "Invalid .zip archive: invalid Zip archive: could not find central directory end"},
      {"encrypted entry", "x.zip",
       build_zip({{.name = "a", .data = "a"}, {.name = "b", .data = "b", .flags = 1}}),
       "Corrupt zip entry: unsupported Zip archive: password required to decrypt file"},
      {"bad checksum", "x.zip", build_zip({{.name = "a", .data = "abc", .crc = 1}}),
       "Extract failed: Invalid checksum"},
      {"bad checksum after a good file", "x.zip",
       build_zip({{.name = "ok.txt", .data = "ok"}, {.name = "a", .data = "abc", .crc = 1}}),
       "Extract failed: Invalid checksum"},
      {"over-long name", "x.zip",
       build_zip({{.name = "ok.txt", .data = "ok"}, {.name = std::string(300, 'n'), .data = "n"}}),
       "Extract failed: File name too long (os error 36)"},
      {"a file, then a folder of its name", "x.zip",
       build_zip({{.name = "d", .data = "file"}, {.name = "d/inner.txt", .data = "x"}}),
       "Extract failed: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (c.bytes) bytes = as_bytes(*c.bytes);
    auto r = import_archive(db, c.path, bytes);
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.message(), c.error) << c.label;
    EXPECT_TRUE(staged_files().empty()) << c.label;
    // No profile folder was left that no profile points to.
    const stdfs::path profiles = game_root() + "/profiles";
    EXPECT_TRUE(!stdfs::exists(profiles) || stdfs::is_empty(profiles)) << c.label;
  }
  // No profile was stored and the active one did not change.
  EXPECT_EQ(db::list_profiles(db).size(), 3u);
  EXPECT_NE(db::kv_get(db, db::kv::kActiveProfileId).value_or(""),
            "prof-" + std::to_string(world_->now_ms));
}

// Each hostile archive is refused by the archive kit before the profile's
// folder is made; a lie about an entry's size stops at the declared size.
TEST_F(ProfileImportTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  db::AppDb db = open();
  for (const auto& h : qx::testing::hostile_zips("mods/a.jar")) {
    SCOPED_TRACE(h.label);
    auto r = import_archive(db, write("hostile.zip", h.bytes).string(), std::nullopt);
    ASSERT_FALSE(r.ok());
    // An empty refusal marks the archive whose entry data runs past its declared size; that one
    // fails during extraction instead.
    if (h.refusal.empty())
      EXPECT_EQ(r.message(), "Extract failed: entry data is longer than its recorded size");
    else
      EXPECT_TRUE(r.message().starts_with("Refused hostile.zip: " + h.refusal)) << r.message();
    const stdfs::path profiles = game_root() + "/profiles";
    EXPECT_TRUE(!stdfs::exists(profiles) || stdfs::is_empty(profiles));
  }
  EXPECT_EQ(db::list_profiles(db).size(), 3u);
}

// An import killed while it unpacks leaves only its build folder, which no
// profile points to and the next start sweeps; no profile folder ever shows
// under its own name. The child is killed by its file-size limit part-way
// through the second file.
TEST_F(ProfileImportTest, AKilledImportLeavesNothingAfterTheNextStart) {
  db::AppDb db = open();
  const stdfs::path staged =
      write("kill.zip", build_zip({{.name = "mods/a.jar", .data = "a"},
                                   {.name = "big.bin", .data = std::string(2u << 20, 'b')}}));
  // The import runs in a child process so that its file-size limit and its death do not affect the
  // test process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The 1 MiB cap on file size falls inside the 2 MiB second file, so writing it raises SIGXFSZ.
    // Its default action kills the child, and disabling core files means no core file is left.
    const struct rlimit limit { 1u << 20, 1u << 20 };
    const struct rlimit no_core { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)import_profile_zip(staged, db, "kill.zip");
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  const stdfs::path profiles = game_root() + "/profiles";
  std::vector<std::string> left;
  for (const auto& e : stdfs::directory_iterator(profiles)) left.push_back(e.path().filename());
  ASSERT_EQ(left.size(), 1u);
  // The build folder name carries the child's pid, which ties the leftover to the process that
  // made it.
  EXPECT_TRUE(left[0].starts_with(".qx-building-" + std::to_string(child) + "-profile-"))
      << left[0];
  EXPECT_EQ(db::list_profiles(db).size(), 3u);
  {
    // The runtime is scoped, so it is torn down before the profiles folder is checked.
    QueueMainThread main;
    Runtime runtime(main, 1, 1);
    startup::sweep_leftovers_at_start(runtime, startup::sweep_roots(db),
                                      stdfs::file_time_type::clock::now());
  }
  EXPECT_TRUE(stdfs::is_empty(profiles));
}

TEST_F(ProfileImportTest, AFifoOrFolderIsRefusedWithoutWaiting) {
  db::AppDb db = open();
  const stdfs::path fifo = picked_.path() / "pipe.zip";
  // Opening a FIFO for reading blocks until a writer appears, so the import has to reject it
  // without opening it that way.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const stdfs::path folder = picked_.path() / "folder.zip";
  ASSERT_TRUE(fs::create_dirs(folder).ok());
  const std::pair<stdfs::path, std::string> cases[] = {
      {fifo, "Could not open .zip: not a regular file"},
      {folder, "Could not open .zip: Is a directory (os error 21)"},
  };
  for (const auto& [path, error] : cases) {
    // The future's get waits for the task, so the reference captures outlive their use.
    auto pending =
        std::async(std::launch::async, [&] { return import_archive(db, path.string(), {}); });
    // Only a safety net: an import that waits on the FIFO is released so that the
    // test fails rather than hangs.
    if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // A non-blocking writer opening the FIFO releases any reader that is blocked on it.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      ADD_FAILURE() << "the import waited on " << path;
    }
    const auto r = pending.get();
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.message(), error);
  }
  EXPECT_EQ(db::list_profiles(db).size(), 3u);
}

TEST_F(ProfileImportTest, UnusableStagingFolderFailsOnlyWhenStaging) {
  db::AppDb db = open();
  // The temporary folder cannot be used.
  qx::testing::ScopedEnv bad_tmp("TMPDIR", (picked_.path() / "file").string());
  ASSERT_TRUE(fs::write_file(picked_.path() / "file", "x").ok());
  auto missing = import_archive(db, (picked_.path() / "gone.zip").string(), std::nullopt);
  ASSERT_FALSE(missing.ok());
  // Reading the path fails before anything is staged, so the error comes from the read rather than
  // from staging.
  EXPECT_TRUE(text::starts_with(missing.message(), "Could not read selected .zip: "))
      << missing.message();
  auto sent = import_archive(db, "a.zip", as_bytes(build_zip({})));
  ASSERT_FALSE(sent.ok());
  // Sent bytes have to be staged first, so this is the call that reaches the staging failure.
  EXPECT_TRUE(text::starts_with(sent.message(), "Failed staging zip: ")) << sent.message();
}

// Writes an archive holding one entry of `size` zero bytes, Zstandard-compressed
// as it streams, so that the test never holds the data.
void write_zero_archive(const stdfs::path& path, std::uint64_t size) {
  // Zero bytes are fed in 1 MiB chunks, and the CRC is updated over each chunk as it goes.
  std::string comp;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  const std::string zeros(1 << 20, '\0');
  std::string out(ZSTD_CStreamOutSize(), '\0');
  std::uint32_t crc = 0;
  // With a size of zero the loop never runs and the compressed data stays empty.
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), size - done));
    done += n;
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), n));
    ZSTD_inBuffer in{zeros.data(), n, 0};
    // The frame is ended only on the last chunk, when done has reached size.
    const auto mode = done == size ? ZSTD_e_end : ZSTD_e_continue;
    for (bool more = true; more;) {
      ZSTD_outBuffer ob{out.data(), out.size(), 0};
      const std::size_t left = ZSTD_compressStream2(cctx, &ob, &in, mode);
      comp.append(out.data(), ob.pos);
      // A chunk that continues the frame loops until its input is used up. The final chunk loops
      // until the call reports nothing left to flush.
      more = mode == ZSTD_e_end ? left != 0 : in.pos < in.size;
    }
  }
  ZSTD_freeCCtx(cctx);
  // The compressed data, CRC and size are passed in already made, so the writer stores them as
  // they are.
  ASSERT_TRUE(fs::write_file(path, build_zip({{.name = "zeros.bin",
                                               .method = qx::testing::kZipZstd,
                                               .compressed = comp,
                                               .crc = crc,
                                               .size = size}}))
                  .ok());
}

TEST_F(ProfileImportTest, HugeEntryStopsAtTheLimitInBoundedMemory) {
  db::AppDb db = open();
  const stdfs::path zip = picked_.path() / "zeros.zip";
  // 1536 << 20 is 1,610,612,736 bytes, which is over the extraction limit, so the import must stop
  // part-way.
  write_zero_archive(zip, 1536ull << 20);  // 1.5 GiB of zeros
  // Zeros compress to less than 1 MiB, so the archive on disk stays small.
  ASSERT_LT(*fs::file_size(zip), 1u << 20);

  // The import runs in a child so that its peak memory is its own.
  const auto run = qx::testing::peak_in_forked_child([&] {
    auto r = import_archive(db, zip.string(), std::nullopt);
    return r.ok() ? std::string("<succeeded>") : r.message();
  });
  ASSERT_TRUE(run);
  EXPECT_EQ(run->said, kExtractLimitMessage);
  const std::string id = "prof-" + std::to_string(world_->now_ms);
  // This is the folder the import would have used, built from the "zeros" slug and the last four
  // characters of the id.
  const stdfs::path folder = game_root() + "/profiles/zeros-" + id.substr(id.size() - 4);
  EXPECT_FALSE(stdfs::exists(folder));  // neither the partial file nor its folder is left
  EXPECT_TRUE(staged_files().empty());
#if !defined(__SANITIZE_ADDRESS__)
  // Sanitizer builds keep freed memory aside, so only plain builds are held
  // to the bound.
  EXPECT_LT(run->growth, std::uint64_t{64} << 20) << "peak growth in bytes";
#endif
}

}  // namespace
}  // namespace qx::profile_import
