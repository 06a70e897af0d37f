/*
 * Covers the rules applied when a store is opened: jvm option keys and repair, RAM sizing from
 * machine memory, the standard profiles added to an empty or outdated store, and the kv entries
 * filled in. SeedTest writes a prepared store file through the StoreTest fixture, opens it, and
 * reads back the profiles and kv entries. The fixture's world_ counts temporary writes, so a store
 * already in shape can be shown to stay untouched.
 */
#include "db/seed.h"

#include <gtest/gtest.h>

#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "store_fixture.h"

namespace qx::db {
namespace {

using testing::StoreTest;

TEST(Seed, JvmArgKey) {
  // A -XX: option loses its leading dash, its +/- sign and any =value. A -D option becomes d: plus
  // its name. Other options are only lowercased, keeping their dash, and text with no dash is left
  // alone.
  EXPECT_EQ(jvm_arg_key("-XX:+UseG1GC"), "xx:useg1gc");
  EXPECT_EQ(jvm_arg_key("-XX:-UseG1GC"), "xx:useg1gc");
  EXPECT_EQ(jvm_arg_key("-XX:MaxGCPauseMillis=60"), "xx:maxgcpausemillis");
  EXPECT_EQ(jvm_arg_key("-Djava.net.preferIPv4Stack=true"), "d:java.net.preferipv4stack");
  EXPECT_EQ(jvm_arg_key("-Xmx4G"), "-xmx4g");
  EXPECT_EQ(jvm_arg_key("-XX:+"), "xx:");
  EXPECT_EQ(jvm_arg_key("a=b"), "a=b");
  // Pins the length of the default option text, so any edit to those defaults must update this
  // count.
  EXPECT_EQ(kDefaultJvmArgs.size(), 216u);
}

TEST(Seed, RamRule) {
  // The expected values fit a quarter of the memory, rounded down to a 256 MiB step and held
  // between 2048 and 4096. For example, 12000 / 4 = 3000, which rounds down to 2816.
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 2048},     {8192, 2048},  {8600, 2048},  {9215, 2048},   {9216, 2304},
      {12000, 2816}, {16383, 3840}, {16384, 4096}, {1 << 20, 4096}};
  // Shifting by 20 turns MiB into bytes.
  for (const auto& [mib, ram] : cases) EXPECT_EQ(seeded_ram_mb(mib << 20), ram) << mib;
}

TEST(Seed, JvmRepair) {
  const std::string def(kDefaultJvmArgs);
  // Input options whose key matches a default are dropped and the defaults are put first. Other
  // options follow in their written order, and an empty or all-replaced input becomes the defaults
  // alone.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", def},
      {"  -xx:+useg1gc \t", def},
      {"-XX:+UseG1GC -XX:MaxGCPauseMillis=25 -XX:+UseStringDeduplication -Xmx4G -Dfoo=1",
       def + " -Xmx4G -Dfoo=1"},
      {"-XX:MaxGCPauseMillis=250", def},
      // Unicode white space separates options; duplicates the user wrote stay.
      {"-Xss1M\u3000-XX:G1PeriodicGCInterval=1  -Xss1M", def + " -Xss1M -Xss1M"},
      {def, std::nullopt},
      {"-Xmx4G", std::nullopt},
  };
  // nullopt means the stored text needs no change, as for the defaults themselves or a lone
  // -Xmx4G.
  for (const auto& [in, out] : cases) EXPECT_EQ(repaired_jvm_args(in), out) << in;
}

// Builds a profile with a null layout and, unless told otherwise, the default jvm options.
ProfileRecord profile(const std::string& id, const std::string& version,
                      const std::string& jvm = std::string(kDefaultJvmArgs)) {
  ProfileRecord p;
  p.id = id;
  p.name = id;
  p.kind = "custom";
  p.mcVersion = version;
  p.modLoader = "vanilla";
  p.ramMb = 1024;
  p.jvmArgs = jvm;
  p.optimizationPreset = "balanced";
  p.hudLayout = nullptr;
  p.gameDir = "/g";
  p.createdAt = "old";
  return p;
}

class SeedTest : public StoreTest {
 protected:
  // Writes the records as a store file and opens it, so seeding runs on exactly this content.
  AppDb open_with(std::vector<ProfileRecord> profiles, KvMap kvs) {
    StoreData d;
    d.profiles = std::move(profiles);
    d.kv = std::move(kvs);
    write_store(store_data_to_file_text(d));
    return open();
  }
  // Renders each profile as id@version, in list order, for compact comparisons.
  static std::vector<std::string> ids(const AppDb& db) {
    std::vector<std::string> out;
    for (const auto& p : list_profiles(db)) out.push_back(p.id + "@" + p.mcVersion);
    return out;
  }
  // A store already in shape apart from what a test sets up.
  static KvMap settled() {
    // Fills the settings, client id and 26.3 marker entries, so no kv entry needs seeding.
    return {{kv::kSettings, "{}"}, {kv::kTelemetryClientId, ""}, {kv::kSeeded26_3, "1"}};
  }
};

TEST_F(SeedTest, EmptyStoreOnSixteenGiB) {
  AppDb db = open();
  const auto profiles = list_profiles(db);
  ASSERT_EQ(profiles.size(), 3u);
  // On the fixture's default memory the two standard profiles get 4096 MiB, while Clean Vanilla
  // gets 2048.
  EXPECT_EQ(profiles[0].ramMb, 4096u);
  EXPECT_EQ(profiles[1].ramMb, 4096u);
  EXPECT_EQ(profiles[2].ramMb, 2048u);
  EXPECT_EQ(profiles[0].name, "Quarrix PvP");
  EXPECT_EQ(profiles[1].name, "Quarrix 26.3");
  EXPECT_EQ(profiles[2].name, "Clean Vanilla");
  EXPECT_EQ(profiles[2].modLoader, "vanilla");
  EXPECT_EQ(profiles[2].optimizationPreset, "balanced");
  for (const auto& p : profiles) {
    EXPECT_EQ(p.createdAt, "2024-06-01T10:00:00+00:00");
    EXPECT_EQ(p.hudLayout, default_hud_layout());
    EXPECT_EQ(p.jvmArgs, kDefaultJvmArgs);
    EXPECT_FALSE(p.javaPath || p.loaderVersion || p.renderer || p.lastPlayedAt);
  }
  EXPECT_EQ(kv_get(db, kv::kActiveProfileId), "prof-pvp");
  EXPECT_EQ(kv_get(db, kv::kSettings), launcher_settings_to_text(default_settings()));
  EXPECT_EQ(kv_get(db, kv::kTelemetryClientId), "00000000-0000-4000-8000-000000000001");
  // Seeding an empty store leaves the 26.3 marker unset, unlike the outdated store in the
  // next-but-two test.
  EXPECT_FALSE(kv_get(db, kv::kSeeded26_3).has_value());
}

TEST_F(SeedTest, EmptyStoreOnEightGiB) {
  world_->memory = 8192ull << 20;
  AppDb db = open();
  EXPECT_EQ(list_profiles(db)[0].ramMb, 2048u);
  EXPECT_EQ(list_profiles(db)[1].ramMb, 2048u);
}

TEST_F(SeedTest, StoreInShapeIsNotWritten) {
  const std::vector<ProfileRecord> profiles{profile("prof-pvp", "1.21.11"),
                                            profile("mine", "26.3")};
  KvMap kvs = settled();
  kvs[kv::kActiveProfileId] = "mine";
  AppDb db = open_with(profiles, kvs);
  // Nothing needed changing, so opening writes nothing and the profiles come back as written.
  EXPECT_EQ(world_->temp_writes, 0);
  EXPECT_EQ(list_profiles(db), profiles);
}

TEST_F(SeedTest, RetiredPinnedAndRepairedProfiles) {
  AppDb db = open_with({profile("prof-vulkan", "1.20.1"), profile("prof-perf", "1.21.11"),
                        profile("prof-pvp", "1.20.4", "-XX:+UseG1GC"),
                        profile("prof-vanilla", "26.3"), profile("prof-survival", "26.3")},
                       settled());
  // All the changes reach the file in a single write.
  EXPECT_EQ(world_->temp_writes, 1);
  // prof-vulkan is gone, prof-pvp and prof-vanilla are moved to 1.21.11, and prof-survival keeps
  // 26.3.
  EXPECT_EQ(ids(db), (std::vector<std::string>{"prof-perf@1.21.11", "prof-pvp@1.21.11",
                                               "prof-vanilla@1.21.11", "prof-survival@26.3"}));
  EXPECT_EQ(list_profiles(db)[1].jvmArgs, kDefaultJvmArgs);
  // No active profile stored: the first one on a current version.
  EXPECT_EQ(kv_get(db, kv::kActiveProfileId), "prof-perf");
}

TEST_F(SeedTest, CustomProfileOnOldVersionGainsBothStandardProfiles) {
  // The active entry points at a profile on an old version, and the expectations below show it
  // replaced by prof-pvp.
  AppDb db = open_with({profile("mine", "1.20.1")}, {{kv::kActiveProfileId, "mine"}});
  EXPECT_EQ(ids(db),
            (std::vector<std::string>{"prof-pvp@1.21.11", "prof-pvp-26-3@26.3", "mine@1.20.1"}));
  const auto profiles = list_profiles(db);
  EXPECT_EQ(profiles[0].ramMb, 3072u);
  EXPECT_EQ(profiles[1].ramMb, 3072u);
  EXPECT_EQ(profiles[0].gameDir, game_root() + "/profiles/pvp");
  EXPECT_EQ(kv_get(db, kv::kActiveProfileId), "prof-pvp");
  EXPECT_EQ(kv_get(db, kv::kSeeded26_3), "1");
  EXPECT_TRUE(kv_get(db, kv::kSettings).has_value());
}

TEST_F(SeedTest, The26_3ProfileIsOfferedOncePerStore) {
  // A moved 26.3 profile without the marker: a second one with the same id appears.
  KvMap kvs = settled();
  kvs.erase(kv::kSeeded26_3);
  // Without the marker the 26.3 profile is added again under an id that is already taken, so two
  // profiles share it.
  AppDb db = open_with({profile("prof-pvp", "1.21.11"), profile("prof-pvp-26-3", "1.21.4")}, kvs);
  EXPECT_EQ(ids(db), (std::vector<std::string>{"prof-pvp@1.21.11", "prof-pvp-26-3@26.3",
                                               "prof-pvp-26-3@1.21.4"}));
  // With the marker, deleting it for good sticks.
  ASSERT_TRUE(remove_profile(db, "prof-pvp-26-3").ok());
  AppDb again = open();
  EXPECT_EQ(ids(again), (std::vector<std::string>{"prof-pvp@1.21.11"}));
}

TEST_F(SeedTest, PresentEntriesStayWhateverTheirValue) {
  KvMap kvs = settled();
  // Present kv entries are kept even when their content is not valid settings or is empty.
  kvs[kv::kSettings] = "garbage";
  kvs[kv::kActiveProfileId] = "old";
  AppDb db = open_with(
      {profile("old", "1.20.1"), profile("prof-pvp", "1.21.11"), profile("new", "26.3")}, kvs);
  EXPECT_EQ(kv_get(db, kv::kSettings), "garbage");
  EXPECT_EQ(kv_get(db, kv::kTelemetryClientId), "");
  // The stored active id names a profile on an old version, so it is still switched to prof-pvp.
  EXPECT_EQ(kv_get(db, kv::kActiveProfileId), "prof-pvp");
}

}  // namespace
}  // namespace qx::db
