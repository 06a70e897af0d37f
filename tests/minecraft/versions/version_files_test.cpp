// The parts of the version code that read service JSON and the file system,
// without the network.
#include <gtest/gtest.h>

#include <fstream>

#include "downloads/verified_download.h"
#include "minecraft/launch/launch_download_sets.h"
#include "minecraft/versions/fabric_install.h"
#include "minecraft/versions/version_download.h"
#include "minecraft/versions/version_list.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

// Writes the bytes to the file after creating any missing parent folders, so a test can lay out an
// install tree under the temporary root in one call.
void touch(const stdfs::path& p, const std::string& bytes = "x") {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Builds an object whose "versions" array has one entry per (id, type) pair, kept in the given
// order, with a URL made from the id and one fixed release time, so only id and type differ
// between entries.
json manifest_of(const std::vector<std::pair<std::string, std::string>>& id_type) {
  json versions = json::array();
  for (const auto& [id, type] : id_type)
    versions.push_back({{"id", id},
                        {"type", type},
                        {"url", "https://x/" + id + ".json"},
                        {"releaseTime", "2025-01-01T00:00:00+00:00"}});
  return {{"versions", versions}};
}

// Only entries typed exactly "release" pass when snapshots are off, so "Release" with a capital
// and "old_beta" are dropped, leaving 1.21.11 and 1.21.9 in manifest order. Turning snapshots on
// adds the leading snapshot in its place, for three entries.
TEST(VersionManifest, KeepsReleasesAndOptionallySnapshotsInOrder) {
  qx::testing::TempDir root;
  const json m = manifest_of({{"25w01a", "snapshot"},
                              {"1.21.11", "release"},
                              {"b1.7", "old_beta"},
                              {"1.21.10", "Release"},
                              {"1.21.9", "release"}});
  auto plain = parse_version_manifest(m, root.path(), false);
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[0].id, "1.21.11");
  EXPECT_EQ((*plain)[1].id, "1.21.9");
  auto snaps = parse_version_manifest(m, root.path(), true);
  ASSERT_EQ(snaps->size(), 3u);
  EXPECT_EQ((*snaps)[0].id, "25w01a");
  EXPECT_EQ((*snaps)[0].type, "snapshot");
}

// The cap of 100 counts entries kept, not entries read. Among 150 entries the even indices are
// releases, so with snapshots off all 75 releases fit. With both kinds on, the list stops after r0
// through r99.
TEST(VersionManifest, StopsAtOneHundredAcrossKinds) {
  qx::testing::TempDir root;
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 150; ++i)
    many.emplace_back("r" + std::to_string(i), i % 2 ? "snapshot" : "release");
  auto releases = parse_version_manifest(manifest_of(many), root.path(), false);
  EXPECT_EQ(releases->size(), 75u);
  auto all = parse_version_manifest(manifest_of(many), root.path(), true);
  ASSERT_EQ(all->size(), 100u);
  EXPECT_EQ(all->back().id, "r99");
}

// Entries with missing members are still listed: a missing type reads as "release", and a missing
// id or a non-string url becomes an empty string. Installed needs the version's JSON file inside
// versions/<id>/, so the 1.21.9 folder holding only a jar is not installed.
TEST(VersionManifest, MissingMembersAndInstalledFlag) {
  qx::testing::TempDir root;
  touch(root / "versions/1.21.11/1.21.11.json");
  touch(root / "versions/1.21.9/1.21.9.jar");
  // The four entries have, in order: no type; no id and a numeric url; a jar but no version file;
  // and an id that would leave the versions folder.
  const json m = json::parse(R"({"versions":[{"id":"1.21.11"},{"type":"release","url":5},
      {"id":"1.21.9","type":"release"},{"id":"../x","type":"release"}]})");
  auto list = parse_version_manifest(m, root.path(), false);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].type, "release");
  EXPECT_TRUE((*list)[0].installed);
  EXPECT_EQ((*list)[1].id, "");
  EXPECT_EQ((*list)[1].url, "");
  EXPECT_FALSE((*list)[2].installed);  // a jar without its version file
  EXPECT_FALSE((*list)[3].installed);
  // The JSON form writes the fields in a fixed order, with absent strings written as "".
  EXPECT_EQ(to_json((*list)[0]).dump(),
            R"({"id":"1.21.11","type":"release","releaseTime":"","url":"","installed":true})");
}

// An empty object, an object-valued "versions" and a bare array all fail with the same message. An
// empty "versions" array is valid and gives an empty list.
TEST(VersionManifest, RefusesAManifestWithoutAVersionArray) {
  qx::testing::TempDir root;
  for (const char* text : {R"({})", R"({"versions":{}})", R"([1])"}) {
    auto r = parse_version_manifest(json::parse(text), root.path(), false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Invalid Mojang manifest");
  }
  EXPECT_TRUE(
      parse_version_manifest(json::parse(R"({"versions":[]})"), root.path(), false)->empty());
}

// Deletion stays inside versions/<id>, so libraries survive. Deleting a version that is not
// installed still succeeds. Empty ids, "..", ids with either slash, and ids with a drive-style
// colon are refused and delete nothing.
TEST(DeleteInstalledVersion, RemovesOneFolderOnly) {
  qx::testing::TempDir root;
  touch(root / "versions/1.21.11/natives/lib.so");
  touch(root / "versions/1.21.11/1.21.11.json");
  touch(root / "libraries/a.jar");
  EXPECT_TRUE(delete_installed_version(root.path(), "1.21.11").ok());
  EXPECT_FALSE(stdfs::exists(root / "versions/1.21.11"));
  EXPECT_TRUE(stdfs::exists(root / "libraries/a.jar"));
  EXPECT_TRUE(delete_installed_version(root.path(), "1.8.9").ok());
  for (const char* bad : {"..", "a\\b", "", "../libraries", "c:"})
    EXPECT_FALSE(delete_installed_version(root.path(), bad).ok()) << bad;
  EXPECT_TRUE(stdfs::exists(root / "libraries/a.jar"));
}

// Only "a" and "e" give jobs: "b" is allowed only on osx and so is skipped on this host, "c" has
// no artifact, and "d" has an empty artifact. A negative size gives no expected size, as checked
// for "e".
TEST(VersionLibraries, SelectsArtifactsForThisSystem) {
  qx::testing::TempDir root;
  const json version = json::parse(R"({"libraries":[
    {"name":"a","downloads":{"artifact":{"path":"a/a.jar","url":"https://l/a.jar","sha1":"ab","size":3}}},
    {"name":"b","rules":[{"action":"allow","os":{"name":"osx"}}],
     "downloads":{"artifact":{"path":"b/b.jar","url":"https://l/b.jar"}}},
    {"name":"c","downloads":{"classifiers":{"natives-linux":{}}}},
    {"name":"d","downloads":{"artifact":{}}},
    {"name":"e","downloads":{"artifact":{"path":"e/e.jar","url":"https://l/e.jar","size":-1}}}
  ]})");
  auto libs = version_libraries(version, root / "libraries");
  ASSERT_TRUE(libs.ok());
  ASSERT_EQ(libs->size(), 2u);
  EXPECT_EQ((*libs)[0].name, "a");
  EXPECT_EQ((*libs)[0].path, "a/a.jar");
  // The destination is the library root joined with the artifact's relative path.
  EXPECT_EQ((*libs)[0].job.destination, root / "libraries/a/a.jar");
  EXPECT_EQ((*libs)[0].job.expected_sha1, "ab");
  EXPECT_EQ((*libs)[0].job.expected_size, 3u);
  EXPECT_EQ((*libs)[1].job.url, "https://l/e.jar");
  EXPECT_EQ((*libs)[1].job.expected_size, std::nullopt);
  EXPECT_TRUE(version_libraries(json::object(), root / "libraries")->empty());

  // An artifact path that climbs out of the library folder, is absolute or starts with a drive
  // letter makes the whole call fail rather than skipping that one library.
  for (const char* path : {"../evil.jar", "/etc/x.jar", "a/../../x.jar", "C:/x.jar"}) {
    json bad = {
        {"libraries", {{{"downloads", {{"artifact", {{"path", path}, {"url", "https://l/x"}}}}}}}}};
    EXPECT_FALSE(version_libraries(bad, root / "libraries").ok()) << path;
  }
}

// Entries without a name, or with a name of fewer than three colon parts ("a:b"), are skipped. A
// base URL works with or without a trailing slash, and a missing url falls back to the default
// repository. The digest URL is the jar URL plus ".sha1", and a sha1 given in the profile becomes
// the expected digest.
TEST(FabricLibraryJobs, MavenPathsBasesAndPublishedDigests) {
  qx::testing::TempDir root;
  const json profile = json::parse(R"({"libraries":[
    {"name":"a:b"},
    {"name":"g.h:a:1.0:natives","url":"https://repo.example/maven"},
    {"name":"net.fabricmc:loader:0.16.10"},
    {"name":"x:y:2","url":"https://repo.example/","sha1":"0123456789abcdef0123456789abcdef01234567"},
    {"url":"https://repo.example/"}
  ]})");
  auto jobs = fabric_library_jobs(profile, root / "libraries");
  ASSERT_TRUE(jobs.ok());
  ASSERT_EQ(jobs->size(), 3u);
  EXPECT_EQ((*jobs)[0].file.url, "https://repo.example/maven/g/h/a/1.0/a-1.0.jar");
  EXPECT_EQ((*jobs)[0].digest_url, "https://repo.example/maven/g/h/a/1.0/a-1.0.jar.sha1");
  EXPECT_EQ((*jobs)[0].file.destination, root / "libraries/g/h/a/1.0/a-1.0.jar");
  EXPECT_EQ((*jobs)[1].file.url,
            "https://maven.fabricmc.net/net/fabricmc/loader/0.16.10/loader-0.16.10.jar");
  EXPECT_FALSE((*jobs)[1].file.expected_sha1.has_value());
  EXPECT_EQ((*jobs)[2].file.expected_sha1, "0123456789abcdef0123456789abcdef01234567");

  const json plain_http =
      json::parse(R"({"libraries":[{"name":"g:a:1","url":"http://repo.example/"}]})");
  // A plain-http base URL, or a group of ".." that would climb out of the library folder, fails
  // the whole call.
  EXPECT_FALSE(fabric_library_jobs(plain_http, root / "libraries").ok());
  const json escaping = json::parse(R"({"libraries":[{"name":"g:..:1"}]})");
  EXPECT_FALSE(fabric_library_jobs(escaping, root / "libraries").ok());
}

}  // namespace
}  // namespace qx::minecraft
