/*
 * Pins the exact bytes of each performance-mod config text, and the rules
 * write_performance_mod_configs follows when it puts those texts under the profile's game folder.
 * The constants are golden copies. The pure builders must match them byte for byte, and the file
 * tests compare them with what the writer left in <gameDir>/config. The fixture keeps one temp
 * folder and one profile for a whole test, so each later write sees the files that earlier writes
 * left. That is how the keep-or-replace rules, and the effect of changing the processor count or
 * preset, are checked.
 */
#include "minecraft/tuning/perf_mod_configs.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

// Expected immediatelyfast.json; the writer puts this text in place even over a file the player
// already has.
const char kImmediatelyFast[] = R"({
  "font_atlas_resizing": true,
  "map_atlas_generation": true,
  "hud_batching": true,
  "fast_text_lookup": true,
  "fast_buffer_upload": false,
  "experimental_sign_text_buffering": false
})";

// Expected sodium-options.json for 4 processors on balanced: builder_threads(4) is 2 and
// render_ahead("balanced", 4) is 1, and these fill chunk_builder_threads and
// cpu_render_ahead_limit.
const char kSodiumFourCpus[] = R"({
  "quality": {
    "hidden_fluid_culling": true,
    "improved_fluid_shaping": false,
    "use_closest_point_entity_sort": false,
    "pixel_filtering_mode": "NEAREST"
  },
  "performance": {
    "chunk_builder_threads": 2,
    "chunk_build_defer_mode": "ALWAYS",
    "animate_only_visible_textures": true,
    "use_entity_culling": true,
    "use_fog_occlusion": true,
    "use_block_face_culling": true,
    "use_no_error_g_l_context": true,
    "quad_splitting_mode": "OFF"
  },
  "advanced": {
    "enable_memory_tracing": false,
    "use_advanced_staging_buffers": false,
    "cpu_render_ahead_limit": 1
  },
  "debug": {
    "terrain_sorting_enabled": true
  }
})";

// Built from pieces so that each settings section stays on one long line, as in the builder's
// output; this is the text for sodium_extra_options_json(false).
const char kSodiumExtraStill[] =
    "{\n"
    R"(  "animation_settings": { "animation": false, "water": false, "lava": false, "fire": false, "portal": false, "block_animations": false, "sculk_sensor": false },)"
    "\n"
    R"(  "particle_settings": { "particles": false, "rain_splash": false, "block_break": false, "block_breaking": false },)"
    "\n"
    R"(  "detail_settings": { "sky": true, "sun": true, "moon": true, "stars": false, "rain_snow": false, "biome_colors": true, "sky_colors": true },)"
    "\n"
    R"(  "render_settings": { "fog_distance": 0, "multi_dimension_fog_control": false, "light_updates": true, "item_frame": true, "armor_stand": true, "painting": true, "piston": true, "beacon_beam": true, "limit_beacon_beam_height": true, "enchanting_table_book": false, "item_frame_name_tag": false, "player_name_tag": true },)"
    "\n"
    R"(  "extra_settings": { "overlay_corner": "TOP_LEFT", "text_contrast": "NONE", "show_fps": false, "show_f_p_s_extended": false, "show_coords": false, "reduce_resolution_on_mac": true, "use_adaptive_sync": false, "cloud_height": 192, "toasts": true, "advancement_toast": true, "recipe_toast": false, "system_toast": true, "tutorial_toast": false, "instant_sneak": false, "prevent_shaders": false, "steady_debug_hud": true, "steady_debug_hud_refresh_interval": 1 })"
    "\n}";

// Expected entityculling.json; it is written only when no file of that name exists.
const char kEntityCulling[] = R"({
  "configVersion": 7,
  "renderNametagsThroughWalls": true,
  "tracingDistance": 128,
  "debugMode": false,
  "sleepDelay": 10,
  "hitboxLimit": 50,
  "skipMarkerArmorStands": true,
  "tickCulling": true,
  "disableF3": false
})";

// Expected moreculling.toml, the one TOML text here; like entityculling, it is written only when
// missing.
const char kMoreCulling[] =
    "version = 1\nuseBlockStateCulling = true\nuseCustomItemFrameRenderer = true\n"
    "itemFrameMapCulling = true\nleavesCullingMode = \"check\"\n"
    "useOnModdedBlocksByDefault = true\nbeaconBeamCulling = true\n";

// Expected modmenu.json; an existing file is replaced only when it holds the icon style spelled
// with one space after the colon.
const char kModMenu[] = R"({
  "mods_button_style": "classic",
  "game_menu_button_style": "below_bugs",
  "modify_title_screen": true,
  "modify_game_menu": true
})";

// Sizes are checked beside the texts, so a change that shifts a single byte shows up as a count.
// Both (2, 1) and (5, 2) give 670 bytes because every number stays one digit. The extra-options
// text is six bytes shorter with true than with false.
TEST(PerfModConfigs, GoldenBytes) {
  EXPECT_EQ(immediatelyfast_json(), kImmediatelyFast);
  EXPECT_EQ(immediatelyfast_json().size(), 193u);
  EXPECT_EQ(sodium_options_json(2, 1), kSodiumFourCpus);
  EXPECT_EQ(sodium_options_json(2, 1).size(), 670u);
  EXPECT_EQ(sodium_options_json(5, 2).size(), 670u);
  EXPECT_EQ(sodium_extra_options_json(false), kSodiumExtraStill);
  EXPECT_EQ(sodium_extra_options_json(false).size(), 1206u);
  EXPECT_EQ(sodium_extra_options_json(true).size(), 1200u);
  EXPECT_EQ(entityculling_json(), kEntityCulling);
  EXPECT_EQ(entityculling_json().size(), 229u);
  EXPECT_EQ(moreculling_toml(), kMoreCulling);
  EXPECT_EQ(moreculling_toml().size(), 188u);
  EXPECT_EQ(modmenu_json(), kModMenu);
  EXPECT_EQ(modmenu_json().size(), 137u);
}

TEST(PerfModConfigs, BuilderThreadsAndRenderAhead) {
  const std::pair<std::uint32_t, std::uint32_t> threads[] = {
      {1, 1},  {2, 1},  {3, 2},  {4, 2},  {8, 2},  {9, 3},  {11, 3},
      {12, 4}, {15, 5}, {16, 5}, {17, 5}, {18, 6}, {24, 6}, {128, 6}};
  // The rows pin each step edge: 8 gives 2 but 9 gives 3, 17 gives 5 but 18 gives 6, and from 18
  // up to 128 the count stays at 6. A single processor still gets 1.
  for (const auto& [cpus, want] : threads) EXPECT_EQ(builder_threads(cpus), want) << cpus;

  struct Row {
    const char* preset;
    std::uint32_t cpus;
    std::uint32_t want;
  };
  // Preset names match case-sensitively. "Competitive" and "" get the same 2 as balanced at 16
  // processors, while competitive and low-end give 1. Balanced gives 1 at 4 processors and 2 from
  // 5 upward.
  const Row rows[] = {
      {"balanced", 4, 1}, {"balanced", 5, 2},     {"balanced", 16, 2}, {"competitive", 16, 1},
      {"low-end", 16, 1}, {"Competitive", 16, 2}, {"", 16, 2},         {"competitive", 2, 1}};
  for (const Row& r : rows) EXPECT_EQ(render_ahead(r.preset, r.cpus), r.want) << r.preset;
  // Only a lower bound is checked, since the count depends on the machine running the test.
  EXPECT_GE(machine_cpu_count(), 1u);
}

class PerfModFilesTest : public ::testing::Test {
 protected:
  // The game folder sits under the temp folder, and nothing creates it or its config folder until
  // a write or put does.
  PerfModFilesTest() { profile_.gameDir = (dir_ / "game").string(); }
  fs::Path config(const char* name) const { return fs::Path(profile_.gameDir) / "config" / name; }
  std::string read(const char* name) const {
    // A missing file reads as "<missing>", so a comparison with an expected text fails with a
    // readable value rather than an empty string.
    return fs::read_file(config(name)).value_or("<missing>");
  }
  void put(const char* name, const std::string& bytes) {
    // The config folder is created first because a test may seed a file before any write has made
    // the folder; a failed ASSERT here returns only from put.
    ASSERT_TRUE(fs::create_dirs(config(name).parent_path()).ok());
    ASSERT_TRUE(fs::write_file(config(name), bytes).ok());
  }
  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
};

TEST_F(PerfModFilesTest, ProcessorCountAndPresetShapeTheSodiumFiles) {
  // 4 processors on balanced produce every golden text, and badoptimizations.txt is not created
  // when absent.
  write_performance_mod_configs(profile_, "balanced", 4);
  EXPECT_EQ(read("immediatelyfast.json"), kImmediatelyFast);
  EXPECT_EQ(read("sodium-options.json"), kSodiumFourCpus);
  EXPECT_EQ(read("sodium-extra-options.json"), kSodiumExtraStill);
  EXPECT_EQ(read("entityculling.json"), kEntityCulling);
  EXPECT_EQ(read("moreculling.toml"), kMoreCulling);
  EXPECT_EQ(read("modmenu.json"), kModMenu);
  EXPECT_EQ(fs::file_size(config("sodium-options.json")), 670u);
  EXPECT_FALSE(fs::exists(config("badoptimizations.txt")));

  // At 16 processors builder_threads gives 5 and balanced render_ahead gives 2, and the
  // extra-options text switches to the 1200-byte true form.
  write_performance_mod_configs(profile_, "balanced", 16);
  EXPECT_EQ(read("sodium-options.json"), sodium_options_json(5, 2));
  EXPECT_NE(read("sodium-options.json").find("\"chunk_builder_threads\": 5,"), std::string::npos);
  EXPECT_EQ(read("sodium-extra-options.json"), sodium_extra_options_json(true));
  EXPECT_EQ(fs::file_size(config("sodium-extra-options.json")), 1200u);

  // At the same 16 processors, competitive and low-end give render-ahead 1 and the false
  // extra-options text.
  for (const char* preset : {"competitive", "low-end"}) {
    write_performance_mod_configs(profile_, preset, 16);
    EXPECT_EQ(read("sodium-options.json"), sodium_options_json(5, 1)) << preset;
    EXPECT_EQ(read("sodium-extra-options.json"), kSodiumExtraStill) << preset;
  }
  // 24 processors hit the cap of 6; 2 processors give the floor of 1.
  write_performance_mod_configs(profile_, "balanced", 24);
  EXPECT_NE(read("sodium-options.json").find("\"chunk_builder_threads\": 6,"), std::string::npos);
  write_performance_mod_configs(profile_, "balanced", 2);
  EXPECT_NE(read("sodium-options.json").find("\"chunk_builder_threads\": 1,"), std::string::npos);
}

TEST_F(PerfModFilesTest, PlayerFilesAreKeptOrReplacedByTheirRule) {
  // Always rewritten.
  put("immediatelyfast.json", "{}");
  // Created only when missing.
  put("entityculling.json", "{\"tracingDistance\": 64}");
  // An empty file still counts as present and is kept as it is.
  put("moreculling.toml", "");
  // Replaced only for the icon style written with one space after the colon.
  put("modmenu.json", "{\"mods_button_style\":\"icon\"}");
  // One pass applies each rule. immediatelyfast is overwritten, the two seeded files are kept, and
  // the compact "icon" spelling is kept because it has no space after the colon.
  write_performance_mod_configs(profile_, "balanced", 4);
  EXPECT_EQ(read("immediatelyfast.json"), kImmediatelyFast);
  EXPECT_EQ(read("entityculling.json"), "{\"tracingDistance\": 64}");
  EXPECT_EQ(read("moreculling.toml"), "");
  EXPECT_EQ(read("modmenu.json"), "{\"mods_button_style\":\"icon\"}");

  // The spaced icon spelling matches the rule and is replaced with the golden text; a classic
  // style with extra keys is left alone.
  put("modmenu.json", "{\n  \"mods_button_style\": \"icon\"\n}");
  write_performance_mod_configs(profile_, "balanced", 4);
  EXPECT_EQ(read("modmenu.json"), kModMenu);
  put("modmenu.json", "{\"mods_button_style\": \"classic\", \"x\": 1}");
  write_performance_mod_configs(profile_, "balanced", 4);
  EXPECT_EQ(read("modmenu.json"), "{\"mods_button_style\": \"classic\", \"x\": 1}");

  // Deleting the file makes it missing again, so the next pass writes the default.
  ASSERT_TRUE(fs::remove_file(config("entityculling.json")).ok());
  write_performance_mod_configs(profile_, "balanced", 4);
  EXPECT_EQ(read("entityculling.json"), kEntityCulling);
}

TEST_F(PerfModFilesTest, BadOptimizationsIsDroppedOnlyWhenSmallAndNotOptedOut) {
  struct Row {
    std::string text;
    bool kept;
  };
  // Removal needs both a size under 500 bytes and no ignore_mod_incompatibilities text. A 499-byte
  // file is removed and a 500-byte file is kept. The opt-out text keeps the file whether it is
  // short or over 900 bytes.
  const Row rows[] = {
      {std::string(100, 'a'), false},
      {std::string(499, 'a'), false},
      {std::string(500, 'a'), true},
      {std::string(600, 'a'), true},
      {"ignore_mod_incompatibilities = true\n", true},
      {std::string(900, 'a') + "ignore_mod_incompatibilities", true},
  };
  for (const Row& r : rows) {
    put("badoptimizations.txt", r.text);
    write_performance_mod_configs(profile_, "balanced", 4);
    EXPECT_EQ(fs::exists(config("badoptimizations.txt")), r.kept) << r.text.size();
  }
  // Once the file is gone it stays gone, since the writer only ever removes it.
  ASSERT_TRUE(fs::remove_file(config("badoptimizations.txt")).ok());
  write_performance_mod_configs(profile_, "balanced", 4);
  EXPECT_FALSE(fs::exists(config("badoptimizations.txt")));
}

TEST_F(PerfModFilesTest, WritesReplaceALinkInsteadOfWritingThroughIt) {
  const fs::Path outside = dir_ / "outside.json";
  ASSERT_TRUE(fs::write_file(outside, "mine").ok());
  ASSERT_TRUE(fs::create_dirs(config("x").parent_path()).ok());
  // The config name is made a symlink to a file outside the game folder.
  std::filesystem::create_symlink(outside, config("sodium-options.json"));
  write_performance_mod_configs(profile_, "balanced", 4);
  // The target keeps its bytes, while the link itself becomes a regular file holding the golden
  // text.
  EXPECT_EQ(fs::read_file(outside).value_or(""), "mine");
  EXPECT_EQ(read("sodium-options.json"), kSodiumFourCpus);
  EXPECT_FALSE(std::filesystem::is_symlink(config("sodium-options.json")));
}

TEST_F(PerfModFilesTest, AnUnwritableFolderIsSilent) {
  // The game folder is a file: every write fails and nothing is reported.
  ASSERT_TRUE(fs::write_file(dir_ / "game", "not a folder").ok());
  write_performance_mod_configs(profile_, "balanced", 4);
  // The call returns normally, and the blocking file keeps its own bytes.
  EXPECT_EQ(fs::read_file(dir_ / "game").value_or(""), "not a folder");
}

}  // namespace
}  // namespace qx::minecraft
