/*
 * Tests install_modrinth_project against a fake network that serves a game version manifest, a
 * catalogue of projects and versions, and their files. An install resolves the root project's
 * version for the profile's game version and loader, queues the Fabric API on Fabric, walks
 * required dependencies, checks each file's URL, name and SHA-1, and writes into the kind's
 * content folder. The report holds installed file names and skipped notes, some of which are also
 * logged with a "[mods] " prefix. Later tests cover the pieces on their own: picking the primary
 * file, matching digests, ordering the plan, listing unresolved dependencies, and mapping kinds to
 * folders.
 */
#include "mods/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "fakenet/modrinth.h"
#include "modrinth_fixture.h"
#include "mods/content_dir.h"
#include "platform/digest.h"
#include "support/temp_dir.h"

namespace qx::mods {
namespace {

using nlohmann::json;

using qx::testing::read_all;

// A null project leaves "project_id" out and a null version leaves "version_id" out, so
// required(nullptr) is a required entry that names nothing.
json required(const char* project, json version = nullptr) {
  json d = {{"dependency_type", "required"}};
  if (project) d["project_id"] = project;
  if (!version.is_null()) d["version_id"] = version;
  return d;
}

// The manifest lists release 1.21, releases 1.21.1 to 1.21.11 and one snapshot, so the version
// filter has earlier releases to fall back on. The Fabric API project and its version are
// registered here because every Fabric install pulls them in. The log sink takes a mutex since one
// test installs from several threads.
class InstallNet : public testing::ModrinthNetTest {
 protected:
  InstallNet() {
    std::vector<std::pair<std::string, std::string>> releases = {{"1.21", "release"}};
    for (int i = 1; i <= 11; ++i) releases.push_back({"1.21." + std::to_string(i), "release"});
    releases.push_back({"1.21.11-rc1", "snapshot"});
    fakenet::serve_game_manifest(net_, fakenet::game_manifest(releases));
    profile_.id = "p1";
    profile_.mcVersion = "1.21.11";
    profile_.modLoader = "fabric";
    profile_.gameDir = dir_.path().string();
    options_.log = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    };
    project("P7dR8mSH", "fabric-api");
    version("fapi-1", "P7dR8mSH", "fabric-api.jar");
  }

  void project(const std::string& id, const std::string& slug, const std::string& type = "mod") {
    catalogue_.add_project({{"project_id", id}, {"slug", slug}, {"project_type", type}});
  }
  // A version with one file whose bytes are "<file> bytes".
  json version(const std::string& id, const std::string& project, const std::string& file,
               json deps = json::array(), json extra = json::object()) {
    // A stable build for 1.21.11 on both Fabric and Forge, with one primary file whose content is
    // the file name plus " bytes", which lets tests check what landed by reading it back.
    json v = {{"id", id},
              {"project_id", project},
              {"version_type", "release"},
              {"game_versions", {"1.21.11"}},
              {"loaders", {"fabric", "forge"}},
              {"date_published", "2025-01-01T00:00:00Z"},
              {"dependencies", deps},
              {"files", {{{"filename", file}, {"primary", true}, {"content", file + " bytes"}}}}};
    // update replaces top-level keys, so "extra" can swap out a whole field such as "loaders" or
    // "files".
    v.update(extra);
    return catalogue_.add_version(v);
  }

  Result<InstallReport> install(const std::string& slug, const std::string& kind = "mod") {
    return install_modrinth_project(engine_, profile_, slug, kind, options_);
  }
  std::filesystem::path mods() const { return dir_.path() / "mods"; }
  std::vector<std::string> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::vector<std::string> api_paths() const {
    std::vector<std::string> out;
    // The query string is cut off, so order and count of catalogue calls can be compared without
    // their filters.
    for (const auto& t : targets("api.modrinth.com")) out.push_back(t.substr(0, t.find('?')));
    return out;
  }

  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
  InstallOptions options_;
  mutable std::mutex mu_;
  std::vector<std::string> log_;
};

using Texts = std::vector<std::string>;

// Installed order is Fabric API, then b, then a, then x: both dependencies land before the root,
// and BBBB is also queried before AAAA.
TEST_F(InstallNet, FabricModWithTwoDependenciesInstallsInOrder) {
  project("AAAA", "a");
  project("BBBB", "b");
  project("XXXX", "x");
  version("a-1", "AAAA", "a.jar");
  version("b-1", "BBBB", "b.jar");
  version("x-1", "XXXX", "x.jar", {required("AAAA"), required("BBBB")});

  auto report = install("x");
  ASSERT_TRUE(report) << report.message();
  EXPECT_EQ(report->installed, (Texts{"fabric-api.jar", "b.jar", "a.jar", "x.jar"}));
  EXPECT_EQ(report->skipped, Texts{});
  EXPECT_EQ(log(), Texts{});
  // Each file's content shows it was downloaded from the catalogue, not made up locally.
  for (const char* name : {"fabric-api.jar", "a.jar", "b.jar", "x.jar"})
    EXPECT_EQ(read_all(mods() / name), std::string(name) + " bytes");
  // Nothing else is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mods()), {}), 4);

  // The manifest first, then the Fabric API, the mod and its dependencies depth-first.
  EXPECT_EQ(net_.requests().front().host, "piston-meta.mojang.com");
  EXPECT_EQ(api_paths(), (Texts{"/v2/project/P7dR8mSH/version", "/v2/project/x/version",
                                "/v2/project/BBBB/version", "/v2/project/AAAA/version"}));
  // URL-encoded JSON lists: the game versions are 1.21.11 and the seven releases before it, down
  // to 1.21.4, without the snapshot, and the loader is "fabric" only.
  EXPECT_EQ(targets("api.modrinth.com")[1],
            "/v2/project/x/version?game_versions=%5B%221.21.11%22%2C%221.21.10%22%2C%221.21.9%22%"
            "2C%221.21.8%22%2C%221.21.7%22%2C%221.21.6%22%2C%221.21.5%22%2C%221.21.4%22%5D&loaders="
            "%5B%22fabric%22%5D");
  for (const auto& r : net_.requests())
    EXPECT_EQ(r.headers.get("User-Agent"), "QUARRIX-CLIENT/1.0");
}

TEST_F(InstallNet, FabricApiIsQueuedOnceAndOnlyOnFabric) {
  project("XXXX", "x");
  // x requires the Fabric API twice, once in other letter case, and y lists "Fabric" with a
  // capital.
  version("x-1", "XXXX", "x.jar", {required("P7dR8mSH"), required("p7dr8msh")});
  project("YYYY", "y");
  version("y-1", "YYYY", "y.jar", json::array(), {{"loaders", {"forge", "neoforge", "Fabric"}}});
  struct Case {
    const char* loader;
    const char* slug;
    Texts api_paths;
    Texts installed;  // or, when `error` is set, the call fails with it
    const char* error = nullptr;
  };
  const Case cases[] = {
      {"fabric", "Fabric-API", {"/v2/project/Fabric-API/version"}, {"fabric-api.jar"}},
      {"fabric", "P7dR8mSH", {"/v2/project/P7dR8mSH/version"}, {"fabric-api.jar"}},
      // Catalogue ids are exact, so this one is unknown there; still it is not queued twice.
      {"fabric",
       "p7dr8msh",
       {"/v2/project/p7dr8msh/version"},
       {},
       "Modrinth query for 'p7dr8msh' failed with HTTP 404 Not Found"},
      {"fabric",
       "x",
       {"/v2/project/P7dR8mSH/version", "/v2/project/x/version"},
       {"fabric-api.jar", "x.jar"}},
      {"forge",
       "x",
       {"/v2/project/x/version", "/v2/project/P7dR8mSH/version"},
       {"fabric-api.jar", "x.jar"}},  // asked for by the mod itself, once
      {"forge", "y", {"/v2/project/y/version"}, {"y.jar"}},
      {"neoforge", "y", {"/v2/project/y/version"}, {"y.jar"}},
      {"Fabric", "y", {"/v2/project/y/version"}, {"y.jar"}},  // the rule needs "fabric" exactly
      {"neoforge", "Fabric-API", {"/v2/project/Fabric-API/version"}, {}},
  };
  // Each case starts from an empty "mods" folder and a cleared request log, so the paths and
  // installs belong to that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.loader) + " " + c.slug);
    std::filesystem::remove_all(mods());
    net_.clear_log();
    profile_.modLoader = c.loader;
    auto report = install(c.slug);
    EXPECT_EQ(api_paths(), c.api_paths);
    if (c.error) {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.message(), c.error);
    } else {
      ASSERT_TRUE(report) << report.message();
      EXPECT_EQ(report->installed, c.installed);
    }
  }
}

// The mod refusal happens before any request is sent. The resource pack is installed even though
// its version lists a required dependency.
TEST_F(InstallNet, VanillaProfileRefusesModsButTakesResourcePacks) {
  profile_.modLoader = "vanilla";
  project("RRRR", "pack", "resourcepack");
  version("r-1", "RRRR", "pack.zip", {required("AAAA")}, {{"loaders", {"minecraft"}}});
  auto refused = install("sodium");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            "Switch profile to Fabric, Forge, or NeoForge before installing mods.");
  EXPECT_EQ(net_.request_count(), 0u);

  auto pack = install("pack", "resourcepack");
  ASSERT_TRUE(pack) << pack.message();
  EXPECT_EQ(pack->installed, Texts{"pack.zip"});
  EXPECT_EQ(read_all(dir_.path() / "resourcepacks" / "pack.zip"), "pack.zip bytes");
  // No loader filter, no dependencies.
  EXPECT_EQ(api_paths(), Texts{"/v2/project/pack/version"});
  // The first catalogue query carries no loader filter for a resource pack.
  EXPECT_EQ(targets("api.modrinth.com")[0].find("loaders"), std::string::npos);
}

// Each pinned version that is missing, belongs to another project, is an alpha, has no files,
// targets another loader or another game version is rejected with a note, and the filtered query
// then picks d-good, the stable release. A pinned beta is accepted as it is.
TEST_F(InstallNet, RejectedPinnedVersionsFallBackToTheFilteredQuery) {
  profile_.modLoader = "forge";
  project("XXXX", "x");
  project("DDDD", "d");
  version("d-good", "DDDD", "d-good.jar");
  version("d-alpha", "DDDD", "d-alpha.jar", json::array(), {{"version_type", "alpha"}});
  version("other", "XXXX", "other.jar");
  version("d-nofiles", "DDDD", "none.jar", json::array(), {{"files", json::array()}});
  version("d-fabric", "DDDD", "d-fabric.jar", json::array(), {{"loaders", {"fabric"}}});
  version("d-old", "DDDD", "d-old.jar", json::array(), {{"game_versions", {"1.21.10"}}});
  version("d-beta", "DDDD", "d-beta.jar", json::array(),
          {{"version_type", "beta"}, {"date_published", "2020-01-01T00:00:00Z"}});
  struct Case {
    const char* pinned;
    const char* file;
    bool rejected;
  };
  const Case cases[] = {{"d-alpha", "d-good.jar", true},   {"other", "d-good.jar", true},
                        {"d-nofiles", "d-good.jar", true}, {"d-fabric", "d-good.jar", true},
                        {"d-old", "d-good.jar", true},     {"missing", "d-good.jar", true},
                        {"d-beta", "d-beta.jar", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pinned);
    std::filesystem::remove_all(mods());
    net_.clear_log();
    {
      std::lock_guard lock(mu_);
      log_.clear();
    }
    // A fresh root project per case, x1 to x7, so that a root already installed in an earlier case
    // does not affect the next one.
    const std::string root = "x" + std::to_string(++n);
    project("X" + std::to_string(n), root);
    version(root + "-v", "X" + std::to_string(n), root + ".jar", {required("DDDD", c.pinned)});
    auto report = install(root);
    ASSERT_TRUE(report) << report.message();
    EXPECT_EQ(report->installed, (Texts{c.file, root + ".jar"}));
    const std::string note = std::string("Pinned version ") + c.pinned +
                             " for DDDD rejected (wrong project, MC 1.21.11, loader forge, or "
                             "beta/alpha build); using filtered query.";
    if (c.rejected) {
      EXPECT_EQ(report->skipped, Texts{note});
      EXPECT_EQ(log(), Texts{"[mods] " + note});
      EXPECT_EQ(api_paths(),
                (Texts{"/v2/project/" + root + "/version", std::string("/v2/version/") + c.pinned,
                       "/v2/project/DDDD/version"}));
    } else {
      EXPECT_EQ(report->skipped, Texts{});
      EXPECT_EQ(api_paths(), (Texts{"/v2/project/" + root + "/version",
                                    std::string("/v2/version/") + c.pinned}));
    }
  }
}

// DDDD and dddd count as one dependency, the optional one and the one typed "Required" are never
// queried, and the entry naming nothing is ignored.
TEST_F(InstallNet, DependencyKeysAndDuplicates) {
  profile_.modLoader = "forge";
  project("XXXX", "x");
  project("DDDD", "d");
  version("d-1", "DDDD", "d.jar");
  // Listed twice, once in other letter case, once only by its version; optional ones ignored.
  version("x-1", "XXXX", "x.jar",
          {required("DDDD"),
           required("dddd"),
           required(nullptr, "d-1"),
           {{"dependency_type", "optional"}, {"project_id", "OPTL"}},
           {{"dependency_type", "Required"}, {"project_id", "CAPS"}},
           required(nullptr)});
  auto report = install("x");
  // The version-only dependency is keyed by its version id: its version belongs to DDDD,
  // so it is rejected, and the filtered query of the key "d-1" finds no project.
  ASSERT_FALSE(report);
  // The unresolved list names the key and its pin, joined after the root's name.
  EXPECT_EQ(report.message(), "Required dependencies failed for 'x': d-1 (pinned d-1)");
  // The version-only dependency is looked up before DDDD: its pin, then its filtered query, then
  // DDDD.
  EXPECT_EQ(api_paths(), (Texts{"/v2/project/x/version", "/v2/version/d-1",
                                "/v2/project/d-1/version", "/v2/project/DDDD/version"}));
  EXPECT_EQ(read_all(mods() / "d.jar"), "d.jar bytes");  // written files stay
  EXPECT_FALSE(std::filesystem::exists(mods() / "x.jar"));
}

// A failed root query returns its text as the error, logs it, and sends no file request.
TEST_F(InstallNet, RootQueryFailureEndsTheCallAndWritesNothing) {
  profile_.modLoader = "forge";
  auto report = install("x");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.message(), "Modrinth query for 'x' failed with HTTP 404 Not Found");
  EXPECT_EQ(log(), Texts{"[mods] Modrinth query for 'x' failed with HTTP 404 Not Found"});
  EXPECT_TRUE(targets("cdn.modrinth.com").empty());
  EXPECT_TRUE(!std::filesystem::exists(mods()) || std::filesystem::is_empty(mods()));

  net_.route("api.modrinth.com", "/v2/project/y/version",
             [](const fakenet::Request&) { return fakenet::Reply::text(599, "{}"); });
  // A status with no known reason phrase is written as "<unknown status code>".
  EXPECT_EQ(install("y").message(),
            "Modrinth query for 'y' failed with HTTP 599 <unknown status code>");
  net_.route("api.modrinth.com", "/v2/project/z/version",
             [](const fakenet::Request&) { return fakenet::Reply::text(200, "not json"); });
  // A 200 answer that is not JSON fails with a read error naming the slug.
  auto unreadable = install("z");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.message().starts_with("Failed to read Modrinth versions for 'z': "))
      << unreadable.message();
}

// The dependency's failure is logged, then a second line says the root was held back, and the
// root's file is never written.
TEST_F(InstallNet, DependencyQueryFailureHoldsTheRootBack) {
  profile_.modLoader = "forge";
  project("XXXX", "x");
  version("x-1", "XXXX", "x.jar", {required("d")});
  auto report = install("x");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.message(), "Required dependencies failed for 'x': d (pinned none)");
  EXPECT_EQ(log(), (Texts{"[mods] Modrinth query for 'd' failed with HTTP 404 Not Found",
                          "[mods] Root mod 'x' not installed: required dependencies failed."}));
  EXPECT_FALSE(std::filesystem::exists(mods() / "x.jar"));
}

// fapi-2 is dated later than fapi-1, so it is the Fabric API build chosen, and its file answers
// 404. The Fabric API counts as a required dependency of the root, so the root is held back, and
// the download failure is appended after "; ".
TEST_F(InstallNet, FabricApiFileFailureGivesTheStepEightText) {
  // The Fabric API's file answers 404.
  catalogue_.add_version({{"id", "fapi-2"},
                          {"project_id", "P7dR8mSH"},
                          {"version_type", "release"},
                          {"game_versions", {"1.21.11"}},
                          {"loaders", {"fabric"}},
                          {"date_published", "2026-01-01T00:00:00Z"},
                          {"files",
                           {{{"filename", "F"},
                             {"url", "https://cdn.modrinth.com/data/gone/F"},
                             {"hashes", {{"sha1", std::string(40, 'a')}}}}}}});
  project("EEEE", "sodium-extra");
  version("e-1", "EEEE", "sodium-extra.jar");
  auto report = install("sodium-extra");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.message(),
            "Required dependencies failed for 'sodium-extra': P7dR8mSH (pinned none); HTTP 404 Not "
            "Found while downloading 'F'");
  EXPECT_EQ(log(),
            Texts{"[mods] Root mod 'sodium-extra' not installed: required dependencies failed."});
  EXPECT_FALSE(std::filesystem::exists(mods() / "sodium-extra.jar"));
}

// A project with no usable build is a success with nothing installed and one skipped note, and
// each such note is also logged, three in all.
TEST_F(InstallNet, NoFittingBuildIsReportedNotFailed) {
  profile_.modLoader = "forge";
  project("AAAA", "alpha-only");
  version("a-1", "AAAA", "a.jar", json::array(), {{"version_type", "alpha"}});
  project("OOOO", "older");
  version("o-1", "OOOO", "o.jar", json::array(), {{"game_versions", {"1.21.10"}}});
  project("NNNN", "nofile");
  version("n-1", "NNNN", "n.jar", json::array(), {{"files", json::array()}});
  struct Case {
    const char* slug;
    const char* text;
  };
  const Case cases[] = {
      {"alpha-only",
       "Skipped 'alpha-only': only beta/alpha builds exist for MC 1.21.11; no stable release "
       "installed."},
      {"older", "No exact 1.21.11 build for older; skipped incompatible 1.21 build."},
      {"nofile", "No downloadable file for 'nofile' on MC 1.21.11"},
  };
  for (const auto& c : cases) {
    auto report = install(c.slug);
    ASSERT_TRUE(report) << report.message();
    EXPECT_EQ(report->installed, Texts{});
    EXPECT_EQ(report->skipped, Texts{c.text});
  }
  EXPECT_EQ(log().size(), 3u);
}

// Each case adds a version dated one day later than the last, 2025-01-11 onwards, so the newest
// one, holding that case's file record, is the one installed.
TEST_F(InstallNet, FileChecks) {
  project("PPPP", "p", "shader");
  const std::string bytes = "p bytes";
  const std::string sha = sha1_hex(bytes);
  const std::string url = catalogue_.serve_file("/data/p/p.zip", bytes);
  std::string upper = sha;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    json file;
    std::string skipped;  // empty: installed
    bool logged;
  };
  // A discarded JSON value marks a key to leave out of the file record.
  auto file = [&](json name, json u, json hashes) {
    json f = json::object();
    if (!name.is_discarded()) f["filename"] = name;
    if (!u.is_discarded()) f["url"] = u;
    if (!hashes.is_discarded()) f["hashes"] = hashes;
    return f;
  };
  const json gone(json::value_t::discarded);
  const json digest = {{"sha1", sha}};
  // An upper-case digest is accepted. A name with a separator or colon, a dot name, an empty name,
  // one holding NUL or no name at all gives a note naming the slug "p". Blocked schemes and SHA-1
  // problems are logged; a missing URL, a bad name and a 404 are only reported.
  const Case cases[] = {
      {"fine", file("p.zip", url, digest), "", false},
      {"upper-case digest", file("p.zip", url, {{"sha1", upper}}), "", false},
      {"plain http", file("p.zip", "http://cdn.modrinth.com/data/p/p.zip", digest),
       "Blocked non-HTTPS download for 'p.zip'", true},
      {"capital scheme", file("p.zip", "HTTPS://cdn.modrinth.com/data/p/p.zip", digest),
       "Blocked non-HTTPS download for 'p.zip'", true},
      {"no url", file("p.zip", gone, digest), "Missing download URL for 'p.zip'", false},
      {"numeric url", file("p.zip", 5, digest), "Missing download URL for 'p.zip'", false},
      {"slash", file("a/p.zip", url, digest), "Missing filename for 'p'", false},
      {"backslash", file("a\\p.zip", url, digest), "Missing filename for 'p'", false},
      {"colon", file("c:p.zip", url, digest), "Missing filename for 'p'", false},
      {"dot dot", file("..", url, digest), "Missing filename for 'p'", false},
      {"dot", file(".", url, digest), "Missing filename for 'p'", false},
      {"empty", file("", url, digest), "Missing filename for 'p'", false},
      {"nul", file(std::string("p.zip\0.jar", 10), url, digest), "Missing filename for 'p'", false},
      {"no name", file(gone, url, digest), "Missing filename for 'p'", false},
      {"no sha1", file("p.zip", url, json::object()),
       "Missing SHA-1 for 'p.zip', file not installed", true},
      {"numeric sha1", file("p.zip", url, {{"sha1", 1}}),
       "Missing SHA-1 for 'p.zip', file not installed", true},
      {"digest with a blank", file("p.zip", url, {{"sha1", sha + " "}}),
       "SHA-1 mismatch for 'p.zip', file not installed", true},
      {"file 404", file("p.zip", "https://cdn.modrinth.com/none", digest),
       "HTTP 404 Not Found while downloading 'p.zip'", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() / "shaderpacks");
    {
      std::lock_guard lock(mu_);
      log_.clear();
    }
    const std::string vid = "v" + std::to_string(++n);
    catalogue_.add_version({{"id", vid},
                            {"project_id", "PPPP"},
                            {"version_type", "release"},
                            {"game_versions", {"1.21.11"}},
                            {"date_published", "2025-01-" + std::to_string(10 + n)},
                            {"files", json::array({c.file})}});
    auto report = install("p", "shader");
    ASSERT_TRUE(report) << report.message();
    if (c.skipped.empty()) {
      EXPECT_EQ(report->installed, Texts{"p.zip"});
      EXPECT_EQ(read_all(dir_.path() / "shaderpacks" / "p.zip"), bytes);
    } else {
      EXPECT_EQ(report->installed, Texts{});
      EXPECT_EQ(report->skipped, Texts{c.skipped});
      EXPECT_EQ(log(), c.logged ? Texts{"[mods] " + c.skipped} : Texts{});
      EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "shaderpacks"));
    }
  }
}

// Files already in "mods" are compared by SHA-1 before any download.
TEST_F(InstallNet, PresentFiles) {
  profile_.modLoader = "forge";
  project("XXXX", "x");
  const json v = version("x-1", "XXXX", "x.jar");
  std::filesystem::create_directories(mods());

  // Same digest: kept, and no file is fetched.
  { std::ofstream(mods() / "x.jar", std::ios::binary) << "x.jar bytes"; }
  net_.clear_log();
  auto again = install("x");
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->installed, Texts{});
  EXPECT_EQ(again->skipped, Texts{"x.jar already present"});
  EXPECT_EQ(log(), Texts{});
  EXPECT_TRUE(targets("cdn.modrinth.com").empty());

  // Another digest: replaced.
  { std::ofstream(mods() / "x.jar", std::ios::binary) << "old bytes"; }
  auto replaced = install("x");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->installed, Texts{"x.jar"});
  EXPECT_EQ(replaced->skipped, Texts{"Existing 'x.jar' failed SHA-1 verification; re-downloading"});
  EXPECT_EQ(read_all(mods() / "x.jar"), "x.jar bytes");

  // Another digest and a body that does not match either: the present file stays.
  { std::ofstream(mods() / "x.jar", std::ios::binary) << "old bytes"; }
  net_.script("cdn.modrinth.com", v["files"][0]["url"].get<std::string>().substr(24),
              {fakenet::fault::corrupt()});
  auto mismatch = install("x");
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->skipped, (Texts{"Existing 'x.jar' failed SHA-1 verification; re-downloading",
                                      "SHA-1 mismatch for 'x.jar', file not installed"}));
  EXPECT_EQ(read_all(mods() / "x.jar"), "old bytes");
  // The mismatching download left no temporary file beside the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mods()), {}), 1);

  // Something other than a regular file in the way is neither read (a FIFO or
  // a link to an endless device would hold the install for ever) nor replaced,
  // and nothing is fetched for it.
  struct Obstacle {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    std::string read_error;
  };
  const std::vector<Obstacle> obstacles = {
      {"folder", [](const auto& p) { std::filesystem::create_directories(p / "inner"); },
       "Is a directory (os error 21)"},
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "not a regular file"},
      {"link to an endless device",
       [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
  };
  // For each obstacle the notes are the same three lines, all logged; only the read error differs.
  // No file is fetched and the obstacle remains the only entry in "mods".
  for (const auto& o : obstacles) {
    SCOPED_TRACE(o.what);
    std::filesystem::remove_all(mods() / "x.jar");
    o.make(mods() / "x.jar");
    {
      std::lock_guard lock(mu_);
      log_.clear();
    }
    net_.clear_log();
    auto blocked = install("x");
    ASSERT_TRUE(blocked);
    const Texts expected = {
        "Cannot verify existing 'x.jar': " + o.read_error + "; re-downloading",
        "Existing 'x.jar' failed SHA-1 verification; re-downloading",
        "Failed to write 'x.jar': x.jar is not a regular file, so it is left alone."};
    EXPECT_EQ(blocked->skipped, expected);
    EXPECT_EQ(log(),
              (Texts{"[mods] " + expected[0], "[mods] " + expected[1], "[mods] " + expected[2]}));
    EXPECT_TRUE(targets("cdn.modrinth.com").empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mods()), {}), 1);
  }
}

TEST_F(InstallNet, StalledFileHostFailsWithinTheLimit) {
  profile_.modLoader = "forge";
  // The stall limit is set to one second to keep the test short.
  options_.api.stall_timeout = std::chrono::seconds(1);
  project("XXXX", "x");
  const json v = version("x-1", "XXXX", "x.jar");
  net_.script("cdn.modrinth.com", v["files"][0]["url"].get<std::string>().substr(24),
              {fakenet::fault::stall_after(3)});
  auto report = install("x");
  ASSERT_TRUE(report) << report.message();
  ASSERT_EQ(report->skipped.size(), 1u);
  // The stall limit's own sentence: it, not a later limit, ended the download.
  EXPECT_EQ(report->skipped[0],
            "Failed to read 'x.jar': Operation timed out: no data received for 1 seconds.");
  EXPECT_TRUE(std::filesystem::is_empty(mods()));
}

TEST_F(InstallNet, MixedScenarioReportsInOrder) {
  // Fabric API fine; a pinned dependency rejected; another already present; the root's
  // own file corrupt.
  project("XXXX", "x");
  project("AAAA", "a");
  project("BBBB", "b");
  version("a-1", "AAAA", "a.jar");
  version("a-alpha", "AAAA", "a-alpha.jar", json::array(), {{"version_type", "alpha"}});
  version("b-1", "BBBB", "b.jar");
  const json x = version("x-1", "XXXX", "x.jar", {required("AAAA", "a-alpha"), required("BBBB")});
  std::filesystem::create_directories(mods());
  { std::ofstream(mods() / "b.jar", std::ios::binary) << "b.jar bytes"; }
  net_.script("cdn.modrinth.com", x["files"][0]["url"].get<std::string>().substr(24),
              {fakenet::fault::corrupt()});
  auto report = install("x");
  ASSERT_TRUE(report) << report.message();
  // Only the Fabric API and a.jar were written: b.jar was already present and x.jar failed its
  // digest.
  EXPECT_EQ(report->installed, (Texts{"fabric-api.jar", "a.jar"}));
  const std::string pinned =
      "Pinned version a-alpha for AAAA rejected (wrong project, MC 1.21.11, loader fabric, or "
      "beta/alpha build); using filtered query.";
  EXPECT_EQ(report->skipped, (Texts{pinned, "b.jar already present",
                                    "SHA-1 mismatch for 'x.jar', file not installed"}));
  // The "already present" note is reported but not logged.
  EXPECT_EQ(log(),
            (Texts{"[mods] " + pinned, "[mods] SHA-1 mismatch for 'x.jar', file not installed"}));
  // to_json gives an object with "installed" and "skipped" arrays in report order.
  EXPECT_EQ(to_json(*report).dump(),
            R"({"installed":["fabric-api.jar","a.jar"],"skipped":[")" + pinned +
                R"(","b.jar already present","SHA-1 mismatch for 'x.jar', file not installed"]})");
}

TEST_F(InstallNet, ConcurrentInstallsShareTheFabricApiFile) {
  std::vector<std::string> slugs;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "M" + std::to_string(i);
    slugs.push_back("m" + std::to_string(i));
    project(id, slugs.back());
    version(id + "-v", id, slugs.back() + ".jar");
  }
  // Every slot starts as a failure, so a thread that never ran would fail the check below.
  std::vector<Result<InstallReport>> results(slugs.size(), err("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < slugs.size(); ++i)
    threads.emplace_back([&, i] { results[i] = install(slugs[i]); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < slugs.size(); ++i) {
    ASSERT_TRUE(results[i]) << results[i].message();
    EXPECT_EQ(results[i]->installed.back(), slugs[i] + ".jar");
  }
  EXPECT_EQ(read_all(mods() / "fabric-api.jar"), "fabric-api.jar bytes");
  // Five entries, four mods and one shared Fabric API file, with no temporary files left by the
  // threads that raced on it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mods()), {}), 5);
}

// Without a "files" array there is no primary file. A file with "primary" set to true wins;
// otherwise the first element is returned, whatever its type, as the 7 shows.
TEST(InstallPieces, PrimaryFileOrderAndReports) {
  EXPECT_EQ(primary_file(json{{"files", json::array()}}), std::nullopt);
  EXPECT_EQ(primary_file(json{{"files", "x"}}), std::nullopt);
  EXPECT_EQ(primary_file(json::array()), std::nullopt);
  EXPECT_EQ(primary_file(json{{"files", {{{"n", 1}}, {{"n", 2}, {"primary", true}}}}}),
            (json{{"n", 2}, {"primary", true}}));
  EXPECT_EQ(primary_file(json{{"files", {{{"n", 1}, {"primary", "true"}}, {{"n", 2}}}}}),
            (json{{"n", 1}, {"primary", "true"}}));
  EXPECT_EQ(primary_file(json{{"files", {7, {{"n", 2}}}}}), json(7));

  // No expected digest counts as a match. Hex is compared in any letter case, while a leading
  // blank or an empty digest fails.
  EXPECT_TRUE(sha1_matches("abc", std::nullopt));
  EXPECT_TRUE(sha1_matches("abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"));
  EXPECT_FALSE(sha1_matches("abc", " a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_FALSE(sha1_matches("abc", ""));

  std::vector<PlanEntry> plan = {
      {"root", {}, true, {}}, {"a", {}, false, {}}, {"b", {}, false, {}}};
  // With the root first in the plan, the order puts a and b ahead of it in their own order and the
  // root last.
  auto order = order_install_plan(plan);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0]->project_key + order[1]->project_key + order[2]->project_key, "abroot");

  std::vector<DependencyRecord> records = {
      {"a", std::nullopt, std::nullopt}, {"b", "v9", std::nullopt}, {"c", std::nullopt, "c.jar"}};
  // The record with a file name set is left out; the others read "key (pinned version)" or "key
  // (pinned none)".
  EXPECT_EQ(unresolved_dependency_list(records), (Texts{"a (pinned none)", "b (pinned v9)"}));
}

// Unknown kinds, including "Mod", the empty kind and a traversal string, all map to "mods". Each
// folder is created along with its missing parents.
TEST(ContentDir, KindsMapToFixedFolders) {
  qx::testing::TempDir dir;
  db::ProfileRecord profile;
  profile.gameDir = (dir.path() / "deep" / "game").string();
  const std::pair<const char*, const char*> kinds[] = {{"mod", "mods"},
                                                       {"shader", "shaderpacks"},
                                                       {"resourcepack", "resourcepacks"},
                                                       {"schematic", "schematics"},
                                                       {"Mod", "mods"},
                                                       {"", "mods"},
                                                       {"../../etc", "mods"}};
  for (const auto& [kind, folder] : kinds) {
    const auto path = content_dir(profile, kind);
    EXPECT_EQ(path, dir.path() / "deep" / "game" / folder) << kind;
    EXPECT_TRUE(std::filesystem::is_directory(path)) << kind;
  }
  profile.gameDir = (dir.path() / "file").string();
  { std::ofstream(dir.path() / "file") << "x"; }
  // When the game folder is a plain file the path is still returned, although the folder cannot be
  // created.
  EXPECT_EQ(content_dir(profile, "mod"), dir.path() / "file" / "mods");  // failure ignored
}

}  // namespace
}  // namespace qx::mods
