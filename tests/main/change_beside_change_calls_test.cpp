// Commands beside another's change of the same record, through the running
// app: the other change is made at a known moment, between the command's first
// two store operations (store_interleave.h) or while the command's download is
// under way, and the command must neither take it back nor bring back a
// removed record, nor fill a removed profile's folder.
#include <gtest/gtest.h>

#include <memory>

#include "db/find_profile.h"
#include "db/profile_ops.h"
#include "db/profile_update.h"
#include "fakenet/modrinth.h"
#include "platform/fs.h"
#include "support/app_harness.h"

namespace qx {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

// Fixture on the app harness with helpers that read profiles straight from the store, to check
// what a command left behind.
class ChangeBesideChange : public testing::AppHarness {
 protected:
  // True when find_profile finds id, so a removed profile reads false.
  bool stored(const std::string& id) const { return db::find_profile(store(), id).ok(); }
  db::ProfileRecord record(const std::string& id) const {
    auto found = db::find_profile(store(), id);
    EXPECT_TRUE(found.ok()) << id;
    // On a miss, the expectation fails naming the id and an empty record is returned, so the test
    // goes on to report further differences.
    return found.value_or({});
  }
  // The raw text of the store file, or "<missing>" when it cannot be read. It is compared before
  // and after to show a refused command wrote nothing.
  std::string store_text() const { return fs::read_file(store().path()).value_or("<missing>"); }
};

TEST_F(ChangeBesideChange, APresetOrHudSaveKeepsARenameAndNeverBringsBackARemoval) {
  const json layout = json::parse(R"({"preset":"custom","modules":[{"id":"fps","enabled":true}]})");
  // Builds each command's arguments: the preset command names the "low-end" preset and skips mod
  // installs, while the HUD save sends the fixed layout.
  const auto args = [&](const std::string& cmd, const std::string& id) -> json {
    if (cmd == "opt_apply_preset")
      return {{"profileId", id}, {"presetId", "low-end"}, {"installMods", false}};
    return {{"profileId", id}, {"layout", layout}};
  };
  const struct {
    std::string cmd;
    std::string renamed;  // renamed between the command's read and its write
    std::string removed;  // removed there
  } rows[] = {{"opt_apply_preset", "prof-pvp", "prof-pvp-26-3"},
              {"profiles_save_hud", "prof-vanilla", "prof-pvp"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    // The callback runs between the command's first two store operations. Here it renames the very
    // profile the command then writes.
    between_store_steps([&] {
      EXPECT_TRUE(db::update_profile(store(), row.renamed, [](db::ProfileRecord& p) {
                    p.name = "Renamed";
                  }).ok());
    });
    EXPECT_EQ(call(row.cmd, args(row.cmd, row.renamed))["ok"], true);
    // Confirms the interleaved change ran, so a pass cannot come from the command skipping its
    // second store step.
    EXPECT_TRUE(store_change_made());
    const db::ProfileRecord after = record(row.renamed);
    // The rename must survive beside the command's own field, showing the command wrote onto the
    // current record and not onto the one it read first.
    EXPECT_EQ(after.name, "Renamed");
    if (row.cmd == "opt_apply_preset")
      EXPECT_EQ(after.optimizationPreset, "low-end");
    else
      EXPECT_EQ(after.hudLayout, layout);

    // The profile is deleted in the gap. The command must answer "Profile not found", and the
    // record must stay gone rather than be written back.
    between_store_steps([&] { EXPECT_TRUE(db::delete_profile(store(), row.removed).ok()); });
    EXPECT_EQ(call(row.cmd, args(row.cmd, row.removed)).dump(),
              R"({"ok":false,"error":"Profile not found"})");
    EXPECT_TRUE(store_change_made());
    EXPECT_FALSE(stored(row.removed));
  }
}

TEST_F(ChangeBesideChange, TwoRemovalsNeverTakeTheLastProfile) {
  auto profiles = value_of("profiles_list")["profiles"];
  ASSERT_GE(profiles.size(), 2u);
  // Removes all profiles but the first two, so either removal below, on its own, would leave
  // exactly one.
  for (std::size_t i = 2; i < profiles.size(); ++i)
    ASSERT_EQ(call("profiles_remove", {{"id", profiles[i]["id"]}})["ok"], true);
  // The other removal comes right after this one's first store operation.
  const std::string other = profiles[1]["id"];
  // The other removal runs inside the harness callback, so its status is captured here and checked
  // afterwards.
  Status other_removed = ok();
  between_store_steps([&] { other_removed = db::delete_profile(store(), other); });
  // This call, removing profiles[0], succeeds.
  EXPECT_EQ(call("profiles_remove", {{"id", profiles[0]["id"]}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_TRUE(store_change_made());
  // An ok status maps to an empty string, so a wrong outcome shows up as a differing message. The
  // interleaved removal must be refused by the keep-one rule.
  EXPECT_EQ(other_removed.ok() ? "" : other_removed.message(),
            "You must keep at least one profile.");
  const auto left = db::list_profiles(store());
  ASSERT_EQ(left.size(), 1u);
  // The survivor is profiles[1], the one whose removal was refused.
  EXPECT_EQ(left[0].id, other);
}

TEST_F(ChangeBesideChange, ASettingsSaveChangesOnlyItsOwnKeys) {
  // The interleaved save sets renderScale to 150 while the command patches only accentColor. Both
  // values must hold afterwards.
  between_store_steps([&] {
    db::LauncherSettings s = db::get_settings(store());
    s.renderScale = 150;
    EXPECT_TRUE(db::save_settings(store(), s).ok());
  });
  EXPECT_EQ(call("settings_save", {{"patch", {{"accentColor", "#123456"}}}})["ok"], true);
  EXPECT_TRUE(store_change_made());
  const db::LauncherSettings after = db::get_settings(store());
  EXPECT_EQ(after.renderScale, 150u);
  EXPECT_EQ(after.accentColor, "#123456");
}

// The preset takes the bound profiles_save keeps for the same field, with the
// same sentence, before it writes anything.
TEST_F(ChangeBesideChange, APresetIdOutsideTheBoundIsRefusedAsProfilesSaveRefusesIt) {
  // prof-pvp's game folder, used to check that no options.txt is written there.
  const stdfs::path game = record("prof-pvp").gameDir;
  const std::string before = store_text();
  // Three preset ids outside the bound: 1 << 20 = 1048576 'p' characters, well past 32; an empty
  // string; and one containing a space.
  for (const std::string& preset : {std::string(1 << 20, 'p'), std::string(), std::string("a b")}) {
    // The trace uses the size, which keeps the label short for the long string.
    SCOPED_TRACE(preset.size());
    json sent = db::profile_record_to_value(record("prof-pvp"));
    sent["optimizationPreset"] = preset;
    // profiles_save's refusal is the reference sentence, and opt_apply_preset must give it word
    // for word.
    const std::string refusal = error_of("profiles_save", {{"profile", sent}});
    EXPECT_EQ(
        refusal,
        "The optimisation preset must be a word of 1 to 32 letters, digits, '-', '_' or '.'.");
    EXPECT_EQ(error_of("opt_apply_preset",
                       {{"profileId", "prof-pvp"}, {"presetId", preset}, {"installMods", false}}),
              refusal);
  }
  // Neither command may have changed the store file or written into the game folder.
  EXPECT_EQ(store_text(), before);
  EXPECT_FALSE(fs::exists(game / "options.txt"));
}

// Adds a fake catalogue of two Fabric mods for 1.21.11, plus a helper that deletes a profile from
// inside a network reply.
class InstallBesideRemoval : public ChangeBesideChange {
 protected:
  InstallBesideRemoval() {
    // Attaches the catalogue to the harness's fake network, net, then registers the two projects.
    catalogue.install(net);
    catalogue.add_project(
        {{"project_id", "P7dR8mSH"}, {"slug", "fabric-api"}, {"project_type", "mod"}});
    catalogue.add_project({{"project_id", "XXXX"}, {"slug", "x"}, {"project_type", "mod"}});
    // Each version carries one file whose content is its own filename. That is why the API file's
    // bytes equal "fabric-api.jar".
    const auto version = [&](const char* id, const char* project, const char* file) {
      return catalogue.add_version({{"id", id},
                                    {"project_id", project},
                                    {"version_type", "release"},
                                    {"game_versions", {"1.21.11"}},
                                    {"loaders", {"fabric"}},
                                    {"files", {{{"filename", file}, {"content", file}}}}});
    };
    // Keeps only the first file's URL, so its download can be rerouted later.
    api_file_url = version("f1", "P7dR8mSH", "fabric-api.jar")["files"][0]["url"];
    version("x1", "XXXX", "x.jar");
  }
  // A Fabric profile of its own, in a folder not made yet.
  db::ProfileRecord fabric_profile(const std::string& id) {
    // A copy of prof-pvp under a new id, whose gameDir sits under home() and does not exist yet;
    // it is upserted into the store.
    db::ProfileRecord p = record("prof-pvp");
    p.id = id;
    p.gameDir = (home() / id).string();
    EXPECT_TRUE(db::upsert_profile(store(), p).ok());
    return p;
  }
  // Deletes the profile, then returns the reply unchanged. A route handler calling this removes
  // the profile at the moment its request is served.
  fakenet::Reply removing(const std::string& id, fakenet::Reply reply) {
    EXPECT_TRUE(db::delete_profile(store(), id).ok());
    return reply;
  }

  fakenet::FakeModrinth catalogue;
  std::string api_file_url;
};

TEST_F(InstallBesideRemoval, NothingLandsInTheFolderOfAProfileRemovedMeanwhile) {
  const std::string manifest = fakenet::game_manifest({{"1.21.11", "release"}}).dump();
  const std::string api_path = api_file_url.substr(api_file_url.find('/', 8));
  const std::string api_bytes = catalogue.file_bytes(api_file_url);
  ASSERT_EQ(api_bytes, "fabric-api.jar");

  // Removed while the install asks which game versions count: no folder is made.
  const db::ProfileRecord early = fabric_profile("prof-early");
  // The manifest request removes prof-early while the install is still settling game versions,
  // before any folder exists.
  net.route("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
            [&](const fakenet::Request&) {
              return removing(early.id, fakenet::Reply::text(200, manifest, "application/json"));
            });
  EXPECT_EQ(call("mods_install", {{"profileId", early.id}, {"slug", "x"}}).dump(),
            R"({"ok":false,"error":"Profile not found"})");
  EXPECT_FALSE(stored(early.id));
  // No folder may be created for the removed profile.
  EXPECT_FALSE(fs::exists(early.gameDir));

  // Removed while its first file arrives: neither that file nor the next lands.
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", manifest,
            "application/json");
  const db::ProfileRecord late = fabric_profile("prof-late");
  // Serving the API file's download removes prof-late while that file is being delivered.
  net.route(fakenet::kModrinthCdnHost, api_path, [&](const fakenet::Request&) {
    return removing(late.id, fakenet::Reply::bytes(std::make_shared<const std::string>(api_bytes),
                                                   "application/java-archive"));
  });
  EXPECT_EQ(call("mods_install", {{"profileId", late.id}, {"slug", "x"}}).dump(),
            R"({"ok":false,"error":"Profile not found"})");
  EXPECT_FALSE(stored(late.id));
  // The mods folder under the removed profile's gameDir must hold no names at all.
  EXPECT_EQ(testing::names_in(stdfs::path(late.gameDir) / "mods"), std::vector<std::string>{});
  // The second file was not even asked for.
  std::vector<std::string> files;
  // Collects every path requested from the CDN host. The list must hold the API file alone.
  for (const auto& r : net.requests())
    if (r.host == fakenet::kModrinthCdnHost) files.push_back(r.path);
  EXPECT_EQ(files, std::vector<std::string>{api_path});
}

}  // namespace
}  // namespace qx
