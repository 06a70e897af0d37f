#pragma once
// Thin bodies of the settings commands.

#include <nlohmann/json.hpp>

#include "db/app_db.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/result.h"

namespace qx::commands {

nlohmann::ordered_json settings_get(const db::AppDb& db);
Result<nlohmann::ordered_json> settings_save(const db::AppDb& db, const nlohmann::json& patch);
Status settings_clear_data(const db::AppDb& db, const minecraft::LauncherState& launcher,
                           bool delete_game_files);

}  // namespace qx::commands
