// "worlds_import_offline" and "mods_import_direct" through the headless shell,
// the real dispatcher and command table, with scripted pickers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "imports/import_fixtures.h"
#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/shell/headless/headless_shell.h"
#include "recorder_and_import/imports/world_import_command.h"
#include "support/store_interleave.h"
#include "support/temp_dir.h"
#include "updater/updater_state.h"

namespace qx {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;
using Files = std::map<std::string, std::string>;

class ImportCalls : public ::testing::Test {
 protected:
  // Members are built in declaration order, so home and the two environment values exist before
  // runtime and dispatcher, which take the shell, the registry and the runtime already built.
  ImportCalls()
      : data_home("XDG_DATA_HOME", home.path().string()),
        runtime_dir("XDG_RUNTIME_DIR", (home / "run").string()),
        runtime(shell, 2, 2),
        dispatcher(command_table(), shell, states, runtime) {
    ::mkdir((home / "run").c_str(), 0700);
    // Opening the store with the interleave's environment lets callbacks armed on it run after
    // store operations, which the profile-removal tests use.
    auto opened = db::open_app_db(interleave.env());
    EXPECT_TRUE(opened.ok()) << opened.message();
    store = std::make_shared<db::AppDb>(std::move(*opened));
    // The runtime is a member of the fixture, so the shared_ptr gets a no-op deleter: the registry
    // can hold it without ever deleting it.
    std::shared_ptr<Runtime> rt(&runtime, [](Runtime*) {});
    // Each state the commands may ask for is registered, and every manage call must succeed.
    for (Status s : {states.manage(store), states.manage(launcher), states.manage(updater),
                     states.manage(tracker), states.manage(rt),
                     states.manage(std::make_shared<downloads::WorkInProgress>())})
      EXPECT_TRUE(s.ok());
    // The dispatcher is attached only once all states are in place, so shell calls reach the real
    // command table.
    shell.attach(dispatcher);
    // Profile p1 points its game folder into the temporary home; tests that remove it put it back
    // with upsert_profile first.
    profile.id = "p1";
    profile.name = "One";
    profile.kind = "vanilla";
    profile.mcVersion = "1.21.11";
    profile.modLoader = "vanilla";
    profile.gameDir = game.string();
    profile.createdAt = "2026-01-01T00:00:00+00:00";
    EXPECT_TRUE(db::upsert_profile(*store, profile).ok());
  }
  // Fails the test unless the envelope reports failure, then returns its error text, empty if
  // there is none.
  std::string error_of(const nlohmann::ordered_json& envelope) {
    EXPECT_EQ(envelope["ok"], false) << envelope.dump();
    return envelope.value("error", "");
  }
  // `change` runs right after the `n`-th store operation from now.
  void after_store_operations(int n, std::function<void()> change) {
    // An armed callback runs after one store operation, so for n above one the callback re-arms
    // itself with n - 1 and the change runs on the n-th. For n = 3: operation 1 arms n = 2,
    // operation 2 arms n = 1, operation 3 runs the change.
    if (n <= 1) return interleave.arm(std::move(change));
    interleave.arm([this, n, change = std::move(change)]() mutable {
      after_store_operations(n - 1, std::move(change));
    });
  }
  // Payloads are serialised, so whole events compare as strings, key order included.
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& p : shell.payloads_of("world-import-progress")) out.push_back(p.dump());
    return out;
  }

  TempDir home;
  ScopedEnv data_home, runtime_dir;
  StoreInterleave interleave;
  stdfs::path game = home / "game";
  HeadlessShell shell;
  StateRegistry states;
  std::shared_ptr<db::AppDb> store;
  db::ProfileRecord profile;
  std::shared_ptr<minecraft::LauncherState> launcher = std::make_shared<minecraft::LauncherState>();
  std::shared_ptr<UpdaterState> updater = std::make_shared<UpdaterState>();
  std::shared_ptr<downloads::DownloadTracker> tracker = downloads::new_download_tracker();
  Runtime runtime;
  ipc::Dispatcher dispatcher;
};

TEST_F(ImportCalls, WorldPickerChoiceAndCancel) {
  // The profile is looked up before any picker.
  EXPECT_EQ(error_of(shell.call("worlds_import_offline",
                                {{"profileId", "nobody"}, {"mode", "folder"}, {"path", nullptr}})),
            "Profile not found");
  EXPECT_TRUE(shell.picker_requests().empty());

  // Blank paths open the picker; only "folder" opens the folder picker. Cancelled: null.
  const struct {
    nlohmann::json path;
    std::string mode;
    bool folder;
  } cases[] = {{"   ", "folder", true},
               {nullptr, "zip", false},
               {nullptr, "", false},
               {nullptr, "Folder", false},
               {"", "folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // asked is taken before each call so each row shows exactly one new picker request.
    const std::size_t asked = shell.picker_requests().size();
    EXPECT_EQ(shell
                  .call("worlds_import_offline",
                        {{"profileId", "p1"}, {"mode", c.mode}, {"path", c.path}})
                  .dump(),
              R"({"ok":true,"value":null})");
    const auto requests = shell.picker_requests();
    ASSERT_EQ(requests.size(), asked + 1);
    const PickerRequest& req = requests.back();
    EXPECT_EQ(req.folder, c.folder);
    if (c.folder) {
      EXPECT_EQ(req.title, "Select Minecraft World Folder (contains level.dat)");
    } else {
      EXPECT_EQ(req.title, "Select Minecraft World Archive (.zip / .mcworld)");
      EXPECT_FALSE(req.multiple);
      ASSERT_EQ(req.filters.size(), 1u);
      EXPECT_EQ(req.filters[0].name, "Minecraft World Archives");
      // Each letter is written in both cases, so .ZIP and .MCWORLD files are offered too.
      EXPECT_EQ(req.filters[0].patterns,
                (std::vector<std::string>{"*.[zZ][iI][pP]", "*.[mM][cC][wW][oO][rR][lL][dD]"}));
    }
  }
  // Cancelled picks create nothing: no saves folder and no events.
  EXPECT_FALSE(stdfs::exists(game / "saves"));
  EXPECT_TRUE(shell.events().empty());

  // A vanished source; a given path opens no picker whatever the mode.
  const std::size_t asked = shell.picker_requests().size();
  EXPECT_EQ(error_of(shell.call(
                "worlds_import_offline",
                {{"profileId", "p1"}, {"mode", "folder"}, {"path", (home / "gone").string()}})),
            "Selected world file or folder does not exist.");
  // A scripted pick of a missing file fails like a given missing path; only this call opens a
  // picker.
  shell.script_file_pick(std::vector<std::string>{(home / "gone.zip").string()});
  EXPECT_EQ(error_of(shell.call("worlds_import_offline", {{"profileId", "p1"}, {"mode", "zip"}})),
            "Selected world file or folder does not exist.");
  EXPECT_EQ(shell.picker_requests().size(), asked + 1);
  EXPECT_FALSE(stdfs::exists(game / "saves"));

  // Read up to the NUL, this path would name the world beside it.
  write_text(home / "near/level.dat", "L");
  // The length 5 keeps the NUL and "/far" in the string; the command refuses the whole path rather
  // than reading it up to the NUL.
  EXPECT_EQ(error_of(shell.call("worlds_import_offline",
                                {{"profileId", "p1"},
                                 {"mode", "folder"},
                                 {"path", (home / "near").string() + std::string("\0/far", 5)}})),
            "Could not read the selected world: the path holds a NUL character.");
  EXPECT_FALSE(stdfs::exists(game / "saves"));

  // The saves folder cannot be made.
  write_text(game / "saves", "a file");
  write_text(home / "w/level.dat", "L");
  // rfind at 0 checks only the prefix, since the system text after it varies.
  EXPECT_EQ(
      error_of(shell.call("worlds_import_offline",
                          {{"profileId", "p1"}, {"mode", "x"}, {"path", (home / "w").string()}}))
          .rfind("Could not create saves folder: ", 0),
      0u);
}

TEST_F(ImportCalls, WorldImportedFromAPickedArchive) {
  // The world is named after the archive file, Fresh, and its entries sit at the archive root.
  const auto archive = write_zip(home / "in/Fresh.mcworld", {file_entry("level.dat", "LVL"),
                                                             file_entry("region/r.0.0.mca", "RR")});
  shell.script_file_pick(std::vector<std::string>{archive.string()});
  const auto reply = shell.call("worlds_import_offline", {{"profileId", "p1"}, {"mode", "zip"}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const auto& v = reply["value"];
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  // items() keeps insertion order, so this pins the order in which the reply writes its fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"worldName", "destination", "filesCopied", "totalBytes",
                                            "elapsedMs"}));
  EXPECT_EQ(v["worldName"], "Fresh");
  EXPECT_EQ(v["destination"], (game / "saves/Fresh").string());
  // totalBytes is the sum of the entry sizes: 3 bytes of "LVL" plus 2 of "RR" is 5.
  EXPECT_EQ(v["filesCopied"], 2);
  EXPECT_EQ(v["totalBytes"], 5);
  EXPECT_EQ(files_below(game / "saves"),
            (Files{{"Fresh/level.dat", "LVL"}, {"Fresh/region/r.0.0.mca", "RR"}}));
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // The first event goes out before any byte is copied, at 1 percent; the last says Done at 100.
  EXPECT_EQ(
      events.front(),
      R"({"bytesCopied":0,"percent":1,"stage":"Extracting world archive...","totalBytes":5,"worldName":"Fresh"})");
  EXPECT_EQ(events.back(),
            R"({"bytesCopied":5,"percent":100,"stage":"Done","totalBytes":5,"worldName":"Fresh"})");
}

TEST_F(ImportCalls, AFailedWorldImportLeavesNoHalfWorld) {
  // A link entry, then a file under it: the link is a plain file, so the file
  // cannot be made; by then level.dat and a region file were unpacked.
  auto link = file_entry("w/data", "../../elsewhere", kZipStored);
  // The Unix mode sits in the top 16 bits of the external attributes; its file-type bits mark this
  // entry as a link.
  link.external_attributes = 0120777u << 16;
  const auto archive = write_zip(
      home / "in/w.zip", {file_entry("w/level.dat", "LVL"), file_entry("w/region/r.0.0.mca", "RR"),
                          link, file_entry("w/data/map_0.dat", "M")});
  shell.script_file_pick(std::vector<std::string>{archive.string()});
  EXPECT_EQ(error_of(shell.call("worlds_import_offline", {{"profileId", "p1"}, {"mode", "zip"}})),
            "Failed creating data/map_0.dat: Not a directory (os error 20)");
  // The saves folder stays but is empty: the half-built world was removed, not left beside the
  // others.
  EXPECT_TRUE(stdfs::is_directory(game / "saves"));
  EXPECT_TRUE(stdfs::is_empty(game / "saves"));
  EXPECT_FALSE(progress().empty());
}

// The command's own steps with the import or the clock replaced.
class WorldCommandSeams : public ImportCalls {
 protected:
  // Calls the command function directly with a fresh App and Runtime, with seams that replace the
  // import step or the clock; a folder path is accepted under mode "zip", since a given path opens
  // no picker.
  Result<nlohmann::ordered_json> run(const std::string& path,
                                     const imports::WorldImportSeams& seams) {
    App app(shell, states);
    Runtime fresh(shell, 1, 1);
    return imports::worlds_import_offline(app, *store, fresh, "p1", "zip", path, seams);
  }
};

TEST_F(WorldCommandSeams, QuickImportPublishesTwoEventsAndZeroTotalShowsFifty) {
  write_text(home / "Quick/level.dat", "L");
  write_text(home / "Quick/a.dat", "A");
  // A clock that never moves lets no timed event through between the first and Done, so exactly
  // two events arrive.
  imports::WorldImportSeams frozen;
  auto t = std::make_shared<std::chrono::steady_clock::time_point>();
  frozen.clock = [t] { return *t; };
  ASSERT_TRUE(run((home / "Quick").string(), frozen).ok());
  EXPECT_EQ(
      progress(),
      (std::vector<std::string>{
          R"({"bytesCopied":0,"percent":1,"stage":"Copying world files...","totalBytes":2,"worldName":"Quick"})",
          R"({"bytesCopied":2,"percent":100,"stage":"Done","totalBytes":2,"worldName":"Quick"})"}));

  shell.clear_events();
  // Both files are empty, so totalBytes is 0; the events between the first and Done show 50
  // percent, not a share of bytes.
  write_text(home / "Zero/level.dat", "");
  write_text(home / "Zero/b", "");
  imports::WorldImportSeams stepping;
  // Every read moves the clock on by 121 ms, enough for events between the first and Done to be
  // published: four in all.
  stepping.clock = [t] { return *t += std::chrono::milliseconds(121); };
  ASSERT_TRUE(run((home / "Zero").string(), stepping).ok());
  const auto events = shell.payloads_of("world-import-progress");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1]["percent"], 50);
  EXPECT_EQ(events[2]["percent"], 50);
  EXPECT_EQ(events[3]["percent"], 100);
}

TEST_F(WorldCommandSeams, AThrowingImportIsDescribedAsAPanickedTask) {
  write_text(home / "W/level.dat", "L");
  imports::WorldImportSeams throwing;
  // A thrown exception becomes a task-panic sentence: the task is numbered 1, and the message is
  // quoted with its quotes and newline escaped.
  throwing.import = [](const stdfs::path&, const stdfs::path&, imports::WorldImportReporter&,
                       const db::PlacementGuard&) -> Result<db::WorldImportResult> {
    throw std::runtime_error("disk \"gone\"\n");
  };
  EXPECT_EQ(run((home / "W").string(), throwing).message(),
            "World import task panicked: task 1 panicked with message \"disk \\\"gone\\\"\\n\"");
  imports::WorldImportSeams failing;
  // A returned error, unlike a thrown one, passes through with its own text and no prefix.
  failing.import = [](const stdfs::path&, const stdfs::path&, imports::WorldImportReporter&,
                      const db::PlacementGuard&) -> Result<db::WorldImportResult> {
    return err("its own sentence");
  };
  EXPECT_EQ(run((home / "W").string(), failing).message(), "its own sentence");
}

// A profile removed while its world is extracted gets no world: the build
// folder goes, and so do the folders the import made; a saves folder that
// stood before keeps what it held.
TEST_F(WorldCommandSeams, AProfileRemovedDuringTheExtractionGetsNoWorld) {
  const auto archive = write_zip(home / "in/W.zip", {file_entry("W/level.dat", "LVL"),
                                                     file_entry("W/region/r.0.0.mca", "RR")});
  const struct {
    const char* what;
    std::vector<std::string> before;
  } cases[] = {{"no folder before", {}}, {"a world before", {"Old"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from no game folder, writes the worlds it lists, and puts back p1, which
    // the previous case removed.
    stdfs::remove_all(game);
    for (const auto& name : c.before) write_text(game / "saves" / name / "level.dat", "old");
    ASSERT_TRUE(db::upsert_profile(*store, profile).ok());
    std::vector<std::string> during;
    imports::WorldImportSeams removing;
    // The reporter first reads its clock once the build folder is made.
    removing.clock = [&] {
      // The removal runs only on the first clock read; during records the saves folder at that
      // moment.
      if (during.empty()) {
        EXPECT_TRUE(db::remove_profile(*store, "p1").ok());
        during = names_in(game / "saves");
      }
      return std::chrono::steady_clock::now();
    };
    const auto got = run(archive.string(), removing);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), "Profile not found");
    // One more name than before: the build folder already stood when the profile was removed.
    EXPECT_EQ(during.size(), c.before.size() + 1);
    for (const auto& name : during)
      EXPECT_TRUE(name == "Old" || name.starts_with(".qx-world-")) << name;
    // With nothing before, even game and saves go, since the import made them; otherwise saves
    // keeps exactly the old world.
    if (c.before.empty())
      EXPECT_FALSE(stdfs::exists(game));
    else
      EXPECT_EQ(names_in(game / "saves"), c.before);
  }
}

TEST_F(ImportCalls, DirectImportThroughTheTable) {
  EXPECT_EQ(
      error_of(shell.call("mods_import_direct", {{"profileId", "nobody"}, {"importerId", "nope"}})),
      "Profile not found");
  // Importer ids are matched exactly; a wrong case, a folder name and an empty id are each quoted
  // in the error.
  for (const std::string id : {"Litematica", "", "schematics"})
    EXPECT_EQ(error_of(shell.call("mods_import_direct", {{"profileId", "p1"}, {"importerId", id}})),
              "Unknown mod importer '" + id + "'");
  // Neither the missing profile nor an unknown importer opened a picker.
  EXPECT_TRUE(shell.picker_requests().empty());

  // Cancelled, then confirmed with nothing: null, no folder.
  shell.script_file_pick(std::nullopt);
  shell.script_file_pick(std::vector<std::string>{});
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(
        shell.call("mods_import_direct", {{"profileId", "p1"}, {"importerId", "replaymod"}}).dump(),
        R"({"ok":true,"value":null})");
  EXPECT_FALSE(stdfs::exists(game / "replay_recordings"));
  const auto requests = shell.picker_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The title pairs the importer's label with its target folder, and several picks are allowed,
  // unlike the world picker.
  EXPECT_EQ(requests[0].title, "Import Replays -> replay_recordings");
  EXPECT_TRUE(requests[0].multiple);
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "ReplayMod");
  EXPECT_EQ(requests[0].filters[0].patterns,
            (std::vector<std::string>{"*.[mM][cC][pP][rR]", "*.[zZ][iI][pP]"}));

  const auto archive = write_zip(home / "in/builds.zip",
                                 {file_entry("a/house.schem", "H"), file_entry("readme.txt", "r")});
  shell.script_file_pick(std::vector<std::string>{archive.string()});
  // Only unpacked names are reported, so readme.txt is left out, and targetDir is the folder's
  // full path under the game directory.
  EXPECT_EQ(
      shell.call("mods_import_direct", {{"profileId", "p1"}, {"importerId", "litematica"}}).dump(),
      R"({"ok":true,"value":{"count":1,"files":["house.schem"],"importerId":"litematica",)"
      R"("modName":"Litematica / Schematics","targetDir":")" +
          (game / "schematics").string() + R"("}})");
  EXPECT_EQ(read_text(game / "schematics/house.schem"), "H");

  // One name twice in an archive is one file on disk, and the answer says so.
  const auto dups = write_zip(home / "in/dups.zip", {file_entry("a/house.litematic", "1"),
                                                     file_entry("tower.litematic", "T"),
                                                     file_entry("b/house.litematic", "2")});
  shell.script_file_pick(std::vector<std::string>{dups.string()});
  EXPECT_EQ(
      shell.call("mods_import_direct", {{"profileId", "p1"}, {"importerId", "litematica"}}).dump(),
      R"({"ok":true,"value":{"count":2,"files":["house.litematic","tower.litematic"],)"
      R"("importerId":"litematica","modName":"Litematica / Schematics","targetDir":")" +
          (game / "schematics").string() + R"("}})");
  // The earlier house.schem stays beside the new files, and the later entry, "2", wins for the
  // repeated name.
  EXPECT_EQ(files_below(game / "schematics"),
            (Files{{"house.schem", "H"}, {"house.litematic", "2"}, {"tower.litematic", "T"}}));

  shell.script_file_pick(std::vector<std::string>{(home / "in/missing.schem").string()});
  EXPECT_EQ(
      error_of(shell.call("mods_import_direct", {{"profileId", "p1"}, {"importerId", "axiom"}})),
      "Copy failed for missing.schem: No such file or directory (os error 2)");
}

// A profile removed while its picker stood open gets nothing in its folder:
// the import reads the profile again once the player has picked.
TEST_F(ImportCalls, APickAfterTheProfileWasRemovedImportsNothing) {
  const auto world = write_zip(home / "in/Late.zip", {file_entry("level.dat", "LVL")});
  const auto builds = write_zip(home / "in/late-builds.zip", {file_entry("house.schem", "H")});
  const struct {
    std::string cmd;
    nlohmann::json args;
    std::string picked;
  } rows[] = {
      {"worlds_import_offline", {{"profileId", "p1"}, {"mode", "zip"}}, world.string()},
      {"mods_import_direct", {{"profileId", "p1"}, {"importerId", "litematica"}}, builds.string()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    // p1 is put back, since the previous row removed it.
    ASSERT_TRUE(db::upsert_profile(*store, profile).ok());
    // Removed right after the command first read it, before the picker answers.
    interleave.arm([&] { EXPECT_TRUE(db::remove_profile(*store, "p1").ok()); });
    shell.script_file_pick(std::vector<std::string>{row.picked});
    const std::size_t asked = shell.picker_requests().size();
    EXPECT_EQ(error_of(shell.call(row.cmd, row.args)), "Profile not found");
    // fired shows the removal really ran, so the error comes from reading the profile again after
    // the pick.
    EXPECT_TRUE(interleave.fired());
    EXPECT_EQ(shell.picker_requests().size(), asked + 1);  // the pick came after the removal
    // No game folder at all: neither command made anything.
    EXPECT_FALSE(stdfs::exists(game));
  }
}

// A profile removed while its files are copied gets none of them: the build
// folder goes, and so does the folder the import made for them.
TEST_F(ImportCalls, AProfileRemovedDuringADirectImportGetsNoFile) {
  const auto builds = write_zip(home / "in/builds.zip", {file_entry("a/house.schem", "H")});
  shell.script_file_pick(std::vector<std::string>{builds.string()});
  // Once the target folder is made: the third store operation, after the
  // profile was read before and after the picker.
  bool made = false;
  after_store_operations(3, [&] {
    // made records that the target folder stood when the profile went, so the test covers removal
    // of a folder the import created.
    made = stdfs::is_directory(game / "schematics");
    EXPECT_TRUE(db::remove_profile(*store, "p1").ok());
  });
  EXPECT_EQ(error_of(shell.call("mods_import_direct",
                                {{"profileId", "p1"}, {"importerId", "litematica"}})),
            "Profile not found");
  EXPECT_TRUE(made);
  // The game folder is gone too, since the import created it along with the target folder.
  EXPECT_FALSE(stdfs::exists(game));
}

}  // namespace
}  // namespace qx
