/*
 * Tests the settings and data-clearing operations against a store opened by the fixture.
 * merge_settings applies a JSON patch onto the stored record and writes nothing when any check
 * fails. clear_data_when_idle asks a state callback before resetting the store, and it may also
 * remove the game folder. Each test opens an AppDb and reads results back through kv_get,
 * get_settings, the list helpers and the file system, so the checks cover what was persisted and
 * not only the returned value.
 */
#include "db/settings_ops.h"

#include <gtest/gtest.h>

#include "db/kv_keys.h"
#include "db/preflight_filter.h"
#include "store_fixture.h"

namespace qx::db {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, SettingsSaveMergesShallowly) {
  AppDb db = open();
  // The unknown key x is accepted, but the search for its quoted name in the stored text below
  // proves it is never kept.
  auto s = merge_settings(db, {{"defaultRamMb", 6144}, {"defaultJavaPath", "/j"}, {"x", 1}});
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s->defaultRamMb, 6144u);
  // A fresh read must equal the returned record, so what the merge returns is what it persisted.
  EXPECT_EQ(get_settings(db), *s);
  EXPECT_EQ(kv_get(db, kv::kSettings)->find("\"x\""), std::string::npos);

  // A null clears an optional field, and the RAM value set above stays because the merge is
  // shallow.
  s = merge_settings(db, {{"defaultJavaPath", nullptr}});
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->defaultJavaPath.has_value());

  // Wrong types fail and store nothing; the first bad key in byte order is named.
  const std::string stored = *kv_get(db, kv::kSettings);
  // nlohmann::json objects keep their keys sorted, so defaultRamMb comes before keepLogsOpen and
  // its error is the one reported.
  EXPECT_EQ(merge_settings(db, {{"keepLogsOpen", 1}, {"defaultRamMb", "2048"}}).message(),
            "invalid type: string \"2048\", expected u32");
  // accentColor takes no null, so null here is a type error rather than a way to clear the field.
  EXPECT_EQ(merge_settings(db, {{"accentColor", nullptr}}).message(),
            "invalid type: null, expected a string");
  // The raw text is compared byte for byte, which proves neither failed merge wrote a partial
  // record.
  EXPECT_EQ(kv_get(db, kv::kSettings), stored);

  // A patch that is not an object stores the current record again.
  for (const nlohmann::json& patch : {nlohmann::json(5), nlohmann::json(nullptr)}) {
    // The returned record still holds the 6144 set earlier, so a patch that is not an object
    // resets nothing.
    s = merge_settings(db, patch);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->defaultRamMb, 6144u);
  }

  // Unreadable stored settings: an unknown-only patch stores the defaults.
  ASSERT_TRUE(kv_set(db, kv::kSettings, "{").ok());
  // The stored text no longer parses, so the merge starts from default_settings; the unknown key
  // is dropped, which leaves exactly the defaults in their serialised form.
  s = merge_settings(db, {{"unknown", true}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, default_settings());
  EXPECT_EQ(kv_get(db, kv::kSettings), launcher_settings_to_text(default_settings()));
}

TEST_F(StoreTest, SettingsSaveRefusesARelativeGameFolder) {
  AppDb db = open();
  const std::string stored = *kv_get(db, kv::kSettings);
  // Every spelling that is not absolute is refused with one sentence, including empty, tilde and
  // dot prefixes, and the valid RAM value in the same patch is not stored either.
  for (const char* root : {"rel-games", "./games", "", "~/games", "../games"}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(merge_settings(db, {{"minecraftRootDir", root}, {"defaultRamMb", 6144}}).message(),
              "The game folder must be an absolute path.");
    EXPECT_EQ(kv_get(db, kv::kSettings), stored);
  }
  // The folder is not created first, so a save does not require the game folder to exist.
  const std::string absolute = game_root() + "-elsewhere";
  auto s = merge_settings(db, {{"minecraftRootDir", absolute}});
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(get_settings(db).minecraftRootDir, absolute);
}

// What a patch changes must lie within its bounds; nothing is stored otherwise.
TEST_F(StoreTest, SettingsSaveRefusesValuesOutsideTheirBounds) {
  AppDb db = open();
  const std::string stored = *kv_get(db, kv::kSettings);
  // Each case pairs a one-key patch with the exact sentence expected; the NUL cases pass explicit
  // lengths because a literal would end at the NUL.
  const struct {
    nlohmann::json patch;
    const char* sentence;
  } cases[] = {
      {{{"minecraftRootDir", std::string("/games\0/x", 9)}},
       "The game folder must not contain a NUL character."},
      {{{"minecraftRootDir", "/" + std::string(4096, 'g')}},
       "The game folder is longer than 4096 bytes."},
      {{{"defaultJavaPath", std::string("/usr/bin/java\0x", 15)}},
       "The default Java path must not contain a NUL character."},
      {{{"defaultRamMb", 0}}, "The default memory must be between 512 and 1048576 MB."},
      {{{"defaultRamMb", 1048577}}, "The default memory must be between 512 and 1048576 MB."},
      {{{"renderScale", 4000000000u}}, "The render scale must be between 10 and 1000."},
      {{{"renderScale", 9}}, "The render scale must be between 10 and 1000."},
      {{{"minecraftRootDir", "/"}}, "The game folder must not be the root folder."},
      {{{"minecraftRootDir", "/./"}}, "The game folder must not be the root folder."},
      {{{"minecraftRootDir", "/a/b/../../etc"}}, "The game folder must not contain \"..\" parts."},
      {{{"accentColor", std::string(1 << 20, 'f')}},
       "The accent colour must be '#' followed by 3, 4, 6 or 8 hexadecimal digits."},
      {{{"accentColor", "#12345"}},
       "The accent colour must be '#' followed by 3, 4, 6 or 8 hexadecimal digits."},
      {{{"accentColor", "#8B5CFG"}},
       "The accent colour must be '#' followed by 3, 4, 6 or 8 hexadecimal digits."},
      {{{"accentColor", ""}},
       "The accent colour must be '#' followed by 3, 4, 6 or 8 hexadecimal digits."},
      {{{"microsoftClientId", "00000000402b5328&redirect_uri=https://evil.example/"}},
       "The Microsoft client id must be 1 to 64 ASCII letters, digits or '-'."},
      {{{"microsoftClientId", ""}},
       "The Microsoft client id must be 1 to 64 ASCII letters, digits or '-'."},
      {{{"microsoftClientId", std::string(65, 'a')}},
       "The Microsoft client id must be 1 to 64 ASCII letters, digits or '-'."},
  };
  // After each refusal the stored text must still match the snapshot taken before the first case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch.dump());
    EXPECT_EQ(merge_settings(db, c.patch).message(), c.sentence);
    EXPECT_EQ(kv_get(db, kv::kSettings), stored);
  }
  // The bounds are inclusive: 512 MB and a render scale of 1000 are both accepted.
  auto s = merge_settings(db, {{"defaultRamMb", 512}, {"renderScale", 1000}});
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s->renderScale, 1000u);
  // Three, four, six and eight digits in either case pass, unlike the refused five digits, the
  // non-hex G and the empty text.
  for (const char* colour : {"#abc", "#ABCD", "#8b5cf6", "#8B5CF6cc"}) {
    s = merge_settings(db, {{"accentColor", colour}});
    EXPECT_TRUE(s.ok()) << colour << ": " << s.message();
  }
  // A 16-character hex id and a 36-character id with hyphens both fit the rule of letters, digits
  // and hyphens.
  for (const char* id : {"00000000402B5328", "c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb"}) {
    s = merge_settings(db, {{"microsoftClientId", id}});
    EXPECT_TRUE(s.ok()) << id << ": " << s.message();
  }
  // ..hidden is a name and not a parent part, and ./ and a trailing slash are allowed, so only a
  // whole .. component is refused.
  s = merge_settings(db, {{"minecraftRootDir", "/games/..hidden/./x/"}});
  EXPECT_TRUE(s.ok()) << s.message();

  // An older store's value goes back as it is with the rest of the record.
  LauncherSettings old = get_settings(db);
  // save_settings stores these out-of-bound values without the checks that merge_settings applies.
  old.renderScale = 4000000000u;
  old.defaultRamMb = 0;
  old.minecraftRootDir = "/";
  old.accentColor = "violet";
  old.microsoftClientId = "id&scope=x";
  ASSERT_TRUE(save_settings(db, old).ok());
  // The whole record goes back with only keepLogsOpen changed, and it passes because only values
  // that differ from the stored ones are judged.
  nlohmann::json whole = launcher_settings_to_value(old);
  whole["keepLogsOpen"] = false;
  s = merge_settings(db, whole);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_FALSE(s->keepLogsOpen);
}

// The state callback handed to clear_data_when_idle decides whether a clear may go ahead at all.
class ClearDataTest : public StoreTest {
 protected:
  // Stores a root, makes it with one file inside, clears, and tells whether it survived.
  bool root_survives(const std::string& root, bool delete_files) {
    AppDb db = open();
    EXPECT_TRUE(fs::create_dirs(root).ok());
    EXPECT_TRUE(fs::write_file(std::filesystem::path(root) / "f", "x").ok());
    auto s = get_settings(db);
    s.minecraftRootDir = root;
    EXPECT_TRUE(save_settings(db, s).ok());
    // The callback answers exited, which the clear treats as idle; delete_files decides whether
    // the game folder may be removed.
    EXPECT_TRUE(clear_data_when_idle(
                    db, [] { return "exited"; }, delete_files)
                    .ok());
    return fs::exists(root);
  }
};

// Each of the four busy states is refused, and the marker key shows the store was left untouched.
TEST_F(ClearDataTest, RefusesDuringALaunch) {
  AppDb db = open();
  ASSERT_TRUE(kv_set(db, "marker", "1").ok());
  for (const char* state : {"preparing", "launching", "running", "downloading"}) {
    EXPECT_EQ(clear_data_when_idle(
                  db, [state] { return state; }, true)
                  .message(),
              "Stop Minecraft first before clearing launcher data.");
  }
  EXPECT_EQ(kv_get(db, "marker"), "1");
}

TEST_F(ClearDataTest, ReseedsAndKeepsTheTokenFile) {
  AppDb db = open();
  // An account is added and a seeded profile removed, so the reset has something to undo.
  ASSERT_TRUE(upsert_account(db, AccountRecord{"a", "offline", "u", "x", {}, false, "", ""}).ok());
  ASSERT_TRUE(remove_profile(db, "prof-pvp").ok());
  ASSERT_TRUE(fs::write_file(store_dir() / "ms_tokens.json", "{}").ok());
  // Moving the fake clock on by one second makes the reseeded createdAt differ from the first
  // seeding.
  world_->now_ms += 1000;
  ASSERT_TRUE(clear_data_when_idle(
                  db, [] { return "idle"; }, false)
                  .ok());
  EXPECT_TRUE(list_accounts(db).empty());
  EXPECT_EQ(list_profiles(db).size(), 3u);
  // The counting fake source ends this id in 2, so the clear drew a fresh id instead of keeping
  // the earlier one.
  EXPECT_EQ(kv_get(db, kv::kTelemetryClientId), "00000000-0000-4000-8000-000000000002");
  // The token file outlives the reset even though the accounts were cleared.
  EXPECT_TRUE(fs::exists(store_dir() / "ms_tokens.json"));
  // The file text is parsed, not only the AppDb, to show the reset reached disk.
  const auto stored = store_data_from_json(file_text());
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->accounts.empty());
  EXPECT_EQ(stored->profiles[0].createdAt, "2024-06-01T10:00:01+00:00");
}

TEST_F(ClearDataTest, DeletesOnlyTheLaunchersOwnGameFolder) {
  // The default root, its spelling with trailing slashes and MyQuarrixGames under home are
  // deleted. A folder with another name and a path ending in .. are kept, and with delete_files
  // false even a folder with a launcher-style name survives.
  EXPECT_FALSE(root_survives(game_root(), true));
  EXPECT_FALSE(root_survives(game_root() + "//", true));
  EXPECT_FALSE(root_survives((home_.path() / "MyQuarrixGames").string(), true));
  EXPECT_TRUE(root_survives((home_.path() / "Minecraft").string(), true));
  EXPECT_TRUE(root_survives((home_.path() / "quarrix" / "..").string(), true));
  EXPECT_TRUE(root_survives((home_.path() / "MyQuarrixGames2").string(), false));
}

// Each root is a symbolic link to a folder holding a world file. For every trailing spelling, the
// link itself must go while the world inside its target stays.
TEST_F(ClearDataTest, RemovesALinkedRootNeverItsTarget) {
  const auto target = home_.path() / "elsewhere";
  const auto world = target / "saves" / "MyWorld" / "level.dat";
  ASSERT_TRUE(fs::create_dirs(world.parent_path()).ok());
  ASSERT_TRUE(fs::create_dirs(home_.path() / "links").ok());
  const std::string links[] = {game_root(), (home_.path() / "links" / "QuarrixGames").string()};
  for (const std::string& link : links) {
    for (const char* spelling : {"", "/", "/.", "//", "/./", "/.//."}) {
      SCOPED_TRACE(link + spelling);
      // The world is rewritten each round so every round is checked afresh; the assertion fails if
      // an earlier round removed the target folder.
      ASSERT_TRUE(fs::write_file(world, "world").ok());
      // The previous clear removed the link, so creating it again does not clash.
      std::filesystem::create_symlink(target, link);
      AppDb db = open();
      auto s = get_settings(db);
      s.minecraftRootDir = link + spelling;
      ASSERT_TRUE(save_settings(db, s).ok());
      ASSERT_TRUE(clear_data_when_idle(
                      db, [] { return "idle"; }, true)
                      .ok());
      EXPECT_FALSE(fs::exists(link));
      // value_or yields <deleted> when the read fails, so a removed target shows up in the failure
      // message.
      EXPECT_EQ(fs::read_file(world).value_or("<deleted>"), "world");
    }
  }
}

// Each spelling of the store's own folder as game root is refused when files are to be deleted,
// and neither the store file nor its folder goes.
TEST_F(ClearDataTest, RefusesToDeleteARootHoldingTheStore) {
  AppDb db = open();
  ASSERT_TRUE(upsert_account(db, AccountRecord{"a", "offline", "u", "x", {}, false, "", ""}).ok());
  for (const std::string& root :
       {store_dir().string(), store_dir().string() + "/.", store_dir().string() + "//"}) {
    SCOPED_TRACE(root);
    auto s = get_settings(db);
    s.minecraftRootDir = root;
    ASSERT_TRUE(save_settings(db, s).ok());
    const auto done = clear_data_when_idle(
        db, [] { return "idle"; }, true);
    EXPECT_EQ(done.message(),
              "The game folder holds the launcher's own data; choose another game folder "
              "before deleting game files.");
    EXPECT_TRUE(fs::exists(store_path()));
    EXPECT_TRUE(fs::exists(store_dir()));
  }
  // The account is still listed, which shows the refusal also left the store's data alone.
  EXPECT_EQ(list_accounts(db).size(), 1u);
}

// An issue is dropped only when its ignore value is exactly 1. The values 0, " 1" and true keep
// their issues, e has no key at all, and the kept issues stay in input order.
TEST_F(StoreTest, DropIgnoredIssues) {
  AppDb db = open();
  const std::pair<const char*, const char*> entries[] = {
      {"a", "1"}, {"b", "0"}, {"c", " 1"}, {"d", "true"}};
  for (const auto& [id, v] : entries)
    ASSERT_TRUE(kv_set(db, std::string("preflight_ignore_") + id, v).ok());
  std::vector<PreflightIssue> issues;
  for (const char* id : {"b", "a", "c", "e", "d"}) {
    PreflightIssue issue;
    issue.id = id;
    issues.push_back(issue);
  }
  std::vector<std::string> kept;
  for (const auto& i : drop_ignored_issues(db, issues)) kept.push_back(i.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"b", "c", "e", "d"}));
}

}  // namespace
}  // namespace qx::db
