/*
 * Tests the HUD config file kept in the game folder. hud_pretty prints JSON with keys in byte
 * order. ensure_hud_config writes the stored layout only when no file exists. save_hud_layout and
 * save_custom_skin_name merge into whatever file is there, and read_back_hud_layout copies the
 * file's preset and modules back into a profile. Merging keeps the file's modules at their places,
 * lets a layout module replace the file's module of the same id whole, counts "ping" as "server",
 * appends new ids and derives setting flags from boolean enabled values. Files past what the
 * launcher reads are set aside under a ".corrupt-" name before a writer starts from empty, and a
 * writer fails rather than overwrite one it cannot set aside.
 */
#include "minecraft/tuning/hud_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "db/hud_layout.h"
#include "db/store_fixture.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;

// Upper-case "B" sorts before lower-case "a", nested keys are sorted too, numbers keep their
// written form, and the output has no final line feed.
TEST(HudPretty, ByteOrderedTwoSpaceNoFinalLineFeed) {
  const json value = json::parse(R"({"b":1,"a":{"z":[],"y":{},"x":[0.85,true,"s"]},"B":null})");
  EXPECT_EQ(hud_pretty(value),
            "{\n  \"B\": null,\n  \"a\": {\n    \"x\": [\n      0.85,\n      true,\n      \"s\"\n"
            "    ],\n    \"y\": {},\n    \"z\": []\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(hud_pretty(json::object()), "{}");
}

// Set sizes of 21 show that no two entries share a module id or a setting key.
TEST(HudFlags, TableIsOneToOne) {
  std::set<std::string_view> ids, keys;
  for (const HudFeatureFlag& f : kHudFeatureFlags) {
    ids.insert(f.module_id);
    keys.insert(f.setting_key);
  }
  EXPECT_EQ(ids.size(), 21u);
  EXPECT_EQ(keys.size(), 21u);
}

class HudFileTest : public ::testing::Test {
 protected:
  HudFileTest() {
    profile_.gameDir = (dir_ / "game").string();
    profile_.hudLayout = db::default_hud_layout();
  }
  // A missing file reads as "<missing>", so comparisons against expected text fail instead of
  // matching an empty string.
  std::string text() const {
    return fs::read_file(hud_config_path(profile_)).value_or("<missing>");
  }
  json file() const { return json::parse(text()); }
  // Writes raw bytes straight to the HUD path, making its folder first, so tests can start from
  // any file content.
  void put(const std::string& bytes) {
    ASSERT_TRUE(fs::create_dirs(hud_config_path(profile_).parent_path()).ok());
    ASSERT_TRUE(fs::write_file(hud_config_path(profile_), bytes).ok());
  }
  // Saves `layout` (JSON text) as the profile's layout.
  void save(const char* layout) {
    profile_.hudLayout = json::parse(layout);
    const Status s = save_hud_layout(profile_);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  static std::vector<std::string> ids(const json& root) {
    std::vector<std::string> out;
    for (const json& m : root["modules"]) out.push_back(m["id"]);
    return out;
  }
  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
};

TEST_F(HudFileTest, EnsureWritesTheStoredLayoutOnceAndNeverTouchesAFile) {
  ASSERT_TRUE(ensure_hud_config(profile_).ok());
  EXPECT_EQ(text(), hud_pretty(db::default_hud_layout()));
  const json root = file();
  EXPECT_EQ(root["preset"], "clean");
  // ensure writes the default layout as stored, so no derived settings object appears.
  EXPECT_EQ(root["modules"].size(), 13u);
  EXPECT_FALSE(root.contains("settings"));
  // Module keys in byte order, integers and other numbers each in their own form.
  EXPECT_NE(text().find("    {\n      \"bgColor\": \"#0B1020\",\n      \"category\": \"hud\",\n"
                        "      \"color\": \"#F8FAFC\",\n      \"enabled\": false,\n"
                        "      \"id\": \"fps\",\n      \"label\": \"FPS Counter\",\n"
                        "      \"opacity\": 0.85,\n      \"scale\": 1.0,\n      \"x\": 2,\n"
                        "      \"y\": 3\n    },\n"),
            std::string::npos)
      << text();

  // Later launches leave whatever is there: the companion mod's rewrite, an empty file.
  for (const std::string& bytes : {std::string("{\"preset\":\"mine\"}"), std::string()}) {
    // Both a rewritten file and an empty file survive ensure_hud_config unchanged.
    put(bytes);
    ASSERT_TRUE(ensure_hud_config(profile_).ok());
    EXPECT_EQ(text(), bytes);
  }
  // The next HUD save replaces the empty file with the merged layout.
  save(R"({"preset":"minimal","modules":[{"id":"zoom","enabled":true}]})");
  // The enabled zoom module yields the flag "zoom": true, added beside the layout's preset and
  // modules.
  EXPECT_EQ(file(), json::parse(
                        R"({"preset":"minimal","modules":[{"id":"zoom","enabled":true}],
                            "settings":{"zoom":true}})"));
}

TEST_F(HudFileTest, ModulesMergeInPlaceWithFlags) {
  put(R"({"preset":"clean","modVersion":3,
          "modules":[{"id":"fps","x":1},{"id":"server","x":2,"label":"old"},{"id":"crosshair"}],
          "settings":{"hudScale":2,"zoom":false}})");
  save(R"({"preset":"custom","extra":1,"modules":[
           {"id":"ping","enabled":true,"x":9},
           {"id":"crosshair","enabled":false},
           {"id":"zoom","enabled":"true"},
           {"noId":true},{"id":7},"fps",
           {"id":"no-pumpkin","enabled":true},
           {"id":"no-pumpkin","enabled":false,"x":5}]})");
  const json root = file();
  // The file's ids keep their places and new ids from the layout follow in first-seen order, with
  // "ping" joining "server"; the bare "fps" string and the entries without a string id are
  // dropped.
  EXPECT_EQ(ids(root),
            (std::vector<std::string>{"fps", "server", "crosshair", "zoom", "no-pumpkin"}));
  // A layout module replaces the file's module whole: server's old label and x are gone, and the
  // id is written as "server".
  EXPECT_EQ(root["modules"][1], json::parse(R"({"id":"server","enabled":true,"x":9})"));
  // With no-pumpkin listed twice in the layout, the second entry wins.
  EXPECT_EQ(root["modules"][4], json::parse(R"({"id":"no-pumpkin","enabled":false,"x":5})"));
  // Text "true" for zoom leaves the file's flag as it was; unknown keys survive.
  EXPECT_EQ(root["settings"], json::parse(R"({"hudScale":2,"zoom":false,
                                              "showCrosshair":false,"noPumpkinBlur":false})"));
  // Top-level keys only the file has, such as modVersion, stay; layout keys other than preset and
  // modules, such as extra, are not copied.
  EXPECT_EQ(root["modVersion"], 3);
  EXPECT_EQ(root["preset"], "custom");
  EXPECT_FALSE(root.contains("extra"));
  EXPECT_EQ(text(), hud_pretty(root));
}

// Many modules, ids repeated within the file and across both lists: the
// merge keeps exactly what one scan of a list of entries per id gives (each id
// at its first place, holding its last module), however it finds an id.
TEST_F(HudFileTest, ManyModulesMergeAsAListOfEntriesPerIdWould) {
  // A fixed seed makes the generated lists the same on every run.
  std::mt19937 random(65);
  const auto some_modules = [&](int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) {
      // Out of 1000 picks, one is a bare string, one an object with a numeric id and eighteen are
      // ping or server; the rest draw from 1500 ids, so ids repeat within and across the lists.
      const auto pick = random() % 1000;
      if (pick == 0)
        list.push_back("fps");  // no object
      else if (pick == 1)
        list.push_back({{"id", 7}});
      else if (pick < 20)
        list.push_back({{"id", pick % 2 ? "ping" : "server"}, {"n", i}});
      else
        list.push_back({{"id", "m" + std::to_string(random() % 1500)}, {"n", i}});
    }
    return list;
  };
  const json file_modules = some_modules(3000), layout_modules = some_modules(300);

  // Reference merge: a linear search over (id, module) pairs, with ping renamed to server,
  // replaces a known id's module in place or appends a new one.
  std::vector<std::pair<std::string, json>> entries;
  for (const json* list : {&file_modules, &layout_modules})
    for (const json& element : *list) {
      if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
      std::string id = element["id"];
      if (id == "ping") id = "server";
      json module = element;
      module["id"] = id;
      const auto known = std::find_if(entries.begin(), entries.end(),
                                      [&](const auto& entry) { return entry.first == id; });
      if (known != entries.end())
        known->second = module;
      else
        entries.emplace_back(id, module);
    }
  json expected = json::array();
  for (const auto& entry : entries) expected.push_back(entry.second);
  // More than 1000 distinct ids, so the merge is checked on a large list rather than a few
  // entries.
  ASSERT_GT(expected.size(), 1000u);

  put(json{{"modules", file_modules}}.dump());
  profile_.hudLayout = {{"modules", layout_modules}};
  const Status saved = save_hud_layout(profile_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  // EXPECT_TRUE on == reports only the expression on failure instead of printing both large
  // arrays.
  EXPECT_TRUE(file()["modules"] == expected);
}

TEST_F(HudFileTest, LayoutsWithoutModulesOrWithAnEmptyList) {
  put(R"({"preset":"clean","modules":[{"id":"zoom","enabled":true}],"settings":{"zoom":false,"k":1}})");
  // No modules: only the preset changes, the stale flag stays.
  save(R"({"preset":"minimal"})");
  // With no modules key the file's modules and flags are left as they were, even though zoom's
  // flag no longer matches its module.
  EXPECT_EQ(file(), json::parse(R"({"preset":"minimal","modules":[{"id":"zoom","enabled":true}],
                                    "settings":{"zoom":false,"k":1}})"));
  // An empty list keeps the file's modules and recomputes the flags from them.
  save(R"({"modules":[]})");
  // The empty list adds no module, yet the flags are derived again, so zoom turns true while the
  // unknown "k" stays.
  EXPECT_EQ(file(), json::parse(R"({"preset":"minimal","modules":[{"id":"zoom","enabled":true}],
                                    "settings":{"zoom":true,"k":1}})"));
  // Not an object, or an empty one: the file is written back as read.
  for (const char* layout : {"{}", "5", "[1]"}) {
    save(layout);
    EXPECT_EQ(file()["preset"], "minimal") << layout;
  }
}

TEST_F(HudFileTest, UnusableFilesCountAsEmpty) {
  // An array root, malformed JSON and a string holding an invalid UTF-8 byte.
  for (const std::string& bytes :
       {std::string("[1,2]"), std::string("{broken"), std::string("{\"a\":\"\xff\"}")}) {
    put(bytes);
    save(R"({"preset":"p","modules":[{"id":"fps"}]})");
    // Each is replaced by the layout with an empty settings object, as if no file had been there.
    EXPECT_EQ(file(), json::parse(R"({"preset":"p","modules":[{"id":"fps"}],"settings":{}})"))
        << bytes.substr(0, 40);
    // These files are within what is read, so nothing is set aside next to the HUD file.
    EXPECT_EQ(qx::testing::names_in(hud_config_path(profile_).parent_path()),
              std::vector<std::string>{kHudFileName});
  }
}

// A file the writers do not read for a bound of the launcher's own may be
// whole JSON the game wrote: it is set aside, byte for byte, before a writer
// starts anew from empty, and never written over.
TEST_F(HudFileTest, AFilePastWhatIsReadIsSetAsideBeforeAWriteFromEmpty) {
  // The game's keys without their closing brace, so each case can append more before closing.
  const std::string game_keys = R"({"modules":[{"id":"zoom"}],"settings":{"hudScale":2},"mine":1)";
  const std::string too_deep = std::string(200, '[') + std::string(200, ']');
  // "[{}" then ",{}" until the text reaches 3 MiB (3,145,728 bytes), which takes 1,048,576 empty
  // objects.
  std::string many_values = "[{}";
  while (many_values.size() < (std::size_t{3} << 20)) many_values += ",{}";
  many_values += "]";
  // The first case closes game_keys with "}" and pads it with spaces to game_keys.size() + 1 +
  // (kHudFileCap - game_keys.size()) = kHudFileCap + 1 bytes; the other two instead nest 200
  // arrays deep or hold over a million values.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one byte past the cap", game_keys + "}" + std::string(kHudFileCap - game_keys.size(), ' ')},
      {"nested too deep", game_keys + ",\"deep\":" + too_deep + "}"},
      {"too many values", game_keys + ",\"many\":" + many_values + "}"},
  };
  const fs::Path config = hud_config_path(profile_).parent_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case is whole, valid JSON, so what gets set aside could be a file the game wrote.
    ASSERT_TRUE(json::accept(c.bytes));
    for (const bool skin : {false, true}) {
      // The config folder is cleared so that the listing shows just the new file and one aside
      // copy.
      ASSERT_TRUE(fs::remove_all(config).ok());
      put(c.bytes);
      if (skin) {
        ASSERT_TRUE(save_custom_skin_name(profile_, "Steve").ok());
        // Starting from empty, the skin writer produces a file holding only the skin name.
        EXPECT_EQ(file(), json::parse(R"({"settings":{"customSkinName":"Steve"}})"));
      } else {
        save(R"({"preset":"p","modules":[{"id":"fps"}]})");
        EXPECT_EQ(file(), json::parse(R"({"preset":"p","modules":[{"id":"fps"}],"settings":{}})"));
      }
      const auto names = qx::testing::names_in(config);
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0], kHudFileName);
      EXPECT_TRUE(names[1].starts_with(std::string(kHudFileName) + ".corrupt-")) << names[1];
      // The aside copy must match the original bytes exactly; == keeps megabytes of text out of a
      // failure message.
      EXPECT_TRUE(qx::testing::read_all(config / names[1]) == c.bytes);
    }
  }
}

// Where the file cannot be set aside (here its folder is so deep that the
// aside name is past the longest path), the writers fail and leave it.
TEST_F(HudFileTest, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  fs::Path deep = dir_.path();
  // "/game/config/quarrix-hud.json" is 29 characters, so room is 4066; the next two lines grow the
  // folder path to exactly 4066 characters, making the HUD path 4095.
  const std::size_t room = 4095 - std::string("/game/config/quarrix-hud.json").size();
  while (room - deep.native().size() > 250) deep /= std::string(200, 'd');
  deep /= std::string(room - deep.native().size() - 1, 'e');
  profile_.gameDir = (deep / "game").string();
  ASSERT_EQ(hud_config_path(profile_).native().size(), 4095u);
  // Padding past kHudFileCap forces the writers to set the file aside first.
  const std::string bytes =
      R"({"modules":[{"id":"zoom"}],"mine":1})" + std::string(kHudFileCap, ' ');
  put(bytes);
  profile_.hudLayout = json::parse(R"({"preset":"p","modules":[{"id":"fps"}]})");
  for (const Status& s : {save_hud_layout(profile_), save_custom_skin_name(profile_, "Steve")}) {
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.message().starts_with(hud_config_path(profile_).string() +
                                        " holds more than the launcher reads and could not be "
                                        "set aside, so it is not replaced: "))
        << s.message().substr(s.message().size() - std::min<std::size_t>(s.message().size(), 200));
  }
  // The file is unchanged and no aside copy is left beside it.
  EXPECT_TRUE(text() == bytes);
  EXPECT_EQ(qx::testing::names_in(hud_config_path(profile_).parent_path()),
            std::vector<std::string>{kHudFileName});
}

TEST_F(HudFileTest, SkinNameIsTrimmedAndOtherKeysSurvive) {
  put(R"({"modules":[{"id":"fps"}],"mine":[1],"settings":{"zoom":true}})");
  // Spaces, a tab, a line feed, a no-break space and an ideographic space are all trimmed; a name
  // of only spaces becomes empty.
  const std::pair<const char*, const char*> names[] = {
      {" Steve ", "Steve"}, {"\t\u00a0Alex\u3000\n", "Alex"}, {"   ", ""}, {"", ""}};
  for (const auto& [in, want] : names) {
    ASSERT_TRUE(save_custom_skin_name(profile_, in).ok());
    const json root = file();
    EXPECT_EQ(root["settings"]["customSkinName"], want) << in;
    EXPECT_EQ(root["settings"]["zoom"], true);
    EXPECT_EQ(root["mine"], json::parse("[1]"));
    EXPECT_EQ(root["modules"], json::parse(R"([{"id":"fps"}])"));
  }
  // A later HUD save keeps the skin name.
  save(R"({"modules":[{"id":"zoom","enabled":false}]})");
  // The HUD save turns zoom false from its module and leaves the last skin name, here empty, in
  // settings.
  EXPECT_EQ(file()["settings"], json::parse(R"({"customSkinName":"","zoom":false})"));
}

TEST_F(HudFileTest, ReadBackOverlaysPresetAndModules) {
  struct Row {
    const char* file;  // nullptr: no file
    const char* want_preset;
    std::size_t want_modules;
  };
  // The file's preset and modules replace the profile's only when the file is a JSON object with a
  // non-empty module list; otherwise the default "clean" layout of 13 modules stays, and a file
  // without a preset keeps the profile's preset.
  const Row rows[] = {
      {nullptr, "clean", 13},
      {R"({"preset":"x","modules":[]})", "clean", 13},
      {R"({"preset":"x"})", "clean", 13},
      {"not json", "clean", 13},
      {R"({"modules":[{"id":"fps"}]})", "clean", 1},
      {R"({"preset":"competitive","modules":[{"id":"fps"},{"id":"zoom"}]})", "competitive", 2},
  };
  for (const Row& r : rows) {
    (void)fs::remove_file(hud_config_path(profile_));
    if (r.file) put(r.file);
    db::ProfileRecord copy = profile_;
    // An extra key shows that the rest of the profile's layout survives the read-back.
    copy.hudLayout["other"] = "kept";
    read_back_hud_layout(copy);
    EXPECT_EQ(copy.hudLayout["preset"], r.want_preset) << (r.file ? r.file : "none");
    EXPECT_EQ(copy.hudLayout["modules"].size(), r.want_modules);
    EXPECT_EQ(copy.hudLayout["other"], "kept");
  }
  // A layout that is not an object is left alone.
  put(R"({"preset":"x","modules":[{"id":"fps"}]})");
  db::ProfileRecord copy = profile_;
  copy.hudLayout = "text";
  read_back_hud_layout(copy);
  EXPECT_EQ(copy.hudLayout, "text");
}

// What the page would list must be a layout it may send back: past the bounds
// of one (modules, values, size), the stored layout stays and the file is left.
TEST_F(HudFileTest, ReadBackKeepsToTheBoundsOfAPageSentLayout) {
  // Builds n modules, each with a label of label_bytes characters.
  const auto modules = [](std::size_t n, std::size_t label_bytes = 1) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i)
      list.push_back({{"id", "m" + std::to_string(i)}, {"label", std::string(label_bytes, 'l')}});
    return list;
  };
  // 256 modules are the most taken back; 100 modules with 3000-byte labels exceed 256 KiB (about
  // 300,000 bytes) even though the count is small.
  const struct {
    const char* what;
    json file_modules;
    bool listed;
  } cases[] = {
      {"256 modules", modules(256), true},
      {"257 modules", modules(257), false},
      {"300 modules", modules(300), false},
      {"past 256 KiB", modules(100, 3000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = json{{"preset", "game"}, {"modules", c.file_modules}}.dump(2);
    put(text);
    db::ProfileRecord copy = profile_;
    read_back_hud_layout(copy);
    if (c.listed) {
      EXPECT_EQ(copy.hudLayout["modules"], c.file_modules);
      EXPECT_EQ(copy.hudLayout["preset"], "game");
    } else {
      // When refused, the profile's layout is left exactly as it was.
      EXPECT_EQ(copy.hudLayout, profile_.hudLayout);
    }
    // Read-back never rewrites the file, whether its layout was taken or not.
    EXPECT_EQ(*fs::read_file(hud_config_path(profile_)), text);
  }
}

TEST_F(HudFileTest, WritersReportAFolderThatCannotBeMade) {
  // A regular file named game blocks creating the config folder, and each writer's message carries
  // the OS error.
  ASSERT_TRUE(fs::write_file(dir_ / "game", "file").ok());
  for (const Status& s : {ensure_hud_config(profile_), save_hud_layout(profile_),
                          save_custom_skin_name(profile_, "Steve")}) {
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("(os error"), std::string::npos) << s.message();
  }
}

class SaveSkinCommandTest : public db::testing::StoreTest {};

TEST_F(SaveSkinCommandTest, KnownAndUnknownProfiles) {
  db::AppDb db = open();
  // The first stored profile is copied under a new id with its own game folder.
  db::ProfileRecord p = db::list_profiles(db).at(0);
  p.id = "prof-skin";
  p.gameDir = (home_.path() / "skin-game").string();
  ASSERT_TRUE(db::upsert_profile(db, p).ok());
  // The store's text before the command, to show that saving a skin name does not change the
  // store.
  const std::string before = file_text();

  const Status unknown = profiles_save_skin(db, "prof-none", "Steve");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message(), "Profile not found");
  // An unknown id fails before any folder is created.
  EXPECT_FALSE(fs::exists(home_.path() / "skin-game"));

  ASSERT_TRUE(profiles_save_skin(db, "prof-skin", " Steve ").ok());
  // Written from no file: only settings with the trimmed name, pretty-printed with no final line
  // feed.
  EXPECT_EQ(fs::read_file(hud_config_path(p)).value_or(""),
            "{\n  \"settings\": {\n    \"customSkinName\": \"Steve\"\n  }\n}");
  EXPECT_EQ(file_text(), before);
}

}  // namespace
}  // namespace qx::minecraft
