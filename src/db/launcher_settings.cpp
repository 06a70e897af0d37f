/*
 * Reads and writes the launcher settings. A single field table drives reading from a parsed node,
 * from text or from a value. A single builder makes the declared-order object that both the
 * compact text and the sorted value forms come from. Defaults take the game root from
 * default_game_root and the client id from the build.
 */
#include "db/launcher_settings.h"

#include <array>

#include "db/game_root.h"
#include "db/json_forms.h"
#include "platform/json/decode.h"

#ifndef QUARRIX_MICROSOFT_CLIENT_ID
// The fallback when the build defines no client id; builtin_microsoft_client_id returns whichever
// one the build has.
#define QUARRIX_MICROSOFT_CLIENT_ID "0000000000000000"
#endif

namespace qx::db {

std::string_view builtin_microsoft_client_id() {
  return QUARRIX_MICROSOFT_CLIENT_ID;
}

LauncherSettings default_settings() {
  LauncherSettings s;
  s.minecraftRootDir = default_game_root();
  s.microsoftClientId = std::string(builtin_microsoft_client_id());
  return s;
}

Result<LauncherSettings> launcher_settings_from_node(const json::Node& n) {
  using namespace qx::json;
  LauncherSettings s;
  // renderScale and closeLauncherOnStart may be absent, taking 100 and false; defaultJavaPath is
  // optional text; every other key is required.
  const std::array fields{
      required("minecraftRootDir", s.minecraftRootDir, read_string),
      optional_text("defaultJavaPath", s.defaultJavaPath),
      required("defaultRamMb", s.defaultRamMb, read_u32),
      defaulted("renderScale", s.renderScale, read_u32, 100),
      defaulted("closeLauncherOnStart", s.closeLauncherOnStart, read_bool, false),
      required("keepLogsOpen", s.keepLogsOpen, read_bool),
      required("checkUpdatesOnStartup", s.checkUpdatesOnStartup, read_bool),
      required("autoDownloadUpdates", s.autoDownloadUpdates, read_bool),
      required("enableTelemetry", s.enableTelemetry, read_bool),
      required("allowOfflineAccounts", s.allowOfflineAccounts, read_bool),
      required("accentColor", s.accentColor, read_string),
      required("microsoftClientId", s.microsoftClientId, read_string),
  };
  // Any error from the field table returns here, so s is returned only when every field has been
  // read.
  QX_TRY(read_struct(n, "LauncherSettings", fields));
  return s;
}

Result<LauncherSettings> launcher_settings_from_json(std::string_view text) {
  return json::read_text(text, launcher_settings_from_node);
}

Result<LauncherSettings> launcher_settings_from_value(const nlohmann::json& v) {
  return launcher_settings_from_node(json::from_value(v));
}

// Keys go in the same order as the read table, and every field is written, the two defaulted ones
// included.
nlohmann::ordered_json launcher_settings_to_json(const LauncherSettings& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["minecraftRootDir"] = s.minecraftRootDir;
  // An unset Java path is written as null rather than left out.
  j["defaultJavaPath"] = optional_json(s.defaultJavaPath);
  j["defaultRamMb"] = s.defaultRamMb;
  j["renderScale"] = s.renderScale;
  j["closeLauncherOnStart"] = s.closeLauncherOnStart;
  j["keepLogsOpen"] = s.keepLogsOpen;
  j["checkUpdatesOnStartup"] = s.checkUpdatesOnStartup;
  j["autoDownloadUpdates"] = s.autoDownloadUpdates;
  j["enableTelemetry"] = s.enableTelemetry;
  j["allowOfflineAccounts"] = s.allowOfflineAccounts;
  j["accentColor"] = s.accentColor;
  j["microsoftClientId"] = s.microsoftClientId;
  return j;
}

std::string launcher_settings_to_text(const LauncherSettings& s) {
  return compact_text(launcher_settings_to_json(s));
}

// The same object with its keys in byte order, for results built as JSON values.
nlohmann::json launcher_settings_to_value(const LauncherSettings& s) {
  return sorted_value(launcher_settings_to_json(s));
}

}  // namespace qx::db
