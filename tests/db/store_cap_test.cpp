// The store's cap against what its bounded parts can reach: every value the
// page may send stands at its bound, written with the most room its file form
// can take, and the store still saves with room to spare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/app_db.h"
#include "db/kv_keys.h"
#include "db/value_bounds.h"
#include "telemetry/telemetry_queue.h"

namespace qx::db {
namespace {

// Control characters take six bytes each in a JSON text.
std::string controls(std::size_t n) {
  return std::string(n, '\x01');
}

// Four bytes of UTF-8 a character, where a text is counted in characters.
std::string wide_chars(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\xf0\x9f\x98\x80";
  return out;
}

// A layout at its bounds shaped to take the most room in the file form: most
// of its values are objects at the deepest level holding one scalar each, so
// that almost every value is a line of its own, deeply indented, and every
// other one closes an object on another; the rest of its bytes are one text.
nlohmann::json widest_hud_layout() {
  nlohmann::json deepest = nlohmann::json::object();
  // The root, 6 objects on the way down, one text, and two values per entry.
  const std::size_t entries = (kHudLayoutMaxValues - 1 - 6 - 1) / 2;
  for (std::size_t i = 0; i < entries; ++i) deepest[std::to_string(i)] = {{"v", 0}};
  nlohmann::json layout = std::move(deepest);
  for (int level = 0; level < 6; ++level) layout = {{"n", std::move(layout)}};
  layout["preset"] = "";
  const std::size_t used = layout.dump().size();
  layout["preset"] = std::string(kHudLayoutMaxBytes - used, 'p');
  return layout;
}

ProfileRecord profile_at_every_bound(std::size_t i) {
  ProfileRecord p;
  const std::string n = std::to_string(i);
  p.id = controls(kIdMaxBytes - n.size()) + n;
  p.name = wide_chars(kProfileNameMaxChars);
  p.kind = std::string(kWordMaxChars, 'k');
  p.mcVersion = wide_chars(kVersionMaxChars);
  p.modLoader = std::string(kWordMaxChars, 'l');
  p.loaderVersion = wide_chars(kVersionMaxChars);
  p.ramMb = kMemoryMaxMb;
  p.javaPath = controls(kPathMaxBytes);
  p.jvmArgs = controls(kJvmArgsMaxBytes);
  p.optimizationPreset = std::string(kWordMaxChars, 'o');
  p.renderer = std::string(kWordMaxChars, 'r');
  p.hudLayout = widest_hud_layout();
  p.gameDir = "/" + controls(kPathMaxBytes - 1);
  p.resolutionWidth = kWindowSideMax;
  p.resolutionHeight = kWindowSideMax;
  p.fullscreen = false;
  p.lastPlayedAt = wide_chars(kTimeMaxChars);
  p.playTimeSeconds = ~std::uint64_t{0};
  p.createdAt = wide_chars(kTimeMaxChars);
  return p;
}

// Accounts, settings, ids, flags and a full telemetry queue at their bounds.
StoreData everything_but_profiles() {
  StoreData data;
  for (int i = 0; i < 10; ++i)
    data.accounts.push_back(AccountRecord{"ms_" + std::string(32, 'a') + std::to_string(i),
                                          "microsoft", std::string(16, 'u'), std::string(36, 'd'),
                                          std::string(256, 's'), true, wide_chars(kTimeMaxChars),
                                          wide_chars(kTimeMaxChars)});
  LauncherSettings settings = default_settings();
  settings.minecraftRootDir = "/" + controls(kPathMaxBytes - 1);
  settings.defaultJavaPath = controls(kPathMaxBytes);
  settings.accentColor = "#0123abcd";
  settings.microsoftClientId = std::string(kClientIdMaxChars, 'c');
  EXPECT_TRUE(check_settings_change(default_settings(), settings).ok());
  set_settings_in(data, settings);
  std::vector<TelemetryEntry> queue(
      telemetry::kMaxQueuedEntries,
      {controls(telemetry::kEntryTextMaxBytes), controls(telemetry::kEntryTextMaxBytes),
       controls(telemetry::kEntryTextMaxBytes), controls(telemetry::kEntryTextMaxBytes)});
  EXPECT_TRUE(telemetry::check_entry_texts(queue.front()).ok());
  data.kv[telemetry::kPendingKey] = telemetry_queue_to_text(queue);
  data.kv[kv::kActiveAccountId] = controls(kIdMaxBytes);
  data.kv[kv::kActiveProfileId] = controls(kIdMaxBytes);
  data.kv[kv::kTelemetryClientId] = std::string(36, 'c');
  data.kv[kv::kSeeded26_3] = "1";
  data.kv[kv::kDiscordRpcAppId] = std::string(32, '1');
  for (const char* id : {"vulkan-meteor", "vulkan-shader-mods", "vulkan-sodium", "optifine-sodium",
                         "newer-minecraft-mods", "fabric-api-missing", "loader-unsupported"})
    data.kv[std::string(kv::kPreflightIgnorePrefix) + id] = "1";
  return data;
}

std::size_t file_bytes(const StoreData& data) {
  return store_data_to_file_text(data).size();
}

TEST(StoreCap, TwentyProfilesAtEveryBoundSaveWithRoomToSpare) {
  const ProfileRecord worst = profile_at_every_bound(0);
  const Status within = check_profile_change(nullptr, worst);
  ASSERT_TRUE(within.ok()) << within.message();

  StoreData data = everything_but_profiles();
  const std::size_t fixed = file_bytes(data);
  EXPECT_LT(fixed, std::size_t{1} << 20);
  data.profiles.push_back(worst);
  const std::size_t one_profile = file_bytes(data) - fixed;
  EXPECT_LT(one_profile, std::size_t{640} << 10);

  for (std::size_t i = 1; i < 20; ++i) data.profiles.push_back(profile_at_every_bound(i));
  const auto text = store_file_text(data);
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_LT(text->size(), std::size_t{14} << 20);
}

}  // namespace
}  // namespace qx::db
