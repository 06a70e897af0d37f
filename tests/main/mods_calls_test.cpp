// "mods_search" and "mods_install" through the running app, against the fake
// catalogue on the fake internet.
#include <gtest/gtest.h>

#include "fakenet/modrinth.h"
#include "platform/fs.h"
#include "support/app_harness.h"

namespace qx {
namespace {

using nlohmann::json;

// Fixture with the fake catalogue installed on the fake network before each test body.
class ModsCallsTest : public testing::AppHarness {
 protected:
  ModsCallsTest() { catalogue.install(net); }

  // Looks up a stored profile by id; when none matches it records a non-fatal failure and answers
  // an empty record, so the test goes on.
  db::ProfileRecord profile(const std::string& id) const {
    for (auto& p : db::list_profiles(store()))
      if (p.id == id) return p;
    ADD_FAILURE() << "no profile " << id;
    return {};
  }

  fakenet::FakeModrinth catalogue;
};

TEST_F(ModsCallsTest, SearchAnswersHitsAndChecksTheOffset) {
  // The base arguments carry a null offset, which the check below shows is sent as 0.
  const json args = {{"query", "sod"},
                     {"mcVersion", "1.21.11"},
                     {"loader", "fabric"},
                     {"projectType", "mod"},
                     {"offset", nullptr}};
  catalogue.add_project({{"project_id", "AANobbMI"},
                         {"slug", "sodium"},
                         {"title", "Sodium"},
                         {"project_type", "mod"},
                         {"categories", {"fabric", "optimization"}},
                         {"versions", {"1.21.11"}},
                         {"downloads", 12},
                         {"author", "jelly"}});
  // Compared as dumped text, so key order matters; a project with no description answers "" and
  // one with no icon answers null.
  EXPECT_EQ(
      call("mods_search", args).dump(),
      R"({"ok":true,"value":[{"projectId":"AANobbMI","slug":"sodium","title":"Sodium","description":"",)"
      R"("iconUrl":null,"downloads":12,"categories":["fabric","optimization"],"versions":["1.21.11"],)"
      R"("author":"jelly","projectType":"mod"}]})");
  ASSERT_EQ(net.request_count(), 1u);
  // A null offset is sent as offset=0 in the middle of the request's query.
  EXPECT_NE(net.requests()[0].target.find("&offset=0&"), std::string::npos);

  // A negative, a fractional and a string offset must each be refused.
  for (const json& offset : {json(-1), json(2.5), json("3")}) {
    json bad = args;
    bad["offset"] = offset;
    EXPECT_EQ(call("mods_search", bad)["ok"], false) << offset;
  }
  EXPECT_EQ(net.request_count(), 1u);  // rejected before any request
}

TEST_F(ModsCallsTest, InstallFindsTheProfileAndDefaultsTheKind) {
  fakenet::serve_game_manifest(net, fakenet::game_manifest({{"1.21.11", "release"}}));
  // Installing "x" on prof-pvp also brings this fabric-api project, which is installed before
  // x.jar.
  catalogue.add_project(
      {{"project_id", "P7dR8mSH"}, {"slug", "fabric-api"}, {"project_type", "mod"}});
  catalogue.add_project({{"project_id", "XXXX"}, {"slug", "x"}, {"project_type", "mod"}});
  catalogue.add_project({{"project_id", "RRRR"}, {"slug", "r"}, {"project_type", "resourcepack"}});
  auto version = [&](const char* id, const char* project, const char* file) {
    catalogue.add_version({{"id", id},
                           {"project_id", project},
                           {"version_type", "release"},
                           {"game_versions", {"1.21.11"}},
                           {"loaders", {"fabric", "minecraft"}},
                           {"files", {{{"filename", file}, {"content", file}}}}});
  };
  version("f1", "P7dR8mSH", "fabric-api.jar");
  version("x1", "XXXX", "x.jar");
  version("r1", "RRRR", "r.zip");

  EXPECT_EQ(call("mods_install", {{"profileId", "nope"}, {"slug", "x"}}).dump(),
            R"({"ok":false,"error":"Profile not found"})");
  EXPECT_EQ(call("mods_install", {{"profileId", "prof-pvp"}, {"slug", "x"}}).dump(),
            R"({"ok":true,"value":{"installed":["fabric-api.jar","x.jar"],"skipped":[]}})");
  const std::filesystem::path game = profile("prof-pvp").gameDir;
  EXPECT_TRUE(fs::is_file(game / "mods" / "x.jar"));

  // A null kind is taken as a mod, so the vanilla profile is refused with the loader message.
  EXPECT_EQ(
      call("mods_install", {{"profileId", "prof-vanilla"}, {"slug", "x"}, {"kind", nullptr}})
          .dump(),
      R"({"ok":false,"error":"Switch profile to Fabric, Forge, or NeoForge before installing mods."})");
  // Kind "resourcepack" skips the loader gate and places the file under resourcepacks.
  EXPECT_EQ(shell
                .call("mods_install",
                      {{"profileId", "prof-vanilla"}, {"slug", "r"}, {"kind", "resourcepack"}})
                .dump(),
            R"({"ok":true,"value":{"installed":["r.zip"],"skipped":[]}})");
  EXPECT_TRUE(
      fs::is_file(std::filesystem::path(profile("prof-vanilla").gameDir) / "resourcepacks/r.zip"));
  // An empty kind is no mod: no loader gate, and the folder is "mods".
  EXPECT_EQ(
      call("mods_install", {{"profileId", "prof-vanilla"}, {"slug", "r"}, {"kind", ""}}).dump(),
      R"({"ok":true,"value":{"installed":["r.zip"],"skipped":[]}})");
  EXPECT_TRUE(fs::is_file(std::filesystem::path(profile("prof-vanilla").gameDir) / "mods/r.zip"));
}

}  // namespace
}  // namespace qx
