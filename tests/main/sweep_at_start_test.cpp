/*
 * Tests the start-up sweep in two ways. One test forks a child that makes the launcher's work
 * folders the way the launcher does, then ends without cleaning up. The parent adds unowned forms
 * and look-alike player folders, runs sweep_leftovers, and expects only the work folders, with
 * their contents, to be gone. The second test stores game folders such as the root or paths with
 * "..", and checks that sweep_roots leaves them out of the walk. Those values stay in the store
 * unchanged, and profile folders under a left-out root are walked on their own.
 */
#include "main/startup/sweep_at_start.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "db/profile_ops.h"
#include "db/store_fixture.h"
#include "main/profile_import/profile_import.h"
#include "minecraft/java/java_runtime_install.h"
#include "mods/content_upload.h"
#include "mods/modpack.h"
#include "platform/build_dir.h"
#include "platform/owner_tag.h"
#include "recorder_and_import/imports/direct_import.h"
#include "recorder_and_import/imports/world_dir.h"
#include "support/temp_dir.h"

namespace qx::startup {
namespace {

namespace stdfs = std::filesystem;
using testing::names_in;
using testing::write_all;

class SweepAtStartTest : public ::testing::Test {
 protected:
  SweepAtStartTest() {
    // Every place must exist before the child builds in it and before names_in lists it.
    for (const stdfs::path& place : places) stdfs::create_directories(place);
  }

  // The one entry of `folder` whose name starts with `prefix`.
  static std::string name_in(const stdfs::path& folder, std::string_view prefix) {
    // All matching names are collected, so a second match fails the count check instead of being
    // silently ignored.
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder))
      if (name.starts_with(prefix)) found.push_back(name);
    EXPECT_EQ(found.size(), 1u) << folder << " " << prefix;
    // "missing" is returned so that later paths can still be built, and the test reports a failure
    // instead of reading front() of an empty vector.
    return found.empty() ? std::string("missing") : found.front();
  }

  testing::TempDir home;
  const stdfs::path game = home / "game";
  const stdfs::path data = home / "data";
  const stdfs::path temp = home / "tmp";
  // A profile's game folder outside the trees.
  const stdfs::path far = home / "far";
  // `far` is passed as a profile folder that lies outside the game, data and temp trees, so it has
  // to be swept as its own root.
  const SweepRoots roots{game, data, temp, {far}};
  // Where the launcher makes its work folders, one of each kind.
  const std::vector<stdfs::path> places = {
      temp,
      game / "profiles",
      data / "java",
      game / "saves",
      game / "profiles/p/saves",
      far / "saves",
      game / "profiles/p/mods",
      far / "schematics",
      far / "config/worldedit/schematics",
      game / "profiles/p/replay_recordings",
  };
};

// A killed launcher's work folders, each of its kind and in its place, go at
// the next start with what they hold; a player's folders named like them, and
// the launcher's exact names anywhere else, stay.
TEST_F(SweepAtStartTest, OnlyTheLaunchersWorkFoldersInTheirPlacesGo) {
  // A child process is used so that it can end through _exit without running destructors, leaving
  // the folders as a killed launcher would. Its pid is also written into the owned names, and the
  // parent reads them back through `child`.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Made as the launcher makes them, then killed: nothing is cleaned up.
    std::vector<Result<imports::WorldBuild>> worlds;
    std::vector<fs::BuildDir> kept_open;
    bool made = true;
    for (const stdfs::path& saves : {game / "saves", game / "profiles/p/saves", far / "saves"})
      made = made && worlds.emplace_back(imports::WorldBuild::make(saves)).ok();
    const std::pair<stdfs::path, std::string> builds[] = {
        {game / "profiles", std::string(profile_import::kProfileBuildLabel)},
        {data / "java", std::string(minecraft::kJavaBuildLabel) + "21"},
        {game / "profiles/p/mods", std::string(mods::kUploadBuildLabel)},
        {far / "schematics", std::string(mods::kUploadBuildLabel)},
        {far / "config/worldedit/schematics", std::string(imports::kDirectImportBuildLabel)},
        {game / "profiles/p/replay_recordings", std::string(imports::kDirectImportBuildLabel)},
    };
    for (const auto& [parent, label] : builds) {
      auto build = fs::BuildDir::make_owned(parent, fs::kBuildPrefix, label);
      if (!build) made = false;
      // Each build is moved into kept_open, so it is still held when the child exits.
      if (build) kept_open.push_back(std::move(*build));
    }
    // These two folders are made by plain create_directory calls with owned names: a modpack work
    // folder in temp and a modpack build folder in profiles.
    made =
        made &&
        stdfs::create_directory(temp / fs::owned_name(mods::kModpackWorkPrefix, "1700000000000")) &&
        stdfs::create_directory(game / "profiles" /
                                fs::owned_name(mods::kModpackBuildPrefix,
                                               mods::modpack_folder_name("slow", 1700000000000)));
    ::_exit(made ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The parent goes on only when the child exited normally with status 0.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::vector<stdfs::path> leftovers;
  // A path holds a place when it is a strict ancestor of that place. For example, game/profiles/p
  // holds game/profiles/p/saves, so the profile folder "p" listed in game/profiles is not counted
  // as a leftover.
  const auto holds_a_place = [&](const stdfs::path& p) {
    return std::any_of(places.begin(), places.end(), [&](const stdfs::path& place) {
      return place.string().starts_with(p.string() + "/");
    });
  };
  for (const stdfs::path& place : places)
    for (const std::string& name : names_in(place))
      if (!holds_a_place(place / name)) leftovers.push_back(place / name);
  // Ten places yield eleven entries, because game/profiles gets both the profile build and the
  // modpack build, while every other place gets one entry.
  ASSERT_EQ(leftovers.size(), places.size() + 1);
  // The forms older builds wrote, without an owner.
  leftovers.push_back(temp / "quarrix-pack-1700000000000");
  leftovers.push_back(game / "profiles/.qx-building-pack-slow-1700000000000");
  leftovers.push_back(game / "saves/.qx-world-0a1b2c3d");

  // Owned names carry the child's pid, which picks the profile build and the pack build apart from
  // each other in game/profiles.
  const std::string owned = std::string(fs::kBuildPrefix) + std::to_string(child) + "-";
  // The exact names the launcher made are captured so that copies of them can be placed where the
  // launcher never makes them.
  const std::string world = name_in(game / "saves", imports::kWorldBuildPrefix);
  const std::string work = name_in(temp, mods::kModpackWorkPrefix);
  const std::string profile = name_in(game / "profiles", owned + "profile-");
  const std::string pack = name_in(game / "profiles", owned + "pack-");
  const std::string runtime = name_in(data / "java", fs::kBuildPrefix);
  const std::string upload = name_in(game / "profiles/p/mods", fs::kBuildPrefix);
  const std::vector<stdfs::path> kept = {
      // A player's own folders.
      game / "resourcepacks/quarrix-pack-hd",
      game / "saves/quarrix-pack-world",
      game / "profiles/p/resourcepacks/quarrix-pack-faithful",
      far / "resourcepacks/quarrix-pack-faithful",
      temp / "quarrix-pack-notes",
      // The launcher's exact names where it never makes them.
      game / "resourcepacks" / world,
      game / "resourcepacks" / work,
      game / work,
      temp / "sub" / work,
      game / "saves" / profile,
      far / profile,
      far / "saves" / pack,
      game / "profiles" / runtime,
      game / "saves" / upload,
      game / "resourcepacks/quarrix-pack-1700000000000",
      game / "resourcepacks/.qx-world-0a1b2c3d",
  };
  // Each leftover gets a nested file, so the sweep has to remove a tree that is not empty. Each
  // kept folder gets a marker file that is checked afterwards.
  for (const stdfs::path& p : leftovers) write_all(p / "inside/file", "half");
  for (const stdfs::path& p : kept) write_all(p / "pack.mcmeta", "the player's");
  // Both lists get the same time, one hour before the "now" passed to the sweep, so age does not
  // separate what goes from what stays.
  const auto hour_ago = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& list : {leftovers, kept})
    for (const stdfs::path& p : list) stdfs::last_write_time(p, hour_ago);

  downloads::sweep_leftovers(sweep_places(roots), stdfs::file_time_type::clock::now());
  for (const stdfs::path& p : leftovers) EXPECT_FALSE(stdfs::exists(p)) << p;
  // The inner file is checked, not just the folder, so a partly emptied folder counts as a
  // failure.
  for (const stdfs::path& p : kept) EXPECT_TRUE(stdfs::exists(p / "pack.mcmeta")) << p;
}

// A game folder stored before the bounds refused them, the root or one
// written with "..", is not walked at start-up and stays stored as it was: the
// game root and profile folders alike. A profile's folder under a game root
// left out is walked on its own.
class SweepRootsTest : public db::testing::StoreTest {};

TEST_F(SweepRootsTest, TheRootOrAFolderWrittenWithDotDotIsNotWalked) {
  db::AppDb db = open();
  const std::string home = home_.path().string();
  const stdfs::path far = home_.path() / "far";
  // ASSERT_TRUE inside the lambda returns only from the lambda; a failed upsert is recorded but
  // the loop goes on.
  const auto profile_at = [&](const std::string& id, const std::string& dir) {
    db::ProfileRecord p = db::new_profile_defaults(db::get_settings(db));
    p.id = id;
    p.name = id;
    p.gameDir = dir;
    ASSERT_TRUE(db::upsert_profile(db, p).ok());
  };
  // The seeded profiles are removed, so profile_dirs holds only the profiles made here.
  for (const db::ProfileRecord& seeded : db::list_profiles(db))
    ASSERT_TRUE(db::remove_profile(db, seeded.id).ok());
  profile_at("far", far.string());
  // "inside" lies under home/game, so it is walked as its own profile folder only when the game
  // root is left out.
  profile_at("inside", home + "/game/inside");
  struct Case {
    std::string stored;
    bool walked;
  };
  // Each stored value is used both as the game root and as the "odd" profile's folder. Only home +
  // "/./game" is walked; "/", "//", "/./", the ".." forms and the relative "game" are not.
  const Case cases[] = {
      {"/", false},
      {"//", false},
      {"/./", false},
      {home + "/game/../../..", false},
      {home + "/x/../game", false},
      {"game", false},
      {home + "/./game", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    db::LauncherSettings settings = db::get_settings(db);
    settings.minecraftRootDir = c.stored;
    ASSERT_TRUE(db::save_settings(db, settings).ok());
    profile_at("odd", c.stored);

    SweepRoots roots = sweep_roots(db);
    // A walked root is kept as written, "/./" included, and not normalised; a root that is not
    // walked becomes an empty path.
    EXPECT_EQ(roots.game_root, c.walked ? stdfs::path(c.stored) : stdfs::path());
    // Sorting makes the comparison independent of the order of the stored profiles.
    std::sort(roots.profile_dirs.begin(), roots.profile_dirs.end());
    const std::vector<stdfs::path> on_their_own = {far, home_.path() / "game/inside"};
    // The "odd" folder never appears. When the root is walked, only `far` is listed, because
    // "inside" is already under the walked root.
    EXPECT_EQ(roots.profile_dirs, c.walked ? std::vector<stdfs::path>{far} : on_their_own);
    for (const stdfs::path& tree : sweep_places(roots).trees)
      EXPECT_NE(tree.lexically_normal(), tree.root_path()) << tree;
    // Leaving a value out of the walk does not rewrite it: the settings and the profile keep the
    // exact stored text.
    EXPECT_EQ(db::get_settings(db).minecraftRootDir, c.stored);
    const auto stored = db::list_profiles(db);
    const auto odd = std::find_if(stored.begin(), stored.end(),
                                  [](const db::ProfileRecord& p) { return p.id == "odd"; });
    ASSERT_NE(odd, stored.end());
    EXPECT_EQ(odd->gameDir, c.stored);
  }
}

}  // namespace
}  // namespace qx::startup
