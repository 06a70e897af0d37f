// Calls through the headless shell against the real command table, states and services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/app_db.h"
#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "downloads/download_tracker.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/fs.h"
#include "support/app_harness.h"

namespace qx {
namespace {

class TableCallsTest : public testing::AppHarness {
 protected:
  std::string error_of(const nlohmann::ordered_json& envelope) {
    EXPECT_EQ(envelope["ok"], false) << envelope.dump();
    return envelope.value("error", "");
  }
  std::string store_text() { return fs::read_file(store->path()).value_or("<missing>"); }

  std::shared_ptr<db::AppDb> store = state<db::AppDb>();
  std::shared_ptr<minecraft::LauncherState> launcher = state<minecraft::LauncherState>();
  std::shared_ptr<downloads::DownloadTracker> tracker = state<downloads::DownloadTracker>();
};

TEST_F(TableCallsTest, ArgumentErrorsRejectBeforeTheStoreIsTouched) {
  const std::string before = store_text();
  EXPECT_EQ(error_of(shell.call("profiles_remove", {})),
            "invalid args `id` for command `profiles_remove`: command profiles_remove missing "
            "required key id");
  EXPECT_EQ(error_of(shell.call("profiles_remove", {{"id", 5}})),
            "invalid args `id` for command `profiles_remove`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_EQ(error_of(shell.call("downloads_cancel", {{"ID", "x"}})),
            "invalid args `id` for command `downloads_cancel`: command downloads_cancel missing "
            "required key id");
  EXPECT_EQ(error_of(shell.call("profiles_save", {{"profile", nullptr}})),
            "invalid args `profile` for command `profiles_save`: invalid type: null, expected "
            "struct ProfileRecord");
  EXPECT_EQ(store_text(), before);
  EXPECT_FALSE(tracker->is_download_cancelled("x"));
}

TEST_F(TableCallsTest, ResultFormsOnTheWire) {
  // null for a body without a value; the id is stored although nothing has it.
  EXPECT_EQ(shell.call("accounts_set_active", {{"id", "nobody"}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(db::kv_get(*store, db::kv::kActiveAccountId), "nobody");
  EXPECT_EQ(shell.call("profiles_set_active", {{"id", "prof-none"}, {"db", "x"}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(db::kv_get(*store, db::kv::kActiveProfileId), "prof-none");

  // A bare number.
  const auto staged = shell.call("upload_stage_begin", {{"fileName", "a.jar"}});
  ASSERT_EQ(staged["ok"], true) << staged.dump();
  EXPECT_EQ(
      shell.call("upload_stage_chunk", {{"stagedPath", staged["value"]}, {"chunkB64", "AAEC"}})
          .dump(),
      R"({"ok":true,"value":3})");
  EXPECT_EQ(shell.call("upload_stage_cleanup", {{"stagedPath", "/nowhere/x"}}).dump(),
            R"({"ok":true,"value":null})");

  // Records keep their declared key order.
  EXPECT_EQ(shell.call("updates_state", {{"anything", 1}})["value"].dump(),
            R"({"status":"idle","currentVersion":"1.0.64","latestVersion":"1.0.64",)"
            R"("optional":true,"progress":null,"downloadedBytes":null,"totalBytes":null,)"
            R"("releaseDate":null,"releaseTitle":null,"releaseNotes":null,"downloadUrl":null,)"
            R"("fileName":null,"sizeBytes":null,"sha256":null,"binaryUrl":null,)"
            R"("binarySha256":null,"binarySizeBytes":null,"changes":[],"releases":[],)"
            R"("updatesPageUrl":"https://quarrix-client.example/client/updates",)"
            R"("downloadPageUrl":"https://quarrix-client.example/client/download",)"
            R"("installerPath":null,"checkedAt":null,"error":null})");
}

TEST_F(TableCallsTest, ProfilesRoundTripAndBodyFailuresPassThrough) {
  auto listed = shell.call("profiles_list");
  ASSERT_EQ(listed["ok"], true);
  auto profiles = listed["value"]["profiles"];
  ASSERT_GE(profiles.size(), 1u);

  // Saved back as the page sends it; the answer is the record in declared order.
  auto profile = profiles[0];
  profile["name"] = "Renamed";
  const auto saved = shell.call("profiles_save", {{"profile", profile}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["value"].begin().key(), "id");
  EXPECT_EQ(saved["value"]["name"], "Renamed");

  // Removing down to one profile, then the body's own sentence.
  for (std::size_t i = 1; i < profiles.size(); ++i)
    EXPECT_EQ(shell.call("profiles_remove", {{"id", profiles[i]["id"]}})["ok"], true);
  EXPECT_EQ(error_of(shell.call("profiles_remove", {{"id", profiles[0]["id"]}})),
            "You must keep at least one profile.");
}

TEST_F(TableCallsTest, LauncherCommands) {
  EXPECT_EQ(shell.call("launcher_status")["value"]["message"], "Ready to play");
  minecraft::push_launcher_log(*launcher, shell, "hello");
  const auto logs = shell.call("launcher_logs")["value"];
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].get<std::string>().ends_with("] hello"));

  // The answer tells the shell which lines of the log's stream it holds: all
  // up to the newest stored, past the log's own cut. Other answers hold none.
  for (int i = 0; i < 400; ++i) minecraft::push_launcher_log(*launcher, shell, "more");
  const auto notes_of = [&](const std::string& cmd) {
    auto notes = std::make_shared<ReplyNotes>();
    std::optional<nlohmann::ordered_json> envelope;
    shell.submit(IpcRequest{"main", cmd, nlohmann::json::object(), notes},
                 [&](nlohmann::ordered_json e) { envelope = std::move(e); });
    while (!envelope) shell.wait_and_drain(std::chrono::milliseconds(100));
    EXPECT_EQ((*envelope)["ok"], true) << envelope->dump();
    return notes->held_lines;
  };
  const auto held = notes_of("launcher_logs");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->event, "launcher:log");
  EXPECT_EQ(held->upto, 401u);
  EXPECT_EQ(launcher->log_lines().size(), 300u);
  EXPECT_FALSE(notes_of("launcher_status").has_value());

  shell.clear_events();
  EXPECT_EQ(shell.call("launcher_stop").dump(), R"({"ok":true,"value":null})");
  EXPECT_TRUE(shell.events().empty());
  EXPECT_FALSE(launcher->stop_requested());

  // Clearing data is refused while a launch is under way.
  minecraft::LauncherStatus running;
  running.state = "running";
  minecraft::set_launcher_status(*launcher, shell, running);
  EXPECT_EQ(error_of(shell.call("settings_clear_data", {{"deleteGameFiles", false}})),
            "Stop Minecraft first before clearing launcher data.");
}

// What the page sends for the store is refused, with its sentence and nothing
// stored, when it lies outside the bounds of value_bounds.h.
TEST_F(TableCallsTest, PageSentValuesOutsideTheirBoundsAreRefused) {
  const std::string before = store_text();
  const auto settings = [&](nlohmann::json patch) {
    return error_of(shell.call("settings_save", {{"patch", std::move(patch)}}));
  };
  EXPECT_EQ(settings({{"minecraftRootDir", std::string("/games\0/x", 9)}}),
            "The game folder must not contain a NUL character.");
  EXPECT_EQ(settings({{"renderScale", 4000000000u}}),
            "The render scale must be between 10 and 1000.");
  EXPECT_EQ(settings({{"defaultRamMb", 0}}),
            "The default memory must be between 512 and 1048576 MB.");
  EXPECT_EQ(settings({{"minecraftRootDir", "/"}}), "The game folder must not be the root folder.");
  EXPECT_EQ(settings({{"minecraftRootDir", "/a/b/../../etc"}}),
            "The game folder must not contain \"..\" parts.");
  EXPECT_EQ(settings({{"accentColor", std::string(1 << 20, 'a')}}),
            "The accent colour must be '#' followed by 3, 4, 6 or 8 hexadecimal digits.");
  EXPECT_EQ(settings({{"microsoftClientId", std::string(1 << 20, 'a')}}),
            "The Microsoft client id must be 1 to 64 ASCII letters, digits or '-'.");

  const auto profile = [&](const char* key, nlohmann::json value) {
    nlohmann::json p = shell.call("profiles_list")["value"]["profiles"][0];
    p[key] = std::move(value);
    return error_of(shell.call("profiles_save", {{"profile", p}}));
  };
  for (const char* dir : {"", "relative/dir"})
    EXPECT_EQ(profile("gameDir", dir), "The profile's game folder must be an absolute path.");
  EXPECT_EQ(profile("name", std::string(10 << 20, 'n')),
            "The profile name must be at most 100 characters long.");
  EXPECT_EQ(profile("resolutionWidth", 12801600),
            "The window width must be between 320 and 16384 pixels.");
  for (const char* name : {"", "   "})
    EXPECT_EQ(profile("name", name), "The profile name must not be empty.") << name;
  EXPECT_EQ(profile("name", ".."), "The profile name must not be \".\" or \"..\".");
  EXPECT_EQ(profile("gameDir", "/"), "The profile's game folder must not be the root folder.");
  EXPECT_EQ(profile("gameDir", "/a/b/../../etc"),
            "The profile's game folder must not contain \"..\" parts.");
  EXPECT_EQ(profile("mcVersion", std::string(1 << 20, '1')),
            "The game version must be at most 64 characters long.");
  EXPECT_EQ(profile("jvmArgs", std::string(1 << 20, 'x')),
            "The JVM options are longer than 8192 bytes.");
  EXPECT_EQ(profile("kind", std::string(1 << 20, 'k')),
            "The profile kind must be a word of 1 to 32 letters, digits, '-', '_' or '.'.");
  EXPECT_EQ(
      profile("hudLayout", {{"modules", std::vector<nlohmann::json>(100'000, {{"id", "m"}})}}),
      "The HUD layout holds more than 256 modules.");
  const auto create = [&](std::string name, std::string mc_version) {
    return error_of(shell.call("profiles_create", {{"name", std::move(name)},
                                                   {"mcVersion", std::move(mc_version)},
                                                   {"modLoader", "vanilla"},
                                                   {"kind", "custom"}}));
  };
  EXPECT_EQ(create("two\nlines", "1.21.11"), "The profile name must not hold control characters.");
  EXPECT_EQ(create("   ", "1.21.11"), "The profile name must not be empty.");
  EXPECT_EQ(create("N", std::string(1 << 20, '1')),
            "The game version must be at most 64 characters long.");
  EXPECT_EQ(store_text(), before);
}

// The ids the page names and the store keeps as they are: refused past their
// bound before the store holds them (a 10 MiB one once stayed in memory and
// made every later save of the session fail); within it, any text is stored
// unchecked, the empty one included.
TEST_F(TableCallsTest, PageSentIdsPastTheirBoundAreRefusedBeforeTheyAreKept) {
  const std::string before = store_text();
  const auto listed = shell.call("profiles_list")["value"];
  const std::string huge(10 << 20, 'i');
  EXPECT_EQ(error_of(shell.call("accounts_set_active", {{"id", huge}})),
            "The account id is longer than 256 bytes.");
  EXPECT_EQ(error_of(shell.call("profiles_set_active", {{"id", huge}})),
            "The profile id is longer than 256 bytes.");
  nlohmann::json stored = shell.call("profiles_list")["value"]["profiles"][0];
  nlohmann::json fresh = stored;
  fresh["id"] = huge;
  EXPECT_EQ(error_of(shell.call("profiles_save", {{"profile", fresh}})),
            "The profile id is longer than 256 bytes.");
  stored["createdAt"] = std::string(1 << 20, '2');
  EXPECT_EQ(error_of(shell.call("profiles_save", {{"profile", stored}})),
            "The creation time must be at most 64 characters long.");
  EXPECT_EQ(store_text(), before);
  EXPECT_EQ(shell.call("profiles_list")["value"], listed) << "kept in memory";
  EXPECT_EQ(db::kv_get(*store, db::kv::kActiveAccountId), std::nullopt);

  // The saves that follow are written.
  for (const std::string& id : {std::string(256, 'a'), std::string(), std::string("nobody")}) {
    EXPECT_EQ(shell.call("accounts_set_active", {{"id", id}}).dump(),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(db::kv_get(*store, db::kv::kActiveAccountId), id);
    EXPECT_EQ(shell.call("profiles_set_active", {{"id", id}}).dump(),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(db::kv_get(*store, db::kv::kActiveProfileId), id);
  }
  EXPECT_NE(store_text(), before);
}

// A new profile's last start time has its bound like every text of a
// profile: one of 10 MiB (refused for the store's size, it once stayed in
// memory and made every later save of the session fail), or of 7.6 MiB (kept,
// it left the store too full for the next change), is refused before it is
// kept, and the saves after it are written.
TEST_F(TableCallsTest, ANewProfilesLastStartPastItsBoundIsRefusedAndLaterSavesAreWritten) {
  const std::string before = store_text();
  const auto listed = shell.call("profiles_list")["value"];
  nlohmann::json fresh = listed["profiles"][0];
  fresh["id"] = "prof-new";
  for (const std::size_t bytes :
       {std::size_t{10} << 20, std::size_t{7790} << 10, std::size_t{65}}) {
    fresh["lastPlayedAt"] = std::string(bytes, '2');
    EXPECT_EQ(error_of(shell.call("profiles_save", {{"profile", fresh}})),
              "The last start time must be at most 64 characters long.")
        << bytes;
  }
  fresh["lastPlayedAt"] = "2024-06-01T12:00:00\n";
  EXPECT_EQ(error_of(shell.call("profiles_save", {{"profile", fresh}})),
            "The last start time must not hold control characters.");
  EXPECT_EQ(store_text(), before);
  EXPECT_EQ(shell.call("profiles_list")["value"], listed) << "kept in memory";

  EXPECT_EQ(shell.call("settings_save", {{"patch", {{"accentColor", "#123456"}}}})["ok"], true);
  fresh["lastPlayedAt"] = "2024-06-01T12:00:00+00:00";
  EXPECT_EQ(shell.call("profiles_save", {{"profile", fresh}})["ok"], true);
  EXPECT_EQ(shell.call("accounts_add_offline", {{"username", "Steve"}})["ok"], true);
  const auto saved = db::store_data_from_json(store_text());
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(db::settings_in(*saved).accentColor, "#123456");
  EXPECT_EQ(saved->profiles.back().lastPlayedAt, "2024-06-01T12:00:00+00:00");
  EXPECT_EQ(saved->accounts.size(), 1u);
}

// A change the store refuses for its size is taken back: it alone fails, with
// the limit's sentence, and every other change goes on being saved. Here the
// store holds profiles with large (bounded) HUD layouts up to some 10 KiB
// under its cap, and one more such profile is sent.
TEST_F(TableCallsTest, AChangeTheStoreRefusesForItsSizeLocksNoOtherSave) {
  const nlohmann::json page_profile = shell.call("profiles_list")["value"]["profiles"][0];
  const auto with_layout = [&](const std::string& id, std::size_t note_bytes) {
    nlohmann::json p = page_profile;
    p["id"] = id;
    p["hudLayout"] = {{"preset", "custom"}, {"note", std::string(note_bytes, 'n')}};
    return p;
  };
  {
    auto locked = store->lock();
    const std::size_t base = db::store_file_text(locked.data())->size();
    const db::ProfileRecord ballast =
        db::profile_record_from_value(with_layout("prof-ballast", 231 << 10)).value();
    db::StoreData one = locked.data();
    one.profiles.push_back(ballast);
    const std::size_t each = db::store_file_text(one)->size() - base;
    const std::size_t count = (db::kStoreFileCap - base - (10 << 10)) / each;
    for (std::size_t i = 0; i < count; ++i) {
      db::ProfileRecord p = ballast;
      p.id += std::to_string(i);
      locked.change().profiles.push_back(std::move(p));
    }
    ASSERT_TRUE(locked.save().ok());
  }
  const auto held = [&] {
    std::vector<std::string> ids;
    for (const auto& p : store->lock().data().profiles) ids.push_back(p.id);
    return ids;
  };
  const std::vector<std::string> ids = held();
  const std::string before = store_text();

  EXPECT_EQ(
      error_of(shell.call("profiles_save", {{"profile", with_layout("prof-one-more", 250 << 10)}})),
      "The change is not saved: the store would be larger than it may be read back (15 MiB).");
  EXPECT_EQ(store_text(), before);
  EXPECT_EQ(held(), ids) << "taken back from memory";

  EXPECT_EQ(shell.call("settings_save", {{"patch", {{"accentColor", "#123456"}}}})["ok"], true);
  nlohmann::json renamed = page_profile;
  renamed["name"] = "Renamed";
  EXPECT_EQ(shell.call("profiles_save", {{"profile", renamed}})["ok"], true);
  EXPECT_EQ(shell.call("accounts_add_offline", {{"username", "Steve"}})["ok"], true);
  const std::string after = store_text();
  for (const char* saved : {"#123456", "\"name\": \"Renamed\"", "\"username\": \"Steve\""})
    EXPECT_NE(after.find(saved), std::string::npos) << saved;
  EXPECT_EQ(after.find("prof-one-more"), std::string::npos);
}

// The layout the HUD studio saves is bounded by what a layout holds: a
// hundred thousand empty objects (which once made the store tens of
// megabytes, read at every start) or a layout nested without end is refused
// with a sentence; a real layout is saved, and so is the stored one sent back.
TEST_F(TableCallsTest, HudLayoutsOutsideTheirBoundsAreRefused) {
  const std::string id = shell.call("profiles_list")["value"]["profiles"][0]["id"];
  const auto save = [&](nlohmann::json layout) {
    return shell.call("profiles_save_hud", {{"profileId", id}, {"layout", std::move(layout)}});
  };
  nlohmann::json deep = nlohmann::json::object();
  for (int i = 0; i < 100; ++i) deep = {{"modules", nlohmann::json::array({deep})}};
  const std::string before = store_text();
  EXPECT_EQ(error_of(save({{"preset", "custom"},
                           {"x", std::vector<nlohmann::json>(100'000, nlohmann::json::object())}})),
            "The HUD layout holds more than 8192 values.");
  EXPECT_EQ(error_of(save(deep)), "The HUD layout is nested deeper than 8 levels.");
  EXPECT_EQ(error_of(save({{"preset", std::string(300 << 10, 'p')}})),
            "The HUD layout is larger than 256 KiB.");
  EXPECT_EQ(store_text(), before);

  nlohmann::json real = db::default_hud_layout();
  real["preset"] = "custom";
  real["modules"][0]["enabled"] = true;
  real["modules"][0]["x"] = 12.5;
  const auto saved = save(real);
  ASSERT_EQ(saved["ok"], true) << saved.dump().substr(0, 300);
  EXPECT_EQ(saved["value"]["hudLayout"], real);
  EXPECT_EQ(db::list_profiles(*store)[0].hudLayout, real);

  // One that an older store holds passes as it is.
  db::ProfileRecord older = db::list_profiles(*store)[0];
  older.hudLayout = {{"x", std::vector<int>(10'000, 0)}};
  ASSERT_TRUE(db::upsert_profile(*store, older).ok());
  EXPECT_EQ(save(older.hudLayout)["ok"], true);
}

// The HUD file the game shares is read back into the list only within the
// bounds of a layout the page may send: past them the stored layout is listed,
// the file is left as it is, and the page can still save the profile it sent
// back (which it does with every rename).
TEST_F(TableCallsTest, AHudFilePastTheLayoutBoundsLeavesTheStoredLayoutListed) {
  const std::string id = shell.call("profiles_list")["value"]["profiles"][0]["id"];
  const std::string game_dir = db::list_profiles(*store)[0].gameDir;
  const auto hud_file = std::filesystem::path(game_dir) / "config/quarrix-hud.json";
  const auto modules = [](const char* prefix, int n) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < n; ++i)
      list.push_back({{"id", prefix + std::to_string(i)}, {"enabled", true}, {"x", i}});
    return list;
  };
  const auto listed_layout = [&] {
    return shell.call("profiles_list")["value"]["profiles"][0]["hudLayout"];
  };
  const auto rename = [&](const std::string& name) {
    nlohmann::json p = shell.call("profiles_list")["value"]["profiles"][0];
    p["name"] = name;
    return shell.call("profiles_save", {{"profile", p}});
  };

  // Two saves the page may make, of 200 modules each, merge into 400 in the file.
  const nlohmann::json first = {{"preset", "custom"}, {"modules", modules("a", 200)}};
  const nlohmann::json second = {{"preset", "custom"}, {"modules", modules("b", 200)}};
  for (const auto& layout : {first, second})
    ASSERT_EQ(shell.call("profiles_save_hud", {{"profileId", id}, {"layout", layout}})["ok"], true);
  const std::string merged = fs::read_file(hud_file).value_or("");
  ASSERT_EQ(nlohmann::json::parse(merged)["modules"].size(), 400u);
  EXPECT_EQ(listed_layout(), second);
  EXPECT_EQ(rename("Renamed")["ok"], true) << rename("Renamed").dump().substr(0, 300);
  EXPECT_EQ(fs::read_file(hud_file).value_or(""), merged);

  // Within the bounds, what the game wrote is listed as before.
  nlohmann::json in_game = {
      {"preset", "competitive"}, {"modules", modules("g", 30)}, {"settings", {{"zoom", true}}}};
  ASSERT_TRUE(fs::write_file(hud_file, in_game.dump()).ok());
  EXPECT_EQ(listed_layout(),
            (nlohmann::json{{"preset", "competitive"}, {"modules", modules("g", 30)}}));
  EXPECT_EQ(rename("Renamed again")["ok"], true);

  // A file of 4 MiB of modules lists the stored layout, in a small answer.
  std::string huge = R"({"modules":[{"id":"m"})";
  while (huge.size() < (4u << 20) - 64) huge += R"(,{"id":"m"})";
  ASSERT_TRUE(fs::write_file(hud_file, huge + "]}").ok());
  const auto listed = shell.call("profiles_list");
  EXPECT_EQ(listed["value"]["profiles"][0]["hudLayout"], db::list_profiles(*store)[0].hudLayout);
  EXPECT_LT(listed.dump().size(), std::size_t{64} << 10);
}

// The Java install runs as a task: its argument is read there, and a value
// that is not an unsigned 32-bit integer is refused before any download.
TEST_F(TableCallsTest, JavaInstallMajorMustBeAnUnsigned32BitInteger) {
  EXPECT_EQ(error_of(shell.call("system_install_java", {{"major", 21.5}})),
            "invalid args `major` for command `system_install_java`: invalid type: floating point "
            "`21.5`, expected u32");
  EXPECT_EQ(error_of(shell.call("system_install_java", {{"major", -1}})),
            "invalid args `major` for command `system_install_java`: invalid value: integer `-1`, "
            "expected u32");
}

}  // namespace
}  // namespace qx
