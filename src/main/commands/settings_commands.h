#pragma once
// Thin bodies of the settings commands.

#include <nlohmann/json.hpp>

#include "db/app_db.h"
#include "downloads/work_in_progress.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/result.h"

namespace qx::commands {

nlohmann::ordered_json settings_get(const db::AppDb& db);
Result<nlohmann::ordered_json> settings_save(const db::AppDb& db, const nlohmann::json& patch);
// Refused while a launch, a download or an install runs; work asked for while
// it clears is refused in turn.
Status settings_clear_data(const db::AppDb& db, const minecraft::LauncherState& launcher,
                           downloads::WorkInProgress& work, bool delete_game_files);

}  // namespace qx::commands
