// The launch-file commands and the profile hooks, called through the headless
// shell against the real command table and store.
#include <gtest/gtest.h>

#include <algorithm>
#include "fakenet/fakenet.h"
#include "platform/http/http.h"

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "minecraft/tuning/companion_mod.h"
#include "minecraft/tuning/performance_preset.h"
#include "platform/fs.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using nlohmann::json;

class LaunchFileCallsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so home and data_home exist before the body opens the
  // store, and shell, states and runtime exist before the dispatcher that takes them; destruction
  // runs in reverse, so the dispatcher goes first.
  LaunchFileCallsTest()
      : data_home("XDG_DATA_HOME", home.path().string()),
        runtime(shell, 2, 1),
        dispatcher(command_table(), shell, states, runtime) {
    // Opened after data_home has pointed XDG_DATA_HOME at the temporary home, so each test gets a
    // fresh store.
    auto opened = db::open_app_db();
    EXPECT_TRUE(opened.ok()) << opened.message();
    store = std::make_shared<db::AppDb>(std::move(*opened));
    EXPECT_TRUE(states.manage(store).ok());
    net.route_engine(*engine);  // the catalogue has no projects: every query answers 404
    EXPECT_TRUE(states.manage(engine).ok());
    // Borrowed: the fixture owns the runtime and outlives the dispatcher's calls.
    EXPECT_TRUE(states.manage(std::shared_ptr<Runtime>(&runtime, [](Runtime*) {})).ok());
    // Every state is registered before the shell is attached, so no call can reach the dispatcher
    // before the states it uses exist.
    EXPECT_TRUE(states.manage(std::make_shared<downloads::WorkInProgress>()).ok());
    shell.attach(dispatcher);
  }
  // The call's value; fails the test on a rejection.
  json value_of(const std::string& cmd, json args) {
    const auto envelope = shell.call(cmd, std::move(args));
    EXPECT_EQ(envelope["ok"], true) << cmd << ": " << envelope.dump();
    // The value is read as ordered_json and re-parsed as plain json, so tests can compare it with
    // json literals regardless of key order; a missing "value" gives null.
    return json::parse(envelope.value("value", nlohmann::ordered_json()).dump());
  }
  std::string error_of(const std::string& cmd, json args) {
    const auto envelope = shell.call(cmd, std::move(args));
    EXPECT_EQ(envelope["ok"], false) << envelope.dump();
    // An absent "error" field yields an empty string, which fails any comparison with a real
    // message.
    return envelope.value("error", "");
  }
  json create(const char* name, const char* version, const char* loader) {
    return value_of(
        "profiles_create",
        {{"name", name}, {"mcVersion", version}, {"modLoader", loader}, {"kind", "custom"}});
  }
  // Searches profiles_list rather than the store, so it returns what the page would see, including
  // fields read back from files; an unknown id fails the test and gives null.
  json listed(const std::string& id) {
    const json list = value_of("profiles_list", json::object());
    for (const json& p : list["profiles"])
      if (p["id"] == id) return p;
    ADD_FAILURE() << id;
    return {};
  }

  // Declared first so the temporary directory outlives everything that writes under it.
  testing::TempDir home;
  testing::ScopedEnv data_home;
  fakenet::Server net;
  std::shared_ptr<http::Engine> engine = std::make_shared<http::Engine>();
  HeadlessShell shell;
  StateRegistry states;
  std::shared_ptr<db::AppDb> store;
  Runtime runtime;
  ipc::Dispatcher dispatcher;
};

TEST_F(LaunchFileCallsTest, CreatingAFabricProfileDeploysTheCompanionMod) {
  const json fabric = create("PvP", "1.21.11", "fabric");
  const fs::Path jar = fs::Path(fabric["gameDir"].get<std::string>()) / "mods" /
                       "quarrix-client-mod-1.0.0+1.21.11.jar";
  // The two fallbacks differ, so a jar missing on both sides cannot pass as equal.
  EXPECT_EQ(fs::read_file(jar).value_or(""),
            minecraft::companion_mod_bytes("quarrix-client-mod-1.0.0+1.21.11.jar").value_or("-"));

  const json vanilla = create("Plain", "1.21.11", "vanilla");
  // Only mod loaders get a mods folder; a vanilla profile gets no companion jar.
  EXPECT_FALSE(fs::exists(fs::Path(vanilla["gameDir"].get<std::string>()) / "mods"));
}

TEST_F(LaunchFileCallsTest, HudSavesReachTheFileAndTheFileReachesTheList) {
  const json p = create("Hud", "26.3", "vanilla");
  const std::string id = p["id"];
  const fs::Path file = fs::Path(p["gameDir"].get<std::string>()) / "config" / "quarrix-hud.json";

  const json layout = json::parse(R"({"preset":"custom","modules":[
      {"id":"ping","enabled":true},{"id":"crosshair","enabled":false},{"id":"zoom","enabled":true}]})");
  const json saved = value_of("profiles_save_hud", {{"profileId", id}, {"layout", layout}});
  EXPECT_EQ(saved["hudLayout"], layout);
  // The file is not the layout verbatim: the test expects "ping" written as "server" and a
  // settings block derived from the modules, with crosshair off giving showCrosshair false and
  // zoom on giving zoom true.
  EXPECT_EQ(
      fs::read_file(file).value_or(""),
      "{\n  \"modules\": [\n    {\n      \"enabled\": true,\n      \"id\": \"server\"\n    },\n"
      "    {\n      \"enabled\": false,\n      \"id\": \"crosshair\"\n    },\n"
      "    {\n      \"enabled\": true,\n      \"id\": \"zoom\"\n    }\n  ],\n"
      "  \"preset\": \"custom\",\n  \"settings\": {\n    \"showCrosshair\": false,\n"
      "    \"zoom\": true\n  }\n}");

  // The companion mod rewrites the file in game; the list shows its preset and modules.
  ASSERT_TRUE(fs::write_file(file, R"({"preset":"competitive","modules":[{"id":"fps"}]})").ok());
  // The list takes preset and modules from the file on disk, so the game's edits show up.
  const json shown = listed(id);
  EXPECT_EQ(shown["hudLayout"]["preset"], "competitive");
  EXPECT_EQ(shown["hudLayout"]["modules"], json::parse(R"([{"id":"fps"}])"));
  // The store keeps the layout the page saved.
  for (const auto& stored : db::list_profiles(*store))
    if (stored.id == id) {
      // The store is not rewritten from the file; it still holds the layout from
      // profiles_save_hud.
      EXPECT_EQ(stored.hudLayout, layout);
    }

  // The name is trimmed before it is stored, and the save returns null.
  ASSERT_EQ(value_of("profiles_save_skin", {{"profileId", id}, {"skinName", " Steve "}}), nullptr);
  EXPECT_EQ(json::parse(fs::read_file(file).value_or("{}"))["settings"]["customSkinName"], "Steve");
  EXPECT_EQ(error_of("profiles_save_skin", {{"profileId", "prof-none"}, {"skinName", "x"}}),
            "Profile not found");
}

// A skin name past its bound is refused before the file is touched (a 5 MiB
// one once put the file past what is read, and the next HUD save wrote it anew
// from empty). A file that got past it anyway is set aside whole by the next
// save, which then writes from empty.
TEST_F(LaunchFileCallsTest, ASkinNamePastItsBoundIsRefusedAndAFilePastItsCapIsSetAside) {
  const json p = create("Skin", "26.3", "vanilla");
  const std::string id = p["id"];
  const fs::Path config = fs::Path(p["gameDir"].get<std::string>()) / "config";
  const fs::Path file = config / "quarrix-hud.json";
  const std::string game_file =
      R"({"modules":[{"id":"zoom","enabled":true}],"settings":{"zoom":true,"hudScale":2}})";
  ASSERT_TRUE(fs::create_dirs(config).ok());
  ASSERT_TRUE(fs::write_file(file, game_file).ok());

  // 5 << 20 is 5 MiB; the 65-character case below shows the bound is exact, not only for huge
  // input.
  EXPECT_EQ(
      error_of("profiles_save_skin", {{"profileId", id}, {"skinName", std::string(5 << 20, 'S')}}),
      "The skin name must be at most 64 characters long.");
  EXPECT_EQ(error_of("profiles_save_skin", {{"profileId", id}, {"skinName", std::string(65, 'S')}}),
            "The skin name must be at most 64 characters long.");
  // Both refusals leave the game's file untouched byte for byte.
  EXPECT_EQ(fs::read_file(file).value_or(""), game_file);
  // Exactly 64 characters is accepted and merged into the existing settings, keeping the game's
  // modules and hudScale.
  ASSERT_EQ(value_of("profiles_save_skin", {{"profileId", id}, {"skinName", std::string(64, 'S')}}),
            nullptr);
  EXPECT_EQ(json::parse(fs::read_file(file).value_or("{}")),
            json::parse(R"({"modules":[{"id":"zoom","enabled":true}],
                            "settings":{"zoom":true,"hudScale":2,"customSkinName":")" +
                        std::string(64, 'S') + "\"}}"));

  // The game's file grown past 4 MiB: kept beside, byte for byte.
  const std::string grown = game_file + std::string(std::size_t{5} << 20, '\n');
  // Newlines are JSON whitespace, so the file still parses; it is set aside for its size alone.
  ASSERT_TRUE(fs::write_file(file, grown).ok());
  const json layout = json::parse(R"({"preset":"custom","modules":[{"id":"fps","enabled":true}]})");
  // The result is ignored, but value_of still fails the test if the save is rejected.
  value_of("profiles_save_hud", {{"profileId", id}, {"layout", layout}});
  // Written from empty: the game's zoom and hudScale are gone, and an fps-only layout derives no
  // settings.
  EXPECT_EQ(json::parse(fs::read_file(file).value_or("{}")),
            json::parse(R"({"preset":"custom","modules":[{"id":"fps","enabled":true}],
                            "settings":{}})"));
  const auto names = testing::names_in(config);
  // The test expects exactly two entries, the rewritten file and the set-aside copy, with the copy
  // second.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("quarrix-hud.json.corrupt-")) << names[1];
  EXPECT_TRUE(fs::read_file(config / names[1]).value_or("") == grown);
}

TEST_F(LaunchFileCallsTest, PresetAndRestore) {
  const json p = create("Fast", "1.21.11", "fabric");
  const std::string id = p["id"];
  const fs::Path dir(p["gameDir"].get<std::string>());
  const std::string old = "maxFps:120\nlang:en_gb\n";
  ASSERT_TRUE(fs::write_file(dir / "options.txt", old).ok());

  const json out = value_of(
      "opt_apply_preset", {{"profileId", id}, {"presetId", "competitive"}, {"installMods", false}});
  EXPECT_EQ(out.dump(),
            R"({"appliedSettings":17,"installedMods":[],"skippedMods":[],"warnings":[]})");
  const std::string written = fs::read_file(dir / "options.txt").value_or("");
  // Competitive applies 17 settings; maxFps already existed and is replaced in place, the other 16
  // are appended, and lang is kept, giving 18 lines.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 18);
  EXPECT_TRUE(written.starts_with("maxFps:260\nlang:en_gb\n")) << written;
  // The backup holds the file as it was before the preset.
  EXPECT_EQ(fs::read_file(dir / "options.txt.quarrix.bak").value_or(""), old);
  const json shown = listed(id);
  EXPECT_EQ(shown["optimizationPreset"], "competitive");
  // RAM follows the preset scaled to this machine's total memory.
  EXPECT_EQ(shown["ramMb"],
            minecraft::preset_ram_mb("competitive", minecraft::this_machine().total_memory_bytes));

  // The catalogue knows none of the preset's mods: each becomes a warning.
  const json with_mods = value_of(
      "opt_apply_preset", {{"profileId", id}, {"presetId", "balanced"}, {"installMods", true}});
  EXPECT_EQ(with_mods["appliedSettings"], 13);
  json expected = json::array();
  // The route answers 404 for every slug, so none of the five mods installs and each becomes a
  // warning in this order.
  for (const char* slug : {"sodium", "lithium", "ferrite-core", "immediatelyfast", "entityculling"})
    expected.push_back(std::string(slug) + ": Modrinth query for '" + slug +
                       "' failed with HTTP 404 Not Found");
  EXPECT_EQ(with_mods["warnings"], expected);

  // Restore brings back the contents from before the first preset, so the second apply did not
  // overwrite the backup.
  EXPECT_EQ(value_of("opt_restore_options", {{"profileId", id}}), true);
  EXPECT_EQ(fs::read_file(dir / "options.txt").value_or(""), old);
  EXPECT_EQ(error_of("opt_restore_options", {{"profileId", "prof-none"}}), "Profile not found");
  EXPECT_EQ(error_of("opt_apply_preset",
                     {{"profileId", "prof-none"}, {"presetId", "low-end"}, {"installMods", false}}),
            "Profile not found");
  // Without installMods, argument parsing rejects the call before any profile lookup.
  EXPECT_EQ(error_of("opt_apply_preset", {{"profileId", id}, {"presetId", "low-end"}}),
            "invalid args `installMods` for command `opt_apply_preset`: command opt_apply_preset "
            "missing required key installMods");
}

}  // namespace
}  // namespace qx
