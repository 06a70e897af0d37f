#include "minecraft/checks/preflight.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/kv_keys.h"
#include "db/store_fixture.h"
#include "minecraft/checks/game_dir_fixture.h"

namespace qx::minecraft {
namespace {

using fixtures::GameDirTest;

// "id[file,file]" per issue, in order.
std::vector<std::string> summary(const std::vector<db::PreflightIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& issue : issues) {
    std::string files;
    for (const auto& f : issue.disable_files) files += (files.empty() ? "" : ",") + f;
    out.push_back(issue.id + "[" + files + "]");
  }
  return out;
}

class PreflightTest : public GameDirTest {};

TEST_F(PreflightTest, AnalysisFollowsTheNameRules) {
  const struct {
    const char* what;
    const char* loader;
    const char* version;
    std::vector<std::string> mods;
    std::vector<std::string> dirs;
    std::vector<std::string> expected;
  } cases[] = {
      {"a vanilla profile is not checked",
       "vanilla",
       "1.21.11",
       {"VulkanMod-0.5.jar", "sodium-0.6.jar"},
       {},
       {}},
      {"the loader is compared by bytes",
       "Fabric",
       "1.21.11",
       {"VulkanMod-0.5.jar", "sodium-0.6.jar"},
       {},
       {}},
      {"Forge starts without its loader, whatever its mods",
       "forge",
       "1.21.11",
       {"VulkanMod-0.5.jar", "sodium-0.6.jar"},
       {},
       {"loader-unsupported[]"}},
      {"so does NeoForge, with no mods folder",
       " NeoForge",
       "26.3",
       {},
       {},
       {"loader-unsupported[]"}},
      {"and any other loader", "quilt", "1.21.11", {}, {}, {"loader-unsupported[]"}},
      {"no mods folder", "fabric", "1.21.11", {}, {}, {}},
      {"only disabled archives",
       "fabric",
       "1.21.11",
       {"VulkanMod-0.5.jar.disabled", "sodium.jar.disabled", "a.jar.disabled"},
       {},
       {}},
      {"one archive that is not Fabric API", "fabric", "1.21.11", {"lithium.jar"}, {}, {}},
      {"two archives without Fabric API",
       "fabric",
       "1.21.11",
       {"lithium.jar", "notes.txt", "sodium.jar"},
       {},
       {"fabric-api-missing[]"}},
      {"Fabric API present", "fabric", "1.21.11", {"fabric-api-0.119.jar", "lithium.jar"}, {}, {}},
      {"the example folder",
       "fabric",
       "1.21.11",
       {"VulkanMod-0.5.jar", "meteor-client-0.5.8.jar", "iris-1.8.jar", "sodium-0.6.jar"},
       {},
       {"vulkan-meteor[VulkanMod-0.5.jar]", "vulkan-shader-mods[VulkanMod-0.5.jar]",
        "vulkan-sodium[VulkanMod-0.5.jar]", "fabric-api-missing[]"}},
      {"an upper-case suffix counts, a compat archive is no Sodium",
       "fabric",
       "1.21.11",
       {"VULKANMOD.JAR", "vulkanmod-sodium-compat.jar", "fabric-api.jar"},
       {},
       {}},
      {"sodium-extra is Sodium",
       "fabric",
       "1.21.11",
       {"VulkanMod.jar", "sodium-extra.jar", "fabric-api.jar"},
       {},
       {"vulkan-sodium[VulkanMod.jar]"}},
      {"Not Enough Vulkan alone raises nothing",
       "fabric",
       "1.21.11",
       {"not-enough-vulkan-1.0.jar", "sodium.jar", "iris.jar", "fabric-api.jar"},
       {},
       {}},
      {"Not Enough Vulkan goes with VulkanMod, in byte order",
       "fabric",
       "1.21.11",
       {"vulkanmod.jar", "NotEnoughVulkan.jar", "not-enough-vulkan.jar", "Sodium.JAR",
        "fabric-api.jar"},
       {},
       {"vulkan-sodium[NotEnoughVulkan.jar,not-enough-vulkan.jar,vulkanmod.jar]"}},
      {"OptiFine files sort by bytes",
       "fabric",
       "1.21.11",
       {"a-optifabric.jar", "Z-OptiFine.jar", "sodium.jar", "fabric-api.jar"},
       {},
       {"optifine-sodium[Z-OptiFine.jar,a-optifabric.jar]"}},
      {"OptiFine without Sodium", "fabric", "1.21.11", {"optifine.jar", "fabric-api.jar"}, {}, {}},
      {"newer builds on 1.21.11",
       "fabric",
       "1.21.11",
       {"mod+26.3.jar", "Other-MC26.jar"},
       {},
       {"newer-minecraft-mods[Other-MC26.jar,mod+26.3.jar]", "fabric-api-missing[]"}},
      {"the other newer markers",
       "fabric",
       "1.21.4",
       {"a-26.1.jar", "b_26.2.jar", "c-1.26.jar", "fabric-api.jar"},
       {},
       {"newer-minecraft-mods[a-26.1.jar,b_26.2.jar]"}},
      {"no newer check on 26.3",
       "fabric",
       "26.3",
       {"mod+26.3.jar", "Other-MC26.jar"},
       {},
       {"fabric-api-missing[]"}},
      {"no newer check on 1.26.1", "fabric", "1.26.1", {"mod+26.3.jar", "fabric-api.jar"}, {}, {}},
      {"a folder named like an archive counts",
       "fabric",
       "1.21.11",
       {"lithium.jar"},
       {"mods/folder.jar"},
       {"fabric-api-missing[]"}},
      {"a name that is not UTF-8 is skipped",
       "fabric",
       "1.21.11",
       {"lithium.jar", "\xff.jar"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(game_dir());
    for (const auto& m : c.mods) put("mods/" + m);
    for (const auto& d : c.dirs) mkdir(d);
    EXPECT_EQ(summary(analyze_preflight(profile(c.loader, c.version))), c.expected);
  }
}

TEST_F(PreflightTest, AllSixWarningsInFull) {
  put_mods({"VulkanMod-0.5.jar", "meteor-client.jar", "iris.jar", "sodium.jar", "optifabric.jar",
            "mod+26.3.jar"});
  EXPECT_EQ(db::to_json_list(analyze_preflight(profile())).dump(2),
            R"json([
  {
    "id": "vulkan-meteor",
    "severity": "critical",
    "title": "VulkanMod will not work with Meteor Client",
    "message": "VulkanMod replaces Minecraft's renderer and cannot compile Meteor Client's shaders. The game usually opens a blank red window or crashes while loading resources.",
    "suggestions": [
      "Continue without VulkanMod (it is only renamed to .disabled, not deleted).",
      "Or remove Meteor Client from the Mods tab if you want to keep VulkanMod.",
      "For more FPS without Vulkan, use Sodium + Lithium + FerriteCore."
    ],
    "fixLabel": "Continue without Vulkan",
    "disableFiles": [
      "VulkanMod-0.5.jar"
    ]
  },
  {
    "id": "vulkan-shader-mods",
    "severity": "warning",
    "title": "Shader mods do not work with VulkanMod",
    "message": "Iris/Oculus shader packs need the OpenGL renderer. With VulkanMod installed they will not load and can crash the game on start.",
    "suggestions": [
      "Continue without VulkanMod to use shaders.",
      "Or disable Iris/Oculus in the Mods tab if you prefer VulkanMod."
    ],
    "fixLabel": "Continue without Vulkan",
    "disableFiles": [
      "VulkanMod-0.5.jar"
    ]
  },
  {
    "id": "vulkan-sodium",
    "severity": "critical",
    "title": "VulkanMod and Sodium cannot run together",
    "message": "Both mods replace the renderer. Having both installed causes mixin conflicts and startup crashes.",
    "suggestions": [
      "Continue without VulkanMod and keep Sodium (recommended, most compatible).",
      "Or remove Sodium and Sodium Extra from the Mods tab to use VulkanMod only."
    ],
    "fixLabel": "Continue without Vulkan",
    "disableFiles": [
      "VulkanMod-0.5.jar"
    ]
  },
  {
    "id": "optifine-sodium",
    "severity": "critical",
    "title": "OptiFine and Sodium are incompatible",
    "message": "OptiFine and Sodium both rewrite rendering code, so Fabric stops with a mixin error.",
    "suggestions": [
      "Continue without OptiFine/OptiFabric and use Sodium + Iris instead."
    ],
    "fixLabel": "Continue without OptiFine",
    "disableFiles": [
      "optifabric.jar"
    ]
  },
  {
    "id": "newer-minecraft-mods",
    "severity": "critical",
    "title": "Mods built for a newer Minecraft version",
    "message": "These files look like Minecraft 26.x builds and will crash on 1.21.11: mod+26.3.jar.",
    "suggestions": [
      "Continue without them, or reinstall a 1.21.11 build from the Mods tab."
    ],
    "fixLabel": "Continue without these mods",
    "disableFiles": [
      "mod+26.3.jar"
    ]
  },
  {
    "id": "fabric-api-missing",
    "severity": "warning",
    "title": "Fabric API is missing",
    "message": "Most Fabric mods need Fabric API. Without it the game can stop on startup with a missing class error.",
    "suggestions": [
      "Open the Mods tab, search \"Fabric API\" and install it for 1.21.11.",
      "Ignore this warning if none of your mods require it."
    ],
    "fixLabel": null,
    "disableFiles": []
  }
])json");
}

TEST_F(PreflightTest, FixDisablesEachFileOnceUnderTheFirstIssue) {
  put_mods(
      {"VulkanMod-0.5.jar", "not-enough-vulkan.jar", "meteor-client-0.5.8.jar", "sodium-0.6.jar"});
  // Given twice and out of order: the analysis order decides.
  const auto fix =
      fix_preflight_issues(profile(), {"vulkan-sodium", "vulkan-meteor", "vulkan-sodium"});
  EXPECT_EQ(fix.disabled,
            (std::vector<std::string>{
                "Disabled VulkanMod-0.5.jar (VulkanMod will not work with Meteor Client)",
                "Disabled not-enough-vulkan.jar (VulkanMod will not work with Meteor Client)"}));
  EXPECT_TRUE(fix.not_disabled.empty());
  EXPECT_TRUE(exists("mods/VulkanMod-0.5.jar.disabled"));
  EXPECT_TRUE(exists("mods/not-enough-vulkan.jar.disabled"));
  EXPECT_FALSE(exists("mods/VulkanMod-0.5.jar"));
  EXPECT_TRUE(exists("mods/sodium-0.6.jar"));
  // The next analysis no longer sees them.
  EXPECT_EQ(summary(analyze_preflight(profile())),
            std::vector<std::string>{"fabric-api-missing[]"});
}

TEST_F(PreflightTest, FixRenamesNothingItHasNoIssueFor) {
  put_mods({"VulkanMod-0.5.jar", "sodium-0.6.jar"});
  for (const std::vector<std::string>& ids : {std::vector<std::string>{},
                                              {"fabric-api-missing"},
                                              {"vulkan-meteor", "optifine-sodium"},
                                              {"no-such-id"}}) {
    const auto fix = fix_preflight_issues(profile(), ids);
    EXPECT_TRUE(fix.disabled.empty() && fix.not_disabled.empty());
    EXPECT_TRUE(exists("mods/VulkanMod-0.5.jar"));
  }
  // Another loader has no issues to fix.
  const auto quilt =
      fix_preflight_issues(profile("quilt"), {"vulkan-sodium", "loader-unsupported"});
  EXPECT_TRUE(quilt.disabled.empty() && quilt.not_disabled.empty());
  EXPECT_TRUE(exists("mods/VulkanMod-0.5.jar"));
}

TEST_F(PreflightTest, FixKeepsAnExistingDisabledCopyAndSaysSo) {
  put("mods/VulkanMod-0.5.jar", "new build");
  put("mods/VulkanMod-0.5.jar.disabled", "the player's old build");
  put("mods/NotEnoughVulkan.jar", "nev");
  put_mods({"sodium-0.6.jar"});
  const auto fix = fix_preflight_issues(profile(), {"vulkan-sodium"});
  EXPECT_EQ(fix.disabled, std::vector<std::string>{"Disabled NotEnoughVulkan.jar (VulkanMod and "
                                                   "Sodium cannot run together)"});
  EXPECT_EQ(fix.not_disabled,
            std::vector<std::string>{
                "Could not disable VulkanMod-0.5.jar (VulkanMod and Sodium cannot run together): "
                "VulkanMod-0.5.jar.disabled is already in the mods folder. Remove or rename that "
                "copy, then apply the fix again."});
  EXPECT_EQ(fs::read_file(mods_dir() / "VulkanMod-0.5.jar").value_or(""), "new build");
  EXPECT_EQ(fs::read_file(mods_dir() / "VulkanMod-0.5.jar.disabled").value_or(""),
            "the player's old build");
  EXPECT_TRUE(exists("mods/NotEnoughVulkan.jar.disabled"));
}

class PreflightStoreTest : public db::testing::StoreTest {
 protected:
  PreflightStoreTest() {
    db::StoreEnv e = env();
    auto write = e.write_temp;
    e.write_temp = [this, write](const std::filesystem::path& p, std::string_view b) -> Status {
      if (fail_saves_) return err("No space left on device (os error 28)");
      return write(p, b);
    };
    auto opened = db::open_app_db(e);
    EXPECT_TRUE(opened.ok()) << opened.message();
    db_.emplace(std::move(*opened));
  }
  std::string flag(std::string_view id) {
    return db::kv_get(*db_, preflight_ignore_key(id)).value_or("<absent>");
  }
  bool fail_saves_ = false;
  std::optional<db::AppDb> db_;
};

// The ids before the first unknown one stay ignored, whatever the list's
// length, in one save; the rest of the list is not looked at.
TEST_F(PreflightStoreTest, IgnoreKeepsTheIdsBeforeAnUnknownOneInOneSave) {
  const auto repeated = [](std::size_t n, std::vector<std::string> tail) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n; ++i)
      ids.emplace_back(i % 2 ? "optifine-sodium" : "vulkan-meteor");
    ids.insert(ids.end(), tail.begin(), tail.end());
    return ids;
  };
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    bool unknown;                      // fails with "Unknown warning id."
    std::vector<std::string> ignored;  // stored "1"; every other id stays "0"
  };
  const std::vector<Case> cases = {
      {"the example: an unknown id between two",
       {"vulkan-meteor", "no-such-warning", "optifine-sodium"},
       true,
       {"vulkan-meteor"}},
      {"an unknown id first stores nothing", {"x", "vulkan-meteor"}, true, {}},
      {"ids are matched exactly",
       {"vulkan-sodium", "Vulkan-Meteor", "vulkan-meteor"},
       true,
       {"vulkan-sodium"}},
      {"an unknown id last",
       {"vulkan-meteor", "fabric-api-missing", ""},
       true,
       {"vulkan-meteor", "fabric-api-missing"}},
      {"repeated ids",
       {"loader-unsupported", "vulkan-sodium", "loader-unsupported", "vulkan-sodium"},
       false,
       {"vulkan-sodium", "loader-unsupported"}},
      {"an empty list", {}, false, {}},
      {"100,000 known ids", repeated(100'000, {}), false, {"vulkan-meteor", "optifine-sodium"}},
      {"100,000 known ids, then an unknown one",
       repeated(100'000, {"vulkan", "vulkan-sodium"}),
       true,
       {"vulkan-meteor", "optifine-sodium"}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> cleared;
    for (std::string_view id : kPreflightIds) cleared.emplace_back(preflight_ignore_key(id), "0");
    ASSERT_TRUE(db::kv_set_all(*db_, cleared).ok());
    const int writes = world_->temp_writes;

    const Status done = ignore_preflight_issues(*db_, c.ids);
    EXPECT_EQ(done.ok() ? "ok" : done.message(), c.unknown ? "Unknown warning id." : "ok")
        << c.name;
    EXPECT_EQ(world_->temp_writes, writes + (c.ignored.empty() ? 0 : 1)) << c.name;
    const std::string saved = file_text();
    for (std::string_view id : kPreflightIds) {
      const bool ignored = std::find(c.ignored.begin(), c.ignored.end(), id) != c.ignored.end();
      const std::string value = ignored ? "1" : "0";
      EXPECT_EQ(flag(id), value) << c.name << ": " << id;
      EXPECT_NE(saved.find("\"" + preflight_ignore_key(id) + "\": \"" + value + "\""),
                std::string::npos)
          << c.name << ": " << id;
    }
  }
}

TEST_F(PreflightStoreTest, IgnoreReportsTheStoreErrorAndResetPassesOverIt) {
  fail_saves_ = true;
  EXPECT_EQ(ignore_preflight_issues(*db_, {"fabric-api-missing", "vulkan-meteor"}).message(),
            "The change is not saved: could not write " + store_path().string() +
                ".tmp: No space left on device (os error 28)");
  // A write that may pass later keeps the change in memory, every id of it.
  EXPECT_EQ(flag("fabric-api-missing"), "1");
  EXPECT_EQ(flag("vulkan-meteor"), "1");
  // The save's sentence comes first, also when an unknown id follows.
  EXPECT_EQ(ignore_preflight_issues(*db_, {"vulkan-sodium", "nope"}).message(),
            "The change is not saved: could not write " + store_path().string() +
                ".tmp: No space left on device (os error 28)");

  reset_preflight_ignores(*db_);  // every id is still written, the failures dropped
  for (std::string_view id : kPreflightIds) EXPECT_EQ(flag(id), "0") << id;
  fail_saves_ = false;
  reset_preflight_ignores(*db_);
  for (std::string_view id : kPreflightIds)
    EXPECT_NE(file_text().find("\"" + preflight_ignore_key(id) + "\": \"0\""), std::string::npos)
        << file_text();
}

}  // namespace
}  // namespace qx::minecraft
