#include "mods/modpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "modpack_fixture.h"
#include "modrinth_fixture.h"
#include "support/temp_dir.h"

namespace qx::mods {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;
using testing::build_mrpack;
using testing::MrpackSpec;
using testing::pack_file;
using testing::publish_pack;

using qx::testing::read_all;

std::size_t entries_in(const stdfs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir)) ++n;
  return n;
}

class ModpackNet : public testing::ModrinthNetTest {
 protected:
  ModpackNet() {
    options_.temp_dir = temp_.path() / "tmp";
    stdfs::create_directories(options_.temp_dir);
  }
  Result<ModpackInstall> install(const std::string& slug, const std::string& title = "Title") {
    return install_modpack(engine_, root_.path(), slug, title, options_);
  }
  stdfs::path profiles() const { return root_.path() / "profiles"; }

  qx::testing::TempDir root_;
  qx::testing::TempDir temp_;
  ModpackOptions options_;
};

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
  json server_only = pack_file(catalogue_, "mods/server.jar", "s");
  server_only["env"]["client"] = "unsupported";
  json untrusted = pack_file(catalogue_, "mods/b.jar", "b");
  untrusted["downloads"] = {"http://cdn.modrinth.com/b.jar", 7, "https://example.org/b.jar"};
  spec.index["files"].push_back(server_only);
  spec.index["files"].push_back(untrusted);
  spec.index["files"].push_back({{"downloads", json::array()}});  // no path
  spec.index_text = "\xEF\xBB\xBF\xEF\xBB\xBF" + spec.index.dump();
  spec.overrides = {{"config/x.txt", "from overrides"}, {"options.txt", "from overrides"}};
  spec.client_overrides = {{"options.txt", "from client"}, {"sub/dir/y.txt", "y"}};
  publish_pack(catalogue_, "cool.pack", build_mrpack(spec));

  options_.now_ms = [] { return std::int64_t{1700000001234}; };
  auto pack = install("cool.pack");
  ASSERT_TRUE(pack.ok()) << pack.message();
  EXPECT_EQ(pack->name, "Cool Pack");
  EXPECT_EQ(pack->mcVersion, "1.21.11");
  EXPECT_EQ(pack->gameDir, profiles() / "pack-coolpack-1234");
  EXPECT_EQ(pack->modsInstalled, 3u);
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
  EXPECT_EQ(
      reqs[0].target,
      "/v2/project/cool.pack/version?game_versions=%5B%221.21.11%22%5D&loaders=%5B%22fabric%22%5D");
  for (const auto& r : reqs) EXPECT_EQ(r.headers.get("user-agent"), "Quarrix-Client/1.0.4");

  // A second install at the same millisecond gets its own folders.
  auto again = install("cool.pack");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->gameDir, profiles() / "pack-coolpack-1235");
}

TEST_F(ModpackNet, VersionChoiceAndNameFallback) {
  MrpackSpec good;
  good.index = {{"name", " \t "}};
  const std::string archive = build_mrpack(good);
  const std::string bad = "not a zip";
  catalogue_.add_project({{"project_id", "PK-c"}, {"slug", "choice"}, {"project_type", "modpack"}});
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

// Every failure: its text, no work folder left behind, and whether the
// profile folder was made.
TEST_F(ModpackNet, FailuresAndTheirTexts) {
  struct Case {
    std::string slug;
    std::function<void(const std::string& slug)> arrange;
    std::string text;  // exact, or a prefix when it ends with "*"
    bool profile_folder = false;
  };
  auto with = [&](MrpackSpec spec, json file = json::object()) {
    return [this, spec, file](const std::string& slug) {
      publish_pack(catalogue_, slug, build_mrpack(spec), file);
    };
  };
  MrpackSpec files_spec;
  auto index_with_file = [&](json entry) {
    MrpackSpec s;
    s.index = {{"files", {entry}}};
    return s;
  };
  json no_sha = pack_file(catalogue_, "mods/a.jar", "a");
  no_sha["hashes"].erase("sha1");
  json wrong_sha = pack_file(catalogue_, "mods/w.jar", "w");
  wrong_sha["hashes"]["sha1"] = std::string(40, '0');
  json missing = pack_file(catalogue_, "mods/m.jar", "m");
  missing["downloads"] = {"https://cdn.modrinth.com/data/nothing-here.jar"};
  json escape = pack_file(catalogue_, "../x", "x");

  MrpackSpec slip;
  slip.extra = {{.name = "overrides/../../evil.txt", .data = "evil"}};
  MrpackSpec damaged;
  damaged.extra = {{.name = "overrides/a.txt", .data = "abc", .crc = 1234u}};
  MrpackSpec no_index;
  no_index.no_index = true;
  MrpackSpec bad_json;
  bad_json.index_text = "{not json";
  MrpackSpec other_version;
  other_version.index = {{"dependencies", {{"minecraft", "1.20.1"}}}};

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
      {"gone", with({}, {{"url", "https://cdn.modrinth.com/data/none.mrpack"}}),
       "Failed downloading gone.mrpack: HTTP 404 Not Found"},
      {"not-zip",
       [&](const std::string& slug) {
         publish_pack(catalogue_, slug, "plain text, not an archive");
       },
       "Could not extract .mrpack archive."},
      {"slip", with(slip), "Could not extract .mrpack archive."},
      {"damaged", with(damaged), "Could not extract .mrpack archive."},
      {"no-index", with(no_index), "Invalid .mrpack: missing modrinth.index.json"},
      {"bad-json", with(bad_json), "[json.exception.parse_error*"},
      {"other-version", with(other_version),
       "This modpack targets Minecraft 1.20.1, but only Minecraft 1.21.11 is supported."},
      {"escape", with(index_with_file(escape)), "Safety guard blocked path traversal: ../x", true},
      {"file-no-sha", with(index_with_file(no_sha)),
       "Safety guard blocked modpack file without SHA-1: mods/a.jar", true},
      {"file-bad-sha", with(index_with_file(wrong_sha)),
       "SHA-1 mismatch on modpack file: mods/w.jar", true},
      {"file-gone", with(index_with_file(missing)),
       "Failed downloading mods/m.jar: HTTP 404 Not Found", true},
  };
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
    std::string filtered;
    for (char ch : c.slug)
      if (ch != '.') filtered += ch;
    bool made = false;
    if (stdfs::exists(profiles()))
      for (const auto& e : stdfs::directory_iterator(profiles()))
        made |= e.path().filename().string().starts_with("pack-" + filtered + "-");
    EXPECT_EQ(made, c.profile_folder) << c.slug;
  }
  EXPECT_FALSE(stdfs::exists(temp_.path() / "evil.txt"));
  EXPECT_FALSE(stdfs::exists(root_.path() / "x"));
  EXPECT_FALSE(stdfs::exists(profiles() / "x"));
  // A file with a wrong digest is never put in place.
  for (const auto& e : stdfs::recursive_directory_iterator(profiles()))
    EXPECT_NE(e.path().filename(), "w.jar");

  // Versions whose files list is empty.
  catalogue_.add_project({{"project_id", "PK-e"}, {"slug", "empty"}});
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
  link.external_attributes = 0120777u << 16;
  qx::testing::ZipEntrySpec dir_link{.name = "overrides/up", .data = ".."};
  dir_link.external_attributes = 0120777u << 16;
  spec.extra = {link, dir_link};
  publish_pack(catalogue_, "links", build_mrpack(spec));
  auto pack = install("links");
  ASSERT_TRUE(pack.ok()) << pack.message();
  EXPECT_EQ(pack->overridesExtracted, 1u);
  EXPECT_EQ(read_all(pack->gameDir / "ok.txt"), "ok");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(pack->gameDir / "link")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(pack->gameDir / "up")));
}

TEST(CopyTreeInto, CopiesRegularFilesOnlyAndNeverFollowsLinks) {
  qx::testing::TempDir src, dst, outside;
  stdfs::create_directories(src.path() / "a/b");
  std::ofstream(src.path() / "a/b/f.txt") << "f";
  std::ofstream(src.path() / "top.txt") << "new";
  std::ofstream(outside.path() / "secret") << "secret";
  stdfs::create_symlink(outside.path() / "secret", src.path() / "ln");
  stdfs::create_directory_symlink(outside.path(), src.path() / "dirln");
  ASSERT_EQ(::mkfifo((src.path() / "fifo").c_str(), 0600), 0);
  // A link planted at a destination name is replaced, not written through.
  stdfs::create_symlink(outside.path() / "victim", dst.path() / "top.txt");
  std::ofstream(outside.path() / "victim") << "victim";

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

  EXPECT_FALSE(copy_tree_into(src.path() / "missing", dst.path(), "", counter).ok());
  EXPECT_EQ(modpack_folder_name("My Pack!_v2-ü", 42), "pack-MyPack_v2--42");
}

}  // namespace
}  // namespace qx::mods
