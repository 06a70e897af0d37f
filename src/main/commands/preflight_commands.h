#pragma once
// Thin bodies over the launch checks: the preflight warnings with their fix and
// ignore flags, the debug report and the importer detection. All run on the
// main thread.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/result.h"

namespace qx::commands {

// The profile's warnings without those the player has ignored.
Result<nlohmann::ordered_json> launcher_preflight(const db::AppDb& db, std::string profile_id);
// {"disabled": ["Disabled NAME (TITLE)", ...], "notDisabled": [sentences naming
// each file left enabled and why]}.
Result<nlohmann::ordered_json> launcher_preflight_fix(const db::AppDb& db, std::string profile_id,
                                                      std::vector<std::string> issue_ids);
Status launcher_preflight_ignore(const db::AppDb& db, std::vector<std::string> issue_ids);
void launcher_preflight_reset(const db::AppDb& db);

Result<std::string> debug_report(const db::AppDb& db, const minecraft::LauncherState& launcher,
                                 std::string profile_id);

Result<nlohmann::ordered_json> mods_detect_importers(const db::AppDb& db, std::string profile_id);

}  // namespace qx::commands
