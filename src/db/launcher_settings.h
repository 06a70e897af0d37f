#pragma once
// The global settings, kept as compact JSON text under the key "settings".

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/node.h"
#include "platform/result.h"

namespace qx::db {

struct LauncherSettings {
  std::string minecraftRootDir;
  std::optional<std::string> defaultJavaPath;
  std::uint32_t defaultRamMb = 2048;
  std::uint32_t renderScale = 100;
  bool closeLauncherOnStart = false;
  bool keepLogsOpen = true;
  bool checkUpdatesOnStartup = true;
  bool autoDownloadUpdates = false;
  bool enableTelemetry = false;
  bool allowOfflineAccounts = true;
  std::string accentColor = "#8B5CF6";
  std::string microsoftClientId;

  bool operator==(const LauncherSettings&) const = default;
};

// The public OAuth client identifier this build was made with.
std::string_view builtin_microsoft_client_id();
// Every field at its default; the game root is `default_game_root`.
LauncherSettings default_settings();

Result<LauncherSettings> launcher_settings_from_node(const json::Node& n);
Result<LauncherSettings> launcher_settings_from_json(std::string_view text);
Result<LauncherSettings> launcher_settings_from_value(const nlohmann::json& v);
nlohmann::ordered_json launcher_settings_to_json(const LauncherSettings& s);
// One line, keys in declared order.
std::string launcher_settings_to_text(const LauncherSettings& s);
nlohmann::json launcher_settings_to_value(const LauncherSettings& s);

}  // namespace qx::db
