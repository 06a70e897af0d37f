// The launch-check commands through the headless shell against the real table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/app_db.h"
#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/fs.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

// Fixture that runs the real command table through a headless shell, over a fresh app database and
// one fabric profile whose mods folder holds five jars chosen to raise the launch-check issues the
// tests expect.
class PreflightCallsTest : public ::testing::Test {
 protected:
  // The XDG_DATA_HOME override is built in the initializer list, so it is already in place when
  // the database is opened in the body.
  PreflightCallsTest()
      : data_home("XDG_DATA_HOME", home.path().string()),
        runtime(shell, 1, 1),
        dispatcher(command_table(), shell, states, runtime) {
    auto opened = db::open_app_db();
    EXPECT_TRUE(opened.ok()) << opened.message();
    store = std::make_shared<db::AppDb>(std::move(*opened));
    // Both the store and the launcher state are registered with the registry that the dispatcher
    // was given, so the commands can reach them.
    EXPECT_TRUE(states.manage(store).ok());
    EXPECT_TRUE(states.manage(launcher).ok());
    // From here on, shell.call runs the named command through the dispatcher and returns its JSON
    // reply.
    shell.attach(dispatcher);

    db::ProfileRecord p;
    p.id = "prof-pvp";
    p.name = "PvP";
    p.kind = "custom";
    p.mcVersion = "1.21.11";
    p.modLoader = "fabric";
    p.ramMb = 4096;
    p.gameDir = game().string();
    EXPECT_TRUE(db::upsert_profile(*store, p).ok());
    // There is no fabric API jar among these, which is what raises the fabric-api-missing issue.
    for (const char* name : {"VulkanMod-0.5.jar", "meteor-client-0.5.8.jar", "iris-1.8.jar",
                             "sodium-0.6.jar", "WorldEdit-7.3.jar"}) {
      // This runs on every pass, so the EXPECT also requires create_dirs to succeed when the
      // folder already exists.
      EXPECT_TRUE(fs::create_dirs(game() / "mods").ok());
      EXPECT_TRUE(fs::write_file(game() / "mods" / name, "jar").ok());
    }
  }
  std::filesystem::path game() const { return home.path() / "game"; }
  // Returns the issue ids in the order the check reports them, because the tests compare whole
  // vectors.
  std::vector<std::string> preflight_ids() {
    const auto reply = shell.call("launcher_preflight", {{"profileId", "prof-pvp"}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    std::vector<std::string> ids;
    for (const auto& issue : reply["value"]) ids.push_back(issue["id"]);
    return ids;
  }

  // Members are built in declaration order: home comes before data_home, which reads its path, and
  // shell, states and runtime all come before dispatcher.
  testing::TempDir home;
  testing::ScopedEnv data_home;
  HeadlessShell shell;
  StateRegistry states;
  std::shared_ptr<db::AppDb> store;
  std::shared_ptr<minecraft::LauncherState> launcher = std::make_shared<minecraft::LauncherState>();
  Runtime runtime;
  ipc::Dispatcher dispatcher;
};

TEST_F(PreflightCallsTest, CheckIgnoreResetAndFix) {
  using V = std::vector<std::string>;
  const V all = {"vulkan-meteor", "vulkan-shader-mods", "vulkan-sodium", "fabric-api-missing"};
  EXPECT_EQ(preflight_ids(), all);

  // Ignored: gone from the check, still in the report; back after a reset.
  EXPECT_EQ(shell.call("launcher_preflight_ignore", {{"issueIds", {"fabric-api-missing"}}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(preflight_ids(), V(all.begin(), all.end() - 1));
  // The report still names the ignored warning, because ignoring only hides it from the launch
  // check.
  const auto report = shell.call("debug_report", {{"profileId", "prof-pvp"}});
  ASSERT_EQ(report["ok"], true) << report.dump();
  EXPECT_NE(report["value"].get<std::string>().find("[warning] Fabric API is missing: "),
            std::string::npos);
  EXPECT_EQ(shell.call("launcher_preflight_reset", {{"ignored", true}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(preflight_ids(), all);

  // Both requested issues are cleared by disabling one jar. The reply lists that jar once and
  // gives only the meteor reason, and notDisabled is empty.
  EXPECT_EQ(shell
                .call("launcher_preflight_fix",
                      {{"profileId", "prof-pvp"}, {"issueIds", {"vulkan-meteor", "vulkan-sodium"}}})
                .dump(),
            R"x({"ok":true,"value":{"disabled":["Disabled VulkanMod-0.5.jar (VulkanMod will )x"
            R"x(not work with Meteor Client)"],"notDisabled":[]}})x");
  // The jar is disabled by renaming it with a ".disabled" suffix inside the same mods folder.
  EXPECT_TRUE(fs::exists(game() / "mods/VulkanMod-0.5.jar.disabled"));
  // vulkan-shader-mods also goes away once the one jar is renamed; only the missing fabric API
  // issue is left.
  EXPECT_EQ(preflight_ids(), V{"fabric-api-missing"});
}

TEST_F(PreflightCallsTest, AFileTheFixCannotDisableIsNamedWithTheReason) {
  // An older copy already bears the disabled name; a companion file can still go.
  ASSERT_TRUE(fs::write_file(game() / "mods/VulkanMod-0.5.jar.disabled", "old build").ok());
  ASSERT_TRUE(fs::write_file(game() / "mods/not-enough-vulkan.jar", "jar").ok());
  EXPECT_EQ(
      shell
          .call("launcher_preflight_fix",
                {{"profileId", "prof-pvp"}, {"issueIds", {"vulkan-sodium"}}})
          .dump(),
      R"x({"ok":true,"value":{"disabled":["Disabled not-enough-vulkan.jar (VulkanMod and Sodium )x"
      R"x(cannot run together)"],"notDisabled":["Could not disable VulkanMod-0.5.jar (VulkanMod )x"
      R"x(and Sodium cannot run together): VulkanMod-0.5.jar.disabled is already in the mods )x"
      R"x(folder. Remove or rename that copy, then apply the fix again."]}})x");
  // The existing copy with the disabled name is left untouched rather than overwritten.
  EXPECT_EQ(fs::read_file(game() / "mods/VulkanMod-0.5.jar.disabled").value_or(""), "old build");
  EXPECT_TRUE(fs::exists(game() / "mods/VulkanMod-0.5.jar"));
  // The conflict is still there for the next check.
  const auto ids = preflight_ids();
  // The conflict is only checked for membership, since the other issues in the list do not matter
  // here.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "vulkan-sodium"), ids.end());
}

// A copy of a listed profile is saved under a new id with a forge loader, which adds a second
// profile instead of replacing the first.
TEST_F(PreflightCallsTest, AForgeProfileIsToldItStartsWithoutItsLoader) {
  db::ProfileRecord forge = db::list_profiles(*store).front();
  forge.id = "prof-forge";
  forge.modLoader = "forge";
  ASSERT_TRUE(db::upsert_profile(*store, forge).ok());
  // fixLabel is null and disableFiles is empty, so this warning offers no fix, only suggestions.
  const std::string warning =
      R"({"id":"loader-unsupported","severity":"warning","title":"Forge is not supported",)"
      R"("message":"Quarrix Client cannot start Forge yet. This profile starts plain Minecraft )"
      R"(1.21.11 without it, so mods made for Forge will not load.","suggestions":["Create a )"
      R"(Fabric profile in the Profiles tab to play with mods.","Or continue to play this profile )"
      R"(as plain Minecraft."],"fixLabel":null,"disableFiles":[]})";
  // The reply must match exactly, so the forge profile gets this single warning and nothing else.
  EXPECT_EQ(shell.call("launcher_preflight", {{"profileId", "prof-forge"}}).dump(),
            R"({"ok":true,"value":[)" + warning + "]}");
  const auto report = shell.call("debug_report", {{"profileId", "prof-forge"}});
  EXPECT_NE(report["value"].get<std::string>().find(
                "== Detected problems ==\n[warning] Forge is not supported: Quarrix Client cannot "
                "start Forge yet."),
            std::string::npos)
      << report.dump();
  // The player may stop being asked, like any warning.
  EXPECT_EQ(shell.call("launcher_preflight_ignore", {{"issueIds", {"loader-unsupported"}}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(shell.call("launcher_preflight", {{"profileId", "prof-forge"}}).dump(),
            R"({"ok":true,"value":[]})");
}

// The id differs from the stored one only in letter case, so each command has to fail its profile
// lookup. The extra issueIds argument is sent to commands that do not use it.
TEST_F(PreflightCallsTest, FailuresReachThePageAsSentences) {
  for (const char* cmd :
       {"launcher_preflight", "launcher_preflight_fix", "debug_report", "mods_detect_importers"})
    EXPECT_EQ(
        shell.call(cmd, {{"profileId", "prof-PVP"}, {"issueIds", nlohmann::json::array()}}).dump(),
        R"({"ok":false,"error":"Profile not found"})")
        << cmd;
  EXPECT_EQ(shell.call("launcher_preflight_ignore", {{"issueIds", {"vulkan-meteor", "x"}}}).dump(),
            R"({"ok":false,"error":"Unknown warning id."})");
  // Ignores are stored per id as key-value entries holding "1", and an id stays stored when a
  // later id in the same call is unknown.
  EXPECT_EQ(db::kv_get(*store, "preflight_ignore_vulkan-meteor"), "1");  // the id before it stays
  // A bare string where a list is expected fails when the arguments are decoded. The message names
  // the argument and the command.
  EXPECT_EQ(shell.call("launcher_preflight_ignore", {{"issueIds", "vulkan-meteor"}}).dump(),
            R"({"ok":false,"error":"invalid args `issueIds` for command )"
            R"(`launcher_preflight_ignore`: invalid type: string \"vulkan-meteor\", expected a )"
            R"(sequence"})");
}

// A list of any length is one call with one save: an unknown id at its very
// end fails the call, and the ids before it stay ignored.
TEST_F(PreflightCallsTest, ALongIgnoreListKeepsTheIdsBeforeAnUnknownOne) {
  // The ids alternate: odd indexes get vulkan-sodium and even indexes get fabric-api-missing,
  // which repeats both ids 50,000 times.
  nlohmann::json ids = nlohmann::json::array();
  for (int i = 0; i < 100'000; ++i) ids.push_back(i % 2 ? "vulkan-sodium" : "fabric-api-missing");
  ids.push_back("vulkan");
  ids.push_back("vulkan-meteor");
  EXPECT_EQ(shell.call("launcher_preflight_ignore", {{"issueIds", ids}}).dump(),
            R"({"ok":false,"error":"Unknown warning id."})");
  // vulkan-meteor comes after the unknown id, so it is never stored, and vulkan-shader-mods was
  // never in the list.
  EXPECT_EQ(preflight_ids(), (std::vector<std::string>{"vulkan-meteor", "vulkan-shader-mods"}));

  // Erasing from index 100,000 removes the two trailing ids, "vulkan" and "vulkan-meteor", which
  // leaves only the repeated valid ids.
  ids.erase(ids.begin() + 100'000, ids.end());
  ids.push_back("vulkan-shader-mods");
  EXPECT_EQ(shell.call("launcher_preflight_ignore", {{"issueIds", ids}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(preflight_ids(), (std::vector<std::string>{"vulkan-meteor"}));
}

TEST_F(PreflightCallsTest, DetectImporters) {
  // Only the world-editing jar matches an importer. Its target folder is built under the profile's
  // game folder, and fileCount is 0 because nothing has been placed there.
  EXPECT_EQ(shell.call("mods_detect_importers", {{"profileId", "prof-pvp"}}).dump(),
            R"({"ok":true,"value":[{"id":"worldedit","modName":"WorldEdit / FAWE",)"
            R"("label":"Import WE Schematics","targetRelDir":"config/worldedit/schematics",)"
            R"("targetAbsDir":")" +
                (game() / "config/worldedit/schematics").string() +
                R"(","extensions":["schem","schematic","litematic","zip"],"fileCount":0}]})");
}

}  // namespace
}  // namespace qx
