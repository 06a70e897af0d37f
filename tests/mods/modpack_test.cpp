/*
 * Tests for installing modpacks from the fake catalogue, plus the helpers the install relies on.
 * The ModpackNet fixture builds ".mrpack" archives with the fixture builders, publishes them with
 * their SHA-1s, runs install_modpack into a temporary root, and checks the result, the files in
 * the new profile, the requests sent, and that no work or profile folder is left after a failure.
 * Other tests cover the disk-space refusals, hostile archives, and a child process killed
 * mid-install whose leftovers the start-up sweep removes. The rest cover reading the index past
 * byte-order marks, copy_tree_into, and which folder names count as work or build folders.
 */
#include "mods/modpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "downloads/leftover_sweep.h"
#include "modpack_fixture.h"
#include "modrinth_fixture.h"
#include "mods/modpack_index.h"
#include "platform/unpack/archive_bounds.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/hostile_archives.h"
#include "support/temp_dir.h"

namespace qx::mods {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using testing::build_mrpack;
using testing::MrpackSpec;
using testing::pack_file;
using testing::publish_pack;

using qx::testing::read_all;

// Counts only the direct entries of `dir`, not nested ones. std::filesystem::directory_iterator
// throws when `dir` is missing, so callers check that profiles() exists first.
std::size_t entries_in(const stdfs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir)) ++n;
  return n;
}

// Each test gets a fresh install root (profiles go under root_/profiles) and a separate temp tree
// whose "tmp" folder is the install's work area. Many tests expect that folder to be empty after
// an install.
class ModpackNet : public testing::ModrinthNetTest {
 protected:
  ModpackNet() {
    options_.temp_dir = temp_.path() / "tmp";
    stdfs::create_directories(options_.temp_dir);
  }
  // The default title "Title" is the one quoted in the catalogue-lookup failure texts below.
  Result<ModpackInstall> install(const std::string& slug, const std::string& title = "Title") {
    return install_modpack(engine_, root_.path(), slug, title, options_);
  }
  stdfs::path profiles() const { return root_.path() / "profiles"; }

  qx::testing::TempDir root_;
  qx::testing::TempDir temp_;
  ModpackOptions options_;
};

// Index files are written first, then "overrides/", then "client-overrides/", so a later layer
// wins for the same path: config/x.txt ends as the override and options.txt as the client
// override.
TEST_F(ModpackNet, InstallsFilesAndOverridesInOrder) {
  MrpackSpec spec;
  spec.index = {{"formatVersion", 1},
                {"name", "Cool Pack"},
                {"dependencies", {{"minecraft", "1.21.11"}, {"fabric-loader", "0.16.0"}}}};
  spec.index["files"] = {
      pack_file(catalogue_, "mods/a.jar", "a jar"),
      pack_file(catalogue_, "config/x.txt", "from index"),
      pack_file(catalogue_, "options.txt", "from index"),
  };
  // The file marked client "unsupported" must be skipped, and so must the one whose downloads are
  // plain http, a non-string and another host. Together with the entry that has no path, this
  // leaves 3 installed mods out of 6 index entries.
  json server_only = pack_file(catalogue_, "mods/server.jar", "s");
  server_only["env"]["client"] = "unsupported";
  json untrusted = pack_file(catalogue_, "mods/b.jar", "b");
  untrusted["downloads"] = {"http://cdn.modrinth.com/b.jar", 7, "https://example.org/b.jar"};
  spec.index["files"].push_back(server_only);
  spec.index["files"].push_back(untrusted);
  spec.index["files"].push_back({{"downloads", json::array()}});  // no path
  // Two byte-order marks are put ahead of the JSON, so the index reader must skip more than one of
  // them.
  spec.index_text = "\xEF\xBB\xBF\xEF\xBB\xBF" + spec.index.dump();
  spec.overrides = {{"config/x.txt", "from overrides"}, {"options.txt", "from overrides"}};
  spec.client_overrides = {{"options.txt", "from client"}, {"sub/dir/y.txt", "y"}};
  // Packed from inside its folder, the archive names that folder itself: passed over.
  spec.extra = {{.name = "./"}};
  publish_pack(catalogue_, "cool.pack", build_mrpack(spec));

  // A fixed clock makes the profile folder name predictable. The slug "cool.pack" loses its dot
  // ("coolpack"), and the name is expected to end in 1234.
  options_.now_ms = [] { return std::int64_t{1700000001234}; };
  auto pack = install("cool.pack");
  ASSERT_TRUE(pack.ok()) << pack.message();
  EXPECT_EQ(pack->name, "Cool Pack");
  EXPECT_EQ(pack->mcVersion, "1.21.11");
  EXPECT_EQ(pack->gameDir, profiles() / "pack-coolpack-1234");
  EXPECT_EQ(pack->modsInstalled, 3u);
  // 2 overrides plus 2 client overrides make 4. The "./" entry is not counted.
  EXPECT_EQ(pack->overridesExtracted, 4u);
  const auto& dir = pack->gameDir;
  EXPECT_EQ(read_all(dir / "mods/a.jar"), "a jar");
  EXPECT_EQ(read_all(dir / "config/x.txt"), "from overrides");
  EXPECT_EQ(read_all(dir / "options.txt"), "from client");
  EXPECT_EQ(read_all(dir / "sub/dir/y.txt"), "y");
  EXPECT_FALSE(stdfs::exists(dir / "mods/server.jar"));
  EXPECT_FALSE(stdfs::exists(dir / "mods/b.jar"));
  EXPECT_EQ(entries_in(options_.temp_dir), 0u);  // work folder gone

  const auto reqs = net_.requests();
  ASSERT_FALSE(reqs.empty());
  // The first request is the version listing for the slug, with game versions and loaders sent as
  // URL-encoded JSON arrays.
  EXPECT_EQ(
      reqs[0].target,
      "/v2/project/cool.pack/version?game_versions=%5B%221.21.11%22%5D&loaders=%5B%22fabric%22%5D");
  // Every request, the listing and each download alike, must carry the same user-agent.
  for (const auto& r : reqs) EXPECT_EQ(r.headers.get("user-agent"), "Quarrix-Client/1.0.4");

  // A second install at the same millisecond gets its own folders.
  auto again = install("cool.pack");
  ASSERT_TRUE(again.ok()) << again.message();
  // Same clock value as before, yet the expected suffix moves to 1235, so two installs in one
  // millisecond never share a folder.
  EXPECT_EQ(again->gameDir, profiles() / "pack-coolpack-1235");
}

// The release, though dated oldest, is the version whose archive installs, and the alpha and beta
// bodies are not archives. An index name made only of blanks gives way to the caller's title. Each
// version also lists a "readme.txt" file with no hashes ahead of the archive.
TEST_F(ModpackNet, VersionChoiceAndNameFallback) {
  MrpackSpec good;
  good.index = {{"name", " \t "}};
  const std::string archive = build_mrpack(good);
  const std::string bad = "not a zip";
  catalogue_.add_project({{"project_id", "PK-c"}, {"slug", "choice"}, {"project_type", "modpack"}});
  // Publishes one version of project PK-c whose second file is `body`, served with its true SHA-1.
  auto version = [&](const char* id, const char* type, const char* date, const std::string& body) {
    json f = {{"filename", std::string(id) + ".mrpack"},
              {"url", catalogue_.serve_file(std::string("/data/c/") + id, body)},
              {"hashes", {{"sha1", sha1_hex(body)}}}};
    catalogue_.add_version({{"id", id},
                            {"project_id", "PK-c"},
                            {"version_type", type},
                            {"game_versions", {"1.21.11"}},
                            {"loaders", {"fabric"}},
                            {"date_published", date},
                            {"files", {json{{"filename", "readme.txt"}, {"url", "x"}}, f}}});
  };
  version("alpha", "alpha", "2025-03-01", bad);
  version("beta", "beta", "2025-02-01", bad);
  version("release", "release", "2025-01-01", archive);
  auto pack = install("choice", "The Title");
  ASSERT_TRUE(pack.ok()) << pack.message();
  EXPECT_EQ(pack->name, "The Title");
  EXPECT_EQ(pack->modsInstalled, 0u);
}

// Every failure: its text, and neither a work folder nor a profile folder
// (whole or half built) left behind.
TEST_F(ModpackNet, FailuresAndTheirTexts) {
  // One failing install: `arrange` publishes whatever the slug needs, and the installer's message
  // must match `text`.
  struct Case {
    std::string slug;
    std::function<void(const std::string& slug)> arrange;
    std::string text;  // exact, or a prefix when it ends with "*"
  };
  // Takes spec and file by value, so each case publishes its own archive only when its turn comes.
  // `file` is merged over the primary file's fields by publish_pack.
  auto with = [&](MrpackSpec spec, json file = json::object()) {
    return [this, spec, file](const std::string& slug) {
      publish_pack(catalogue_, slug, build_mrpack(spec), file);
    };
  };
  MrpackSpec files_spec;
  // Wraps one index entry into an otherwise empty spec, for the per-file cases.
  auto index_with_file = [&](json entry) {
    MrpackSpec s;
    s.index = {{"files", {entry}}};
    return s;
  };
  json no_sha = pack_file(catalogue_, "mods/a.jar", "a");
  no_sha["hashes"].erase("sha1");
  json wrong_sha = pack_file(catalogue_, "mods/w.jar", "w");
  // Forty zeros never match the SHA-1 of "w", so the download must be rejected after it is
  // fetched.
  wrong_sha["hashes"]["sha1"] = std::string(40, '0');
  json missing = pack_file(catalogue_, "mods/m.jar", "m");
  // Points the only download at a path the catalogue never served, giving a 404.
  missing["downloads"] = {"https://cdn.modrinth.com/data/nothing-here.jar"};
  json escape = pack_file(catalogue_, "../x", "x");
  json short_file = pack_file(catalogue_, "mods/s.jar", "s");
  // The body is 1 byte but 10 are declared, hence "got 1 of 10 bytes".
  short_file["fileSize"] = 10;
  MrpackSpec many_files;
  many_files.index = {{"files", json::array()}};
  // The loop runs limit + 1 times, one entry over the cap. The empty objects are never examined,
  // because the count alone refuses the index.
  for (std::size_t i = 0; i <= kModpackIndexFileLimit; ++i)
    many_files.index["files"].push_back(json::object());
  // An 18-byte body declared as 4 bytes must stop at the declared size.
  json oversize = pack_file(catalogue_, "mods/big.jar", "more than declared");
  oversize["fileSize"] = 4;

  MrpackSpec slip;
  slip.extra = {{.name = "overrides/../../evil.txt", .data = "evil"}};
  MrpackSpec damaged;
  // A wrong CRC on purpose, so the entry fails its checksum while it is extracted.
  damaged.extra = {{.name = "overrides/a.txt", .data = "abc", .crc = 1234u}};
  MrpackSpec no_index;
  no_index.no_index = true;
  MrpackSpec bad_json;
  bad_json.index_text = "{not json";
  MrpackSpec other_version;
  other_version.index = {{"dependencies", {{"minecraft", "1.20.1"}}}};
  MrpackSpec clash;  // an override file where an index file made a folder
  clash.index = {{"files", {pack_file(catalogue_, "config/a.txt", "a")}}};
  // "config" becomes a file in the overrides while the index has already made config/ a folder, so
  // the copy hits a directory.
  clash.overrides = {{"config", "a file"}};

  // Slugs are all different, so the cases share one catalogue. "absent" publishes nothing at all,
  // while "no-build" has a version only for a release candidate, hence the singular "build" in its
  // text.
  const std::vector<Case> cases = {
      {"absent", [](const std::string&) {}, "No Minecraft 1.21.11 Fabric builds found for 'Title'"},
      {"no-build",
       [&](const std::string&) {
         catalogue_.add_project({{"project_id", "PK-nb"}, {"slug", "no-build"}});
         catalogue_.add_version({{"id", "nb1"},
                                 {"project_id", "PK-nb"},
                                 {"version_type", "release"},
                                 {"game_versions", {"1.21.11-rc1"}},
                                 {"loaders", {"fabric"}}});
       },
       "No Minecraft 1.21.11 Fabric build found for 'Title'"},
      {"no-url", with({}, {{"url", nullptr}}), "Missing .mrpack URL"},
      {"untrusted", with({}, {{"url", "https://example.org/p.mrpack"}}),
       "Safety guard blocked untrusted modpack URL."},
      {"plain-http", with({}, {{"url", "http://cdn.modrinth.com/p.mrpack"}}),
       "Safety guard blocked untrusted modpack URL."},
      {"no-sha", with({}, {{"hashes", json::object()}}),
       "Safety guard blocked modpack archive without SHA-1."},
      {"bad-sha", with({}, {{"hashes", {{"sha1", std::string(40, 'a')}}}}),
       "SHA-1 mismatch on modpack archive: bad-sha.mrpack"},
      // A body past its declared size says so, whatever its digest.
      {"too-big", with({}, {{"size", 64}}),
       "Failed downloading too-big.mrpack: pack.mrpack is larger than 64 bytes."},
      {"short",
       [&](const std::string& slug) {
         const std::string archive = build_mrpack({});
         // Declares 100 bytes more than the archive has, so the download ends short. Only the
         // prefix is checked, because the byte counts depend on the archive's size.
         publish_pack(catalogue_, slug, archive, {{"size", archive.size() + 100}});
       },
       "Download of modpack archive ended short: short.mrpack (got *"},
      {"gone", with({}, {{"url", "https://cdn.modrinth.com/data/none.mrpack"}}),
       "Failed downloading gone.mrpack: HTTP 404 Not Found"},
      {"not-zip",
       [&](const std::string& slug) {
         publish_pack(catalogue_, slug, "plain text, not an archive");
       },
       "Could not extract .mrpack archive: invalid Zip archive: could not find central "
       "directory end"},
      {"slip", with(slip),
       "Could not extract .mrpack archive: the entry 'overrides/../../evil.txt' leaves the "
       "pack's folder."},
      {"damaged", with(damaged),
       "Could not extract .mrpack archive: Failed extracting overrides/a.txt: Invalid checksum"},
      {"no-index", with(no_index), "Invalid .mrpack: missing modrinth.index.json"},
      {"bad-json", with(bad_json),
       "parse error at line 1, column 2: unexpected 'n'; expected a member name"},
      {"many-files", with(many_files),
       "Invalid .mrpack: modrinth.index.json lists more than 10000 files."},
      {"other-version", with(other_version),
       "This modpack targets Minecraft 1.20.1, but only Minecraft 1.21.11 is supported."},
      {"escape", with(index_with_file(escape)), "Safety guard blocked path traversal: ../x"},
      {"file-no-sha", with(index_with_file(no_sha)),
       "Safety guard blocked modpack file without SHA-1: mods/a.jar"},
      {"file-bad-sha", with(index_with_file(wrong_sha)),
       "SHA-1 mismatch on modpack file: mods/w.jar"},
      {"file-too-big", with(index_with_file(oversize)),
       "Failed downloading mods/big.jar: big.jar is larger than 4 bytes."},
      {"file-short", with(index_with_file(short_file)),
       "Download of modpack file ended short: mods/s.jar (got 1 of 10 bytes)"},
      {"file-gone", with(index_with_file(missing)),
       "Failed downloading mods/m.jar: HTTP 404 Not Found"},
      // A system error has the system's words (it once answered an empty text).
      {"file-over-folder", with(clash), "Is a directory (os error 21)"},
  };
  // The cases run in order on the same fixture, so each must clean up after itself; the checks
  // after the loop then cover all of them.
  for (const auto& c : cases) {
    c.arrange(c.slug);
    auto got = install(c.slug);
    ASSERT_FALSE(got.ok()) << c.slug;
    if (c.text.ends_with("*"))
      EXPECT_TRUE(got.message().starts_with(c.text.substr(0, c.text.size() - 1)))
          << c.slug << ": " << got.message();
    else
      EXPECT_EQ(got.message(), c.text) << c.slug;
    EXPECT_EQ(entries_in(options_.temp_dir), 0u) << c.slug;
    // No profile folder, whole or half built.
    if (stdfs::exists(profiles())) {
      EXPECT_EQ(entries_in(profiles()), 0u) << c.slug;
    }
  }
  // Where the "slip" and "escape" entries would have landed had they escaped the stage or the
  // profile.
  EXPECT_FALSE(stdfs::exists(temp_.path() / "evil.txt"));
  EXPECT_FALSE(stdfs::exists(root_.path() / "x"));
  EXPECT_FALSE(stdfs::exists(profiles() / "x"));
  // A file with a wrong digest is never put in place.
  for (const auto& e : stdfs::recursive_directory_iterator(profiles()))
    EXPECT_NE(e.path().filename(), "w.jar");

  // Versions whose files list is empty.
  catalogue_.add_project({{"project_id", "PK-e"}, {"slug", "empty"}});
  // The version exists and matches, but it has no file to download at all.
  catalogue_.add_version({{"id", "e1"},
                          {"project_id", "PK-e"},
                          {"version_type", "release"},
                          {"game_versions", {"1.21.11"}},
                          {"loaders", {"fabric"}},
                          {"files", json::array()}});
  auto empty = install("empty");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.message(), "No .mrpack download file found.");
}

// Link entries are not extracted, and the copy passes over links in the
// stage; nothing lands outside the profile folder.
TEST_F(ModpackNet, LinkEntriesAreNotExtracted) {
  MrpackSpec spec;
  spec.overrides = {{"ok.txt", "ok"}};
  qx::testing::ZipEntrySpec link{.name = "overrides/link", .data = "/etc/passwd"};
  // The high 16 bits of a Zip entry's external attributes hold a Unix mode, and 0120777 marks a
  // symbolic link. One link names an absolute file and one names the parent folder.
  link.external_attributes = 0120777u << 16;
  qx::testing::ZipEntrySpec dir_link{.name = "overrides/up", .data = ".."};
  dir_link.external_attributes = 0120777u << 16;
  spec.extra = {link, dir_link};
  publish_pack(catalogue_, "links", build_mrpack(spec));
  auto pack = install("links");
  ASSERT_TRUE(pack.ok()) << pack.message();
  // Only ok.txt counts; neither link entry is extracted or counted.
  EXPECT_EQ(pack->overridesExtracted, 1u);
  EXPECT_EQ(read_all(pack->gameDir / "ok.txt"), "ok");
  // symlink_status is used so that a dangling link at that name would still count as existing.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(pack->gameDir / "link")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(pack->gameDir / "up")));
}

// Archives whose entries would fill the disk are refused, by the sizes they
// declare before anything is unpacked, and an entry stops at its declared
// size while it unpacks; the sentence names the archive and the entry.
TEST_F(ModpackNet, ArchivesThatWouldFillTheDiskAreRefused) {
  // All-zero data compresses far below its size, so the "bomb" is refused by how far it inflates
  // even with 1 TiB free.
  const std::string zeros(65u << 20, '\0');  // deflates to about 64 KB
  const std::string ten_mib(10u << 20, 'x');
  struct Case {
    std::string slug;
    std::vector<qx::testing::ZipEntrySpec> entries;
    std::uint64_t free_bytes;
    std::string text;  // a prefix
  };
  const std::vector<Case> cases = {
      {"bomb",
       {{.name = "overrides/zeros.bin", .data = zeros, .method = qx::testing::kZipDeflate}},
       std::uint64_t{1} << 40,
       "Refused bomb.mrpack: the entry 'overrides/zeros.bin' inflates from "},
      {"no-room",
       {{.name = "overrides/a.bin", .data = ten_mib}, {.name = "overrides/b.bin", .data = ten_mib}},
       unpack::kModpackArchive.free_space_margin +
           (30u << 20),  // 30 MiB for the stage and the profile together (with the index)
       "Refused no-room.mrpack: with the entry 'overrides/b.bin' it unpacks to 20971522 bytes, "
       "more than the free disk space allows (keeping 256 MiB free)."},
      {"liar",
       {{.name = "overrides/small.bin", .data = ten_mib, .size = std::uint64_t{1000}}},
       std::uint64_t{1} << 40,
       "Could not extract .mrpack archive: Failed extracting overrides/small.bin: entry data is "
       "longer than its recorded size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    MrpackSpec spec;
    spec.extra = c.entries;
    publish_pack(catalogue_, c.slug, build_mrpack(spec));
    // The free-space probe reports the current case's figure for every path asked about.
    options_.free_space = [&](const stdfs::path&) { return std::optional(c.free_bytes); };
    auto got = install(c.slug);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.message().starts_with(c.text)) << got.message();
    EXPECT_EQ(entries_in(options_.temp_dir), 0u);
    if (stdfs::exists(profiles())) {
      EXPECT_EQ(entries_in(profiles()), 0u);
    }
  }
}

// What the index's files and the overrides will take is judged against the
// free space, less the kit's margin, before the first file is fetched: a file
// whose size the index leaves out or writes as text counts at the cap its
// download stops at.
TEST_F(ModpackNet, FilesAndOverridesThatWouldFillTheDiskAreRefusedBeforeTheFirstDownload) {
  const std::string body(1000, 'j');
  // The download cap that a file without a usable declared size is counted at.
  const std::uint64_t cap = 512ull << 20;
  const auto files = [&](const std::string& slug, int count) {
    json list = json::array();
    for (int i = 0; i < count; ++i)
      list.push_back(pack_file(catalogue_, slug + "/m" + std::to_string(i) + ".jar", body));
    return list;
  };
  struct Case {
    std::string slug;
    MrpackSpec spec;
    std::uint64_t needed;
    std::string words;  // what the refusal says of them
    std::uint64_t fetched;
  };
  std::vector<Case> cases;
  {
    MrpackSpec spec;
    spec.index = {{"files", files("heavy", 12)}};
    // Not fetched, so not counted.
    json server_only = pack_file(catalogue_, "mods/server.jar", std::string(5000, 's'));
    server_only["env"]["client"] = "unsupported";
    spec.index["files"].push_back(server_only);
    // Twelve 1000-byte files make 12000; the 5000-byte server-only file is never fetched and so
    // not counted.
    cases.push_back({"heavy", spec, 12000, "12000 bytes", 12});
  }
  {
    MrpackSpec spec;
    spec.index = {{"files", files("sizeless", 3)}};
    spec.index["files"][1].erase("fileSize");
    // The missing size and the size written as text each count at the cap: 1000 + 2 × 512 MiB.
    spec.index["files"][2]["fileSize"] = "1000";
    cases.push_back({"sizeless", spec, 1000 + 2 * cap,
                     std::to_string(1000 + 2 * cap) +
                         " bytes (2 files without a declared size counted at 512 MiB each)",
                     3});
  }
  {
    MrpackSpec spec;
    spec.index = {{"files", files("overridden", 1)}};
    spec.overrides = {{"config/big.bin", std::string(2u << 20, 'o')}};
    spec.client_overrides = {{"options.txt", std::string(1u << 20, 'c')}};
    // 1000 for the one file plus 2 MiB and 1 MiB of overrides gives 3146728.
    cases.push_back({"overridden", spec, 1000 + (3u << 20), "3146728 bytes", 1});
  }
  const std::uint64_t margin = unpack::kModpackArchive.free_space_margin;
  std::uint64_t free_bytes = 0;
  // Paths outside the profiles folder (the archive's own check) always see 1 TiB, so only the
  // files-and-overrides check can refuse.
  options_.free_space = [&](const stdfs::path& p) {
    // The archive's own judgement sees room enough; the files' sees `free_bytes`.
    return std::optional(p.string().find("/profiles") == std::string::npos ? std::uint64_t{1} << 40
                                                                           : free_bytes);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    publish_pack(catalogue_, c.slug, build_mrpack(c.spec));
    // Counts every request so far for this slug's pack files. A refused install adds none, so
    // after the install the count equals the number fetched.
    const auto file_requests = [&] {
      std::size_t n = 0;
      for (const auto& r : net_.requests())
        n += r.target.find("/packfiles/" + c.slug + "/") != std::string::npos;
      return n;
    };

    // One byte short of margin plus need must refuse before any file request, and leave no
    // folders.
    free_bytes = margin + c.needed - 1;
    auto refused = install(c.slug);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Refused " + c.slug +
                                     ".mrpack: its files and overrides take up to " + c.words +
                                     ", more than the free disk space allows (keeping 256 MiB "
                                     "free).");
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_EQ(entries_in(options_.temp_dir), 0u);
    EXPECT_EQ(entries_in(profiles()), 0u);

    // Exactly margin plus need is enough, so the boundary is inclusive.
    free_bytes = margin + c.needed;
    auto installed = install(c.slug);
    ASSERT_TRUE(installed.ok()) << installed.message();
    EXPECT_EQ(installed->modsInstalled, c.fetched);
    EXPECT_EQ(file_requests(), c.fetched);
    // Removed so that the next case's check that profiles() is empty holds.
    stdfs::remove_all(installed->gameDir);
  }
}

// Each hostile archive is refused by the archive kit before anything of it
// is unpacked.
TEST_F(ModpackNet, HostileArchivesAreRefusedBeforeAnythingIsUnpacked) {
  // A minimal index of "{}" goes into every hostile archive, so only the hostile entry can cause
  // the failure.
  const std::vector<qx::testing::ZipEntrySpec> index = {
      {.name = "modrinth.index.json", .data = "{}"}};
  int n = 0;
  for (const auto& h : qx::testing::hostile_zips("overrides/x.bin", index)) {
    SCOPED_TRACE(h.label);
    const std::string slug = "hostile-" + std::to_string(n++);
    publish_pack(catalogue_, slug, h.bytes);
    auto got = install(slug);
    ASSERT_FALSE(got.ok());
    // A hostile archive with no refusal text gets past the size checks and is stopped while it
    // unpacks; the others must be refused up front, under the archive's name.
    if (h.refusal.empty())
      EXPECT_EQ(got.message(),
                "Could not extract .mrpack archive: Failed extracting overrides/x.bin: entry data "
                "is longer than its recorded size");
    else
      EXPECT_TRUE(got.message().starts_with("Refused " + slug + ".mrpack: " + h.refusal))
          << got.message();
    EXPECT_EQ(entries_in(options_.temp_dir), 0u);
    if (stdfs::exists(profiles())) {
      EXPECT_EQ(entries_in(profiles()), 0u);
    }
  }
}

// The child side of the kill test below: installs the pack named by
// QX_PACK_SLUG until it is killed.
TEST(ModpackChild, DISABLED_InstallsUntilKilled) {
  // Runs only in a child started by the kill test. Its network is routed through the parent's
  // fake, and its folders come from the environment.
  http::Engine engine;
  qx::testing::route_from_parent(engine);
  ModpackOptions options;
  options.temp_dir = std::getenv("QX_PACK_TEMP");
  (void)install_modpack(engine, std::getenv("QX_PACK_ROOT"), std::getenv("QX_PACK_SLUG"), "T",
                        options);
}

// A run killed in the middle of an install leaves its work folder and its
// half-built profile; the next start-up's sweep removes both, and no profile
// folder ever shows under its own name.
TEST_F(ModpackNet, AKilledInstallLeavesNothingAfterTheNextStart) {
  MrpackSpec spec;
  // slow.jar is listed after first.jar, so first.jar is already in the profile when slow.jar
  // stalls.
  json slow = pack_file(catalogue_, "mods/slow.jar", std::string(4096, 's'));
  spec.index = {{"files", {pack_file(catalogue_, "mods/first.jar", "first"), slow}}};
  publish_pack(catalogue_, "slow", build_mrpack(spec));
  // Replaces the catalogue's reply for slow.jar with one that stalls after a few bytes
  // (stall_after), keeping the child inside that download.
  net_.route("cdn.modrinth.com", "/data/packfiles/mods/slow.jar", [](const fakenet::Request&) {
    auto r = fakenet::Reply::bytes(std::make_shared<const std::string>(4096, 's'));
    r.stall_after = 10;
    return r;
  });
  auto child =
      qx::testing::spawn_child_case("ModpackChild.DISABLED_InstallsUntilKilled", net_,
                                    {"QX_PACK_TEMP=" + options_.temp_dir.string(),
                                     "QX_PACK_ROOT=" + root_.path().string(), "QX_PACK_SLUG=slow"});
  ASSERT_TRUE(child.ok()) << child.message();
  // Killed once the first file is in the half-built profile.
  const auto first_in_place = [&] {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(profiles(), ec))
      if (stdfs::exists(e.path() / "mods/first.jar")) return true;
    return false;
  };
  // Waits up to 60 seconds for first.jar to appear in any folder under profiles().
  ASSERT_TRUE(qx::testing::eventually(first_in_place, std::chrono::seconds(60)));
  ASSERT_TRUE(child->kill().ok());
  child->wait();
  // The killed run leaves exactly one work folder behind.
  EXPECT_EQ(entries_in(options_.temp_dir), 1u);
  // The half-built profile sits only under the build prefix, never under its final name.
  for (const auto& e : stdfs::directory_iterator(profiles()))
    EXPECT_TRUE(e.path().filename().string().starts_with(kModpackBuildPrefix)) << e.path();

  // Pairs each name reader with the folder it scans: work names directly in the temp folder, build
  // names directly in profiles(). The sweep must remove exactly those two leftovers.
  downloads::SweepPlaces places{{root_.path(), options_.temp_dir},
                                {{&modpack_work_name, downloads::directly_in(options_.temp_dir)},
                                 {&modpack_build_name, downloads::directly_in(profiles())}},
                                {}};
  EXPECT_EQ(downloads::sweep_leftovers(places, stdfs::file_time_type::clock::now() + 1s), 2u);
  EXPECT_EQ(entries_in(options_.temp_dir), 0u);
  EXPECT_EQ(entries_in(profiles()), 0u);
}

// Leading byte-order marks are passed over in blocks, whole marks only: the
// index's text starts after the last one, wherever the blocks end.
TEST(ModpackIndex, LeadingByteOrderMarksArePassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string index = R"({"name":"Marked","files":[]})";
  const auto marks = [&](std::size_t n) {
    std::string out;
    // Each mark is three bytes; reserving up front avoids regrowth for the 200000-mark case.
    out.reserve(n * mark.size());
    for (std::size_t i = 0; i < n; ++i) out += mark;
    return out;
  };
  const struct {
    std::string text;
    const char* name;  // the name read, or null when the text is not an index
  } cases[] = {
      {index, "Marked"},
      {marks(1) + index, "Marked"},
      {marks(21845) + index, "Marked"},  // one block of marks exactly
      {marks(21846) + index, "Marked"},
      {marks(200000) + index, "Marked"},
      {marks(21845) + "\xEF\xBB" + index, nullptr},  // a part of a mark is text
      {marks(3) + "\xEF" + index, nullptr},
      {marks(21846), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    qx::testing::TempDir stage;
    // Written in binary so the marks reach the file byte for byte.
    std::ofstream(stage.path() / "modrinth.index.json", std::ios::binary) << c.text;
    const auto read = read_modpack_index(stage.path());
    if (c.name) {
      ASSERT_TRUE(read.ok()) << read.message();
      // value("name", "") falls back to "" when the parsed index has no name.
      EXPECT_EQ(read->value("name", ""), c.name);
    } else {
      EXPECT_FALSE(read.ok());
    }
  }
}

TEST(CopyTreeInto, CopiesRegularFilesOnlyAndNeverFollowsLinks) {
  qx::testing::TempDir src, dst, outside;
  stdfs::create_directories(src.path() / "a/b");
  std::ofstream(src.path() / "a/b/f.txt") << "f";
  std::ofstream(src.path() / "top.txt") << "new";
  std::ofstream(outside.path() / "secret") << "secret";
  stdfs::create_symlink(outside.path() / "secret", src.path() / "ln");
  stdfs::create_directory_symlink(outside.path(), src.path() / "dirln");
  // A named pipe in the source must be passed over, not opened and read.
  ASSERT_EQ(::mkfifo((src.path() / "fifo").c_str(), 0600), 0);
  // A link planted at a destination name is replaced, not written through.
  stdfs::create_symlink(outside.path() / "victim", dst.path() / "top.txt");
  std::ofstream(outside.path() / "victim") << "victim";

  // The counter starts at 5 to show that the copy adds to it: the two regular files (a/b/f.txt and
  // top.txt) bring it to 7.
  std::uint64_t counter = 5;
  Status st = copy_tree_into(src.path(), dst.path(), "", counter);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(counter, 7u);
  EXPECT_EQ(read_all(dst.path() / "a/b/f.txt"), "f");
  EXPECT_EQ(read_all(dst.path() / "top.txt"), "new");
  EXPECT_FALSE(stdfs::is_symlink(dst.path() / "top.txt"));
  EXPECT_EQ(read_all(outside.path() / "victim"), "victim");
  for (const char* absent : {"ln", "dirln", "fifo"})
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dst.path() / absent))) << absent;

  // A source folder that does not exist makes the copy fail.
  EXPECT_FALSE(copy_tree_into(src.path() / "missing", dst.path(), "", counter).ok());
  // Spaces, '!' and the non-ASCII letter are dropped, '_' and '-' are kept, and "-" plus the
  // number is appended.
  EXPECT_EQ(modpack_folder_name("My Pack!_v2-ü", 42), "pack-MyPack_v2--42");
}

// The work and build folders' names, and whose they are (0: an older build's,
// without an owner); a player's name that only starts like one is neither.
TEST(ModpackWorkNames, OnlyTheExactFormsAreTheLaunchers) {
  // Each case is a name, the reader that should parse it, and the owner it should report; nullopt
  // means the name is not one of the launcher's.
  const struct {
    std::string name;
    std::optional<fs::WorkName> (*reader)(std::string_view);
    std::optional<pid_t> owner;  // nullopt: not a work folder's name
  } cases[] = {
      {fs::owned_name(kModpackWorkPrefix, "1700000000000"), &modpack_work_name, ::getpid()},
      {"quarrix-pack-4711-1700000000000", &modpack_work_name, 4711},
      {"quarrix-pack-1700000000000", &modpack_work_name, 0},
      {"quarrix-pack-hd", &modpack_work_name, std::nullopt},
      {"quarrix-pack-world", &modpack_work_name, std::nullopt},
      {"quarrix-pack-4711-faithful", &modpack_work_name, std::nullopt},
      {"quarrix-pack-4711-", &modpack_work_name, std::nullopt},
      {"quarrix-pack-", &modpack_work_name, std::nullopt},
      {fs::owned_name(kModpackBuildPrefix, modpack_folder_name("slow", 1700000000000)),
       &modpack_build_name, ::getpid()},
      {".qx-building-4711-pack-My_v2--42", &modpack_build_name, 4711},
      {".qx-building-pack-slow-1700000000000", &modpack_build_name, 0},
      {".qx-building-4711-pack-slow", &modpack_build_name, std::nullopt},
      {".qx-building-4711-profile-0a1b2c3d", &modpack_build_name, std::nullopt},
      {".qx-building-pack-my pack-1", &modpack_build_name, std::nullopt},
      {"pack-slow-1700000000000", &modpack_build_name, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto work = c.reader(c.name);
    ASSERT_EQ(work.has_value(), c.owner.has_value());
    if (work) {
      // An owner of 0 marks the older form without an owner, and the reader reports it as no owner
      // at all.
      EXPECT_EQ(work->owner, *c.owner == 0 ? std::nullopt : c.owner);
    }
  }
}

}  // namespace
}  // namespace qx::mods
