/*
 * Tests the profile commands built on the store: name filters, create, delete, list, saving a HUD
 * layout and saving a whole profile. ProfileCommandsTest injects ProfileServices whose hooks only
 * record their calls in calls_, and the HUD write can be told to fail. This lets the tests check
 * which side effects each command triggered and in what order. Validation cases check that bad
 * input is refused with a fixed sentence before anything reaches the file, and that any accepted
 * layout reads back after reopening.
 */
#include "db/profile_ops.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "db/name_filters.h"
#include "db/profile_update.h"
#include "db/seed.h"
#include "platform/json/depth.h"
#include "store_fixture.h"

namespace qx::db {
namespace {

using testing::StoreTest;

// slugify keeps ASCII letters and digits with their case and turns each other character into one
// '-'. That includes a whole UTF-8 sequence such as É, or a stray invalid byte. Nothing is
// trimmed, so " my pvp! " keeps a dash at each end.
TEST(NameFilters, Table) {
  const std::pair<std::string, std::string> slugs[] = {
      {"Été 1.21", "-t--1-21"},
      {"été 1.21", "-t--1-21"},
      {" my pvp! ", "-my-pvp--"},
      {"A_b", "A-b"},
      {"my pack \xc3\xa9 (1)", "my-pack----1-"},
      {"\xff"
       "a",
       "-a"},
  };
  for (const auto& [in, out] : slugs) EXPECT_EQ(slugify(in), out) << in;
  // sanitize_file_name keeps letters, digits, spaces and dots and puts one '_' in place of each
  // other character. So "../a/b" keeps its dots but loses its slashes.
  EXPECT_EQ(sanitize_file_name("my world (1).zip"), "my world _1_.zip");
  EXPECT_EQ(sanitize_file_name("café.jar"), "caf_.jar");
  EXPECT_EQ(sanitize_file_name("../a/b"), ".._a_b");
}

// Each hook appends a tag with the profile id. save_hud_layout fails with hud_error_ when that is
// set. read_back_hud_layout changes only prof-vanilla's preset, so a list can show a value read
// back from its layout file instead of the stored one.
class ProfileCommandsTest : public StoreTest {
 protected:
  ProfileServices services() {
    ProfileServices s;
    s.deploy_companion_mod = [this](const ProfileRecord& p) { calls_.push_back("mod:" + p.id); };
    s.start_pack_deployment = [this](ProfileRecord p) { calls_.push_back("pack:" + p.id); };
    s.save_hud_layout = [this](const ProfileRecord& p) -> Status {
      calls_.push_back("hud:" + p.id);
      return hud_error_.empty() ? ok() : Status(err(hud_error_));
    };
    s.read_back_hud_layout = [](ProfileRecord& p) {
      if (p.id == "prof-vanilla") p.hudLayout["preset"] = "from-file";
    };
    return s;
  }
  std::vector<std::string> calls_;
  std::string hud_error_;
};

TEST_F(ProfileCommandsTest, CreateBuildsTheRecord) {
  AppDb db = open();
  LauncherSettings settings = get_settings(db);
  settings.minecraftRootDir = "/games/QRoot";
  settings.defaultRamMb = 5000;
  settings.defaultJavaPath = "/jdk/bin/java";
  ASSERT_TRUE(save_settings(db, settings).ok());
  // now_ms sets both the id, prof-<ms>, and createdAt; 1717236000123 is 2024-06-01T10:00:00.123
  // UTC.
  world_->now_ms = 1717236000123;

  const auto p = create_profile(db, " My PvP! ", "1.21.11", "fabric", "pvp", services());
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->id, "prof-1717236000123");
  EXPECT_EQ(p->name, "My PvP!");
  // The folder is the root's profiles folder, then the slug of the lowercased but untrimmed name,
  // then '-' and the id's last four digits. " my pvp! " gives "-my-pvp--", plus "-0123".
  EXPECT_EQ(p->gameDir, "/games/QRoot/profiles/-my-pvp---0123");
  EXPECT_EQ(p->ramMb, 5000u);
  EXPECT_EQ(p->javaPath, "/jdk/bin/java");
  EXPECT_EQ(p->jvmArgs, kDefaultJvmArgs);
  EXPECT_EQ(p->optimizationPreset, "competitive");
  EXPECT_EQ(p->hudLayout, default_hud_layout());
  EXPECT_EQ(p->createdAt, "2024-06-01T10:00:00.123+00:00");
  EXPECT_EQ(kv_get(db, kv::kActiveProfileId), p->id);
  EXPECT_EQ(list_profiles(db).back(), *p);
  // Creating a profile runs the companion mod hook and then the pack hook, and makes the new
  // profile active.
  EXPECT_EQ(calls_, (std::vector<std::string>{"mod:" + p->id, "pack:" + p->id}));

  // Same millisecond: same id, replaced in place. "Fabric" is not "fabric".
  calls_.clear();
  const auto again = create_profile(db, " Two ", "26.3", "Fabric", "custom", services());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->name, "Two");
  EXPECT_EQ(again->gameDir, "/games/QRoot/profiles/-two--0123");
  // No hook runs for this create, whose loader is not exactly "fabric". The profile count stays at
  // 4 because the same id replaced the earlier record.
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(list_profiles(db).size(), 4u);
  EXPECT_EQ(list_profiles(db).back().mcVersion, "26.3");
}

// Deleting an unknown id succeeds and changes nothing; deleting the last remaining profile is
// refused and leaves it in place.
TEST_F(ProfileCommandsTest, RemoveKeepsAtLeastOne) {
  AppDb db = open();
  ASSERT_TRUE(delete_profile(db, "nobody").ok());
  EXPECT_EQ(list_profiles(db).size(), 3u);
  ASSERT_TRUE(delete_profile(db, "prof-pvp").ok());
  ASSERT_TRUE(delete_profile(db, "prof-pvp-26-3").ok());
  EXPECT_EQ(delete_profile(db, "prof-vanilla").message(), "You must keep at least one profile.");
  EXPECT_EQ(list_profiles(db).size(), 1u);
}

TEST_F(ProfileCommandsTest, ListReadsBackLayoutsWithoutWriting) {
  AppDb db = open();
  // The active id names no profile, and the list reports it unchanged. Read-back layouts alter
  // only the reply, never the file.
  ASSERT_TRUE(set_active_profile(db, "no-such-profile").ok());
  const std::string before = file_text();
  const nlohmann::json list = profile_list_value(db, services());
  EXPECT_EQ(list.begin().key(), "activeProfileId");
  EXPECT_EQ(list["activeProfileId"], "no-such-profile");
  ASSERT_EQ(list["profiles"].size(), 3u);
  EXPECT_EQ(list["profiles"][2]["hudLayout"]["preset"], "from-file");
  EXPECT_EQ(list["profiles"][0]["hudLayout"]["preset"], "clean");
  EXPECT_EQ(list["profiles"][0].begin().key(), "createdAt");
  EXPECT_EQ(file_text(), before);

  // Without the entry the id is null.
  db.lock().change().kv.erase(kv::kActiveProfileId);
  EXPECT_TRUE(profile_list_value(db, services())["activeProfileId"].is_null());
}

TEST_F(ProfileCommandsTest, SaveHud) {
  AppDb db = open();
  const nlohmann::json layout = {{"preset", "mine"}, {"modules", nlohmann::json::array()}};
  // An unknown profile fails before any hook runs.
  EXPECT_EQ(save_profile_hud(db, "nobody", layout, services()).message(), "Profile not found");
  EXPECT_TRUE(calls_.empty());

  const auto p = save_profile_hud(db, "prof-pvp-26-3", layout, services());
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->hudLayout, layout);
  EXPECT_EQ(calls_, std::vector<std::string>{"hud:prof-pvp-26-3"});

  // The file error fails the command; the store keeps the new layout.
  hud_error_ = "Permission denied (os error 13)";
  // When the file hook fails, the command returns its message, yet the store already holds the new
  // layout, even a non-object value such as 5.
  EXPECT_EQ(save_profile_hud(db, "prof-pvp", 5, services()).message(), hud_error_);
  EXPECT_EQ(list_profiles(db)[0].hudLayout, 5);
}

// A layout of `depth` levels: arrays, or objects when `objects`.
nlohmann::json nested_layout(int depth, bool objects) {
  // Depth counts containers: depth 1 is a bare [] or {}, and each pass wraps the value one level
  // deeper. So depth 3 gives [[[]]] for arrays, or {"k":{"k":{}}} for objects.
  nlohmann::json v = objects ? nlohmann::json::object() : nlohmann::json::array();
  for (int i = 1; i < depth; ++i) {
    nlohmann::json outer = objects ? nlohmann::json::object() : nlohmann::json::array();
    if (objects)
      outer["k"] = std::move(v);
    else
      outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// The page's saves keep a layout within its bounds; the store itself refuses
// only what its reader could not read back. Either way the next start reads
// the store rather than setting it aside.
TEST_F(ProfileCommandsTest, AStoredLayoutIsAlwaysReadableAfterARestart) {
  // The HUD command and save_profile refuse layouts deeper than 8 levels with the page's sentence.
  // A direct upsert_profile accepts up to 124 and refuses 125 or more with the store's sentence.
  // Every refusal leaves the file and the hooks untouched.
  enum class Way { Hud, Profile, Store };
  const char* const kTooDeepForPage = "The HUD layout is nested deeper than 8 levels.";
  const char* const kTooDeepForStore = "The HUD layout is nested too deeply to be saved.";
  const struct {
    Way way;
    int depth;
    bool objects;
    const char* refusal;  // null: saved
  } cases[] = {
      {Way::Hud, 8, false, nullptr},
      {Way::Hud, 8, true, nullptr},
      {Way::Hud, 9, false, kTooDeepForPage},
      {Way::Hud, 200, true, kTooDeepForPage},
      {Way::Profile, 8, true, nullptr},
      {Way::Profile, 9, true, kTooDeepForPage},
      {Way::Store, 124, false, nullptr},
      {Way::Store, 124, true, nullptr},
      {Way::Store, 125, false, kTooDeepForStore},
      {Way::Store, 130, false, kTooDeepForStore},
      {Way::Store, 200, true, kTooDeepForStore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.way)) + ": " + std::to_string(c.depth) +
                 (c.objects ? " objects" : " arrays"));
    calls_.clear();
    AppDb db = open();
    // Finding this account after reopening shows the store was read, not set aside and reseeded.
    ASSERT_TRUE(
        upsert_account(db, AccountRecord{"a", "offline", "u", "x", {}, false, "", ""}).ok());
    const std::string before = file_text();
    const auto outcome = [](const Result<ProfileRecord>& r) -> Status {
      if (r.ok()) return ok();
      return err(r.message());
    };
    ProfileRecord p = list_profiles(db)[0];
    p.hudLayout = nested_layout(c.depth, c.objects);
    const Status saved = c.way == Way::Hud
                             ? outcome(save_profile_hud(db, p.id, p.hudLayout, services()))
                         : c.way == Way::Profile ? outcome(save_profile(db, p))
                                                 : upsert_profile(db, p);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(saved.ok()) << saved.message();
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.message(), c.refusal);
      EXPECT_EQ(file_text(), before);
      EXPECT_TRUE(calls_.empty());
    }
    AppDb reopened = open();
    EXPECT_EQ(list_accounts(reopened).size(), 1u);
    // The reopened layout has the saved depth, or the default layout's depth when the save was
    // refused.
    EXPECT_EQ(json::value_depth(list_profiles(reopened)[0].hudLayout),
              c.refusal == nullptr ? c.depth : json::value_depth(default_hud_layout()));
    // Removing the account and deleting the file lets the next case start from a fresh seed.
    ASSERT_TRUE(remove_account(reopened, "a").ok());
    ASSERT_TRUE(fs::remove_file(store_path()).ok());
  }
}

TEST_F(ProfileCommandsTest, SaveStoresTheRecordAsSent) {
  AppDb db = open();
  ProfileRecord p = list_profiles(db)[0];
  // Values at their edges are kept as sent: an empty version, a 100-character name, width 320,
  // height 16384 and 512 MB.
  p.mcVersion = "";
  p.name = std::string(100, 'n');
  p.resolutionWidth = 320;
  p.resolutionHeight = 16384;
  p.ramMb = 512;
  const auto saved = save_profile(db, p);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(*saved, p);
  EXPECT_EQ(list_profiles(db)[0], p);
}

// The play time and the last start belong to the launches: a page copy read
// before a game started or ended does not take them back. A new record is
// stored with what it brings.
TEST_F(ProfileCommandsTest, SaveKeepsWhatOnlyTheLaunchesSet) {
  AppDb db = open();
  ProfileRecord page_copy = list_profiles(db)[0];
  // This update stands for a launch recording its time after the page read its copy. save_profile
  // keeps these two stored fields and takes everything else from the page.
  const auto played = update_profile(db, page_copy.id, [](ProfileRecord& p) {
    p.lastPlayedAt = "2024-06-01T12:00:00+00:00";
    p.playTimeSeconds = 90;
  });
  ASSERT_TRUE(played.ok());
  page_copy.name = "Edited";
  const auto saved = save_profile(db, page_copy);
  ASSERT_TRUE(saved.ok()) << saved.message();
  ProfileRecord expected = page_copy;
  expected.lastPlayedAt = "2024-06-01T12:00:00+00:00";
  expected.playTimeSeconds = 90;
  EXPECT_EQ(*saved, expected);
  EXPECT_EQ(list_profiles(db)[0], expected);

  // An id not yet stored is saved as sent, launch fields included.
  ProfileRecord fresh = page_copy;
  fresh.id = "prof-new";
  fresh.lastPlayedAt = "2023-01-01T00:00:00+00:00";
  fresh.playTimeSeconds = 7;
  ASSERT_TRUE(save_profile(db, fresh).ok());
  EXPECT_EQ(list_profiles(db).back(), fresh);
}

// A value the page changes must lie within its bounds; one it sends back as
// stored passes, and every value of a new profile counts as changed.
TEST_F(ProfileCommandsTest, SaveRefusesNewValuesOutsideTheirBounds) {
  AppDb db = open();
  const std::string e_acute = "\xc3\xa9";
  std::string long_name;
  // 101 two-byte characters make 202 bytes, so the refusal shows the limit counts characters, not
  // bytes.
  for (int i = 0; i < 101; ++i) long_name += e_acute;
  const struct {
    const char* what;
    std::function<void(ProfileRecord&)> change;
    std::string sentence;
  } cases[] = {
      {"long name", [&](ProfileRecord& p) { p.name = long_name; },
       "The profile name must be at most 100 characters long."},
      {"tab in the name", [](ProfileRecord& p) { p.name = "a\tb"; },
       "The profile name must not hold control characters."},
      {"C1 control in the name",
       [](ProfileRecord& p) {
         p.name =
             "a\xc2\x85"
             "b";
       },
       "The profile name must not hold control characters."},
      {"empty game folder", [](ProfileRecord& p) { p.gameDir = ""; },
       "The profile's game folder must be an absolute path."},
      {"relative game folder", [](ProfileRecord& p) { p.gameDir = "relative/dir"; },
       "The profile's game folder must be an absolute path."},
      {"NUL in the game folder", [](ProfileRecord& p) { p.gameDir = std::string("/g\0/x", 5); },
       "The profile's game folder must not contain a NUL character."},
      {"long game folder", [](ProfileRecord& p) { p.gameDir = "/" + std::string(4096, 'g'); },
       "The profile's game folder is longer than 4096 bytes."},
      {"NUL in the Java path", [](ProfileRecord& p) { p.javaPath = std::string("/j\0", 3); },
       "The Java path must not contain a NUL character."},
      {"no memory", [](ProfileRecord& p) { p.ramMb = 0; },
       "The game's memory must be between 512 and 1048576 MB."},
      {"width typed after the default", [](ProfileRecord& p) { p.resolutionWidth = 12801600; },
       "The window width must be between 320 and 16384 pixels."},
      {"narrow", [](ProfileRecord& p) { p.resolutionWidth = 319; },
       "The window width must be between 320 and 16384 pixels."},
      {"low", [](ProfileRecord& p) { p.resolutionHeight = 239; },
       "The window height must be between 240 and 16384 pixels."},
      {"empty name", [](ProfileRecord& p) { p.name = ""; }, "The profile name must not be empty."},
      {"blank name", [](ProfileRecord& p) { p.name = "   "; },
       "The profile name must not be empty."},
      {"dot dot name", [](ProfileRecord& p) { p.name = ".."; },
       "The profile name must not be \".\" or \"..\"."},
      {"override in the name", [](ProfileRecord& p) { p.name = "Evil\xe2\x80\xaeName"; },
       "The profile name must not hold direction embedding, override or isolate characters, or "
       "line or paragraph separators."},
      {"root game folder", [](ProfileRecord& p) { p.gameDir = "/"; },
       "The profile's game folder must not be the root folder."},
      {"root spelled long", [](ProfileRecord& p) { p.gameDir = "//./"; },
       "The profile's game folder must not be the root folder."},
      {"game folder through ..", [](ProfileRecord& p) { p.gameDir = "/a/b/../../etc"; },
       "The profile's game folder must not contain \"..\" parts."},
      {"game folder ending in ..", [](ProfileRecord& p) { p.gameDir = "/home/p/.."; },
       "The profile's game folder must not contain \"..\" parts."},
      {"megabyte version", [](ProfileRecord& p) { p.mcVersion = std::string(1 << 20, '1'); },
       "The game version must be at most 64 characters long."},
      {"version with a line feed", [](ProfileRecord& p) { p.mcVersion = "1.21\n"; },
       "The game version must not hold control characters."},
      {"long loader version", [](ProfileRecord& p) { p.loaderVersion = std::string(65, '0'); },
       "The loader version must be at most 64 characters long."},
      {"megabyte kind", [](ProfileRecord& p) { p.kind = std::string(1 << 20, 'k'); },
       "The profile kind must be a word of 1 to 32 letters, digits, '-', '_' or '.'."},
      {"kind of two words", [](ProfileRecord& p) { p.kind = "my kind"; },
       "The profile kind must be a word of 1 to 32 letters, digits, '-', '_' or '.'."},
      {"empty loader", [](ProfileRecord& p) { p.modLoader = ""; },
       "The mod loader must be a word of 1 to 32 letters, digits, '-', '_' or '.'."},
      {"preset with a slash", [](ProfileRecord& p) { p.optimizationPreset = "../x"; },
       "The optimisation preset must be a word of 1 to 32 letters, digits, '-', '_' or '.'."},
      {"renderer with a quote", [](ProfileRecord& p) { p.renderer = "vulkan\""; },
       "The renderer must be a word of 1 to 32 letters, digits, '-', '_' or '.'."},
      {"megabyte of JVM options", [](ProfileRecord& p) { p.jvmArgs = std::string(1 << 20, 'x'); },
       "The JVM options are longer than 8192 bytes."},
      {"NUL in the JVM options", [](ProfileRecord& p) { p.jvmArgs = std::string("-Xss1m\0-X", 9); },
       "The JVM options must not contain a NUL character."},
  };
  const std::string before = file_text();
  // Each case is tried as an edit of the first profile and again as a new profile with id
  // prof-new. Both must give the same sentence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileRecord p = list_profiles(db)[0];
    c.change(p);
    EXPECT_EQ(save_profile(db, p).message(), c.sentence);
    p.id = "prof-new";
    EXPECT_EQ(save_profile(db, p).message(), c.sentence);
  }
  // No refused case wrote anything.
  EXPECT_EQ(file_text(), before);

  // Values at their bounds pass.
  ProfileRecord edge = list_profiles(db)[0];
  edge.mcVersion = std::string(64, '9');
  edge.kind = std::string(32, 'k');
  edge.jvmArgs = std::string(8192, 'x');
  edge.renderer = "vulkan";
  edge.loaderVersion = "0.16.10";
  // "..b" is not a ".." part, and "." parts are allowed, so this folder passes.
  edge.gameDir = "/games/./a/..b/";
  const auto edge_saved = save_profile(db, edge);
  EXPECT_TRUE(edge_saved.ok()) << edge_saved.message();

  // An older store's value goes back as it is while another field changes.
  ProfileRecord old = list_profiles(db)[0];
  old.ramMb = 0;
  old.gameDir = "/";
  old.kind = "an old kind";
  old.jvmArgs = std::string(10000, 'x');
  // upsert_profile skips validation and stores values that save_profile would refuse. Since the
  // page then sends them back unchanged, only the new name is judged.
  ASSERT_TRUE(upsert_profile(db, old).ok());
  old.name = "Renamed";
  EXPECT_TRUE(save_profile(db, old).ok());
  EXPECT_EQ(list_profiles(db)[0].name, "Renamed");
}

TEST_F(ProfileCommandsTest, CreateRefusesANameOutsideItsBounds) {
  AppDb db = open();
  const std::size_t before = list_profiles(db).size();
  // create_profile applies the same name, version, loader and kind checks. " \t " trims to empty,
  // and a newline in the loader breaks the word rule.
  EXPECT_EQ(create_profile(db, std::string(101, 'n'), "1.21.11", "vanilla", "custom", services())
                .message(),
            "The profile name must be at most 100 characters long.");
  EXPECT_EQ(create_profile(db, "two\nlines", "1.21.11", "vanilla", "custom", services()).message(),
            "The profile name must not hold control characters.");
  EXPECT_EQ(create_profile(db, " \t ", "1.21.11", "vanilla", "custom", services()).message(),
            "The profile name must not be empty.");
  EXPECT_EQ(create_profile(db, "..", "1.21.11", "vanilla", "custom", services()).message(),
            "The profile name must not be \".\" or \"..\".");
  EXPECT_EQ(
      create_profile(db, "N", std::string(1 << 20, '1'), "vanilla", "custom", services()).message(),
      "The game version must be at most 64 characters long.");
  EXPECT_EQ(create_profile(db, "N", "1.21.11", "vanilla\n", "custom", services()).message(),
            "The mod loader must be a word of 1 to 32 letters, digits, '-', '_' or '.'.");
  EXPECT_EQ(create_profile(db, "N", "1.21.11", "vanilla", std::string(1 << 20, 'k'), services())
                .message(),
            "The profile kind must be a word of 1 to 32 letters, digits, '-', '_' or '.'.");
  // No refused create added a profile.
  EXPECT_EQ(list_profiles(db).size(), before);
  // White space around the name is trimmed before it is judged.
  const auto made = create_profile(db, "\n" + std::string(100, 'n') + "\t", "1.21.11", "vanilla",
                                   "custom", services());
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(made->name, std::string(100, 'n'));
}

}  // namespace
}  // namespace qx::db
