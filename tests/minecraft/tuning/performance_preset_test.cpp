/*
 * Checks how a performance preset sizes the game's memory and how apply_performance_preset orders
 * its effects on a stored profile. preset_ram_mb is tested as a pure table. The command tests run
 * against a real store seeded with one Fabric profile and a fake installer that records each mod
 * request in order. The command writes options and mod configs into the game folder, saves the
 * profile, and then asks the installer, so a failure in an early step leaves both the store and
 * the mods untouched.
 */
#include "minecraft/tuning/performance_preset.h"

#include <gtest/gtest.h>

#include "db/store_fixture.h"
#include "minecraft/tuning/options_presets.h"
#include "platform/fs.h"

namespace qx::minecraft {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;

TEST(PresetMemory, ClampedToTheMachine) {
  struct Row {
    const char* preset;
    std::optional<std::uint64_t> total;
    std::uint32_t want;
  };
  // The rows fit this rule: the preset's size is cut to three quarters of the machine's memory,
  // and never drops below 1536. So 3000 MiB gives 2250, 2049 MiB gives 1536.75 rounded down to
  // 1536, an unknown total gives 1536, and "Low-End" falls back to balanced's 3072.
  const Row rows[] = {
      {"competitive", 16 * kGiB, 4096},    {"balanced", 16 * kGiB, 3072},
      {"low-end", 16 * kGiB, 2048},        {"Low-End", 16 * kGiB, 3072},
      {"balanced", 4 * kGiB, 3072},        {"competitive", 4 * kGiB, 3072},
      {"low-end", 4 * kGiB, 2048},         {"competitive", 2048 * kMiB, 1536},
      {"low-end", 2048 * kMiB, 1536},      {"balanced", 1024 * kMiB, 1536},
      {"competitive", std::nullopt, 1536}, {"competitive", 2049 * kMiB, 1536},
      {"competitive", 3000 * kMiB, 2250},
  };
  for (const Row& r : rows)
    EXPECT_EQ(preset_ram_mb(r.preset, r.total), r.want) << r.preset << " " << r.total.value_or(0);
}

class PresetCommandTest : public db::testing::StoreTest {
 protected:
  // Copies the first stored profile under a new id. The ramMb of 6000 matches no row in the table
  // above, so each test sees the preset overwrite it.
  PresetCommandTest() : db_(open()) {
    db::ProfileRecord p = db::list_profiles(db_).at(0);
    p.id = "prof-fast";
    p.modLoader = "fabric";
    p.optimizationPreset = "balanced";
    p.ramMb = 6000;
    p.gameDir = (home_.path() / "fast").string();
    EXPECT_TRUE(db::upsert_profile(db_, p).ok());
  }
  // Records each call; "lithium" fails, the others install one file each.
  ProjectInstaller installer() {
    // Each entry is slug/kind/preset, so the log also shows which preset the profile held when the
    // installer saw it.
    return [this](const db::ProfileRecord& p, const std::string& slug,
                  const std::string& kind) -> Result<ProjectInstall> {
      calls_.push_back(slug + "/" + kind + "/" + p.optimizationPreset);
      if (slug == "lithium") return err("No compatible version found");
      ProjectInstall r;
      r.installed.push_back(slug + ".jar");
      if (slug == "sodium") r.skipped.push_back("fabric-api already installed");
      return r;
    };
  }
  Result<PresetOutcome> apply(const std::string& preset, bool mods,
                              std::optional<std::uint64_t> memory = 16 * kGiB) {
    // Each call builds a new installer, but all of them append to the one calls_ log.
    return apply_performance_preset(db_, "prof-fast", preset, mods, {memory, 4}, installer());
  }
  db::ProfileRecord stored() {
    for (auto& p : db::list_profiles(db_))
      if (p.id == "prof-fast") return p;
    // A missing profile fails the test but returns an empty record, so the caller can go on.
    ADD_FAILURE();
    return {};
  }
  fs::Path game(const char* name) { return home_.path() / "fast" / name; }

  db::AppDb db_;
  std::vector<std::string> calls_;
};

TEST_F(PresetCommandTest, OptionsThenStoreThenModsInOrder) {
  // Competitive at 16 GiB gives 4096 MiB, and mods are asked for.
  auto out = apply("competitive", true);
  ASSERT_TRUE(out.ok()) << out.message();
  // lithium's failure becomes a warning prefixed with its slug and does not stop the later
  // installs; sodium's skipped note is passed through as well.
  EXPECT_EQ(to_json(*out).dump(),
            R"({"appliedSettings":17,"installedMods":["sodium.jar","ferrite-core.jar",)"
            R"("immediatelyfast.jar","entityculling.jar"],"skippedMods":["fabric-api already )"
            R"(installed"],"warnings":["lithium: No compatible version found"]})");
  // One after another, with the updated profile.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{
                "sodium/mod/competitive", "lithium/mod/competitive", "ferrite-core/mod/competitive",
                "immediatelyfast/mod/competitive", "entityculling/mod/competitive"}));
  // The new preset and its memory size are already in the store when the call returns.
  EXPECT_EQ(stored().optimizationPreset, "competitive");
  EXPECT_EQ(stored().ramMb, 4096u);
  // maxFps:260 comes from the competitive options written to options.txt.
  EXPECT_NE(fs::read_file(game("options.txt")).value_or("").find("maxFps:260\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(game("config/sodium-options.json")));
  // The marker is only read, never written.
  EXPECT_FALSE(fs::exists(game(kPackV1Marker)));
}

TEST_F(PresetCommandTest, NoInstallsWithoutTheAskVanillaOrThePackMarker) {
  // The shared tail for every run that installs nothing.
  const std::string empty = R"("installedMods":[],"skippedMods":[],"warnings":[]})";
  // With mods not asked for, 13 settings are counted and nothing is installed; balanced at 4 GiB
  // gives 3072.
  auto off = apply("balanced", false, 4 * kGiB);
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(to_json(*off).dump(), R"({"appliedSettings":13,)" + empty);
  EXPECT_EQ(stored().ramMb, 3072u);

  // An empty marker file is enough: mods are asked for and 17 settings are counted, but the
  // installer is never called.
  ASSERT_TRUE(fs::write_file(game(kPackV1Marker), "").ok());
  auto marked = apply("low-end", true, 4 * kGiB);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(to_json(*marked).dump(), R"({"appliedSettings":17,)" + empty);
  EXPECT_EQ(stored().ramMb, 2048u);
  ASSERT_TRUE(fs::remove_file(game(kPackV1Marker)).ok());

  db::ProfileRecord p = stored();
  p.modLoader = "vanilla";
  ASSERT_TRUE(db::upsert_profile(db_, p).ok());
  // A vanilla loader also skips installs. The preset is stored exactly as typed, and 1000 MiB
  // lands on the 1536 floor.
  auto vanilla = apply("Low-End", true, 1000 * kMiB);
  ASSERT_TRUE(vanilla.ok());
  EXPECT_EQ(to_json(*vanilla).dump(), R"({"appliedSettings":13,)" + empty);
  EXPECT_EQ(stored().ramMb, 1536u);
  EXPECT_EQ(stored().optimizationPreset, "Low-End");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(PresetCommandTest, FailuresStopBeforeTheirEffects) {
  // A snapshot of the store is taken before either failure and compared after the options failure.
  const std::string before = file_text();
  auto unknown =
      apply_performance_preset(db_, "prof-none", "competitive", true, {16 * kGiB, 4}, installer());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message(), "Profile not found");

  // An options file that is not UTF-8: the store and the mods stay as they were.
  ASSERT_TRUE(fs::create_dirs(home_.path() / "fast").ok());
  // 0xff cannot appear in UTF-8, so the options step fails before any store write or mod install.
  ASSERT_TRUE(fs::write_file(game("options.txt"), "lang:\xff\n").ok());
  auto bad = apply("competitive", true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), kOptionsNotUtf8);
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace qx::minecraft
